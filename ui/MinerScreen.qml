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

    signal toggleRequested
    signal navigateRequested(int screen)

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

        Item {
            Layout.fillHeight: true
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
