import QtQuick

// One-line text input on the input background, with a placeholder shown while it is empty.
Rectangle {
    id: field

    property alias text: input.text
    property alias placeholderText: placeholder.text
    property alias verticalAlignment: input.verticalAlignment
    property bool highlightFocus: true
    // Top and bottom inset of the input inside the box.
    property int verticalInset: 0

    signal textEdited

    implicitHeight: 44
    color: Theme.inputBackground
    radius: 6
    border.width: 1
    border.color: highlightFocus && input.activeFocus ? Theme.accent : Theme.cardBorder

    Behavior on border.color {
        ColorAnimation { duration: 150 }
    }

    Text {
        id: placeholder
        objectName: "placeholder"
        anchors.fill: input
        verticalAlignment: input.verticalAlignment
        font.pixelSize: input.font.pixelSize
        color: Theme.mutedText
        elide: Text.ElideRight
        visible: input.text.length === 0
    }

    TextInput {
        id: input
        objectName: "input"
        anchors.fill: parent
        anchors.leftMargin: 12
        anchors.rightMargin: 12
        anchors.topMargin: field.verticalInset
        anchors.bottomMargin: field.verticalInset
        verticalAlignment: TextInput.AlignVCenter
        font.pixelSize: 15
        color: Theme.text
        selectionColor: Theme.selection
        selectedTextColor: Theme.text
        selectByMouse: true
        clip: true
        onTextEdited: field.textEdited()
    }
}
