pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Layouts

// The wallet's address as a QR code and as text, for someone who is to pay this wallet.
Rectangle {
    id: screen

    property string walletAddress
    // Any image source; the core hands over a data: URL of a PNG.
    property url qrCodeImage
    property string xvaBalance
    // The core's link for the requested amount and memo, and its QR picture; empty while none is valid.
    property string paymentLink
    property url paymentLinkQr
    // Only a link made for what the fields hold now: the bare address as soon as the amount is emptied.
    readonly property bool showsLink: requestAmount.text.length > 0 && paymentLink.length > 0
    property string clipboardWarning
    // Why the typed request makes no link (the core's words); empty while there is a link or no request.
    property string paymentNote
    readonly property bool requestTyped: requestAmount.text.length > 0 || requestMemo.text.length > 0
    // The whole address shows under the QR code once there is something to compare it with: a request being
    // made, a copy just taken, or a warning about the clipboard.
    property bool copiedOnce: false
    readonly property bool showsWholeAddress: groupedAddress.length > 0
                                              && (requestTyped || copiedOnce || clipboardWarning.length > 0)
    readonly property QtObject hints: typeof screenHints !== "undefined" ? screenHints : null
    readonly property string groupedAddress: hints ? hints.grouped_address(walletAddress) : ""

    signal copyAddressRequested
    signal copyLinkRequested
    signal paymentRequested(string amount, string memo)
    signal navigateRequested(int screen)

    // A request left on an earlier visit of the screen is not this one's.
    Component.onCompleted: paymentRequested("", "")

    color: Theme.background

    component StretchCard: Card {
        // At least as tall as the content; spare height is split equally among the cards.
        Layout.fillWidth: true
        Layout.fillHeight: true
        Layout.minimumHeight: implicitHeight
        Layout.preferredHeight: implicitHeight + Theme.equalShareExcess
    }

    // The cards need about 790 px; a window shorter than that scrolls the screen instead of cutting off its
    // bottom. When everything fits, the content fills the screen exactly and nothing moves.
    Flickable {
        id: scroller
        objectName: "receiveScroller"
        anchors.fill: parent
        contentWidth: width
        // Padding, the 32 px header, three gaps and each card at its content height.
        readonly property real neededHeight: 16 + 32 + 3 * 16 + qrCard.implicitHeight + addressCard.implicitHeight
                                             + instructionsCard.implicitHeight + 16
        contentHeight: Math.max(height, neededHeight)
        interactive: contentHeight > height
        boundsBehavior: Flickable.StopAtBounds
        clip: true

        ColumnLayout {
            id: content
            x: 16
            y: 16
            width: scroller.width - 32
            height: scroller.contentHeight - 32
            spacing: 16

            RowLayout {
                Layout.fillWidth: true
                Layout.fillHeight: false
                Layout.preferredHeight: 32
                spacing: 8

                SmallButton {
                    objectName: "backButton"
                    Layout.preferredWidth: 60
                    Layout.preferredHeight: 32
                    text: "< Back"
                    accessibleName: "Back"
                    onClicked: screen.navigateRequested(ScreenId.dashboard)
                }

                Label {
                    Layout.fillWidth: true
                    Layout.fillHeight: true
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                    text: "Receive"
                    Accessible.role: Accessible.Heading
                    font.pixelSize: 24
                    font.weight: Font.Bold
                    color: Theme.text
                }

                Item {
                    Layout.preferredWidth: 60
                }
            }

            StretchCard {
                id: qrCard
                implicitHeight: qrContent.implicitHeight + 48

                ColumnLayout {
                    id: qrContent
                    anchors.left: parent.left
                    anchors.right: parent.right
                    anchors.margins: 24
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: 16

                    Label {
                        Layout.fillWidth: true
                        horizontalAlignment: Text.AlignHCenter
                        text: "Scan to send XVA"
                        font.pixelSize: 15
                        color: Theme.secondaryText
                    }

                    Rectangle {
                        objectName: "qrBox"
                        Layout.alignment: Qt.AlignHCenter
                        implicitWidth: 248
                        implicitHeight: 248
                        radius: 10
                        color: "#FFFFFF"

                        Image {
                            objectName: "qrImage"
                            x: 4
                            y: 4
                            width: 240
                            height: 240
                            source: screen.showsLink ? screen.paymentLinkQr : screen.qrCodeImage
                            fillMode: Image.PreserveAspectFit
                            // QR modules must stay sharp squares when scaled up.
                            smooth: false
                            cache: false
                            Accessible.role: Accessible.Graphic
                            Accessible.name: screen.showsLink ? "QR code of the payment link" : "QR code of the wallet address"
                        }
                    }

                    // Monospace and in groups, as the send screen shows a recipient, so that it can be read
                    // against a copy character by character.
                    Label {
                        objectName: "wholeAddressText"
                        Layout.fillWidth: true
                        visible: screen.showsWholeAddress
                        horizontalAlignment: Text.AlignHCenter
                        wrapMode: Text.WordWrap
                        text: screen.groupedAddress
                        font.family: "monospace"
                        font.pixelSize: 13
                        color: Theme.text
                    }

                    Label {
                        objectName: "balanceText"
                        Layout.fillWidth: true
                        horizontalAlignment: Text.AlignHCenter
                        text: "XVA Balance: " + screen.xvaBalance
                        font.pixelSize: 18
                        font.weight: Font.DemiBold
                        color: Theme.positive
                    }
                }
            }

            StretchCard {
                id: addressCard
                implicitHeight: addressContent.implicitHeight + 32

                ColumnLayout {
                    id: addressContent
                    anchors.fill: parent
                    anchors.margins: 16
                    spacing: 8

                    Label {
                        Layout.fillWidth: true
                        Layout.fillHeight: true
                        horizontalAlignment: Text.AlignHCenter
                        verticalAlignment: Text.AlignTop
                        text: "Your Wallet Address"
                        font.pixelSize: 11
                        color: Theme.mutedText
                    }

                    Rectangle {
                        Layout.fillWidth: true
                        Layout.preferredHeight: 48
                        radius: 6
                        color: Theme.background

                        Label {
                            objectName: "addressText"
                            anchors.fill: parent
                            horizontalAlignment: Text.AlignHCenter
                            verticalAlignment: Text.AlignVCenter
                            text: screen.walletAddress
                            elide: Text.ElideRight
                            font.pixelSize: 13
                            color: Theme.text
                        }
                    }

                    // Optional: with an amount here, the QR code and the copied text become a payment link.
                    RowLayout {
                        Layout.fillWidth: true
                        spacing: 8

                        InputField {
                            id: requestAmount
                            objectName: "requestAmountField"
                            Layout.fillWidth: true
                            Layout.preferredWidth: 1
                            placeholderText: "Request amount"
                            accessibleName: "Request amount"
                            onTextChanged: screen.paymentRequested(requestAmount.text, requestMemo.text)
                        }

                        InputField {
                            id: requestMemo
                            objectName: "requestMemoField"
                            Layout.fillWidth: true
                            Layout.preferredWidth: 1
                            placeholderText: "Memo"
                            accessibleName: "Memo of the payment request"
                            onTextChanged: screen.paymentRequested(requestAmount.text, requestMemo.text)
                        }
                    }

                    WarningLine {
                        objectName: "paymentNote"
                        Layout.fillWidth: true
                        text: screen.requestTyped ? screen.paymentNote : ""
                    }

                    ActionButton {
                        id: copyButton
                        objectName: "copyButton"
                        Layout.fillWidth: true
                        Layout.preferredHeight: 44
                        text: screen.showsLink ? "Copy Link" : "Copy Address"
                        baseColor: Theme.accent
                        onClicked: {
                            if (screen.showsLink)
                                screen.copyLinkRequested();
                            else
                                screen.copyAddressRequested();
                            screen.copiedOnce = true;
                            copiedSign.show();
                        }

                        CopiedSign {
                            id: copiedSign
                            objectName: "copiedSign"
                            anchors.right: parent.right
                            anchors.rightMargin: 16
                            anchors.verticalCenter: parent.verticalCenter
                            color: Theme.text
                        }
                    }

                    // Shown only once another program has replaced the copied address; an alert, so that it is read out.
                    WarningLine {
                        objectName: "clipboardWarning"
                        Accessible.role: Accessible.AlertMessage
                        Layout.fillWidth: true
                        text: screen.clipboardWarning
                    }
                }
            }

            StretchCard {
                id: instructionsCard
                implicitHeight: instructions.implicitHeight + 32

                ColumnLayout {
                    id: instructions
                    anchors.fill: parent
                    anchors.margins: 16
                    spacing: 4

                    Label {
                        Layout.fillWidth: true
                        Layout.fillHeight: true
                        verticalAlignment: Text.AlignTop
                        text: "How to receive XVA"
                        font.pixelSize: 15
                        font.weight: Font.DemiBold
                        color: Theme.text
                    }

                    Repeater {
                        model: [
                            "1. Share your QR code or wallet address",
                            "2. The sender scans or pastes your address",
                            "3. Funds appear after network confirmation"
                        ]

                        Label {
                            required property string modelData

                            Layout.fillWidth: true
                            Layout.fillHeight: true
                            verticalAlignment: Text.AlignTop
                            text: modelData
                            wrapMode: Text.WordWrap
                            font.pixelSize: 13
                            color: Theme.secondaryText
                        }
                    }
                }
            }
        }
    }
}
