import QtQuick
import QtTest
import Ostrova.Ui

// The recovery phrase, typed or shown, never reaches what other programs read: the clipboard and the X11
// primary selection (checked where the platform has one, as under the xcb run of this file).
Item {
    id: root

    width: 460
    height: 780

    readonly property string phrase: "legal winner thank year wave sausage worth useful legal winner thank yellow"
    readonly property string sentinel: "left by another program"

    Component {
        id: screenComponent

        LoginScreen {
            width: 460
            height: 780
            serverUrl: "https://node.example"
            generatedMnemonic: root.phrase
        }
    }

    TestCase {
        id: testCase
        name: "PhraseSelection"
        when: windowShown

        function init() {
            clipboardProbe.set(root.sentinel);
        }

        function createScreen(properties) {
            const screen = createTemporaryObject(screenComponent, root, properties);
            verify(screen);
            waitForRendering(screen);
            return screen;
        }

        function input(screen, fieldName) {
            return findChild(findChild(screen, fieldName), "input");
        }

        function typeInto(item, text) {
            mouseClick(item);
            for (const character of text)
                keyClick(character);
        }

        function drag(item) {
            mousePress(item, 2, item.height / 2);
            mouseMove(item, item.width / 2, item.height / 2);
            mouseMove(item, item.width - 2, item.height / 2);
            mouseRelease(item, item.width - 2, item.height / 2);
        }

        function verifyNothingLeft(what) {
            compare(clipboardProbe.clipboardText(), root.sentinel, what + ": clipboard");
            if (clipboardProbe.hasSelection)
                compare(clipboardProbe.selectionText(), root.sentinel, what + ": primary selection");
        }

        // No word of the phrase, whatever else the focused field may have handed over.
        function verifyNoPhrase(what) {
            verify(clipboardProbe.clipboardText().indexOf("sausage") < 0, what + ": clipboard");
            verify(clipboardProbe.selectionText().indexOf("sausage") < 0, what + ": primary selection");
        }

        // The same gestures on the server field do select: the checks below are not passing by accident.
        function test_gestures_select_in_an_ordinary_field() {
            const screen = createScreen({});
            const server = input(screen, "serverField");
            drag(server);
            verify(server.selectedText.length > 0);
            mouseClick(server);
            keySequence(StandardKey.SelectAll);
            compare(server.selectedText, "https://node.example");
        }

        function test_typed_phrase_cannot_be_selected_or_copied_data() {
            return [
                { tag: "mouse drag", act: field => drag(field) },
                { tag: "double click", act: field => mouseDoubleClickSequence(field, 20, field.height / 2) },
                { tag: "select all", act: field => keySequence(StandardKey.SelectAll) },
                { tag: "shift+home", act: field => keyClick(Qt.Key_Home, Qt.ShiftModifier) },
                { tag: "shift+left", act: field => keyClick(Qt.Key_Left, Qt.ShiftModifier) },
                { tag: "word left", act: field => keySequence(StandardKey.SelectPreviousWord) },
            ];
        }

        function test_typed_phrase_cannot_be_selected_or_copied(data) {
            const screen = createScreen({});
            const field = input(screen, "phraseField");
            typeInto(field, root.phrase);
            compare(field.text, root.phrase);

            data.act(field);
            compare(field.selectedText, "");
            verifyNothingLeft(data.tag);

            // Copy and cut have nothing to take, and cut leaves the phrase as typed.
            keySequence(StandardKey.Copy);
            keySequence(StandardKey.Cut);
            keyClick(Qt.Key_Insert, Qt.ControlModifier);
            keyClick(Qt.Key_Delete, Qt.ShiftModifier);
            compare(field.text, root.phrase);
            verifyNothingLeft(data.tag + ", then copy and cut");
        }

        function test_shown_phrase_cannot_be_selected() {
            const screen = createScreen({ showCreateView: true });
            const shown = findChild(screen, "mnemonicText");
            compare(shown.text, root.phrase);
            // A plain text has no selection to give away at all.
            compare(shown.selectedText, undefined);
            drag(shown);
            mouseDoubleClickSequence(shown, 20, 10);
            keySequence(StandardKey.SelectAll);
            keySequence(StandardKey.Copy);
            verifyNoPhrase("shown phrase");
        }
    }
}
