pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Layouts

// A row of tab-like buttons, each as wide as its label plus padding, sharing the width left over equally.
RowLayout {
    id: row

    // [{ text, target }]; a button is current when its target equals `current`.
    required property var tabs
    property int current: -1

    signal tabClicked(int target)

    Repeater {
        model: row.tabs

        NavButton {
            required property var modelData

            objectName: "tab" + modelData.text
            text: modelData.text
            current: modelData.target === row.current
            Layout.fillWidth: true
            Layout.alignment: Qt.AlignTop
            Layout.minimumWidth: implicitWidth
            Layout.preferredWidth: implicitWidth + Theme.equalShareExcess
            onClicked: row.tabClicked(modelData.target)
        }
    }
}
