pragma Singleton
import QtQml

// Values of AppWindow.active_screen; the core uses the same numbers.
QtObject {
    readonly property int login: 0
    readonly property int dashboard: 1
    readonly property int send: 2
    readonly property int history: 3
    readonly property int miner: 4
    readonly property int receive: 5
}
