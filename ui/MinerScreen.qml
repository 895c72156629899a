pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Layouts

// Switches the built-in miner on and off and shows its figures.
Rectangle {
    id: screen

    property bool mining: false
    property string hashrate
    property string blocksFound
    property string difficulty
    property string reward
    property string walletAddress
    // Workers of the miner: the number chosen and the most the machine offers.
    property int threads: 1
    property int maxThreads: 1
    property bool paused: false
    property bool pauseOnBattery: true
    // The hashrate of the last minutes, oldest first, one sample a second, and its one-line summary.
    property var rateSamples: []
    property int rateSlots: 600
    property string rateSummary

    signal toggleRequested
    signal navigateRequested(int screen)
    signal threadsChosen(int threads)
    signal pauseOnBatteryChosen(bool pause)

    color: Theme.background

    component StatCard: Card {
        id: stat

        property string caption
        property string value
        property color valueColor
        property string unit

        Layout.fillWidth: true
        Layout.fillHeight: true

        Column {
            anchors.verticalCenter: parent.verticalCenter
            x: 16
            width: parent.width - 32

            Label {
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                text: stat.caption
                font.pixelSize: 11
                color: Theme.mutedText
            }

            Label {
                objectName: "valueText"
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                text: stat.value
                font.pixelSize: 24
                font.weight: Font.Bold
                color: stat.valueColor
            }

            Label {
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                text: stat.unit
                font.pixelSize: 11
                color: Theme.mutedText
                visible: stat.unit.length > 0
            }
        }
    }

    component InfoRow: RowLayout {
        id: info

        property string label
        property string value
        property int valueSize: 13
        property int valueWeight: Font.Normal
        property color valueColor: Theme.text

        spacing: 0
        Layout.fillWidth: true
        Layout.fillHeight: false

        Label {
            Layout.fillWidth: true
            text: info.label
            font.pixelSize: 13
            color: Theme.secondaryText
        }

        Label {
            objectName: "valueText"
            Layout.maximumWidth: 200
            elide: Text.ElideRight
            text: info.value
            font.pixelSize: info.valueSize
            font.weight: info.valueWeight
            color: info.valueColor
        }
    }

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 16
        spacing: 16

        ScreenHeader {
            title: "Miner"
            onBackRequested: screen.navigateRequested(ScreenId.dashboard)
        }

        Card {
            Layout.fillWidth: true
            Layout.preferredHeight: 140

            Column {
                anchors.verticalCenter: parent.verticalCenter
                x: 24
                width: parent.width - 48
                spacing: 8

                Rectangle {
                    objectName: "indicatorRing"
                    width: 48
                    height: 48
                    radius: 24
                    color: screen.mining ? Theme.tint(Theme.positive, 0.2) : Theme.hoverFill

                    Behavior on color {
                        ColorAnimation { duration: 300 }
                    }

                    Rectangle {
                        objectName: "indicatorDot"
                        x: 14
                        y: 14
                        width: 20
                        height: 20
                        radius: 10
                        color: screen.mining ? Theme.positive : Theme.mutedText

                        Behavior on color {
                            ColorAnimation { duration: 300 }
                        }
                    }
                }

                Label {
                    objectName: "statusText"
                    width: parent.width
                    horizontalAlignment: Text.AlignHCenter
                    text: screen.mining ? "Mining Active" : "Miner Stopped"
                    font.pixelSize: 18
                    font.weight: Font.DemiBold
                    color: screen.mining ? Theme.positive : Theme.mutedText
                }
            }
        }

        RowLayout {
            Layout.fillWidth: true
            Layout.fillHeight: false
            Layout.preferredHeight: 80
            spacing: 8

            StatCard {
                objectName: "hashrateCard"
                caption: "Hashrate"
                value: screen.hashrate
                valueColor: Theme.brand
                unit: "H/s"
            }

            StatCard {
                objectName: "blocksCard"
                caption: "Blocks Found"
                value: screen.blocksFound
                valueColor: Theme.warning
            }
        }

        Card {
            Layout.fillWidth: true
            Layout.preferredHeight: infoRows.implicitHeight + 32

            ColumnLayout {
                id: infoRows
                anchors.fill: parent
                anchors.margins: 16
                spacing: 8

                InfoRow {
                    objectName: "difficultyRow"
                    label: "Difficulty Target"
                    value: screen.difficulty
                }

                InfoRow {
                    objectName: "rewardRow"
                    label: "Reward per Block"
                    value: screen.reward + " XVA"
                    valueWeight: Font.DemiBold
                    valueColor: Theme.positive
                }

                InfoRow {
                    objectName: "addressRow"
                    label: "Mining Address"
                    value: screen.walletAddress
                    valueSize: 11
                    valueColor: Theme.mutedText
                }
            }
        }

        RowLayout {
            objectName: "minerControls"
            Layout.fillWidth: true
            Layout.fillHeight: false
            Layout.preferredHeight: 32
            spacing: 8

            Label {
                text: "Threads"
                font.pixelSize: 13
                color: Theme.secondaryText
                Layout.alignment: Qt.AlignVCenter
            }

            // One control for keyboards and screen readers (arrows, increase and decrease actions), with a
            // button on each side for the pointer.
            Item {
                id: threadStepper
                objectName: "threadsControl"
                implicitWidth: stepperRow.implicitWidth
                implicitHeight: 32

                function choose(count) {
                    const bounded = Math.max(1, Math.min(screen.maxThreads, count));
                    if (bounded !== screen.threads)
                        screen.threadsChosen(bounded);
                }

                activeFocusOnTab: true
                Keys.onUpPressed: choose(screen.threads + 1)
                Keys.onRightPressed: choose(screen.threads + 1)
                Keys.onDownPressed: choose(screen.threads - 1)
                Keys.onLeftPressed: choose(screen.threads - 1)
                Accessible.role: Accessible.SpinBox
                Accessible.name: "Mining threads"
                Accessible.description: screen.threads + " of " + screen.maxThreads
                Accessible.focusable: true
                Accessible.onIncreaseAction: choose(screen.threads + 1)
                Accessible.onDecreaseAction: choose(screen.threads - 1)

                Row {
                    id: stepperRow
                    spacing: 4

                    SmallButton {
                        objectName: "fewerThreadsButton"
                        width: 28
                        height: 32
                        text: "−"
                        accessibleName: "Fewer mining threads"
                        fontSize: 16
                        textColor: screen.threads > 1 ? Theme.text : Theme.mutedText
                        activeFocusOnTab: false
                        onClicked: threadStepper.choose(screen.threads - 1)
                    }

                    Text {
                        objectName: "threadsText"
                        width: 28
                        height: 32
                        horizontalAlignment: Text.AlignHCenter
                        verticalAlignment: Text.AlignVCenter
                        textFormat: Text.PlainText
                        text: screen.threads
                        font.pixelSize: 15
                        font.weight: Font.DemiBold
                        color: Theme.text
                        Accessible.ignored: true
                    }

                    SmallButton {
                        objectName: "moreThreadsButton"
                        width: 28
                        height: 32
                        text: "+"
                        accessibleName: "More mining threads"
                        fontSize: 16
                        textColor: screen.threads < screen.maxThreads ? Theme.text : Theme.mutedText
                        activeFocusOnTab: false
                        onClicked: threadStepper.choose(screen.threads + 1)
                    }
                }

                Rectangle {
                    anchors.fill: parent
                    anchors.margins: -2
                    radius: 6
                    color: "transparent"
                    border.width: 2
                    border.color: Theme.accent
                    visible: threadStepper.activeFocus
                }
            }

            Item {
                Layout.fillWidth: true
            }

            PressableBox {
                id: batterySwitch
                objectName: "batterySwitch"
                Layout.preferredWidth: switchRow.implicitWidth + 8
                Layout.preferredHeight: 32
                radius: 6
                color: "transparent"
                accessibleName: "Pause mining on battery"
                Accessible.role: Accessible.CheckBox
                Accessible.checkable: true
                Accessible.checked: screen.pauseOnBattery
                Accessible.onToggleAction: press()
                onClicked: screen.pauseOnBatteryChosen(!screen.pauseOnBattery)

                Row {
                    id: switchRow
                    anchors.verticalCenter: parent.verticalCenter
                    x: 4
                    spacing: 8

                    Rectangle {
                        objectName: "batterySwitchTrack"
                        anchors.verticalCenter: parent.verticalCenter
                        width: 32
                        height: 18
                        radius: 9
                        color: screen.pauseOnBattery ? Theme.positive : Theme.hoverFill

                        Rectangle {
                            x: screen.pauseOnBattery ? parent.width - width - 2 : 2
                            y: 2
                            width: 14
                            height: 14
                            radius: 7
                            color: Theme.text
                        }
                    }

                    Text {
                        anchors.verticalCenter: parent.verticalCenter
                        textFormat: Text.PlainText
                        text: "Pause on battery"
                        font.pixelSize: 13
                        color: Theme.secondaryText
                    }
                }
            }
        }

        // What the empty half of the screen is for: the hashrate of the last minutes.
        Card {
            objectName: "rateCard"
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.minimumHeight: 40

            Canvas {
                id: rateGraph
                objectName: "rateGraph"
                anchors.fill: parent
                anchors.margins: 8
                Accessible.role: Accessible.Chart
                Accessible.name: screen.rateSummary

                onPaint: {
                    const context = getContext("2d");
                    context.reset();
                    const samples = screen.rateSamples;
                    if (!samples || samples.length === 0)
                        return;
                    let top = 0;
                    for (let i = 0; i < samples.length; ++i)
                        top = Math.max(top, samples[i]);
                    if (top <= 0)
                        top = 1;
                    // Newest at the right edge; a history shorter than ten minutes starts part-way across.
                    const step = width / Math.max(1, screen.rateSlots - 1);
                    const x0 = width - (samples.length - 1) * step;
                    const yOf = value => height - 2 - (height - 4) * value / top;
                    context.beginPath();
                    context.moveTo(x0, height);
                    for (let i = 0; i < samples.length; ++i)
                        context.lineTo(x0 + i * step, yOf(samples[i]));
                    context.lineTo(width, height);
                    context.closePath();
                    context.fillStyle = Theme.tint(Theme.brand, 0.15);
                    context.fill();
                    context.beginPath();
                    for (let i = 0; i < samples.length; ++i) {
                        if (i === 0)
                            context.moveTo(x0, yOf(samples[0]));
                        else
                            context.lineTo(x0 + i * step, yOf(samples[i]));
                    }
                    context.lineWidth = 1.5;
                    context.strokeStyle = Theme.brand;
                    context.stroke();
                }

                onWidthChanged: requestPaint()
                onHeightChanged: requestPaint()

                Connections {
                    target: screen
                    function onRateSamplesChanged() { rateGraph.requestPaint(); }
                }
            }

            Label {
                objectName: "pausedText"
                anchors.top: parent.top
                anchors.right: parent.right
                anchors.margins: 8
                visible: screen.mining && screen.paused
                text: "Paused: on battery"
                font.pixelSize: 12
                font.weight: Font.DemiBold
                color: Theme.warning
            }
        }

        ActionButton {
            objectName: "toggleButton"
            Layout.fillWidth: true
            Layout.preferredHeight: 44
            text: screen.mining ? "Stop Mining" : "Start Mining"
            baseColor: screen.mining ? Theme.negative : Theme.positive
            onClicked: screen.toggleRequested()
        }
    }
}
