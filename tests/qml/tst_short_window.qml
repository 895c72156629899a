import QtQuick
import QtTest
import Ostrova.Ui

// A window shorter than its minimum, as a small screen at a high scale factor leaves it: the screen area keeps
// each screen at the height it is laid out for and scrolls it, by the keyboard focus, the keys, the wheel and its
// scroll mark. At the usual sizes it does not scroll at all.
TestCase {
    id: testCase
    name: "ShortWindow"
    when: windowShown

    Component {
        id: windowComponent

        AppWindow {
            visible: true
        }
    }

    function createWindow(width, height, properties) {
        // As the start-up does on a screen with less room than the minimum.
        const window = createTemporaryObject(windowComponent, testCase, Object.assign({
            minimumWidth: Math.min(width, 420), minimumHeight: Math.min(height, 680), width: width, height: height
        }, properties || {}));
        verify(window);
        window.requestActivate();
        tryVerify(() => window.active, 2000, "keys go to the active window");
        waitForRendering(window.contentItem);
        compare(window.height, height);
        return window;
    }

    function part(window, objectName) {
        return findChild(window.contentItem, objectName);
    }

    function show(window, screen) {
        window.active_screen = screen;
        waitForRendering(window.contentItem);
    }

    // The part of the screen area's content the area shows.
    function shownPart(area) {
        return { x: area.contentX, y: area.contentY, width: area.width, height: area.height };
    }

    // Wholly in sight; on a screen narrower than the controls, only from top to bottom and from its start.
    function within(item, area) {
        const box = item.mapToItem(area.contentItem, 0, 0, item.width, item.height);
        const view = shownPart(area);
        const across = box.width <= view.width ? box.x + box.width <= view.x + view.width : box.x < view.x + view.width;
        return box.x >= view.x && across && box.y >= view.y && box.y + box.height <= view.y + view.height;
    }

    function scrolledBy(item, area) {
        for (let p = item.parent; p; p = p.parent) {
            if (p === area.contentItem)
                return true;
        }
        return false;
    }

    function test_usual_sizes_do_not_scroll_data() {
        return [ { tag: "460x780", width: 460, height: 780 }, { tag: "420x680", width: 420, height: 680 },
                 { tag: "900x1000", width: 900, height: 1000 } ];
    }

    function test_usual_sizes_do_not_scroll(data) {
        const window = createWindow(data.width, data.height);
        const area = part(window, "screenArea");
        for (let screen = 0; screen <= 5; ++screen) {
            show(window, screen);
            compare(area.contentHeight, area.height, "screen " + screen);
            compare(area.contentWidth, area.width);
            verify(!area.interactive);
            verify(!part(window, "verticalScrollMark").visible);
            verify(!part(window, "horizontalScrollMark").visible);
            for (let i = 0; i < 10; ++i)
                keyClick(Qt.Key_Tab);
            keyClick(Qt.Key_PageDown);
            mouseWheel(area, area.width / 2, area.height / 2, 0, -480);
            compare(area.contentY, 0, "screen " + screen);
            compare(area.contentX, 0);
        }
    }

    function test_tab_shows_every_control_data() {
        return [
            { tag: "login at 150 % on 768 px", screen: 0, width: 460, height: 512, laidOut: 680 },
            { tag: "login at 200 % on 768 px", screen: 0, width: 460, height: 384, laidOut: 680 },
            { tag: "login with a new phrase", screen: 0, width: 460, height: 384, laidOut: 680, createView: true },
            { tag: "login with a long error on a narrow screen", screen: 0, width: 300, height: 384, laidOut: 680,
              error: Array(8).fill("Request failed: could not connect to the node at this address.").join(" ") },
            { tag: "dashboard", screen: 1, width: 460, height: 384, laidOut: 604 },
            { tag: "send at 125 %", screen: 2, width: 460, height: 614, laidOut: 604 },
            { tag: "send at 200 %", screen: 2, width: 460, height: 384, laidOut: 604 },
            { tag: "history", screen: 3, width: 460, height: 384, laidOut: 604 },
            { tag: "miner at 200 %", screen: 4, width: 460, height: 384, laidOut: 604 },
            { tag: "receive", screen: 5, width: 460, height: 384, laidOut: 604 },
            { tag: "send on a narrow screen", screen: 2, width: 380, height: 384, laidOut: 604 }
        ];
    }

    function test_tab_shows_every_control(data) {
        const window = createWindow(data.width, data.height, { show_create_view: data.createView === true,
                                                              login_error: data.error || "" });
        show(window, data.screen);
        const area = part(window, "screenArea");
        const screen = part(window, ["loginLoader", "dashboardLoader", "sendLoader", "historyLoader", "minerLoader",
                                     "receiveLoader"][data.screen]).item;
        compare(area.contentHeight, Math.max(area.height, data.laidOut, screen.implicitHeight),
                "the screen keeps its laid-out height");
        if (data.error)
            verify(area.contentHeight > data.laidOut, "a long error makes the login screen taller");
        compare(part(window, "verticalScrollMark").visible, area.contentHeight > area.height);
        compare(part(window, "horizontalScrollMark").visible, data.width < 420);
        compare(area.contentWidth, Math.max(data.width, 420));
        const error = part(window, "errorText");
        if (data.error)
            verify(error.mapToItem(area.contentItem, 0, error.height).y <= area.contentHeight, "the error ends inside");

        // Every control the Tab key reaches is wholly in sight once it has the focus, the last one included.
        const seen = [];
        for (let i = 0; i < 16; ++i) {
            keyClick(Qt.Key_Tab);
            const item = window.activeFocusItem;
            verify(item, "something has the focus");
            const name = item.Accessible.name;
            if (seen.includes(name))
                break;
            seen.push(name);
            // The navigation bar's buttons stand below the area and never move.
            if (scrolledBy(item, area))
                verify(within(item, area), name + " is focused but out of sight at " + JSON.stringify(shownPart(area)));
        }
        verify(seen.length >= 2, "the Tab chain: " + seen.join(", "));
    }

    function test_login_buttons_come_into_sight_from_the_phrase() {
        const window = createWindow(460, 512);
        const area = part(window, "screenArea");
        const create = part(window, "createButton");
        verify(!within(create, area), "the create button starts below the fold");
        keyClick(Qt.Key_Tab);
        compare(window.activeFocusItem.Accessible.name, "Recovery phrase");
        keyClick(Qt.Key_Tab);
        compare(window.activeFocusItem, part(window, "importButton"));
        verify(within(part(window, "importButton"), area));
        keyClick(Qt.Key_Tab);
        compare(window.activeFocusItem, create);
        verify(within(create, area));
        compare(area.contentY + area.height, create.mapToItem(area.contentItem, 0, create.height).y + 12,
                "scrolled just far enough for the button and its focus ring");
        // Back round to the server field, at the top.
        keyClick(Qt.Key_Tab);
        compare(window.activeFocusItem.Accessible.name, "Server URL");
        verify(within(window.activeFocusItem, area));
    }

    function test_keys_and_wheel_scroll() {
        const window = createWindow(460, 384);
        show(window, 2);
        const area = part(window, "screenArea");
        const end = area.contentHeight - area.height;
        verify(end > 0);
        keyClick(Qt.Key_PageDown);
        verify(area.contentY > 0, "Page Down");
        keyClick(Qt.Key_End, Qt.ControlModifier);
        compare(area.contentY, end, "Ctrl+End");
        keyClick(Qt.Key_PageDown);
        compare(area.contentY, end, "no further than the end");
        keyClick(Qt.Key_Up);
        compare(area.contentY, end - 40, "Up");
        keyClick(Qt.Key_Home, Qt.ControlModifier);
        compare(area.contentY, 0, "Ctrl+Home");
        // The recipient field keeps the focus and its text throughout.
        compare(window.activeFocusItem.Accessible.name, "Recipient Address");

        mouseWheel(area, area.width / 2, area.height / 2, 0, -120);
        tryVerify(() => area.contentY > 0, 2000, "the wheel scrolls down");
        for (let i = 0; i < 20; ++i)
            mouseWheel(area, area.width / 2, area.height / 2, 0, -120);
        tryCompare(area, "contentY", end, 3000, "and stops at the end");
    }

    function test_scroll_mark_follows_and_drags() {
        const window = createWindow(460, 384);
        show(window, 4);
        const area = part(window, "screenArea");
        const mark = part(window, "verticalScrollMark");
        const thumb = findChild(mark, "thumb");
        verify(mark.visible);
        verify(mark.Accessible.name.length > 0);
        fuzzyCompare(thumb.height / mark.height, area.height / area.contentHeight, 0.01);
        compare(thumb.y, 0);
        area.contentY = area.contentHeight - area.height;
        fuzzyCompare(thumb.y + thumb.height, mark.height, 0.5, "at the end, the thumb is at the bottom");

        // Dragged back up to the top; a press below the thumb moves a page down.
        mouseDrag(thumb, thumb.width / 2, thumb.height / 2, 0, -mark.height);
        compare(area.contentY, 0);
        mouseClick(mark, mark.width / 2, mark.height - 2);
        compare(area.contentY, Math.min(area.height, area.contentHeight - area.height));
    }

    function test_screen_opens_at_its_top_and_a_larger_window_scrolls_back() {
        const window = createWindow(460, 384);
        show(window, 4);
        const area = part(window, "screenArea");
        area.contentY = area.contentHeight - area.height;
        show(window, 3);
        compare(area.contentY, 0, "another screen opens at its top");
        area.contentY = area.contentHeight - area.height;

        window.height = 780;
        waitForRendering(window.contentItem);
        compare(area.contentY, 0);
        compare(area.contentHeight, area.height);
        verify(!part(window, "verticalScrollMark").visible);
    }

    function test_a_screen_that_grows_asks_for_its_height() {
        const window = createWindow(460, 780);
        show(window, 2);
        const area = part(window, "screenArea");
        const screen = part(window, "sendLoader").item;
        screen.implicitHeight = 900;
        compare(area.contentHeight, 900);
        compare(screen.height, 900);
        verify(part(window, "verticalScrollMark").visible);
        keyClick(Qt.Key_End, Qt.ControlModifier);
        compare(area.contentY, 900 - area.height);
        screen.implicitHeight = 0;
        compare(area.contentHeight, area.height);
        compare(area.contentY, 0);
    }
}
