import QtQuick
import QtQuick.Layouts

// The back button and the title that open the send, history and miner screens. Items declared inside a header
// follow the title at the right.
RowLayout {
    id: header

    property alias title: titleText.text

    signal backRequested

    Layout.fillWidth: true
    Layout.fillHeight: false
    Layout.preferredHeight: 40
    spacing: 8

    SmallButton {
        objectName: "backButton"
        Layout.preferredWidth: 40
        Layout.preferredHeight: 40
        text: "<"
        accessibleName: "Back"
        fontSize: 24
        textColor: Theme.text
        onClicked: header.backRequested()
    }

    // Takes the width the row leaves and shrinks its font rather than push what follows past the edge.
    Label {
        id: titleText
        objectName: "titleText"
        Layout.fillWidth: true
        Layout.minimumWidth: 0
        Layout.preferredHeight: 40
        verticalAlignment: Text.AlignVCenter
        font.pixelSize: 24
        font.weight: Font.Bold
        fontSizeMode: Text.HorizontalFit
        minimumPixelSize: 14
        elide: Text.ElideRight
        color: Theme.text
        Accessible.role: Accessible.Heading
    }
}
