import QtQuick

// The bar under the screen area that switches between the screens of a loaded wallet.
Item {
    id: bar

    property int activeScreen: 0

    signal navigateRequested(int screen)

    implicitHeight: 44

    TabRow {
        anchors.fill: parent
        anchors.leftMargin: 8
        anchors.rightMargin: 8
        spacing: 4
        current: bar.activeScreen
        tabs: [
            { text: "Home", target: ScreenId.dashboard },
            { text: "Receive", target: ScreenId.receive },
            { text: "Send", target: ScreenId.send },
            { text: "History", target: ScreenId.history },
            { text: "Miner", target: ScreenId.miner }
        ]
        onTabClicked: target => bar.navigateRequested(target)
    }
}
