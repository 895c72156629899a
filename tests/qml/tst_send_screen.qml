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

        // The hints under the fields: shown from what is typed, gone with it, and nothing else on the screen moves
        // while the fields are empty.
        function test_recipient_hint_groups_the_whole_address() {
            const own = "osv" + "0123456789abcdef".repeat(4);
            const screen = createScreen({ walletAddress: own });
            const hint = findChild(screen, "recipientHint");
            const warning = findChild(screen, "recipientWarning");
            verify(!hint.visible);
            verify(!warning.visible);

            const other = "osv" + "fedcba9876543210".repeat(4);
            typeInto(screen, "recipientField", other.slice(0, 66));
            verify(!hint.visible, "not before the 67th character");
            keyClick(other[66]);
            verify(hint.visible);
            compare(hint.text, "osv fedcba98 76543210 fedcba98 76543210 fedcba98 76543210 fedcba98 76543210");
            verify(!warning.visible, "another wallet's address");

            const input = findChild(findChild(screen, "recipientField"), "input");
            input.text = own;
            compare(hint.text, "osv 01234567 89abcdef 01234567 89abcdef 01234567 89abcdef 01234567 89abcdef");
            verify(warning.visible);
            compare(warning.text, "This is your own address: the amount would come back to this wallet.");
            verify(Qt.colorEqual(warning.color, "#F59E0B"));

            input.text = "";
            verify(!hint.visible);
            verify(!warning.visible);
        }

        function test_amount_hint_data() {
            return [
                { tag: "a share", amount: "12.5", hint: "\u2248 $531.25 \u00b7 1.25 % of your balance", warning: "" },
                { tag: "all of it", amount: "1000", hint: "\u2248 $42500.00 \u00b7 100.00 % of your balance",
                  warning: "" },
                { tag: "more than the balance", amount: "1000.0001", hint: "",
                  warning: "\u2248 $42500.00 \u00b7 more than your balance (1000.0000 XVA)" },
                { tag: "beyond any dollar figure", amount: "1e300", hint: "",
                  warning: "more than your balance (1000.0000 XVA)" },
                { tag: "a decimal comma", amount: "1,5", hint: "Use a dot for decimals: 1.5", warning: "" },
                { tag: "a thousands comma", amount: "1,000.5", hint: "", warning: "" },
                { tag: "not a number", amount: "1,5x", hint: "", warning: "" },
                { tag: "zero", amount: "0", hint: "", warning: "" },
                { tag: "infinite", amount: "1e999", hint: "", warning: "" },
                { tag: "hexadecimal", amount: "0x10", hint: "", warning: "" }
            ];
        }

        function test_amount_hint(data) {
            const screen = createScreen({ xvaBalance: "1000.0000", xvaPriceUsd: 42.5 });
            const hint = findChild(screen, "amountHint");
            const warning = findChild(screen, "amountWarning");
            typeInto(screen, "amountField", data.amount);
            compare(hint.visible, data.hint.length > 0);
            compare(hint.text, data.hint);
            compare(warning.visible, data.warning.length > 0);
            compare(warning.text, data.warning);
        }

        function test_hints_leave_the_empty_form_as_it_was() {
            const screen = createScreen({ walletAddress: "osv" + "a".repeat(64), xvaBalance: "5.0000",
                                          xvaPriceUsd: 42.5 });
            const heights = ["recipient", "amount", "memo"].map(name => findChild(screen, name).height);
            const spy = spyOn(screen, "sendRequested");
            typeInto(screen, "amountField", "9");
            verify(findChild(screen, "amountWarning").visible);
            mouseClick(findChild(screen, "sendButton"));
            compare(spy.count, 1, "a hint blocks nothing");
            findChild(findChild(screen, "amountField"), "input").text = "";
            tryCompare(findChild(screen, "amount"), "height", heights[1]);
            compare(["recipient", "amount", "memo"].map(name => findChild(screen, name).height), heights);
        }

        function test_pending_line_and_its_button() {
            const screen = createScreen({});
            const card = findChild(screen, "pendingCard");
            verify(!card.visible, "no pending send, no line");
            screen.pendingSend = "Pending: 3 XVA to osv 11111111";
            waitForRendering(screen);
            verify(card.visible);
            compare(findChild(screen, "pendingText").text, "Pending: 3 XVA to osv 11111111");
            const spy = spyOn(screen, "letPendingGoRequested");
            mouseClick(findChild(screen, "letPendingGoButton"));
            compare(spy.count, 1);
        }

        function test_link_offer_uses_or_dismisses() {
            const screen = createScreen({ linkOffer: "A payment link asks for 50 XVA", linkOfferUsable: true });
            verify(findChild(screen, "linkOfferCard").visible);
            const use = spyOn(screen, "useLinkRequested");
            const dismiss = spyOn(screen, "dismissLinkRequested");
            mouseClick(findChild(screen, "useLinkButton"));
            mouseClick(findChild(screen, "dismissLinkButton"));
            compare(use.count, 1);
            compare(dismiss.count, 1);
            // A refused link has nothing to use; and while a send runs, the link cannot be taken up.
            screen.linkOfferUsable = false;
            verify(!findChild(screen, "useLinkButton").visible);
            screen.linkOfferUsable = true;
            screen.sending = true;
            verify(!findChild(screen, "useLinkButton").enabled);
        }

        function test_status_names_its_payment_only_beside_a_status() {
            const screen = createScreen({ statusPayment: "3 XVA to osv 11111111" });
            const line = findChild(screen, "statusPaymentText");
            verify(!line.visible);
            screen.status = "Transaction sent!";
            verify(line.visible);
            compare(line.text, "3 XVA to osv 11111111");
        }

        function test_back_goes_to_the_dashboard() {
            const screen = createScreen({});
            const spy = spyOn(screen, "navigateRequested");
            mouseClick(findChild(screen, "backButton"));
            compare(spy.signalArguments[0][0], 1);
        }
    }
}
