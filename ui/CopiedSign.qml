import QtQuick

// "Copied" for two seconds after each Copy: a live region, so that a screen reader says it as it appears.
Label {
    id: sign

    function show() {
        visible = true;
        hideTimer.restart();
    }

    visible: false
    text: "Copied"
    font.pixelSize: 13
    font.weight: Font.DemiBold
    color: Theme.positive
    Accessible.role: Accessible.AlertMessage

    Timer {
        id: hideTimer
        interval: 2000
        onTriggered: sign.visible = false
    }
}
