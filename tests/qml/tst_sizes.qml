import QtQuick
import QtTest
import Ostrova.Ui

// Every screen at the smallest, the default and a large window size, filled with the longest figures the core
// can show: no text may leave its card, field or bar, nor the window.
TestCase {
    id: testCase
    name: "Sizes"
    when: windowShown

    Component {
        id: windowComponent

        AppWindow {
            visible: true
        }
    }

    // 24 of the longest words a phrase can hold, a ten-digit balance and figures to match.
    readonly property var longValues: ({
        generated_mnemonic: Array(4).fill("abstract accident acoustic activity actually absolute").join(" "),
        login_error: "Invalid mnemonic: mnemonic has an invalid word count: 1. Word count must be 12, 15, 18, 21, or 24",
        wallet_address: "osvb3c368c78240a71c81fa8a2a107b903adbb373bab2800009e46576141b240cdb",
        xva_balance: "1234567890.0000",
        xva_value_usd: "$52469135332.50",
        send_balance_display: "1234567890.0000 XVA",
        send_status: "Error: HTTP 503: the node is syncing and does not accept transactions at the moment",
        tokens: [
            { balance: "9876543210.0000", name: "Ostrova Reserve Dollar Token", symbol: "ORDT",
              value_usd: "$9876543210.00" },
            { balance: "1.5000", name: "Gold", symbol: "GLD", value_usd: "$3.75" }
        ],
        transactions: [
            { amount: "1234567890.0000 XVA", counterparty: "osvb3c368c...240cdb", direction: "Received",
              timestamp: "2026-12-15T09:23:53.123456Z", tx_id: "a" },
            { amount: "0.0001 XVA", counterparty: "osv0000000...000000", direction: "Sent",
              timestamp: "2026-12-15T09:23:53Z", tx_id: "b" }
        ],
        connected: true, current_height: "1234567", network_height: "1234568", sync_percent: 99.5,
        hashrate: "1234.5M", blocks_found: "1234567", mining: true
    })

    function createWindow(width, height, screen, createView) {
        const properties = Object.assign({ width: width, height: height, active_screen: screen,
                                           show_create_view: createView }, longValues);
        const window = createTemporaryObject(windowComponent, testCase, properties);
        verify(window);
        waitForRendering(window.contentItem);
        compare(window.width, width);
        compare(window.height, height);
        return window;
    }

    function rectIn(item, root, x, y, width, height) {
        const p = item.mapToItem(root, x, y);
        return { x: p.x, y: p.y, width: width, height: height };
    }

    function inside(inner, outer) {
        const slack = 0.5;
        return inner.x >= outer.x - slack && inner.y >= outer.y - slack
            && inner.x + inner.width <= outer.x + outer.width + slack
            && inner.y + inner.height <= outer.y + outer.height + slack;
    }

    function describe(r) {
        return "(" + [r.x, r.y, r.width, r.height].map(v => Math.round(v)).join(", ") + ")";
    }

    // Where a Text's glyphs are drawn, from its alignment: a text wider than its item runs past it.
    function drawnRect(text, root) {
        const dx = text.horizontalAlignment === Text.AlignRight ? text.width - text.contentWidth
                 : text.horizontalAlignment === Text.AlignHCenter ? (text.width - text.contentWidth) / 2 : 0;
        const dy = text.verticalAlignment === Text.AlignBottom ? text.height - text.contentHeight
                 : text.verticalAlignment === Text.AlignVCenter ? (text.height - text.contentHeight) / 2 : 0;
        return rectIn(text, root, Math.min(dx, 0) + Math.max(dx, 0), dy, text.contentWidth, text.contentHeight);
    }

    function isText(item) {
        return item.elide !== undefined && item.lineCount !== undefined && item.text !== undefined;
    }

    function isBox(item) {
        return item.border !== undefined && item.border.width > 0 && item.radius !== undefined;
    }

    // Every visible text outside its nearest bordered box or outside the window, as readable lines.
    function overflows(window) {
        const root = window.contentItem;
        const windowRect = { x: 0, y: 0, width: window.width, height: window.height };
        const found = [];
        function walk(item, box, clip) {
            if (!item.visible || item.opacity === 0)
                return;
            if (isText(item) && item.text.length > 0) {
                const drawn = drawnRect(item, root);
                // Rows a list holds beyond its visible area are not drawn.
                if (clip && !inside(drawn, clip))
                    return;
                if (box && !inside(drawn, box.rect))
                    found.push("\"" + item.text + "\" " + describe(drawn) + " leaves its box " + describe(box.rect));
                if (!inside(drawn, windowRect))
                    found.push("\"" + item.text + "\" " + describe(drawn) + " leaves the window");
            }
            const nextBox = isBox(item) ? { rect: rectIn(item, root, 0, 0, item.width, item.height) } : box;
            const nextClip = item.clip && item !== root ? rectIn(item, root, 0, 0, item.width, item.height) : clip;
            for (let i = 0; i < item.children.length; ++i)
                walk(item.children[i], nextBox, nextClip);
        }
        walk(root, null, null);
        return found;
    }

    function test_no_text_leaves_its_card_data() {
        const sizes = [[420, 700], [460, 780], [1200, 1000]];
        const screens = [
            { name: "login", screen: 0 }, { name: "created phrase", screen: 0, createView: true },
            { name: "dashboard", screen: 1 }, { name: "send", screen: 2 }, { name: "history", screen: 3 },
            { name: "miner", screen: 4 }, { name: "receive", screen: 5 }
        ];
        const rows = [];
        for (const size of sizes)
            for (const s of screens)
                rows.push({ tag: size[0] + "x" + size[1] + " " + s.name, width: size[0], height: size[1],
                            screen: s.screen, createView: s.createView === true });
        return rows;
    }

    function test_no_text_leaves_its_card(data) {
        const window = createWindow(data.width, data.height, data.screen, data.createView);
        compare(overflows(window), []);
    }

    function test_long_balance_shrinks_but_reads_whole() {
        const window = createWindow(420, 700, 1, false);
        const balance = findChild(window.contentItem, "balanceText");
        verify(balance.fontInfo.pixelSize < 40, "shrunk to " + balance.fontInfo.pixelSize);
        verify(!balance.truncated);
        compare(balance.Accessible.name, "1234567890.0000");

        // A balance that fits keeps the full size.
        window.xva_balance = "1000.0000";
        compare(balance.fontInfo.pixelSize, 40);
    }

    function test_phrase_box_grows_to_hold_a_wrapped_phrase() {
        const narrow = createWindow(420, 700, 0, true);
        const box = findChild(narrow.contentItem, "mnemonicBox");
        const text = findChild(narrow.contentItem, "mnemonicText");
        verify(box.height > 100);
        compare(box.height, text.implicitHeight + 16);

        const wide = createWindow(1200, 1000, 0, true);
        compare(findChild(wide.contentItem, "mnemonicBox").height, 100, "a phrase that fits keeps the box as drawn");
    }

    function test_history_header_fits_the_narrowest_window() {
        const window = createWindow(420, 700, 3, false);
        const screen = findChild(window.contentItem, "historyLoader").item;
        const refresh = findChild(screen, "refreshButton");
        const title = findChild(screen, "titleText");
        const refreshLeft = refresh.mapToItem(screen, 0, 0).x;
        compare(refresh.width, 70);
        compare(refreshLeft + refresh.width, screen.width - 16, "Refresh ends at the content edge");
        verify(title.mapToItem(screen, title.contentWidth, 0).x <= refreshLeft, "the title stays clear of Refresh");
        verify(!title.truncated, "the title shrinks rather than lose letters");
    }
}
