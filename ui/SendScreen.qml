pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Layouts

// Collects recipient, amount and memo as typed and hands them on; the core checks, signs and reports back.
Rectangle {
    id: screen

    property string balanceDisplay
    property string status
    // Which payment the status speaks of, and the send whose outcome is still open; each shown only with text.
    property string statusPayment
    property string pendingSend
    // A payment link offered over the form, or why one was refused; usable: the link can replace the fields.
    property string linkOffer
    property bool linkOfferUsable: false
    property bool sending: false
    // For the hints under the fields only: the wallet's own address, its balance as the dashboard shows it and
    // the US-dollar price of one XVA (0: no price, no dollar value).
    property string walletAddress
    property string xvaBalance: "0.00"
    property real xvaPriceUsd: 0

    signal sendRequested(string recipient, string amount, string memo)
    signal navigateRequested(int screen)
    signal letPendingGoRequested
    signal useLinkRequested
    signal dismissLinkRequested

    // The button and Enter in any field send alike; while a send runs neither does.
    function submit() {
        if (!sending)
            sendRequested(recipientCard.text, amountCard.text, memoCard.text);
    }

    // What a payment link asks for, in place of whatever the fields held.
    function fill(recipient, amount, memo) {
        recipientCard.text = recipient;
        amountCard.text = amount;
        memoCard.text = memo;
    }

    function hasText() {
        return recipientCard.text.length > 0 || amountCard.text.length > 0 || memoCard.text.length > 0;
    }

    // The hints below only show what the typed texts mean; they check nothing, block nothing and send nothing.

    // The core's hint rules (the context property screenHints), null where the window has none.
    readonly property QtObject hints: typeof screenHints !== "undefined" ? screenHints : null

    // The whole address in groups that are easy to compare with its source.
    function groupedAddress(text) {
        return hints ? hints.grouped_address(text) : "";
    }

    // The amount's dollar value and share of the balance, for an amount that would pass the core's check.
    function amountHint(text) {
        if (!/^[+-]?([0-9]+[.]?[0-9]*|[.][0-9]+)([eE][+-]?[0-9]+)?$/.test(text))
            return { text: "", over: false };
        const amount = Number(text);
        if (!isFinite(amount) || !(amount > 0))
            return { text: "", over: false };
        const usd = amount * xvaPriceUsd;
        // toFixed writes an exponent from 1e21 on.
        const value = xvaPriceUsd > 0 && usd < 1e21 ? "\u2248 $" + usd.toFixed(2) + " \u00b7 " : "";
        const balance = Number(xvaBalance);
        if (!(amount <= balance))
            return { text: value + "more than your balance (" + xvaBalance + " XVA)", over: true };
        return { text: value + (amount / balance * 100).toFixed(2) + " % of your balance", over: false };
    }

    color: Theme.background

    component FieldCard: Card {
        id: card

        property alias label: labelText.text
        property alias placeholderText: field.placeholderText
        property alias text: field.text
        property alias fieldFocus: field.focus
        // Lines under the field, each shown only while it has text.
        property alias hint: hintText.text
        property alias hintFont: hintText.font
        property alias warning: warningText.text

        // Spare height goes to the label's line, so the field stays at the bottom.
        Layout.fillWidth: true
        Layout.fillHeight: true
        Layout.minimumHeight: implicitHeight
        Layout.preferredHeight: implicitHeight + Theme.equalShareExcess
        implicitHeight: cardContent.implicitHeight + 32

        ColumnLayout {
            id: cardContent
            anchors.fill: parent
            anchors.margins: 16
            spacing: 8

            // Not on the accessibility tree by itself: it names the field.
            Text {
                textFormat: Text.PlainText
                id: labelText
                Layout.fillWidth: true
                Layout.fillHeight: true
                verticalAlignment: Text.AlignTop
                font.pixelSize: 13
                color: Theme.secondaryText
            }

            InputField {
                id: field
                objectName: card.objectName + "Field"
                Layout.fillWidth: true
                accessibleName: labelText.text
                onAccepted: screen.submit()
            }

            Label {
                id: hintText
                objectName: card.objectName + "Hint"
                Layout.fillWidth: true
                visible: text.length > 0
                wrapMode: Text.WrapAtWordBoundaryOrAnywhere
                font.pixelSize: 13
                color: Theme.secondaryText
            }

            WarningLine {
                id: warningText
                objectName: card.objectName + "Warning"
                Layout.fillWidth: true
            }
        }
    }

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 16
        spacing: 16

        ScreenHeader {
            title: "Send XVA"
            onBackRequested: screen.navigateRequested(ScreenId.dashboard)
        }

        Card {
            Layout.fillWidth: true
            Layout.preferredHeight: 50

            RowLayout {
                anchors.fill: parent
                anchors.leftMargin: 16
                anchors.rightMargin: 16
                spacing: 0

                Label {
                    Layout.fillWidth: true
                    Layout.fillHeight: true
                    verticalAlignment: Text.AlignVCenter
                    text: "Available Balance"
                    font.pixelSize: 13
                    color: Theme.secondaryText
                }

                Label {
                    objectName: "balanceText"
                    Layout.fillHeight: true
                    verticalAlignment: Text.AlignVCenter
                    text: screen.balanceDisplay
                    font.pixelSize: 15
                    font.weight: Font.DemiBold
                    color: Theme.positive
                }
            }
        }

        Card {
            objectName: "pendingCard"
            Layout.fillWidth: true
            Layout.preferredHeight: pendingColumn.implicitHeight + 24
            visible: screen.pendingSend.length > 0

            ColumnLayout {
                id: pendingColumn
                anchors.fill: parent
                anchors.margins: 12
                spacing: 8

                WarningLine {
                    objectName: "pendingText"
                    Accessible.role: Accessible.AlertMessage
                    Layout.fillWidth: true
                    wrapMode: Text.WrapAtWordBoundaryOrAnywhere
                    text: screen.pendingSend
                }

                SmallButton {
                    objectName: "letPendingGoButton"
                    Layout.alignment: Qt.AlignRight
                    // A repeat on its way settles the send by its answer.
                    enabled: !screen.sending
                    implicitWidth: implicitLabelWidth + 24
                    implicitHeight: 32
                    text: "I checked it: stop waiting"
                    accessibleName: "Stop waiting for the pending send after checking it yourself"
                    onClicked: screen.letPendingGoRequested()
                }
            }
        }

        Card {
            objectName: "linkOfferCard"
            Layout.fillWidth: true
            Layout.preferredHeight: offerColumn.implicitHeight + 24
            visible: screen.linkOffer.length > 0

            ColumnLayout {
                id: offerColumn
                anchors.fill: parent
                anchors.margins: 12
                spacing: 8

                WarningLine {
                    objectName: "linkOfferText"
                    Accessible.role: Accessible.AlertMessage
                    Layout.fillWidth: true
                    wrapMode: Text.WrapAtWordBoundaryOrAnywhere
                    text: screen.linkOffer
                }

                RowLayout {
                    Layout.alignment: Qt.AlignRight
                    spacing: 8

                    SmallButton {
                        objectName: "useLinkButton"
                        visible: screen.linkOfferUsable
                        enabled: !screen.sending
                        implicitWidth: implicitLabelWidth + 24
                        implicitHeight: 32
                        text: "Use link"
                        accessibleName: "Use the payment link in place of the form's fields"
                        onClicked: screen.useLinkRequested()
                    }

                    SmallButton {
                        objectName: "dismissLinkButton"
                        implicitWidth: implicitLabelWidth + 24
                        implicitHeight: 32
                        text: "Dismiss"
                        accessibleName: "Dismiss the payment link line"
                        onClicked: screen.dismissLinkRequested()
                    }
                }
            }
        }

        FieldCard {
            id: recipientCard
            objectName: "recipient"
            label: "Recipient Address"
            fieldFocus: true
            placeholderText: "osv..."
            hint: screen.groupedAddress(text)
            hintFont.family: "monospace"
            warning: screen.walletAddress.length > 0 && text === screen.walletAddress
                     ? "This is your own address: the amount would come back to this wallet." : ""
        }

        FieldCard {
            id: amountCard
            objectName: "amount"
            label: "Amount (XVA)"
            placeholderText: "0.00"

            readonly property var preview: screen.amountHint(text)
            // An amount the check refuses has no worth to show; one written with a decimal comma is told why.
            hint: preview.over ? "" : preview.text.length > 0 ? preview.text
                                                              : screen.hints ? screen.hints.decimal_comma_hint(text) : ""
            warning: preview.over ? preview.text : ""
        }

        FieldCard {
            id: memoCard
            objectName: "memo"
            label: "Memo (optional)"
            placeholderText: "Payment for..."
        }

        // An alert, so that a screen reader speaks the outcome when it appears.
        Label {
            objectName: "statusText"
            Accessible.role: Accessible.AlertMessage
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.minimumHeight: implicitHeight
            Layout.preferredHeight: implicitHeight + Theme.equalShareExcess
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.WordWrap
            text: screen.status
            font.pixelSize: 13
            color: screen.status === "Transaction sent!" ? Theme.positive : Theme.negative
            visible: screen.status.length > 0
        }

        Label {
            objectName: "statusPaymentText"
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.WrapAtWordBoundaryOrAnywhere
            text: screen.statusPayment
            font.pixelSize: 13
            color: Theme.secondaryText
            visible: screen.status.length > 0 && text.length > 0
        }

        ActionButton {
            objectName: "sendButton"
            Layout.fillWidth: true
            Layout.preferredHeight: 44
            enabled: !screen.sending
            text: screen.sending ? "Sending..." : "Send Transaction"
            baseColor: Theme.positive
            onClicked: screen.submit()
        }
    }
}
