import QtQuick
import QtTest
import Ostrova.Ui

TestCase {
    id: testCase
    name: "AppWindow"
    when: windowShown

    Component {
        id: windowComponent

        AppWindow {
            visible: true
        }
    }

    Component {
        id: spyComponent

        SignalSpy {}
    }

    function createWindow(properties) {
        const window = createTemporaryObject(windowComponent, testCase, properties);
        verify(window);
        waitForRendering(window.contentItem);
        return window;
    }

    function spyOn(target, signalName) {
        return createTemporaryObject(spyComponent, testCase, { target: target, signalName: signalName });
    }

    function part(window, objectName) {
        return findChild(window.contentItem, objectName);
    }

    function shownScreen(window) {
        const loaders = ["loginLoader", "dashboardLoader", "sendLoader", "historyLoader", "minerLoader",
                         "receiveLoader"];
        const shown = loaders.filter(name => part(window, name).item !== null);
        return shown.length === 0 ? "" : shown.join(",");
    }

    function show(window, screen) {
        if (window.active_screen === screen)
            return;
        window.active_screen = screen;
        waitForRendering(window.contentItem);
    }

    function test_defaults_at_start_up() {
        const window = createWindow({});
        compare(window.title, "Ostrova Wallet");
        compare(window.width, 460);
        compare(window.height, 780);
        compare(window.minimumWidth, 420);
        compare(window.minimumHeight, 680);
        verify(Qt.colorEqual(window.color, "#0A0E1A"));

        const expected = {
            active_screen: 0, blocks_found: "0", connected: false, current_height: "0", difficulty: "N/A",
            generated_mnemonic: "", hashrate: "0", history_loading: false, login_error: "", mining: false,
            network_height: "0", xva_balance: "0.00", xva_value_usd: "$0.00", reward: "0",
            send_balance_display: "0.00 XVA", send_status: "", sending: false,
            server_url: "https://node.ostrova.network", show_create_view: false, sync_percent: 0,
            wallet_address: ""
        };
        for (const name in expected)
            compare(window[name], expected[name], name);
        compare(window.qr_code_image.toString(), "");
        compare(window.tokens.length, 0);
        compare(window.transactions.length, 0);

        compare(shownScreen(window), "loginLoader");
        compare(part(window, "navBarLoader").item, null);
        compare(part(window, "syncBarLoader").item, null);
        compare(part(window, "loginLoader").item.height, 780, "the login screen takes the whole window");
        const serverInput = findChild(part(window, "serverField"), "input");
        compare(serverInput.text, "https://node.ostrova.network");
    }

    function test_active_screen_data() {
        return [
            { tag: "login", screen: 0, loader: "loginLoader", bars: false },
            { tag: "dashboard", screen: 1, loader: "dashboardLoader", bars: true },
            { tag: "send", screen: 2, loader: "sendLoader", bars: true },
            { tag: "history", screen: 3, loader: "historyLoader", bars: true },
            { tag: "miner", screen: 4, loader: "minerLoader", bars: true },
            { tag: "receive", screen: 5, loader: "receiveLoader", bars: true },
            { tag: "above five shows only the bars", screen: 6, loader: "", bars: true }
        ];
    }

    function test_active_screen(data) {
        const window = createWindow({});
        show(window, data.screen);
        compare(shownScreen(window), data.loader);
        const navBar = part(window, "navBarLoader");
        const syncBar = part(window, "syncBarLoader");
        compare(navBar.item !== null, data.bars);
        compare(syncBar.item !== null, data.bars);
        const areaHeight = part(window, "screenArea").height;
        if (data.bars) {
            compare(areaHeight, 780 - 76);
            compare(navBar.height, 44);
            compare(syncBar.height, 32);
            compare(syncBar.y + syncBar.height, 780, "the sync bar sits at the bottom edge");
        } else {
            compare(areaHeight, 780);
        }
        if (data.loader !== "")
            compare(part(window, data.loader).item.height, areaHeight);
    }

    function test_navigation_highlight_follows_active_screen() {
        const window = createWindow({});
        show(window, 1);
        const tabs = { Home: 1, Receive: 5, Send: 2, History: 3, Miner: 4 };
        for (const label in tabs) {
            mouseClick(part(window, "tab" + label));
            compare(window.active_screen, tabs[label], label);
            for (const other in tabs)
                compare(part(window, "tab" + other).current, other === label, label + " shown, " + other);
        }

        // Changes made elsewhere move the highlight too; above five nothing is highlighted.
        window.active_screen = 3;
        verify(part(window, "tabHistory").current);
        window.active_screen = 6;
        for (const label in tabs)
            verify(!part(window, "tab" + label).current, label);
    }

    function test_clicking_the_current_tab_keeps_the_screen() {
        const window = createWindow({});
        show(window, 2);
        const screen = part(window, "sendLoader").item;
        mouseClick(part(window, "tabSend"));
        compare(window.active_screen, 2);
        verify(part(window, "sendLoader").item === screen, "the screen was not rebuilt");
    }

    function test_screen_actions_reach_the_window_data() {
        return [
            { tag: "create", screen: 0, button: "createButton", signal: "create_wallet" },
            { tag: "import", screen: 0, button: "importButton", signal: "import_wallet" },
            { tag: "confirm", screen: 0, createView: true, button: "confirmButton", signal: "confirm_created" },
            { tag: "dashboard copy", screen: 1, button: "copyButton", signal: "copy_address" },
            { tag: "send", screen: 2, button: "sendButton", signal: "send_transaction" },
            { tag: "refresh", screen: 3, button: "refreshButton", signal: "refresh_history" },
            { tag: "toggle", screen: 4, button: "toggleButton", signal: "toggle_mining" },
            { tag: "receive copy", screen: 5, button: "copyButton", signal: "copy_address" }
        ];
    }

    function test_screen_actions_reach_the_window(data) {
        const window = createWindow({ show_create_view: data.createView === true });
        show(window, data.screen);
        const spy = spyOn(window, data.signal);
        mouseClick(part(window, data.button));
        compare(spy.count, 1);
        compare(window.active_screen, data.screen, "no screen changes screens by itself");
    }

    function test_send_and_import_carry_the_field_texts() {
        const window = createWindow({});
        const importSpy = spyOn(window, "import_wallet");
        findChild(part(window, "phraseField"), "input").text = " one  two ";
        mouseClick(part(window, "importButton"));
        compare(importSpy.signalArguments[0][0], " one  two ");

        show(window, 2);
        const sendSpy = spyOn(window, "send_transaction");
        findChild(part(window, "recipientField"), "input").text = "osv1to";
        findChild(part(window, "amountField"), "input").text = "2.5";
        mouseClick(part(window, "sendButton"));
        compare(Array.from(sendSpy.signalArguments[0]), ["osv1to", "2.5", ""]);
    }

    // A payment link fills the send screen from wherever the window is, replacing what was typed; nothing is sent.
    function test_payment_link_fills_the_send_screen() {
        const window = createWindow({ active_screen: 1 });
        const sendSpy = spyOn(window, "send_transaction");
        window.fill_send_form("osv1first", "2.5", "rent");
        compare(window.active_screen, 2);
        compare(findChild(part(window, "recipientField"), "input").text, "osv1first");
        compare(findChild(part(window, "amountField"), "input").text, "2.5");
        compare(findChild(part(window, "memoField"), "input").text, "rent");

        findChild(part(window, "memoField"), "input").text = "typed";
        window.fill_send_form("osv1second", "7", "");
        compare(findChild(part(window, "recipientField"), "input").text, "osv1second");
        compare(findChild(part(window, "amountField"), "input").text, "7");
        compare(findChild(part(window, "memoField"), "input").text, "");
        compare(sendSpy.count, 0);
        mouseClick(part(window, "sendButton"));
        compare(Array.from(sendSpy.signalArguments[0]), ["osv1second", "7", ""]);
    }

    function test_back_buttons_return_to_the_dashboard_data() {
        return [ { tag: "send", screen: 2 }, { tag: "history", screen: 3 }, { tag: "miner", screen: 4 },
                 { tag: "receive", screen: 5 } ];
    }

    function test_back_buttons_return_to_the_dashboard(data) {
        const window = createWindow({});
        show(window, data.screen);
        mouseClick(part(window, "backButton"));
        compare(window.active_screen, 1);
    }

    function test_fields_start_empty_each_time_a_screen_is_shown() {
        const window = createWindow({ send_status: "Transaction sent!" });
        show(window, 2);
        findChild(part(window, "recipientField"), "input").text = "osv1typed";
        show(window, 1);
        show(window, 2);
        compare(findChild(part(window, "recipientField"), "input").text, "");
        compare(part(window, "statusText").text, "Transaction sent!", "the status belongs to the window");
    }

    function test_server_url_is_shared_both_ways() {
        const window = createWindow({});
        const login = part(window, "loginLoader").item;
        const serverInput = findChild(part(window, "serverField"), "input");
        login.serverUrlEdited("http://127.0.0.1:8080");
        compare(window.server_url, "http://127.0.0.1:8080");
        window.server_url = "https://elsewhere";
        compare(serverInput.text, "https://elsewhere");
    }

    function test_defaults_reach_the_screens() {
        const window = createWindow({});
        show(window, 1);
        compare(part(window, "balanceText").text, "0.00");
        compare(part(window, "valueText").text, "$0.00");
        compare(part(window, "tokenList").count, 0);
        compare(part(window, "heightText").text, "Block 0 / 0");
        compare(part(window, "syncText").text, "0%");
        compare(part(window, "statusText").text, "Disconnected");

        show(window, 2);
        compare(part(window, "balanceText").text, "0.00 XVA");
        verify(!part(window, "statusText").visible);

        show(window, 3);
        verify(part(window, "emptyText").visible);

        show(window, 4);
        compare(findChild(part(window, "difficultyRow"), "valueText").text, "N/A");
        compare(findChild(part(window, "rewardRow"), "valueText").text, "0 XVA");
        compare(findChild(part(window, "addressRow"), "valueText").text, "");
        compare(findChild(part(window, "hashrateCard"), "valueText").text, "0");
        compare(findChild(part(window, "blocksCard"), "valueText").text, "0");
        compare(part(window, "statusText").text, "Miner Stopped");

        show(window, 5);
        compare(part(window, "balanceText").text, "XVA Balance: 0.00");
    }

    function test_list_properties_are_replaced_whole() {
        const window = createWindow({});
        show(window, 1);
        window.tokens = [{ balance: "1.5000", name: "Gold", symbol: "GLD", value_usd: "$3.75" }];
        compare(part(window, "tokenList").count, 1);
        window.tokens = [];
        compare(part(window, "tokenList").count, 0);

        window.transactions = [{ amount: "1.0000 XVA", counterparty: "osv1...", direction: "Sent",
                                 timestamp: "t", tx_id: "x" }];
        show(window, 3);
        compare(part(window, "txList").count, 1, "rows loaded while the screen was hidden show on return");
    }

    // The sync bar says on every screen that the miner works, and how; with mining off it is as before.
    function test_sync_bar_shows_mining_on_every_screen() {
        const window = createWindow({ hashrate: "3.0M" });
        show(window, 1);
        const text = part(window, "miningText");
        verify(!text.visible, "nothing while mining is off");
        window.mining = true;
        for (const screen of [1, 2, 3, 4, 5]) {
            show(window, screen);
            compare(part(window, "miningText").text, "Mining 3.0M H/s", "screen " + screen);
            verify(part(window, "miningText").visible);
        }
        window.mining_paused = true;
        compare(part(window, "miningText").text, "Mining paused");
        window.mining = false;
        verify(!part(window, "miningText").visible);
    }

    function test_miner_choices_reach_the_core() {
        const window = createWindow({ mining_threads: 2, mining_max_threads: 4 });
        show(window, 4);
        const threads = spyOn(window, "choose_mining_threads");
        const battery = spyOn(window, "choose_pause_on_battery");
        mouseClick(part(window, "moreThreadsButton"));
        compare(threads.signalArguments[0][0], 3);
        mouseClick(part(window, "batterySwitch"));
        compare(battery.signalArguments[0][0], false);
        window.pause_on_battery = false;
        compare(part(window, "batterySwitch").Accessible.checked, false);
    }
}
