import QtQuick
import QtTest
import Ostrova.Ui

// TestCase itself is invisible, so screens are created under this visible root.
Item {
    id: root

    width: 460
    height: 704

    Component {
        id: screenComponent

        SendScreen {
            width: 460
            height: 704
            balanceDisplay: "12.5000 XVA"
        }
    }

    Component {
        id: spyComponent

        SignalSpy {}
    }

    TestCase {
        id: testCase
        name: "SendScreen"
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

        function typeInto(screen, fieldName, text) {
            const input = findChild(findChild(screen, fieldName), "input");
            mouseClick(input);
            verify(input.activeFocus, fieldName + " takes the keyboard");
            for (const character of text)
                keyClick(character);
        }

        function test_send_passes_the_three_fields_as_typed() {
            const screen = createScreen({});
            const spy = spyOn(screen, "sendRequested");
            typeInto(screen, "recipientField", "osv1abc ");
            typeInto(screen, "amountField", "1,5 x");
            typeInto(screen, "memoField", " rent");
            mouseClick(findChild(screen, "sendButton"));
            compare(spy.count, 1);
            compare(Array.from(spy.signalArguments[0]), ["osv1abc ", "1,5 x", " rent"]);
            compare(findChild(findChild(screen, "amountField"), "input").text, "1,5 x", "fields keep their text");

            // Enter in a field sends the same three texts.
            keyClick(Qt.Key_Return);
            compare(spy.count, 2);
            compare(Array.from(spy.signalArguments[1]), ["osv1abc ", "1,5 x", " rent"]);
        }

        function test_send_with_empty_fields_and_a_second_click_while_it_runs() {
            const screen = createScreen({});
            const spy = spyOn(screen, "sendRequested");
            // The window marks a send as running from the click until the core's answer.
            screen.sendRequested.connect(() => screen.sending = true);
            const button = findChild(screen, "sendButton");
            mouseClick(button);
            mouseClick(button);
            compare(spy.count, 1, "the second click comes while the first send runs");
            compare(Array.from(spy.signalArguments[0]), ["", "", ""]);

            screen.sending = false;
            mouseClick(button);
            compare(spy.count, 2);
        }

        function test_status_colour_data() {
            return [
                { tag: "success", status: "Transaction sent!", color: "#10B981" },
                { tag: "success with a trailing space", status: "Transaction sent! ", color: "#EF4444" },
                { tag: "other case", status: "transaction sent!", color: "#EF4444" },
                { tag: "error", status: "Insufficient balance", color: "#EF4444" }
            ];
        }

        function test_status_colour(data) {
            const status = findChild(createScreen({ status: data.status }), "statusText");
            verify(status.visible);
            compare(status.text, data.status);
            verify(Qt.colorEqual(status.color, data.color), "colour " + status.color);
        }

        function test_empty_status_is_hidden() {
            const screen = createScreen({ status: "Transaction sent!" });
            const status = findChild(screen, "statusText");
            screen.status = "";
            verify(!status.visible);
        }

        function test_sending_shows_its_label_and_ignores_clicks() {
            const screen = createScreen({ sending: true });
            const spy = spyOn(screen, "sendRequested");
            const button = findChild(screen, "sendButton");
            const label = findChild(button, "label");
            compare(label.text, "Sending...");
            verify(Qt.colorEqual(label.color, "#64748B"));
            tryVerify(() => Qt.colorEqual(button.color, "#252D45"), 1000);
            mouseMove(button);
            mouseClick(button);
            compare(spy.count, 0);
            verify(Qt.colorEqual(button.color, "#252D45"), "no hover darkening while sending");

            screen.sending = false;
            compare(label.text, "Send Transaction");
            mouseClick(button);
            compare(spy.count, 1);
        }

        function test_placeholder_returns_when_the_text_is_deleted() {
            const screen = createScreen({});
            const field = findChild(screen, "memoField");
            const placeholder = findChild(field, "placeholder");
            compare(placeholder.text, "Payment for...");
            typeInto(screen, "memoField", "ab");
            verify(!placeholder.visible);
            keyClick(Qt.Key_Backspace);
            verify(!placeholder.visible);
            keyClick(Qt.Key_Backspace);
            verify(placeholder.visible);
        }

        function test_focused_field_has_the_accent_border() {
            const screen = createScreen({});
            const recipient = findChild(screen, "recipientField");
            const amount = findChild(screen, "amountField");
            typeInto(screen, "recipientField", "");
            tryVerify(() => Qt.colorEqual(recipient.border.color, "#3B82F6"), 1000);
            verify(Qt.colorEqual(amount.border.color, "#2A3550"));
            typeInto(screen, "amountField", "");
            tryVerify(() => Qt.colorEqual(recipient.border.color, "#2A3550"), 1000);
            tryVerify(() => Qt.colorEqual(amount.border.color, "#3B82F6"), 1000);
        }

        function test_spare_height_is_shared_by_the_input_cards() {
            const screen = createScreen({});
            const heights = ["recipient", "amount", "memo"].map(name => findChild(screen, name).height);
            // Equal up to the layout's pixel snapping.
            fuzzyCompare(heights[1], heights[0], 1);
            fuzzyCompare(heights[2], heights[0], 1);
            verify(heights[0] > 16 + 8 + 44 + 16 + 20, "the cards take the spare height");
            const button = findChild(screen, "sendButton");
            compare(button.height, 44);
            compare(button.mapToItem(screen, 0, button.height).y, screen.height - 16, "button at the bottom");
        }

        function test_back_goes_to_the_dashboard() {
            const screen = createScreen({});
            const spy = spyOn(screen, "navigateRequested");
            mouseClick(findChild(screen, "backButton"));
            compare(spy.signalArguments[0][0], 1);
        }
    }
}
