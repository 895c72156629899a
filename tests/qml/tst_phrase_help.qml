import QtQuick
import QtTest
import Ostrova.Ui

// The login screen's help under the phrase field, with the core's real checker behind it.
Item {
    id: root

    width: 420
    height: 700

    readonly property string fits24: "abandon ".repeat(23) + "art"
    readonly property string wrong24: "abandon ".repeat(23) + "abandon"
    readonly property string checksumOk: "checksum ok"
    readonly property string checksumWrong: "the words do not fit together: one is wrong or out of place"
    readonly property string lowerCase: ": the words of the list are all lower case"

    Component {
        id: screenComponent

        LoginScreen {
            width: 420
            height: 700
            serverUrl: "https://node.example"
        }
    }

    Component {
        id: spyComponent

        SignalSpy {}
    }

    TestCase {
        id: testCase
        name: "PhraseHelp"
        when: windowShown

        function createScreen() {
            const screen = createTemporaryObject(screenComponent, root, {});
            verify(screen);
            waitForRendering(screen);
            return screen;
        }

        function part(screen, name) {
            const item = findChild(screen, name);
            verify(item, name);
            return item;
        }

        function input(screen) {
            return findChild(part(screen, "phraseField"), "input");
        }

        function test_hint_line_data() {
            return [
                { tag: "empty", text: "", hint: false },
                { tag: "one word", text: "abandon", count: "1 of 24 words", completion: "", message: "" },
                { tag: "23 words", text: "abandon ".repeat(22) + "abandon", count: "23 of 24 words", completion: "",
                  message: "" },
                { tag: "24 with an unknown word in the middle", text: "abandon ".repeat(6) + "abandn " +
                  "abandon ".repeat(16) + "art", count: "24 of 24 words", completion: "",
                  message: "word 7 'abandn' is not in the word list" },
                { tag: "unique prefix", text: "abou", count: "1 of 24 words", completion: "about", message: "" },
                { tag: "ambiguous prefix", text: "ab", count: "1 of 24 words", completion: "", message: "" },
                { tag: "24 known words, wrong checksum", text: root.wrong24, count: "24 of 24 words",
                  completion: "", message: root.checksumWrong },
                { tag: "24 known words, right checksum", text: root.fits24, count: "24 of 24 words",
                  completion: "", message: root.checksumOk },
                { tag: "capitals", text: "Abandon " + "abandon ".repeat(22) + "art", count: "24 of 24 words",
                  completion: "", message: "word 1 'Abandon' is not in the word list" + root.lowerCase },
                { tag: "a capitalised word being typed", text: "Wink", count: "1 of 24 words", completion: "wink",
                  message: "word 1 'Wink' is not in the word list" + root.lowerCase },
                { tag: "a capitalised prefix", text: "abandon ZO", count: "2 of 24 words", completion: "",
                  message: "word 2 'ZO' is not in the word list" + root.lowerCase },
                { tag: "capitals that are no word", text: "Xylophone abandon", count: "2 of 24 words",
                  completion: "", message: "word 1 'Xylophone' is not in the word list" },
                { tag: "extra blanks and a trailing newline", text: "  " + "abandon  ".repeat(23) + "art\n",
                  count: "24 of 24 words", completion: "", message: root.checksumOk },
                { tag: "a prefix the cursor has left", text: "abou abandon", count: "2 of 24 words",
                  completion: "", message: "word 1 'abou' is not in the word list" },
            ];
        }

        function test_hint_line(data) {
            const screen = createScreen();
            const field = input(screen);
            field.text = data.text;
            field.cursorPosition = data.text.length;
            const hint = part(screen, "phraseHint");
            if (data.hint === false) {
                wait(0);
                verify(!hint.visible);
                return;
            }
            tryCompare(part(screen, "phraseCount"), "text", data.count);
            verify(hint.visible);
            const completion = part(screen, "phraseCompletion");
            compare(completion.visible, data.completion.length > 0);
            if (data.completion.length > 0)
                compare(completion.text, data.completion);
            const message = part(screen, "phraseMessage");
            compare(message.text, data.message);
            verify(message.visible, "once typing began the message keeps its room, empty or not");
            // Read out as one live text.
            compare(part(screen, "phraseCount").Accessible.role, Accessible.AlertMessage);
        }

        // With nothing typed the card is as it was: no line, no gap.
        function test_empty_field_leaves_the_card_as_it_was() {
            const screen = createScreen();
            const hint = part(screen, "phraseHint");
            verify(!hint.visible);
            const importButton = part(screen, "importButton");
            const field = part(screen, "phraseField");
            compare(importButton.mapToItem(field, 0, 0).y, field.height + 8);
        }

        function test_tab_completes_then_moves_on() {
            const screen = createScreen();
            const field = input(screen);
            mouseClick(field);
            for (const character of "abandon abou")
                keyClick(character);
            tryCompare(part(screen, "phraseCompletion"), "text", "about");
            keyClick(Qt.Key_Tab);
            compare(field.text, "abandon about");
            verify(field.activeFocus, "the completion keeps the typing in the field");
            tryCompare(part(screen, "phraseCompletion"), "visible", false);
            keyClick(Qt.Key_Tab);
            verify(part(screen, "importButton").activeFocus);
            keyClick(Qt.Key_Backtab);
            verify(field.activeFocus);
            compare(field.text, "abandon about", "no tab character was typed");
        }

        function test_a_click_takes_the_completion() {
            const screen = createScreen();
            const field = input(screen);
            mouseClick(field);
            for (const character of "zon")
                keyClick(character);
            const completion = part(screen, "phraseCompletion");
            tryCompare(completion, "visible", true);
            compare(completion.Accessible.name, "Complete the word: zone");
            mouseClick(completion);
            compare(field.text, "zone");
            verify(field.activeFocus);
        }

        function test_enter_inserts_no_line_break() {
            const screen = createScreen();
            const spy = createTemporaryObject(spyComponent, testCase, { target: screen,
                                                                        signalName: "importRequested" });
            const field = input(screen);
            mouseClick(field);
            for (const character of "abandon")
                keyClick(character);
            keyClick(Qt.Key_Return);
            keyClick(Qt.Key_Enter);
            compare(field.text, "abandon");
            compare(spy.count, 2);
            compare(spy.signalArguments[0][0], "abandon");
        }

        // 24 words wrap inside the field, and the line with the cursor stays in view.
        function test_the_whole_phrase_wraps_and_scrolls() {
            const screen = createScreen();
            const field = input(screen);
            const view = part(screen, "phraseView");
            compare(view.height, 64);
            mouseClick(field);
            field.text = root.fits24;
            field.cursorPosition = field.text.length;
            verify(field.lineCount > 2, "lines: " + field.lineCount);
            verify(field.contentWidth <= view.width);
            verify(view.contentHeight > view.height);
            tryVerify(() => view.contentY > 0);
            const cursor = field.cursorRectangle;
            verify(cursor.y >= view.contentY && cursor.y + cursor.height <= view.contentY + view.height + 0.5);
            field.cursorPosition = 0;
            tryCompare(view, "contentY", 0);
        }

        function test_input_methods_are_told_the_text_is_secret() {
            const field = input(createScreen());
            verify(field.inputMethodHints & Qt.ImhSensitiveData);
            verify(field.inputMethodHints & Qt.ImhNoPredictiveText);
            verify(field.inputMethodHints & Qt.ImhNoAutoUppercase);
        }
        // A pasted word with a capital completes to its lower-case form, in place of the typed letters.
        function test_completion_offers_the_lower_case_word() {
            const screen = createScreen();
            const field = input(screen);
            mouseClick(field);
            for (const character of "abandon Abou")
                keyClick(character);
            const completion = part(screen, "phraseCompletion");
            tryCompare(completion, "text", "about");
            keyClick(Qt.Key_Tab);
            compare(field.text, "abandon about");
            field.text = "zoo Wink";
            field.cursorPosition = field.text.length;
            tryCompare(completion, "text", "wink");
            mouseClick(completion);
            compare(field.text, "zoo wink");
            compare(field.cursorPosition, field.text.length);
        }

        // Once the user types, the help keeps its room: the button below stays where it is as the help appears,
        // changes, shrinks and even when the field is emptied again.
        function test_the_form_keeps_still_while_the_phrase_is_typed() {
            const screen = createScreen();
            screen.width = 420;
            const field = input(screen);
            const button = part(screen, "importButton");
            const where = () => button.mapToItem(screen, 0, 0).y;
            mouseClick(field);
            keyClick("a");
            tryCompare(part(screen, "phraseCount"), "text", "1 of 24 words");
            const first = where();
            for (const text of [root.wrong24, "abandon abandn", root.fits24, "Abandon " + "abandon ".repeat(22) + "art",
                                "x", ""]) {
                field.text = text;
                field.cursorPosition = text.length;
                screen.checkPhrase();
                compare(where(), first, "with " + JSON.stringify(text.slice(0, 20)));
            }
        }
    }
}
