pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Layouts

// Collects recipient, amount and memo as typed and hands them on; the core checks, signs and reports back.
Rectangle {
    id: screen

    property string balanceDisplay
    property string status
    property bool sending: false

    signal sendRequested(string recipient, string amount, string memo)
    signal navigateRequested(int screen)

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

    color: Theme.background

    component FieldCard: Card {
        id: card

        property alias label: labelText.text
        property alias placeholderText: field.placeholderText
        property alias text: field.text
        property alias fieldFocus: field.focus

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

        FieldCard {
            id: recipientCard
            objectName: "recipient"
            label: "Recipient Address"
            fieldFocus: true
            placeholderText: "osv..."
        }

        FieldCard {
            id: amountCard
            objectName: "amount"
            label: "Amount (XVA)"
            placeholderText: "0.00"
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
