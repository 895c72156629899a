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

        MinerScreen {
            width: 460
            height: 704
            hashrate: "12.3K"
            blocksFound: "3"
            difficulty: "N/A"
            reward: "0"
        }
    }

    Component {
        id: spyComponent

        SignalSpy {}
    }

    TestCase {
        id: testCase
        name: "MinerScreen"
        when: windowShown

        function createScreen(properties) {
            const screen = createTemporaryObject(screenComponent, root, properties);
            verify(screen);
            waitForRendering(screen);
            return screen;
        }

        function spyOn(target, signalName) {
            return createTemporaryObject(spyComponent, testCase, { target: target, signalName: signalName });
        }

        function test_mining_state_data() {
            return [
                { tag: "stopped", mining: false, status: "Miner Stopped", statusColor: "#64748B",
                  button: "Start Mining", buttonColor: "#10B981", dot: "#64748B" },
                { tag: "mining", mining: true, status: "Mining Active", statusColor: "#10B981",
                  button: "Stop Mining", buttonColor: "#EF4444", dot: "#10B981" }
            ];
        }

        function test_mining_state(data) {
            const screen = createScreen({ mining: data.mining });
            const status = findChild(screen, "statusText");
            compare(status.text, data.status);
            verify(Qt.colorEqual(status.color, data.statusColor));
            const button = findChild(screen, "toggleButton");
            compare(findChild(button, "label").text, data.button);
            verify(Qt.colorEqual(button.color, data.buttonColor));
            verify(Qt.colorEqual(findChild(screen, "indicatorDot").color, data.dot));
        }

        function test_switching_flips_texts_at_once_and_fades_the_indicator() {
            const screen = createScreen({});
            const status = findChild(screen, "statusText");
            const dot = findChild(screen, "indicatorDot");
            const ring = findChild(screen, "indicatorRing");
            screen.mining = true;
            compare(status.text, "Mining Active");
            verify(Qt.colorEqual(status.color, "#10B981"));
            verify(!Qt.colorEqual(dot.color, "#10B981"), "the dot animates");
            tryVerify(() => Qt.colorEqual(dot.color, "#10B981"), 1000);
            tryVerify(() => Math.abs(ring.color.a - 0.2) < 0.01, 1000);
        }

        function test_statistics_and_information_card() {
            const screen = createScreen({ walletAddress: "osv1" + "q".repeat(63) });
            compare(findChild(findChild(screen, "hashrateCard"), "valueText").text, "12.3K");
            compare(findChild(findChild(screen, "blocksCard"), "valueText").text, "3");
            compare(findChild(findChild(screen, "difficultyRow"), "valueText").text, "N/A");
            compare(findChild(findChild(screen, "rewardRow"), "valueText").text, "0 XVA");
            const address = findChild(findChild(screen, "addressRow"), "valueText");
            verify(address.truncated, "a full address does not fit in 200 px");
            verify(address.width <= 200);
        }

        function test_toggle_and_back() {
            const screen = createScreen({});
            const toggleSpy = spyOn(screen, "toggleRequested");
            const navigateSpy = spyOn(screen, "navigateRequested");
            mouseClick(findChild(screen, "toggleButton"));
            compare(toggleSpy.count, 1);
            compare(findChild(screen, "statusText").text, "Miner Stopped", "only the core flips the state");
            mouseClick(findChild(screen, "backButton"));
            compare(navigateSpy.signalArguments[0][0], 1);
        }
    }
}
