pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Layouts

// Home of a loaded wallet: address, XVA balance, token balances and shortcuts to the other screens.
Rectangle {
    id: screen

    property string walletAddress
    property string xvaBalance
    property string xvaValueUsd
    // [{ balance, name, symbol, value_usd }]
    property var tokens: []
    property string clipboardWarning
    // While the node cannot be reached, why (the core's one line); it stands where the balance would be, which
    // would otherwise read as an empty wallet.
    property string disconnectedReason

    signal copyAddressRequested
    signal navigateRequested(int screen)

    color: Theme.background

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 16
        spacing: 16

        Label {
            Layout.fillWidth: true
            Layout.preferredHeight: 32
            Accessible.role: Accessible.Heading
            verticalAlignment: Text.AlignVCenter
            text: "Dashboard"
            font.pixelSize: 24
            font.weight: Font.Bold
            color: Theme.text
        }

        Card {
            Layout.fillWidth: true
            Layout.preferredHeight: 52

            RowLayout {
                anchors.fill: parent
                anchors.leftMargin: 16
                anchors.rightMargin: 16
                spacing: 0

                ColumnLayout {
                    spacing: 0
                    Layout.fillWidth: true

                    Label {
                        text: "Wallet Address"
                        font.pixelSize: 11
                        color: Theme.mutedText

                        // Beside the label, so that the line below keeps its room.
                        CopiedSign {
                            id: copiedSign
                            objectName: "copiedSign"
                            anchors.left: parent.right
                            anchors.leftMargin: 8
                            anchors.verticalCenter: parent.verticalCenter
                            font.pixelSize: 11
                        }
                    }

                    Label {
                        objectName: "addressText"
                        Layout.fillWidth: true
                        text: screen.walletAddress
                        elide: Text.ElideRight
                        font.pixelSize: 13
                        color: Theme.secondaryText
                    }
                }

                SmallButton {
                    objectName: "copyButton"
                    Layout.preferredWidth: 60
                    Layout.minimumWidth: 60
                    Layout.fillHeight: true
                    text: "Copy"
                    onClicked: {
                        screen.copyAddressRequested();
                        copiedSign.show();
                    }
                }
            }
        }

        // Shown only once another program has replaced the copied address; an alert, so that it is read out.
        WarningLine {
            objectName: "clipboardWarning"
            Accessible.role: Accessible.AlertMessage
            Layout.fillWidth: true
            text: screen.clipboardWarning
        }

        Card {
            Layout.fillWidth: true
            Layout.preferredHeight: 120

            Column {
                x: 24
                // Centred as a group, but never above the top padding: the card keeps its height.
                y: Math.max(24, (parent.height - height) / 2)
                width: parent.width - 48
                spacing: 4

                Label {
                    width: parent.width
                    horizontalAlignment: Text.AlignHCenter
                    text: "XVA Balance"
                    font.pixelSize: 13
                    color: Theme.secondaryText
                }

                // A long balance shrinks to the card's width (elided only below the smallest size); its
                // accessible name is always the whole figure.
                Label {
                    id: reasonText
                    objectName: "disconnectedReason"
                    width: parent.width
                    visible: text.length > 0
                    horizontalAlignment: Text.AlignHCenter
                    text: screen.disconnectedReason
                    wrapMode: Text.WrapAtWordBoundaryOrAnywhere
                    maximumLineCount: 3
                    elide: Text.ElideRight
                    font.pixelSize: 13
                    color: Theme.negative
                }

                Label {
                    objectName: "balanceText"
                    visible: !reasonText.visible
                    width: parent.width
                    horizontalAlignment: Text.AlignHCenter
                    text: screen.xvaBalance
                    fontSizeMode: Text.HorizontalFit
                    minimumPixelSize: 12
                    elide: Text.ElideRight
                    font.pixelSize: 40
                    font.weight: Font.Bold
                    color: Theme.text
                }

                Label {
                    objectName: "valueText"
                    visible: !reasonText.visible
                    width: parent.width
                    horizontalAlignment: Text.AlignHCenter
                    text: screen.xvaValueUsd
                    fontSizeMode: Text.HorizontalFit
                    minimumPixelSize: 8
                    elide: Text.ElideRight
                    font.pixelSize: 18
                    color: Theme.positive
                }
            }
        }

        Label {
            text: "My Tokens"
            font.pixelSize: 18
            font.weight: Font.DemiBold
            color: Theme.text
        }

        ListView {
            id: tokenList
            objectName: "tokenList"
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            spacing: 8
            model: screen.tokens
            Accessible.role: Accessible.List
            Accessible.name: "My Tokens"

            delegate: Card {
                id: row

                required property var modelData

                width: tokenList.width
                height: 56
                Accessible.role: Accessible.ListItem
                Accessible.name: [modelData.name, modelData.symbol, modelData.balance, modelData.value_usd].join(", ")

                RowLayout {
                    anchors.fill: parent
                    anchors.leftMargin: 16
                    anchors.rightMargin: 16
                    spacing: 0

                    ColumnLayout {
                        spacing: 0
                        Layout.fillWidth: true

                        Text {

                            textFormat: Text.PlainText
                            objectName: "nameText"
                            Layout.fillWidth: true
                            elide: Text.ElideRight
                            text: row.modelData.name
                            font.pixelSize: 15
                            font.weight: Font.Medium
                            color: Theme.text
                        }

                        Text {

                            textFormat: Text.PlainText
                            objectName: "symbolText"
                            Layout.fillWidth: true
                            elide: Text.ElideRight
                            text: row.modelData.symbol
                            font.pixelSize: 11
                            color: Theme.mutedText
                        }
                    }

                    ColumnLayout {
                        spacing: 0
                        Layout.fillWidth: false

                        Text {

                            textFormat: Text.PlainText
                            objectName: "tokenBalanceText"
                            Layout.alignment: Qt.AlignRight
                            text: row.modelData.balance
                            font.pixelSize: 15
                            color: Theme.text
                        }

                        Text {

                            textFormat: Text.PlainText
                            objectName: "tokenValueText"
                            Layout.alignment: Qt.AlignRight
                            text: row.modelData.value_usd
                            font.pixelSize: 11
                            color: Theme.secondaryText
                        }
                    }
                }
            }
        }

        TabRow {
            objectName: "shortcuts"
            Layout.fillWidth: true
            Layout.fillHeight: false
            Layout.preferredHeight: 40
            spacing: 8
            tabs: [
                { text: "Receive", target: ScreenId.receive },
                { text: "Send", target: ScreenId.send },
                { text: "History", target: ScreenId.history },
                { text: "Miner", target: ScreenId.miner }
            ]
            onTabClicked: target => screen.navigateRequested(target)
        }
    }
}
