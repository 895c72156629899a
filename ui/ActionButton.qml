import QtQuick

// The 44 px high coloured button. Disabled, it greys out and ignores the pointer and the keys.
PressableBox {
    id: button

    property alias text: label.text
    property color baseColor: Theme.accent

    accessibleName: text
    hoverEnabled: true
    implicitHeight: 44
    radius: 10
    color: !enabled ? Theme.hoverFill : hovered ? Qt.darker(baseColor, Theme.hoverDarkening) : baseColor

    Behavior on color {
        ColorAnimation { duration: 150 }
    }

    Text {

        textFormat: Text.PlainText
        id: label
        objectName: "label"
        anchors.centerIn: parent
        font.pixelSize: 15
        font.weight: Font.DemiBold
        color: button.enabled ? Theme.text : Theme.mutedText
    }
}
