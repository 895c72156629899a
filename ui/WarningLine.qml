import QtQuick

// A line that warns, shown only while it has text; inside a layout it takes no room while hidden.
Label {
    visible: text.length > 0
    wrapMode: Text.WordWrap
    font.pixelSize: 13
    color: Theme.warning
}
