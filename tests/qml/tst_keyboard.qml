import QtQuick
import QtTest
import Ostrova.Ui

// The whole window driven from the keyboard: where the focus starts, the Tab chain of each screen, Enter, Space
// and Escape, and the focus ring.
TestCase {
    id: testCase
    name: "Keyboard"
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

    readonly property var navigation: ["Home", "Receive", "Send", "History", "Miner"]

    function createWindow(properties) {
        const window = createTemporaryObject(windowComponent, testCase, properties);
        verify(window);
        window.requestActivate();
        tryVerify(() => window.active, 2000, "keys go to the active window");
        waitForRendering(window.contentItem);
        return window;
    }

    function spyOn(target, signalName) {
        return createTemporaryObject(spyComponent, testCase, { target: target, signalName: signalName });
    }

    function part(window, objectName) {
        return findChild(window.contentItem, objectName);
    }

    // What a screen reader would say the focused control is; "" when no control has the focus.
    function focusedName(window) {
        const item = window.activeFocusItem;
        return item && item.activeFocusOnTab ? item.Accessible.name : "";
    }

    function show(window, screen) {
        window.active_screen = screen;
        waitForRendering(window.contentItem);
    }

    function test_tab_order_data() {
        return [
            { tag: "login", screen: 0, first: "Server URL",
              chain: ["Recovery phrase", "Import Wallet", "Create New Wallet", "Server URL"] },
            { tag: "login with a new phrase", screen: 0, createView: true, first: "Server URL",
              chain: ["I Have Saved My Phrase", "Server URL"] },
            { tag: "dashboard", screen: 1, first: "",
              chain: ["Copy", "Receive", "Send", "History", "Miner"].concat(navigation, ["Copy"]) },
            { tag: "send", screen: 2, first: "Recipient Address",
              chain: ["Amount (XVA)", "Memo (optional)", "Send Transaction"].concat(navigation,
                     ["Back", "Recipient Address"]) },
            { tag: "history", screen: 3, first: "", chain: ["Back", "Refresh"].concat(navigation, ["Back"]) },
            { tag: "miner", screen: 4, first: "",
              chain: ["Back", "Mining threads", "Pause mining on battery", "Start Mining"].concat(navigation, ["Back"]) },
            { tag: "receive", screen: 5, first: "", chain: ["Back", "Request amount", "Memo of the payment request", "Copy Address"].concat(navigation, ["Back"]) }
        ];
    }

    function test_tab_order(data) {
        const window = createWindow({ show_create_view: data.createView === true });
        show(window, data.screen);
        compare(focusedName(window), data.first, "focus when the screen opens");

        const forward = [];
        for (let i = 0; i < data.chain.length; ++i) {
            keyClick(Qt.Key_Tab);
            forward.push(focusedName(window));
        }
        compare(forward, data.chain);

        // Shift+Tab walks the same chain backwards.
        const backward = [];
        for (let i = data.chain.length - 2; i >= 0; --i) {
            keyClick(Qt.Key_Backtab, Qt.ShiftModifier);
            backward.push(focusedName(window));
        }
        compare(backward, data.chain.slice(0, -1).reverse());
    }

    function test_focus_ring_only_on_the_focused_control() {
        const window = createWindow({});
        show(window, 3);
        const back = part(window, "backButton");
        const refresh = part(window, "refreshButton");
        verify(!findChild(back, "focusRing").visible);
        keyClick(Qt.Key_Tab);
        verify(findChild(back, "focusRing").visible);
        keyClick(Qt.Key_Tab);
        verify(!findChild(back, "focusRing").visible);
        verify(findChild(refresh, "focusRing").visible);

        // The phrase field keeps its border colour on focus; the ring shows it instead.
        show(window, 0);
        const phrase = part(window, "phraseField");
        verify(!findChild(phrase, "focusRing").visible);
        keyClick(Qt.Key_Tab);
        verify(findChild(phrase, "focusRing").visible);
        verify(Qt.colorEqual(phrase.border.color, "#2A3550"));
    }

    function test_space_and_enter_press_the_focused_button_data() {
        return [
            { tag: "space", key: Qt.Key_Space },
            { tag: "return", key: Qt.Key_Return },
            { tag: "keypad enter", key: Qt.Key_Enter }
        ];
    }

    function test_space_and_enter_press_the_focused_button(data) {
        const window = createWindow({});
        show(window, 3);
        const spy = spyOn(window, "refresh_history");
        keyClick(Qt.Key_Tab);
        keyClick(Qt.Key_Tab);
        compare(focusedName(window), "Refresh");
        keyClick(data.key);
        compare(spy.count, 1);
        compare(window.active_screen, 3);

        // A navigation button pressed from the keyboard switches screens.
        for (let i = 0; i < 4; ++i)
            keyClick(Qt.Key_Tab);
        compare(focusedName(window), "History");
        keyClick(Qt.Key_Tab);
        keyClick(data.key);
        compare(window.active_screen, 4);
    }

    function test_enter_in_the_phrase_field_imports_it_as_typed() {
        const window = createWindow({});
        const spy = spyOn(window, "import_wallet");
        keyClick(Qt.Key_Return);
        compare(spy.count, 0, "Enter in the server field imports nothing");
        keyClick(Qt.Key_Tab);
        for (const character of " legal  winner ")
            keyClick(character);
        keyClick(Qt.Key_Return);
        compare(spy.count, 1);
        compare(spy.signalArguments[0][0], " legal  winner ");
    }

    function test_enter_in_any_send_field_sends_the_three_texts() {
        const window = createWindow({});
        show(window, 2);
        const spy = spyOn(window, "send_transaction");
        for (const character of "osv1")
            keyClick(character);
        keyClick(Qt.Key_Return);
        compare(spy.count, 1);
        compare(Array.from(spy.signalArguments[0]), ["osv1", "", ""]);

        keyClick(Qt.Key_Tab);
        keyClick("5");
        keyClick(Qt.Key_Tab);
        keyClick("m");
        keyClick(Qt.Key_Enter);
        compare(spy.count, 2);
        compare(Array.from(spy.signalArguments[1]), ["osv1", "5", "m"]);

        // While a send runs the window ignores Enter as it ignores the button.
        window.sending = true;
        keyClick(Qt.Key_Return);
        compare(spy.count, 2);
        window.sending = false;
        keyClick(Qt.Key_Return);
        compare(spy.count, 3);
    }

    function test_send_button_keeps_the_keyboard_across_a_send() {
        const window = createWindow({});
        show(window, 2);
        const spy = spyOn(window, "send_transaction");
        // As the core does: a send job runs from the press until its answer.
        window.send_transaction.connect(() => window.sending = true);
        for (let i = 0; i < 3; ++i)
            keyClick(Qt.Key_Tab);
        compare(focusedName(window), "Send Transaction");
        keyClick(Qt.Key_Space);
        keyClick(Qt.Key_Space);
        compare(spy.count, 1, "the second press came while the first send ran");
        window.sending = false;
        compare(focusedName(window), "Send Transaction");
        keyClick(Qt.Key_Space);
        compare(spy.count, 2);
    }

    function test_escape_goes_back_to_the_dashboard_data() {
        return [
            { tag: "send", screen: 2, back: true },
            { tag: "history", screen: 3, back: true },
            { tag: "miner", screen: 4, back: true },
            { tag: "receive", screen: 5, back: true },
            { tag: "dashboard", screen: 1, back: false },
            { tag: "login", screen: 0, back: false }
        ];
    }

    function test_escape_goes_back_to_the_dashboard(data) {
        const window = createWindow({});
        show(window, data.screen);
        // Wherever the focus is: in the screen or on the navigation bar.
        keyClick(Qt.Key_Tab);
        keyClick(Qt.Key_Escape);
        compare(window.active_screen, data.back ? 1 : data.screen);
        if (data.screen !== 0) {
            show(window, data.screen);
            for (let i = 0; i < 8; ++i)
                keyClick(Qt.Key_Tab);
            keyClick(Qt.Key_Escape);
            compare(window.active_screen, data.back ? 1 : data.screen);
        }
    }
}
