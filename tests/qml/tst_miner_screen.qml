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
    
        // The stepper offers 1 up to the processors the miner may use; a press at either end asks for nothing.
        function test_threads_control_data() {
            return [
                { tag: "more", threads: 2, max: 4, press: "moreThreadsButton", asked: 3 },
                { tag: "fewer", threads: 2, max: 4, press: "fewerThreadsButton", asked: 1 },
                { tag: "not past the processors", threads: 4, max: 4, press: "moreThreadsButton", asked: null },
                { tag: "not below one", threads: 1, max: 4, press: "fewerThreadsButton", asked: null }
            ];
        }

        function test_threads_control(data) {
            const screen = createScreen({ threads: data.threads, maxThreads: data.max });
            const chosen = spyOn(screen, "threadsChosen");
            compare(findChild(screen, "threadsText").text, String(data.threads));
            mouseClick(findChild(screen, data.press));
            if (data.asked === null)
                compare(chosen.count, 0);
            else
                compare(chosen.signalArguments[0][0], data.asked);
        }

        function test_threads_control_by_keyboard_and_screen_reader() {
            const screen = createScreen({ threads: 2, maxThreads: 3 });
            const control = findChild(screen, "threadsControl");
            verify(control.Accessible.name.toLowerCase().includes("threads"));
            const chosen = spyOn(screen, "threadsChosen");
            control.forceActiveFocus();
            keyClick(Qt.Key_Up);
            keyClick(Qt.Key_Down);
            compare(chosen.signalArguments.map(a => a[0]), [3, 1]);
        }

        function test_battery_switch_and_pause() {
            const screen = createScreen({ mining: true });
            const battery = findChild(screen, "batterySwitch");
            verify(battery.Accessible.name.toLowerCase().includes("battery"));
            verify(battery.Accessible.checked);
            const chosen = spyOn(screen, "pauseOnBatteryChosen");
            mouseClick(battery);
            compare(chosen.signalArguments[0][0], false);
            const paused = findChild(screen, "pausedText");
            verify(!paused.visible);
            screen.paused = true;
            verify(paused.visible);
            compare(paused.text, "Paused: on battery");
            compare(findChild(screen, "statusText").text, "Mining Active", "the existing texts stay as they are");
            screen.mining = false;
            verify(!paused.visible, "a stopped miner is not paused");
        }

        function test_rate_graph_summary_and_drawing() {
            const screen = createScreen({ rateSummary: "last 3 s: 2.9 to 3.1 M H/s" });
            const graph = findChild(screen, "rateGraph");
            compare(graph.Accessible.name, "last 3 s: 2.9 to 3.1 M H/s");
            screen.rateSamples = [2900000, 3100000, 3000000];
            // The newest sample is drawn at the right edge, in the graph's colour; the canvas paints a frame later.
            // Grabbed through the screen: Qt 6.4 crops an item's own grab at the wrong place.
            const lineAtTheRightEdge = () => {
                const image = grabImage(screen);
                const origin = graph.mapToItem(screen, 0, 0);
                for (let y = 0; y < graph.height; ++y) {
                    if (image.pixel(origin.x + graph.width - 2, origin.y + y).b > 0.5)
                        return true;
                }
                return false;
            };
            tryVerify(lineAtTheRightEdge, 3000, "a line at the right edge");
            screen.rateSamples = [];
            tryVerify(() => !lineAtTheRightEdge(), 3000, "an empty history draws nothing");
        }

        // The graph takes the room between the controls and the start/stop button, at every size.
        function test_rate_graph_fills_the_empty_part_data() {
            return [{ tag: "420x624", width: 420, height: 624 }, { tag: "460x704", width: 460, height: 704 },
                    { tag: "1200x924", width: 1200, height: 924 }];
        }

        function test_rate_graph_fills_the_empty_part(data) {
            const screen = createScreen({ width: data.width, height: data.height });
            const card = findChild(screen, "rateCard");
            const controls = findChild(screen, "minerControls");
            const button = findChild(screen, "toggleButton");
            const cardTop = card.mapToItem(screen, 0, 0).y;
            compare(cardTop, controls.mapToItem(screen, 0, 0).y + controls.height + 16);
            compare(cardTop + card.height, button.mapToItem(screen, 0, 0).y - 16);
            verify(card.height >= 40, "height " + card.height);
            compare(card.width, data.width - 32);
        }
    }
}
