import QtQuick

// Transparent text button (back arrows, Copy, Refresh) that fills in while the pointer is over it.
Rectangle {
    id: button

    property alias text: label.text
    property alias textColor: label.color
    property alias fontSize: label.font.pixelSize
    readonly property bool hovered: area.containsMouse

    signal clicked

    radius: 6
    color: hovered ? Theme.hoverFill : "transparent"

    MouseArea {
        id: area
        anchors.fill: parent
        hoverEnabled: true
        onClicked: button.clicked()
    }

    Text {
        id: label
        objectName: "label"
        anchors.centerIn: parent
        font.pixelSize: 13
        color: Theme.accent
    }
}
