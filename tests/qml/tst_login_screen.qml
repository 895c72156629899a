import QtQuick
import QtTest
import Ostrova.Ui

// TestCase itself is invisible, so screens are created under this visible root.
Item {
    id: root

    width: 460
    height: 780

    Component {
        id: screenComponent

        LoginScreen {
            width: 460
            height: 780
            serverUrl: "https://node.example"
        }
    }

    Component {
        id: spyComponent

        SignalSpy {}
    }

    TestCase {
        id: testCase
        name: "LoginScreen"
        when: windowShown

        function createScreen(properties) {
            const screen = createTemporaryObject(screenComponent, root, properties);
            verify(screen);
            waitForRendering(screen);
            return screen;
        }

        function spyOn(target, signalName) {
            return createTemporaryObject(spyComponent, testCase, { target: target, signalName: signalName });
        }

        function typeText(text) {
            for (const character of text)
                keyClick(character);
        }

        function input(screen, fieldName) {
            return findChild(findChild(screen, fieldName), "input");
        }

        function test_import_form_and_phrase_card_are_exclusive() {
            const screen = createScreen({ generatedMnemonic: "alpha beta gamma" });
            const form = findChild(screen, "importForm");
            const card = findChild(screen, "phraseCard");
            verify(form.visible);
            verify(!card.visible);

            screen.showCreateView = true;
            verify(!form.visible);
            verify(card.visible);
            compare(findChild(screen, "mnemonicText").text, "alpha beta gamma");
        }

        function test_import_passes_the_phrase_exactly_as_typed() {
            const screen = createScreen({});
            const spy = spyOn(screen, "importRequested");
            const phrase = input(screen, "phraseField");
            mouseClick(phrase);
            verify(phrase.activeFocus);
            typeText("  abandon  ability ");
            mouseClick(findChild(screen, "importButton"));
            compare(spy.count, 1);
            compare(spy.signalArguments[0][0], "  abandon  ability ");
        }

        function test_import_with_an_empty_phrase_still_asks() {
            const screen = createScreen({});
            const spy = spyOn(screen, "importRequested");
            mouseClick(findChild(screen, "importButton"));
            compare(spy.count, 1);
            compare(spy.signalArguments[0][0], "");
        }

        function test_phrase_survives_a_round_trip_through_the_phrase_card() {
            const screen = createScreen({});
            input(screen, "phraseField").text = "kept words";
            screen.showCreateView = true;
            screen.showCreateView = false;
            compare(input(screen, "phraseField").text, "kept words");
        }

        function test_create_and_confirm_buttons() {
            const screen = createScreen({});
            const createSpy = spyOn(screen, "createRequested");
            const confirmSpy = spyOn(screen, "confirmRequested");
            mouseClick(findChild(screen, "createButton"));
            compare(createSpy.count, 1);

            screen.showCreateView = true;
            waitForRendering(screen);
            mouseClick(findChild(screen, "confirmButton"));
            compare(confirmSpy.count, 1);
            compare(createSpy.count, 1);
        }

        function test_error_line_only_when_there_is_an_error() {
            const screen = createScreen({});
            const error = findChild(screen, "errorText");
            verify(!error.visible);

            screen.loginError = "Invalid recovery phrase: a word is not in the list, or the checksum does not match";
            verify(error.visible);
            verify(Qt.colorEqual(error.color, "#EF4444"));
            compare(error.horizontalAlignment, Text.AlignHCenter);
            verify(error.lineCount > 1, "a long error wraps");
        }

        function test_server_field_shows_the_url_and_reports_edits() {
            const screen = createScreen({});
            const field = findChild(screen, "serverField");
            const serverInput = findChild(field, "input");
            const placeholder = findChild(field, "placeholder");
            compare(serverInput.text, "https://node.example");
            verify(!placeholder.visible);

            const spy = spyOn(screen, "serverUrlEdited");
            mouseClick(serverInput);
            keyClick(Qt.Key_End);
            keyClick("/");
            compare(spy.count, 1);
            compare(spy.signalArguments[0][0], "https://node.example/");

            serverInput.selectAll();
            keyClick(Qt.Key_Backspace);
            compare(spy.signalArguments[spy.count - 1][0], "");
            verify(placeholder.visible, "the local-node hint appears once the field is empty");

            screen.serverUrl = "http://other:9000";
            compare(serverInput.text, "http://other:9000");
        }

        function test_server_field_border_follows_focus_but_phrase_field_does_not() {
            const screen = createScreen({});
            const serverField = findChild(screen, "serverField");
            const phraseField = findChild(screen, "phraseField");
            mouseClick(findChild(serverField, "input"));
            tryVerify(() => Qt.colorEqual(serverField.border.color, "#3B82F6"), 1000);
            mouseClick(findChild(phraseField, "input"));
            tryVerify(() => Qt.colorEqual(serverField.border.color, "#2A3550"), 1000);
            wait(200);
            verify(Qt.colorEqual(phraseField.border.color, "#2A3550"));
        }
        // A server typed without a scheme is said to need one while it lacks it; the public endpoint, an emptied
        // field (the placeholder stands) and any http:// or https:// address say nothing.
        function test_server_without_a_scheme_gets_a_hint_data() {
            return [
                { tag: "as started", text: null, hint: "" },
                { tag: "no scheme", text: "localhost:18457", hint: "A server address starts with http:// or https://" },
                { tag: "an address and port", text: "127.0.0.1:8080", hint: "A server address starts with http:// or https://" },
                { tag: "http", text: "http://localhost:18457", hint: "" },
                { tag: "HTTPS in capitals", text: "HTTPS://node.example", hint: "" },
                { tag: "emptied", text: "", hint: "" }
            ];
        }

        function test_server_without_a_scheme_gets_a_hint(data) {
            const screen = createScreen({});
            const hint = findChild(screen, "serverHint");
            const importY = findChild(screen, "importForm").mapToItem(screen, 0, 0).y;
            if (data.text !== null) {
                const field = input(screen, "serverField");
                mouseClick(field);
                field.selectAll();
                if (data.text.length === 0)
                    keyClick(Qt.Key_Delete);
                else
                    typeText(data.text);
            }
            compare(hint.text, data.hint);
            compare(hint.visible, data.hint.length > 0);
            if (data.hint.length > 0) {
                compare(hint.Accessible.role, Accessible.AlertMessage);
            } else {
                compare(findChild(screen, "importForm").mapToItem(screen, 0, 0).y, importY, "no room taken");
            }
        }
    }
}
