import QtQuick
import QtTest
import Ostrova.Ui

// TestCase itself is invisible, so the bar is created under this visible root.
Item {
    id: root

    width: 460
    height: 100

    Component {
        id: barComponent

        SyncBar {
            width: 400
            height: 32
        }
    }

    TestCase {
        id: testCase
        name: "SyncBar"
        when: windowShown

        function createBar(properties) {
            const bar = createTemporaryObject(barComponent, root, properties);
            verify(bar);
            return bar;
        }

        function test_sync_text_data() {
            return [
                { tag: "zero", percent: 0, text: "0%", color: "#F59E0B" },
                { tag: "rounds down below half", percent: 42.4, text: "42%", color: "#F59E0B" },
                { tag: "rounds half up", percent: 42.5, text: "43%", color: "#F59E0B" },
                { tag: "just under the threshold shows 100%", percent: 99.89, text: "100%", color: "#F59E0B" },
                { tag: "threshold", percent: 99.9, text: "Synced", color: "#10B981" },
                { tag: "complete", percent: 100, text: "Synced", color: "#10B981" },
                { tag: "past complete", percent: 130, text: "Synced", color: "#10B981" },
                { tag: "negative half rounds away from zero", percent: -2.5, text: "-3%", color: "#F59E0B" },
                { tag: "small negative", percent: -0.3, text: "0%", color: "#F59E0B" }
            ];
        }

        function test_sync_text(data) {
            const syncText = findChild(createBar({ syncPercent: data.percent }), "syncText");
            compare(syncText.text, data.text);
            verify(Qt.colorEqual(syncText.color, data.color), "colour " + syncText.color);
        }

        function test_defaults_show_disconnected_block_zero() {
            const bar = createBar({});
            const status = findChild(bar, "statusText");
            compare(status.text, "Disconnected");
            verify(Qt.colorEqual(status.color, "#EF4444"));
            verify(Qt.colorEqual(findChild(bar, "statusDot").color, "#EF4444"));
            compare(findChild(bar, "heightText").text, "Block 0 / 0");
            compare(findChild(bar, "progressFill").width, 0);
        }

        function test_connecting_turns_text_green_at_once_and_fades_the_dot() {
            const bar = createBar({ currentHeight: "1200", networkHeight: "1250" });
            compare(findChild(bar, "heightText").text, "Block 1200 / 1250");
            const status = findChild(bar, "statusText");
            const dot = findChild(bar, "statusDot");
            bar.connected = true;
            compare(status.text, "Connected");
            verify(Qt.colorEqual(status.color, "#10B981"));
            verify(!Qt.colorEqual(dot.color, "#10B981"), "the dot animates instead of jumping");
            tryVerify(() => Qt.colorEqual(dot.color, "#10B981"), 1000);
        }

        function test_fill_follows_percent_unclamped() {
            const bar = createBar({ syncPercent: 10 });
            const fill = findChild(bar, "progressFill");
            tryCompare(fill, "width", 40, 1500);
            bar.syncPercent = 90;
            verify(fill.width < 360, "the fill grows smoothly");
            tryCompare(fill, "width", 360, 1500);
            bar.syncPercent = 150;
            tryCompare(fill, "width", 600, 1500);
            bar.syncPercent = -20;
            tryVerify(() => fill.width <= 0, 1500);
        }
        // The reason the node cannot be reached is the status's description for screen readers, only while
        // disconnected; the shown texts stay as they are.
        function test_disconnected_reason_describes_the_status() {
            const bar = createBar({ disconnectedReason: "Cannot reach http://n: the address cannot be used" });
            const status = findChild(bar, "statusText");
            compare(status.text, "Disconnected");
            compare(status.Accessible.description, "Cannot reach http://n: the address cannot be used");
            bar.connected = true;
            compare(status.text, "Connected");
            compare(status.Accessible.description, "");
        }
    }
}
