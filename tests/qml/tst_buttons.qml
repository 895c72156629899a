import QtQuick
import QtTest
import Ostrova.Ui

// TestCase itself is invisible, so the buttons are created under this visible root.
Item {
    id: root

    width: 300
    height: 200

    Component {
        id: actionComponent

        ActionButton {
            width: 200
            text: "Go"
        }
    }

    Component {
        id: smallComponent

        SmallButton {
            width: 60
            height: 40
            text: "Copy"
        }
    }

    Component {
        id: navComponent

        NavButton {
            text: "Home"
        }
    }

    TestCase {
        id: testCase
        name: "Buttons"
        when: windowShown

        function create(component, properties) {
            const item = createTemporaryObject(component, root, properties);
            verify(item);
            waitForRendering(item);
            return item;
        }

        // Channels in 0..255, one unit of tolerance for the HSV round trip.
        function hasChannels(color, rgb) {
            return Math.abs(color.r * 255 - rgb[0]) <= 1 && Math.abs(color.g * 255 - rgb[1]) <= 1
                && Math.abs(color.b * 255 - rgb[2]) <= 1 && color.a === 1;
        }

        function test_hover_darkens_by_fifteen_percent_data() {
            // Each channel of the base colour divided by 1.15.
            return [
                { tag: "accent", base: "#3B82F6", hovered: [51.3, 113.0, 213.9] },
                { tag: "green", base: "#10B981", hovered: [13.9, 160.9, 112.2] },
                { tag: "red", base: "#EF4444", hovered: [207.8, 59.1, 59.1] }
            ];
        }

        function test_hover_darkens_by_fifteen_percent(data) {
            const button = create(actionComponent, { baseColor: data.base });
            verify(Qt.colorEqual(button.color, data.base));
            mouseMove(button);
            verify(!hasChannels(button.color, data.hovered), "the change is animated");
            tryVerify(() => hasChannels(button.color, data.hovered), 1000, "hovered " + button.color);
            mouseMove(root, root.width - 1, root.height - 1);
            tryVerify(() => Qt.colorEqual(button.color, data.base), 1000);
        }

        function test_disabled_button_is_grey_and_deaf() {
            const button = create(actionComponent, { enabled: false });
            let clicks = 0;
            button.clicked.connect(() => ++clicks);
            tryVerify(() => Qt.colorEqual(button.color, "#252D45"), 1000);
            mouseMove(button);
            mouseClick(button);
            compare(clicks, 0);
            verify(Qt.colorEqual(button.color, "#252D45"));
            verify(Qt.colorEqual(findChild(button, "label").color, "#64748B"));
        }

        function test_small_button_fills_in_at_once_on_hover() {
            const button = create(smallComponent, {});
            compare(button.color.a, 0);
            mouseMove(button);
            verify(Qt.colorEqual(button.color, "#252D45"));
            mouseMove(root, root.width - 1, root.height - 1);
            compare(button.color.a, 0);
        }

        function test_nav_button_current_and_not() {
            const button = create(navComponent, {});
            const label = findChild(button, "label");
            compare(button.height, 40);
            fuzzyCompare(button.width, label.implicitWidth + 24, 0.01);
            verify(Qt.colorEqual(label.color, "#94A3B8"));
            compare(label.font.weight, Font.Normal);
            compare(button.color.a, 0);

            button.current = true;
            verify(Qt.colorEqual(label.color, "#3B82F6"));
            compare(label.font.weight, Font.DemiBold);
            tryVerify(() => Math.abs(button.color.a - 0.15) < 0.01, 1000);
            verify(Qt.colorEqual(Qt.rgba(button.color.r, button.color.g, button.color.b, 1), "#3B82F6"));
        }
    }
}
