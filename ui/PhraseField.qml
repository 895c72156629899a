import QtQuick

// The recovery phrase as it is typed: wrapped at word boundaries inside the box and scrolled when it needs more
// room, so that every word can be read back before the import. Like a one-line field, Enter inserts no line break.
Rectangle {
    id: field

    property alias text: input.text
    property alias placeholderText: placeholder.text
    readonly property alias cursorPosition: input.cursorPosition
    // What a screen reader calls the field: the label the screen shows above it.
    property string accessibleName
    // The letters Tab adds to the word being typed; empty when there is nothing to complete and Tab moves on.
    property string completionRest
    // How many letters before the cursor the completion takes the place of (a word typed with capitals becomes
    // its lower-case form); 0 when it only adds letters.
    property int completionReplaces: 0

    // Enter or Return in the input.
    signal accepted

    // Adds the missing letters of the word being typed and keeps the typing in the field.
    function complete() {
        if (completionRest.length > 0) {
            const start = Math.max(0, input.cursorPosition - completionReplaces);
            if (start < input.cursorPosition)
                input.remove(start, input.cursorPosition);
            input.insert(start, completionRest);
        }
        input.forceActiveFocus();
    }

    implicitHeight: 80
    color: Theme.inputBackground
    radius: 6
    border.width: 1
    border.color: Theme.cardBorder

    // A screen gives the field itself the initial focus; the typing goes to the input.
    onActiveFocusChanged: {
        if (activeFocus)
            input.forceActiveFocus();
    }

    // The border keeps its colour; the buttons' ring shows the keyboard focus instead.
    Rectangle {
        objectName: "focusRing"
        anchors.fill: parent
        anchors.margins: -4
        radius: field.radius + 4
        color: "transparent"
        border.width: 2
        border.color: Theme.accent
        visible: input.activeFocus
    }

    Text {
        id: placeholder
        objectName: "placeholder"
        textFormat: Text.PlainText
        anchors.fill: view
        font.pixelSize: input.font.pixelSize
        color: Theme.mutedText
        elide: Text.ElideRight
        visible: input.text.length === 0
    }

    Flickable {
        id: view
        objectName: "phraseView"
        x: 12
        y: 8
        width: parent.width - 24
        height: parent.height - 16
        contentWidth: width
        contentHeight: input.implicitHeight
        interactive: contentHeight > height
        boundsBehavior: Flickable.StopAtBounds
        clip: true

        // The line with the cursor stays in sight as the text grows or the cursor moves.
        function follow(cursor: rect) {
            if (cursor.y < contentY)
                contentY = cursor.y;
            else if (cursor.y + cursor.height > contentY + height)
                contentY = cursor.y + cursor.height - height;
        }

        TextEdit {
            id: input
            objectName: "input"
            width: view.width
            textFormat: TextEdit.PlainText
            wrapMode: TextEdit.Wrap
            font.pixelSize: 15
            color: Theme.text
            selectionColor: Theme.selection
            selectedTextColor: Theme.text
            activeFocusOnTab: true
            // Neither the pointer nor the keyboard selects: no text ever reaches the X11 primary selection, which
            // every X client may read, nor the clipboard through the copy and cut keys.
            selectByMouse: false
            selectByKeyboard: false
            persistentSelection: false
            // A secret: input methods and on-screen keyboards are asked to learn, predict and capitalise nothing.
            inputMethodHints: Qt.ImhSensitiveData | Qt.ImhNoPredictiveText | Qt.ImhNoAutoUppercase
            onCursorRectangleChanged: view.follow(cursorRectangle)
            onSelectedTextChanged: {
                if (selectedText.length > 0)
                    deselect();
            }
            Keys.onPressed: event => {
                if (event.matches(StandardKey.Copy) || event.matches(StandardKey.Cut)) {
                    event.accepted = true;
                } else if (event.key === Qt.Key_Return || event.key === Qt.Key_Enter) {
                    event.accepted = true;
                    field.accepted();
                } else if (event.key === Qt.Key_Tab && event.modifiers === Qt.NoModifier
                           && field.completionRest.length > 0) {
                    event.accepted = true;
                    field.complete();
                } else if (event.key === Qt.Key_Tab || event.key === Qt.Key_Backtab) {
                    // Tab never types a tab here: with nothing to complete it moves the focus on, as elsewhere.
                    event.accepted = true;
                    const next = input.nextItemInFocusChain(event.key === Qt.Key_Tab);
                    if (next)
                        next.forceActiveFocus(event.key === Qt.Key_Tab ? Qt.TabFocusReason : Qt.BacktabFocusReason);
                }
            }

            Accessible.role: Accessible.EditableText
            Accessible.name: field.accessibleName
            Accessible.description: placeholder.text
            Accessible.focusable: true
            Accessible.multiLine: true
            Accessible.ignored: !field.visible
        }
    }

    // The text covers only its own lines, and a click below them would leave the focus where it was (the server
    // field, at start), so the phrase would be typed in the clear somewhere else. The whole box takes the click
    // instead, and the caret goes to the end, where the next word belongs; the keys move it from there.
    MouseArea {
        objectName: "clickArea"
        anchors.fill: parent
        cursorShape: Qt.IBeamCursor
        onPressed: {
            input.forceActiveFocus(Qt.MouseFocusReason);
            input.cursorPosition = input.length;
        }
    }
}
