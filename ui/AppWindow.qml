// Not ComponentBehavior: Bound here: Qt 6.4's Loader creates its item in a context of its own and refuses bound
// components, so the screens below reach the window through its id the unbound way.
import QtQuick
import QtQuick.Layouts

// AppWindow is the whole border between the application core and the user interface: the core writes the
// properties below, connects to the signals and reads back only active_screen, generated_mnemonic and server_url.
// Screens never reach past it; each gets what it shows as plain properties and reports clicks as signals.
//
// How the core fills the two kinds of property that are not plain values:
// - tokens / transactions: lists of plain objects, replaced whole by one setProperty(): each a list model (made off
//   the GUI thread, however long) whose one role is a map of a row's fields, so a delegate sees each row as
//   modelData, as it would an entry of a script array. Token rows carry { balance, name, symbol, value_usd },
//   history rows { amount, counterparty, direction, timestamp, tx_id }, every field ready-to-show text, already
//   cut to what a screen can show. An empty list empties the screen's list.
// - qr_code_image: an image URL. The core encodes its RGBA QR picture as PNG and sets a
//   "data:image/png;base64,..." URL; an empty URL shows the white QR box empty.
//
// The window starts hidden with the defaults below; the core calls show() once its handlers are connected.
Window {
    id: root

    property int active_screen: ScreenId.login
    property string blocks_found: "0"
    property bool connected: false
    property string current_height: "0"
    property string difficulty: "N/A"
    property string generated_mnemonic: ""
    property string hashrate: "0"
    property var hashrate_history: []
    property string hashrate_summary: ""
    property bool history_loading: false
    property string login_error: ""
    property bool mining: false
    property int mining_max_threads: 1
    property bool mining_paused: false
    property int mining_threads: 1
    property string network_height: "0"
    property bool pause_on_battery: true
    property url qr_code_image: ""
    property string xva_balance: "0.00"
    property string xva_value_usd: "$0.00"
    property string reward: "0"
    property string send_balance_display: "0.00 XVA"
    property string send_status: ""
    property bool sending: false
    property string server_url: "https://node.ostrova.network"
    property bool show_create_view: false
    property real sync_percent: 0
    property var tokens: []
    property var transactions: []
    property string wallet_address: ""

    signal confirm_created
    signal copy_address
    signal create_wallet
    signal import_wallet(string phrase)
    signal refresh_history
    signal send_transaction(string recipient, string amount, string memo)
    signal toggle_mining
    signal choose_mining_threads(int threads)
    signal choose_pause_on_battery(bool pause)

    title: "Ostrova Wallet"
    color: Theme.background
    width: 460
    height: 780
    minimumWidth: 420
    minimumHeight: 680

    // Escape on every screen that has a way back goes back to the dashboard, wherever the focus is.
    Shortcut {
        sequence: "Esc"
        enabled: root.active_screen >= ScreenId.send && root.active_screen <= ScreenId.receive
        onActivated: root.active_screen = ScreenId.dashboard
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        // Exactly one screen at a time; switching destroys the previous one, so its fields start empty again.
        Item {
            objectName: "screenArea"
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true

            Loader {
                objectName: "loginLoader"
                anchors.fill: parent
                // The shown screen holds the keyboard focus; its first field, if any, takes it.
                focus: active
                active: root.active_screen === ScreenId.login
                sourceComponent: LoginScreen {
                    serverUrl: root.server_url
                    showCreateView: root.show_create_view
                    generatedMnemonic: root.generated_mnemonic
                    loginError: root.login_error
                    onServerUrlEdited: url => root.server_url = url
                    onImportRequested: phrase => root.import_wallet(phrase)
                    onCreateRequested: root.create_wallet()
                    onConfirmRequested: root.confirm_created()
                }
            }

            Loader {
                objectName: "dashboardLoader"
                anchors.fill: parent
                focus: active
                active: root.active_screen === ScreenId.dashboard
                sourceComponent: DashboardScreen {
                    walletAddress: root.wallet_address
                    xvaBalance: root.xva_balance
                    xvaValueUsd: root.xva_value_usd
                    tokens: root.tokens
                    onCopyAddressRequested: root.copy_address()
                    onNavigateRequested: screen => root.active_screen = screen
                }
            }

            Loader {
                objectName: "sendLoader"
                anchors.fill: parent
                focus: active
                active: root.active_screen === ScreenId.send
                sourceComponent: SendScreen {
                    balanceDisplay: root.send_balance_display
                    status: root.send_status
                    sending: root.sending
                    onSendRequested: (recipient, amount, memo) => root.send_transaction(recipient, amount, memo)
                    onNavigateRequested: screen => root.active_screen = screen
                }
            }

            Loader {
                objectName: "historyLoader"
                anchors.fill: parent
                focus: active
                active: root.active_screen === ScreenId.history
                sourceComponent: HistoryScreen {
                    loading: root.history_loading
                    transactions: root.transactions
                    onRefreshRequested: root.refresh_history()
                    onNavigateRequested: screen => root.active_screen = screen
                }
            }

            Loader {
                objectName: "minerLoader"
                anchors.fill: parent
                focus: active
                active: root.active_screen === ScreenId.miner
                sourceComponent: MinerScreen {
                    mining: root.mining
                    hashrate: root.hashrate
                    blocksFound: root.blocks_found
                    difficulty: root.difficulty
                    reward: root.reward
                    walletAddress: root.wallet_address
                    threads: root.mining_threads
                    maxThreads: root.mining_max_threads
                    paused: root.mining_paused
                    pauseOnBattery: root.pause_on_battery
                    rateSamples: root.hashrate_history
                    rateSummary: root.hashrate_summary
                    onToggleRequested: root.toggle_mining()
                    onThreadsChosen: threads => root.choose_mining_threads(threads)
                    onPauseOnBatteryChosen: pause => root.choose_pause_on_battery(pause)
                    onNavigateRequested: screen => root.active_screen = screen
                }
            }

            Loader {
                objectName: "receiveLoader"
                anchors.fill: parent
                focus: active
                active: root.active_screen === ScreenId.receive
                sourceComponent: ReceiveScreen {
                    walletAddress: root.wallet_address
                    qrCodeImage: root.qr_code_image
                    xvaBalance: root.xva_balance
                    onCopyAddressRequested: root.copy_address()
                    onNavigateRequested: screen => root.active_screen = screen
                }
            }
        }

        Loader {
            objectName: "navBarLoader"
            Layout.fillWidth: true
            Layout.preferredHeight: 44
            active: root.active_screen > ScreenId.login
            visible: active
            sourceComponent: NavBar {
                activeScreen: root.active_screen
                onNavigateRequested: screen => root.active_screen = screen
            }
        }

        Loader {
            objectName: "syncBarLoader"
            Layout.fillWidth: true
            Layout.preferredHeight: 32
            active: root.active_screen > ScreenId.login
            visible: active
            sourceComponent: SyncBar {
                connected: root.connected
                currentHeight: root.current_height
                networkHeight: root.network_height
                syncPercent: root.sync_percent
                miningText: !root.mining ? "" : root.mining_paused ? "Mining paused" : "Mining " + root.hashrate + " H/s"
            }
        }
    }
}
