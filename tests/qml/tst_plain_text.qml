import QtQuick
import QtTest
import Ostrova.Ui

// Text from the node is data: on every screen, with markup in every property the core fills, no text element
// interprets it and no image comes from anywhere but the window's own data.
TestCase {
    id: testCase
    name: "PlainText"
    when: windowShown

    readonly property string markup: '<img src="http://127.0.0.1:9/pixel.png"><font color="#10B981"><b>Transaction sent!</b></font>'

    Component {
        id: windowComponent

        AppWindow {
            visible: true
        }
    }

    function createWindow() {
        const row = { balance: markup, name: markup, symbol: markup, value_usd: markup };
        const tx = { amount: markup, counterparty: markup, direction: markup, timestamp: markup, tx_id: markup };
        const window = createTemporaryObject(windowComponent, testCase, {
            blocks_found: markup, current_height: markup, difficulty: markup, hashrate: markup, login_error: markup,
            network_height: markup, xva_balance: markup, xva_value_usd: markup, reward: markup,
            send_balance_display: markup, send_status: markup, wallet_address: markup, generated_mnemonic: markup,
            tokens: [row, row], transactions: [tx, tx]
        });
        verify(window);
        waitForRendering(window.contentItem);
        return window;
    }

    function visit(item, found) {
        found.push(item);
        for (let i = 0; i < item.children.length; ++i)
            visit(item.children[i], found);
        return found;
    }

    // Every text element shown: plain text. Returns how many of them show the markup.
    function checkScreen(window, label) {
        const items = visit(window.contentItem, []);
        let showingMarkup = 0;
        for (const item of items) {
            if (item.textFormat !== undefined) {
                compare(item.textFormat, Text.PlainText,
                        label + ": " + (item.objectName || "a text") + " showing '" + item.text + "'");
                if (item.text.indexOf("<b>") >= 0)
                    ++showingMarkup;
            }
            if (item.source !== undefined && item.source.toString() !== "") {
                verify(item.source.toString().startsWith("data:"),
                       label + ": " + item.objectName + " loads " + item.source);
            }
        }
        return showingMarkup;
    }

    function test_every_screen_shows_node_text_as_plain_text() {
        const window = createWindow();
        const screens = [
            { label: "login, import form", screen: 0, create: false },
            { label: "login, new phrase", screen: 0, create: true },
            { label: "dashboard", screen: 1 }, { label: "send", screen: 2 }, { label: "history", screen: 3 },
            { label: "miner", screen: 4 }, { label: "receive", screen: 5 }
        ];
        for (const s of screens) {
            window.show_create_view = s.create === true;
            window.active_screen = s.screen;
            waitForRendering(window.contentItem);
            verify(checkScreen(window, s.label) > 0, s.label + " shows some of the window's data");
        }
    }
}
