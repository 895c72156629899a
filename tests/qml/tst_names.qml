import QtQuick
import QtTest
import Ostrova.Ui

// What a screen reader finds on each screen: role and name of the controls and of the texts that carry figures.
TestCase {
    id: testCase
    name: "AccessibleNames"
    when: windowShown

    Component {
        id: windowComponent

        AppWindow {
            visible: true
        }
    }

    readonly property string address: "osvb3c368c78240a71c81fa8a2a107b903adbb373bab2800009e46576141b240cdb"

    function part(window, objectName) {
        const item = findChild(window.contentItem, objectName);
        verify(item, objectName);
        return item;
    }

    // Fields are found by their box; the name sits on the input inside it.
    function accessibleOf(item) {
        const input = findChild(item, "input");
        return input ? input : item;
    }

    function test_roles_and_names_data() {
        const button = Accessible.Button, field = Accessible.EditableText, text = Accessible.StaticText;
        return [
            { tag: "login", screen: 0, items: [
                ["serverField", field, "Server URL"], ["phraseField", field, "Recovery phrase"],
                ["importButton", button, "Import Wallet"], ["createButton", button, "Create New Wallet"],
                ["errorText", Accessible.AlertMessage, "Invalid mnemonic: bad"]] },
            { tag: "created phrase", screen: 0, createView: true, items: [
                ["mnemonicText", text, "alpha beta gamma"], ["confirmButton", button, "I Have Saved My Phrase"]] },
            { tag: "dashboard", screen: 1, items: [
                ["addressText", text, address], ["copyButton", button, "Copy"],
                ["balanceText", text, "1234567890.0000"], ["valueText", text, "$52469135332.50"],
                ["tabHome", button, "Home"], ["statusText", text, "Connected"],
                ["heightText", text, "Block 1200 / 1250"], ["syncText", text, "96%"]] },
            { tag: "send", screen: 2, items: [
                ["backButton", button, "Back"], ["balanceText", text, "12.5000 XVA"],
                ["recipientField", field, "Recipient Address"], ["amountField", field, "Amount (XVA)"],
                ["memoField", field, "Memo (optional)"], ["statusText", Accessible.AlertMessage, "Transaction sent!"],
                ["sendButton", button, "Send Transaction"]] },
            { tag: "history", screen: 3, items: [
                ["backButton", button, "Back"], ["refreshButton", button, "Refresh"],
                ["txList", Accessible.List, "Transaction History"]] },
            { tag: "miner", screen: 4, items: [
                ["backButton", button, "Back"], ["toggleButton", button, "Stop Mining"],
                ["statusText", text, "Mining Active"]] },
            { tag: "receive", screen: 5, items: [
                ["backButton", button, "Back"], ["copyButton", button, "Copy Address"],
                ["addressText", text, address], ["balanceText", text, "XVA Balance: 1234567890.0000"],
                ["qrImage", Accessible.Graphic, "QR code of the wallet address"]] }
        ];
    }

    function test_roles_and_names(data) {
        const window = createTemporaryObject(windowComponent, testCase, {
            active_screen: data.screen, show_create_view: data.createView === true,
            generated_mnemonic: "alpha beta gamma", login_error: "Invalid mnemonic: bad", wallet_address: address,
            xva_balance: "1234567890.0000", xva_value_usd: "$52469135332.50", send_balance_display: "12.5000 XVA",
            send_status: "Transaction sent!", connected: true, current_height: "1200", network_height: "1250",
            sync_percent: 96, mining: true
        });
        waitForRendering(window.contentItem);
        for (const [objectName, role, name] of data.items) {
            const item = accessibleOf(part(window, objectName));
            compare(item.Accessible.role, role, objectName + " role");
            compare(item.Accessible.name, name, objectName + " name");
        }
    }

    function test_rows_read_as_the_screen_shows_them() {
        const window = createTemporaryObject(windowComponent, testCase, {
            active_screen: 3,
            transactions: [{ amount: "12.5000 XVA", counterparty: "osv1234...abcd", direction: "Sent",
                             timestamp: "2026-12-15T09:00:00Z", tx_id: "x" }],
            tokens: [{ balance: "1500.0000", name: "Ostrova USD", symbol: "OUSD", value_usd: "$1500.00" }]
        });
        waitForRendering(window.contentItem);
        const row = part(window, "txList").itemAtIndex(0);
        compare(row.Accessible.role, Accessible.ListItem);
        compare(row.Accessible.name, "Sent, 12.5000 XVA, osv1234...abcd, 2026-12-15T09:00:00Z");

        window.active_screen = 1;
        waitForRendering(window.contentItem);
        const token = part(window, "tokenList").itemAtIndex(0);
        compare(token.Accessible.role, Accessible.ListItem);
        compare(token.Accessible.name, "Ostrova USD, OUSD, 1500.0000, $1500.00");

        // A name follows its figure: the screen reader hears the new value.
        window.xva_balance = "7.0000";
        compare(part(window, "balanceText").Accessible.name, "7.0000");
    }

    Component {
        id: spyComponent

        SignalSpy {}
    }

    function test_press_action_acts_like_a_click_data() {
        return [
            { tag: "import", screen: 0, button: "importButton", signal: "import_wallet" },
            { tag: "refresh", screen: 3, button: "refreshButton", signal: "refresh_history" },
            { tag: "send", screen: 2, button: "sendButton", signal: "send_transaction" },
            { tag: "send while sending", screen: 2, sending: true, button: "sendButton", signal: "send_transaction",
              count: 0 }
        ];
    }

    function test_press_action_acts_like_a_click(data) {
        const window = createTemporaryObject(windowComponent, testCase, { active_screen: data.screen,
                                                                          sending: data.sending === true });
        waitForRendering(window.contentItem);
        const spy = createTemporaryObject(spyComponent, testCase, { target: window, signalName: data.signal });
        // What a screen reader's "press" arrives as.
        part(window, data.button).Accessible.pressAction();
        compare(spy.count, data.count === undefined ? 1 : data.count);
    }
}
