import QtQuick
import QtQuick.Layouts

// Connection state, chain heights and sync progress along the bottom of the window.
Rectangle {
    id: bar

    property bool connected: false
    property string currentHeight: "0"
    property string networkHeight: "0"
    property real syncPercent: 0
    // While the miner runs or waits, what it does ("Mining 3.0M H/s", "Mining paused"); empty otherwise.
    property string miningText
    // Why the node cannot be reached, for screen readers; empty while connected or not yet known.
    property string disconnectedReason
    readonly property bool synced: syncPercent >= 99.9

    implicitHeight: 32
    color: Theme.syncBarBackground
    border.width: 1
    border.color: Theme.cardBorder

    Rectangle {
        objectName: "progressFill"
        height: parent.height
        // Deliberately unclamped: above 100 % the fill runs past the bar, below 0 it vanishes.
        width: bar.width * bar.syncPercent / 100
        color: Theme.tint(Theme.accent, 0.08)

        Behavior on width {
            NumberAnimation { duration: 500 }
        }
    }

    RowLayout {
        anchors.fill: parent
        anchors.leftMargin: 16
        anchors.rightMargin: 16
        spacing: 0

        RowLayout {
            spacing: 8
            Layout.fillWidth: false
            Layout.fillHeight: true

            Rectangle {
                objectName: "statusDot"
                implicitWidth: 8
                implicitHeight: 8
                radius: 4
                color: bar.connected ? Theme.positive : Theme.negative

                Behavior on color {
                    ColorAnimation { duration: 300 }
                }
            }

            Label {
                objectName: "statusText"
                Layout.fillHeight: true
                verticalAlignment: Text.AlignVCenter
                text: bar.connected ? "Connected" : "Disconnected"
                Accessible.description: bar.connected ? "" : bar.disconnectedReason
                font.pixelSize: 11
                color: bar.connected ? Theme.positive : Theme.negative
            }
        }

        Item {
            Layout.fillWidth: true
        }

        Label {
            objectName: "miningText"
            visible: bar.miningText.length > 0
            Layout.fillHeight: true
            verticalAlignment: Text.AlignVCenter
            text: bar.miningText
            font.pixelSize: 11
            font.weight: Font.DemiBold
            color: Theme.brand
        }

        Item {
            Layout.fillWidth: true
            visible: bar.miningText.length > 0
        }

        Label {
            objectName: "heightText"
            Layout.fillHeight: true
            verticalAlignment: Text.AlignVCenter
            text: "Block " + bar.currentHeight + " / " + bar.networkHeight
            font.pixelSize: 11
            color: Theme.secondaryText
        }

        Item {
            Layout.fillWidth: true
        }

        Label {
            objectName: "syncText"
            Layout.fillHeight: true
            verticalAlignment: Text.AlignVCenter
            // Whole percent, halves rounded away from zero (Math.round alone rounds -0.5 up to 0).
            text: bar.synced ? "Synced"
                             : (bar.syncPercent < 0 ? -Math.round(-bar.syncPercent) : Math.round(bar.syncPercent)) + "%"
            font.pixelSize: 11
            font.weight: Font.DemiBold
            color: bar.synced ? Theme.positive : Theme.warning
        }
    }
}
