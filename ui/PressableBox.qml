import QtQuick

// A box that acts as a push button for the pointer, the keyboard and assistive technology alike: a click, Space
// or Enter while it has the keyboard focus, and a screen reader's press action all end in clicked().
Rectangle {
    id: box

    // What a screen reader calls the button; the buttons set it from their label.
    property string accessibleName
    property alias hoverEnabled: area.hoverEnabled
    readonly property bool hovered: area.containsMouse

    signal clicked

    function press() {
        if (enabled)
            clicked();
    }

    function pressByKey(event) {
        event.accepted = true;
        if (!event.isAutoRepeat)
            press();
    }

    activeFocusOnTab: true
    Keys.onSpacePressed: event => pressByKey(event)
    Keys.onReturnPressed: event => pressByKey(event)
    Keys.onEnterPressed: event => pressByKey(event)

    Accessible.role: Accessible.Button
    Accessible.name: accessibleName
    Accessible.focusable: true
    Accessible.onPressAction: press()
    Accessible.ignored: !visible

    MouseArea {
        id: area
        anchors.fill: parent
        onClicked: box.clicked()
    }

    // Outside the box with a gap, so it shows on any button colour; only keyboard focus draws it.
    Rectangle {
        objectName: "focusRing"
        anchors.fill: parent
        anchors.margins: -4
        radius: box.radius + 4
        color: "transparent"
        border.width: 2
        border.color: Theme.accent
        visible: box.activeFocus
    }
}
