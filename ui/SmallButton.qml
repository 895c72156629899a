import QtQuick

// Transparent text button (back arrows, Copy, Refresh) that fills in while the pointer is over it.
PressableBox {
    id: button

    property alias text: label.text
    property alias textColor: label.color
    property alias fontSize: label.font.pixelSize
    readonly property alias implicitLabelWidth: label.implicitWidth

    accessibleName: text
    hoverEnabled: true
    radius: 6
    color: hovered ? Theme.hoverFill : "transparent"

    Text {

        textFormat: Text.PlainText
        id: label
        objectName: "label"
        anchors.centerIn: parent
        font.pixelSize: 13
        color: Theme.accent
    }
}
