import QtQuick

// One-line text input on the input background, with a placeholder shown while it is empty.
Rectangle {
    id: field

    property alias text: input.text
    property alias placeholderText: placeholder.text
    property alias verticalAlignment: input.verticalAlignment
    // What a screen reader calls the field: the label the screen shows above it.
    property string accessibleName
    property bool highlightFocus: true
    // Top and bottom inset of the input inside the box.
    property int verticalInset: 0
    // For a secret typed in the clear (a recovery phrase): no text is ever selected, so none can reach the X11
    // primary selection, which every X client may read, nor the clipboard through the copy and cut keys.
    property bool keepsTextLocal: false

    signal textEdited
    // Enter or Return in the input.
    signal accepted

    implicitHeight: 44
    color: Theme.inputBackground
    radius: 6
    border.width: 1
    border.color: highlightFocus && input.activeFocus ? Theme.accent : Theme.cardBorder

    // A screen gives the field itself the initial focus; the typing goes to the input.
    onActiveFocusChanged: {
        if (activeFocus)
            input.forceActiveFocus();
    }

    Behavior on border.color {
        ColorAnimation { duration: 150 }
    }

    // A field whose border keeps its colour shows the keyboard focus with the buttons' ring instead.
    Rectangle {
        objectName: "focusRing"
        anchors.fill: parent
        anchors.margins: -4
        radius: field.radius + 4
        color: "transparent"
        border.width: 2
        border.color: Theme.accent
        visible: !field.highlightFocus && input.activeFocus
    }

    Text {

        textFormat: Text.PlainText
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
        selectByMouse: !field.keepsTextLocal
        persistentSelection: false
        clip: true
        activeFocusOnTab: true
        onTextEdited: field.textEdited()
        onAccepted: field.accepted()
        // Keyboard selection (Shift with a movement key, select all) is undone as it happens, before the input
        // hands the selection to the window system.
        onSelectedTextChanged: {
            if (field.keepsTextLocal && selectedText.length > 0)
                deselect();
        }
        Keys.onPressed: event => {
            if (field.keepsTextLocal && (event.matches(StandardKey.Copy) || event.matches(StandardKey.Cut)))
                event.accepted = true;
        }

        Accessible.role: Accessible.EditableText
        Accessible.name: field.accessibleName
        Accessible.description: placeholder.text
        Accessible.focusable: true
        Accessible.ignored: !field.visible
    }
}
