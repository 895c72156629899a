pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Layouts

// The wallet's transactions in the order the core gives them; reloaded only on Refresh.
Rectangle {
    id: screen

    property bool loading: false
    // [{ amount, counterparty, direction, timestamp, tx_id }]
    property var transactions: []

    signal refreshRequested
    signal navigateRequested(int screen)

    color: Theme.background

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 16
        spacing: 16

        ScreenHeader {
            title: "Transaction History"
            onBackRequested: screen.navigateRequested(ScreenId.dashboard)

            SmallButton {
                objectName: "refreshButton"
                Layout.preferredWidth: 70
                Layout.minimumWidth: 70
                Layout.preferredHeight: 40
                text: "Refresh"
                onClicked: screen.refreshRequested()
            }
        }

        Label {
            objectName: "loadingText"
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            text: "Loading..."
            font.pixelSize: 15
            color: Theme.mutedText
            visible: screen.loading
        }

        Label {
            objectName: "emptyText"
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            text: "No transactions yet"
            font.pixelSize: 15
            color: Theme.mutedText
            visible: !screen.loading && txList.count === 0
        }

        ListView {
            id: txList
            objectName: "txList"
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            spacing: 8
            model: screen.transactions
            Accessible.role: Accessible.List
            Accessible.name: "Transaction History"

            delegate: Card {
                id: row

                required property var modelData
                readonly property bool outgoing: modelData.direction === "Sent"
                readonly property color tone: outgoing ? Theme.negative : Theme.positive

                width: txList.width
                height: 72
                // One entry for a screen reader, read as the row shows it; the badge only repeats the direction.
                Accessible.role: Accessible.ListItem
                Accessible.name: [modelData.direction, modelData.amount, modelData.counterparty,
                                  modelData.timestamp].join(", ")

                RowLayout {
                    anchors.fill: parent
                    anchors.leftMargin: 16
                    anchors.rightMargin: 16
                    spacing: 8

                    Rectangle {
                        objectName: "badge"
                        implicitWidth: 36
                        implicitHeight: 36
                        radius: 18
                        color: Theme.tint(row.tone, 0.15)

                        Text {

                            textFormat: Text.PlainText
                            objectName: "badgeText"
                            anchors.centerIn: parent
                            text: row.outgoing ? "^" : "v"
                            font.pixelSize: 18
                            font.weight: Font.Bold
                            color: row.tone
                        }
                    }

                    ColumnLayout {
                        spacing: 2
                        Layout.fillWidth: true

                        Text {

                            textFormat: Text.PlainText
                            objectName: "directionText"
                            text: row.modelData.direction
                            font.pixelSize: 15
                            font.weight: Font.Medium
                            color: Theme.text
                        }

                        Text {

                            textFormat: Text.PlainText
                            objectName: "counterpartyText"
                            Layout.fillWidth: true
                            text: row.modelData.counterparty
                            elide: Text.ElideRight
                            font.pixelSize: 11
                            color: Theme.mutedText
                        }

                        Text {

                            textFormat: Text.PlainText
                            objectName: "timestampText"
                            text: row.modelData.timestamp
                            font.pixelSize: 11
                            color: Theme.mutedText
                        }
                    }

                    Text {

                        textFormat: Text.PlainText
                        objectName: "amountText"
                        horizontalAlignment: Text.AlignRight
                        text: row.modelData.amount
                        font.pixelSize: 15
                        font.weight: Font.DemiBold
                        color: row.tone
                    }
                }
            }
        }
    }
}
