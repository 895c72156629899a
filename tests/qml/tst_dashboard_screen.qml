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

        DashboardScreen {
            width: 460
            height: 704
            walletAddress: "osv1short"
            xvaBalance: "12.5000"
            xvaValueUsd: "$6.25"
        }
    }

    Component {
        id: spyComponent

        SignalSpy {}
    }

    TestCase {
        id: testCase
        name: "DashboardScreen"
        when: windowShown

        readonly property var twoTokens: [
            { balance: "1.5000", name: "Gold", symbol: "GLD", value_usd: "$3.75" },
            { balance: "250.0000", name: "Island Token", symbol: "ISL", value_usd: "$12.00" }
        ]

        function createScreen(properties) {
            const screen = createTemporaryObject(screenComponent, root, properties);
            verify(screen);
            waitForRendering(screen);
            return screen;
        }

        function spyOn(target, signalName) {
            return createTemporaryObject(spyComponent, testCase, { target: target, signalName: signalName });
        }

        function test_balance_card_shows_the_texts_as_given() {
            const screen = createScreen({});
            compare(findChild(screen, "balanceText").text, "12.5000");
            compare(findChild(screen, "valueText").text, "$6.25");
            verify(Qt.colorEqual(findChild(screen, "valueText").color, "#10B981"));
            compare(findChild(screen, "addressText").text, "osv1short");

            screen.xvaBalance = "13.0000";
            compare(findChild(screen, "balanceText").text, "13.0000");
        }

        function test_token_rows_follow_the_list_in_order() {
            const screen = createScreen({ tokens: twoTokens });
            const list = findChild(screen, "tokenList");
            compare(list.count, 2);
            const second = list.itemAtIndex(1);
            compare(findChild(second, "nameText").text, "Island Token");
            compare(findChild(second, "symbolText").text, "ISL");
            compare(findChild(second, "tokenBalanceText").text, "250.0000");
            compare(findChild(second, "tokenValueText").text, "$12.00");
            compare(second.height, 56);
            compare(list.itemAtIndex(1).y - list.itemAtIndex(0).y, 56 + 8);

            // The balance column sits against the row's right edge, not after the name.
            const balance = findChild(second, "tokenBalanceText");
            tryVerify(() => Math.abs(balance.mapToItem(second, balance.width, 0).x - (second.width - 16)) < 1);

            screen.tokens = [];
            compare(list.count, 0, "an empty list empties the token area");
        }

        function test_long_address_is_elided_and_copy_keeps_its_width() {
            const longAddress = "osv1" + "q".repeat(63);
            const screen = createScreen({ walletAddress: longAddress });
            const address = findChild(screen, "addressText");
            verify(address.truncated);
            compare(address.text, longAddress);
            compare(findChild(screen, "copyButton").width, 60);
        }

        function test_copy_asks_for_the_address() {
            const screen = createScreen({});
            const spy = spyOn(screen, "copyAddressRequested");
            mouseClick(findChild(screen, "copyButton"));
            compare(spy.count, 1);
        }

        function test_shortcut_data() {
            return [
                { tag: "Receive", screen: 5 },
                { tag: "Send", screen: 2 },
                { tag: "History", screen: 3 },
                { tag: "Miner", screen: 4 }
            ];
        }

        function test_shortcut(data) {
            const screen = createScreen({});
            const spy = spyOn(screen, "navigateRequested");
            mouseClick(findChild(screen, "tab" + data.tag));
            compare(spy.count, 1);
            compare(spy.signalArguments[0][0], data.screen);
        }

        function test_shortcuts_share_the_spare_width_equally() {
            const screen = createScreen({});
            const spares = ["Receive", "Send", "History", "Miner"].map(label => {
                const button = findChild(screen, "tab" + label);
                return button.width - findChild(button, "label").implicitWidth;
            });
            for (const spare of spares)
                fuzzyCompare(spare, spares[0], 1);
            verify(spares[0] > 24, "each button gets more than its own padding at this width");
        }
        // While the node cannot be reached its reason stands where the balance would be, which would otherwise
        // read as an empty wallet; without one the card is as it always was.
        function test_disconnected_reason_in_place_of_the_balance() {
            const screen = createScreen({});
            const reason = findChild(screen, "disconnectedReason");
            verify(!reason.visible);
            verify(findChild(screen, "balanceText").visible);

            const line = "Cannot reach http://127.0.0.1:18457: no connection (the node is not running, the address or "
                    + "port is wrong, or it did not answer in time)";
            screen.disconnectedReason = line;
            verify(reason.visible);
            compare(reason.text, line);
            compare(reason.textFormat, Text.PlainText);
            compare(reason.Accessible.name, line);
            verify(!findChild(screen, "balanceText").visible);
            verify(!findChild(screen, "valueText").visible);
            verify(reason.lineCount <= 3);
            const card = findChild(screen, "balanceText").parent.parent;
            tryVerify(() => reason.mapToItem(card, 0, reason.height).y <= card.height,
                      1000, "inside the balance card: " + reason.mapToItem(card, 0, reason.height).y + " of " + card.height);

            screen.disconnectedReason = "";
            verify(findChild(screen, "balanceText").visible);
        }

        function test_copy_says_copied_beside_the_label() {
            const screen = createScreen({});
            const sign = findChild(screen, "copiedSign");
            verify(!sign.visible);
            const addressY = findChild(screen, "addressText").mapToItem(screen, 0, 0).y;
            mouseClick(findChild(screen, "copyButton"));
            verify(sign.visible);
            compare(sign.text, "Copied");
            compare(sign.Accessible.role, Accessible.AlertMessage);
            compare(findChild(screen, "addressText").mapToItem(screen, 0, 0).y, addressY, "nothing moves");
            tryCompare(sign, "visible", false, 10000);
        }
    }
}
