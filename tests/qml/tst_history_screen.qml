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

        HistoryScreen {
            width: 460
            height: 704
        }
    }

    Component {
        id: spyComponent

        SignalSpy {}
    }

    TestCase {
        id: testCase
        name: "HistoryScreen"
        when: windowShown

        function row(direction, counterparty) {
            return { amount: "12.5000 XVA", counterparty: counterparty || "osv1abcd...wxyz", direction: direction,
                     timestamp: "2024-05-01T12:00:00Z", tx_id: "ab12" };
        }

        function createScreen(properties) {
            const screen = createTemporaryObject(screenComponent, root, properties);
            verify(screen);
            waitForRendering(screen);
            return screen;
        }

        function spyOn(target, signalName) {
            return createTemporaryObject(spyComponent, testCase, { target: target, signalName: signalName });
        }

        function test_loading_and_empty_texts_data() {
            return [
                { tag: "empty, idle", loading: false, rows: 0, loadingShown: false, emptyShown: true },
                { tag: "empty, loading", loading: true, rows: 0, loadingShown: true, emptyShown: false },
                { tag: "old rows, loading", loading: true, rows: 2, loadingShown: true, emptyShown: false },
                { tag: "rows, idle", loading: false, rows: 2, loadingShown: false, emptyShown: false }
            ];
        }

        function test_loading_and_empty_texts(data) {
            const transactions = [];
            for (let i = 0; i < data.rows; ++i)
                transactions.push(row("Sent"));
            const screen = createScreen({ loading: data.loading, transactions: transactions });
            const loadingText = findChild(screen, "loadingText");
            const emptyText = findChild(screen, "emptyText");
            compare(loadingText.visible, data.loadingShown);
            compare(emptyText.visible, data.emptyShown);
            compare(loadingText.text, "Loading...");
            compare(emptyText.text, "No transactions yet");
            compare(findChild(screen, "txList").count, data.rows);
        }

        function test_row_direction_data() {
            return [
                { tag: "Sent", direction: "Sent", badge: "^", color: "#EF4444" },
                { tag: "Received", direction: "Received", badge: "v", color: "#10B981" },
                { tag: "lower-case sent counts as incoming", direction: "sent", badge: "v", color: "#10B981" },
                { tag: "anything else counts as incoming", direction: "Mined", badge: "v", color: "#10B981" }
            ];
        }

        function test_row_direction(data) {
            const screen = createScreen({ transactions: [row(data.direction)] });
            const card = findChild(screen, "txList").itemAtIndex(0);
            verify(card);
            const badgeText = findChild(card, "badgeText");
            compare(badgeText.text, data.badge);
            verify(Qt.colorEqual(badgeText.color, data.color));
            const badge = findChild(card, "badge");
            compare(badge.width, 36);
            compare(badge.color.a.toFixed(2), "0.15");
            verify(Qt.colorEqual(Qt.rgba(badge.color.r, badge.color.g, badge.color.b, 1), data.color));
            const amount = findChild(card, "amountText");
            compare(amount.text, "12.5000 XVA");
            verify(Qt.colorEqual(amount.color, data.color));
            compare(findChild(card, "directionText").text, data.direction);
            compare(findChild(card, "timestampText").text, "2024-05-01T12:00:00Z");
        }

        function test_long_counterparty_is_elided_and_the_amount_is_not() {
            const screen = createScreen({ transactions: [row("Received", "osv1" + "q".repeat(120))] });
            const card = findChild(screen, "txList").itemAtIndex(0);
            const counterparty = findChild(card, "counterpartyText");
            const amount = findChild(card, "amountText");
            tryVerify(() => counterparty.truncated);
            verify(!amount.truncated);
            verify(amount.width >= amount.implicitWidth, "the amount keeps its full width");
        }

        function test_rows_keep_the_given_order_and_replacing_the_list_rebuilds_it() {
            const screen = createScreen({ transactions: [row("Sent", "first"), row("Received", "second")] });
            const list = findChild(screen, "txList");
            compare(findChild(list.itemAtIndex(0), "counterpartyText").text, "first");
            compare(findChild(list.itemAtIndex(1), "counterpartyText").text, "second");
            compare(list.itemAtIndex(0).height, 72);

            screen.transactions = [row("Received", "third")];
            compare(list.count, 1);
            compare(findChild(list.itemAtIndex(0), "counterpartyText").text, "third");
            screen.transactions = [];
            compare(list.count, 0);
            verify(findChild(screen, "emptyText").visible);
        }

        function test_refresh_and_back() {
            const screen = createScreen({});
            const refreshSpy = spyOn(screen, "refreshRequested");
            const navigateSpy = spyOn(screen, "navigateRequested");
            mouseClick(findChild(screen, "refreshButton"));
            compare(refreshSpy.count, 1);
            mouseClick(findChild(screen, "backButton"));
            compare(navigateSpy.signalArguments[0][0], 1);
        }
    }
}
