import QtQuick

// Tab-like button: a label with 12 px either side, tinted with the accent while it is the current one.
PressableBox {
    id: button

    property alias text: label.text
    property bool current: false

    accessibleName: text
    implicitWidth: label.implicitWidth + 24
    implicitHeight: 40
    radius: 6
    // Fading the accent's own alpha keeps the animation from passing through black.
    color: Theme.tint(Theme.accent, current ? 0.15 : 0)

    Behavior on color {
        ColorAnimation { duration: 150 }
    }

    Text {

        textFormat: Text.PlainText
        id: label
        objectName: "label"
        anchors.centerIn: parent
        font.pixelSize: 13
        font.weight: button.current ? Font.DemiBold : Font.Normal
        color: button.current ? Theme.accent : Theme.secondaryText
    }
}
