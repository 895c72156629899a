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
    // Set when another program replaced the address "Copy" put on the clipboard; cleared by the next copy.
    property string clipboard_warning: ""
    property bool connected: false
    // Why the last status request failed, in one plain line; empty until one fails, cleared when one succeeds.
    property string disconnected_reason: ""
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
    // The US-dollar price of one XVA that the send screen's hints use; 0 shows no dollar value.
    property real xva_price_usd: 0
    property string reward: "0"
    property string send_balance_display: "0.00 XVA"
    property string send_status: ""
    // Which payment send_status speaks of, and the line of a send whose outcome is still open; empty when none.
    property string send_status_payment: ""
    property string pending_send: ""
    // A payment link that waits for the user instead of replacing the form, or why one was refused; the button
    // that uses it is offered only while link_offer_usable.
    property string link_offer: ""
    property bool link_offer_usable: false
    property bool sending: false
    property string server_url: "https://node.ostrova.network"
    property bool show_create_view: false
    property real sync_percent: 0
    property var tokens: []
    property var transactions: []
    property string wallet_address: ""
    // The receive screen's payment request as a link and its QR picture; empty while none is requested.
    property string payment_link: ""
    property url payment_link_qr: ""
    // Why the receive screen's request makes no link; empty while it does, or while nothing is requested.
    property string payment_request_note: ""

    signal confirm_created
    signal copy_address
    signal create_wallet
    signal import_wallet(string phrase)
    signal refresh_history
    signal send_transaction(string recipient, string amount, string memo)
    signal toggle_mining
    signal choose_mining_threads(int threads)
    signal choose_pause_on_battery(bool pause)
    signal request_payment(string amount, string memo)
    signal copy_payment_link
    signal let_pending_send_go
    signal use_link_offer
    signal dismiss_link_offer

    // A payment link: the send screen with its three fields filled. Nothing is sent; the user presses Send.
    function fill_send_form(recipient, amount, memo) {
        active_screen = ScreenId.send;
        sendLoader.item.fill(recipient, amount, memo);
    }

    // Whether the send form holds any text: a link then waits to be used instead of replacing it.
    function send_form_has_text() {
        return active_screen === ScreenId.send && sendLoader.item !== null && sendLoader.item.hasText();
    }

    title: "Ostrova Wallet"
    color: Theme.background
    width: 460
    height: 780
    minimumWidth: Theme.windowMinimumWidth
    minimumHeight: Theme.windowMinimumHeight

    // Where the screen area scrolls, its position, and a handle to drag it by; absent where nothing scrolls.
    component ScrollMark: Item {
        id: mark

        required property Flickable view
        property bool vertical: true
        readonly property real ratio: vertical ? view.visibleArea.heightRatio : view.visibleArea.widthRatio
        readonly property real position: vertical ? view.visibleArea.yPosition : view.visibleArea.xPosition
        readonly property real length: vertical ? height : width

        function scrollTo(start) {
            if (vertical)
                view.contentY = Math.max(0, Math.min(start, view.contentHeight - view.height));
            else
                view.contentX = Math.max(0, Math.min(start, view.contentWidth - view.width));
        }

        visible: ratio < 1
        Accessible.role: Accessible.ScrollBar
        Accessible.name: vertical ? "Scroll the screen up or down" : "Scroll the screen left or right"
        Accessible.ignored: !visible

        Rectangle {
            objectName: "thumb"
            x: mark.vertical ? 0 : mark.position * mark.width
            y: mark.vertical ? mark.position * mark.height : 0
            width: mark.vertical ? mark.width : mark.ratio * mark.width
            height: mark.vertical ? mark.ratio * mark.height : mark.height
            radius: 3
            color: Theme.secondaryText
            opacity: dragArea.pressed || dragArea.containsMouse ? 0.8 : 0.5
        }

        // Dragging moves the screen with the thumb; a press beside the thumb moves it a page that way.
        MouseArea {
            id: dragArea

            property real pressedAt
            property real startedFrom

            anchors.fill: parent
            hoverEnabled: true
            preventStealing: true
            onPressed: mouse => {
                pressedAt = mark.vertical ? mouse.y : mouse.x;
                startedFrom = mark.vertical ? mark.view.contentY : mark.view.contentX;
                const thumbStart = mark.position * mark.length;
                const page = mark.vertical ? mark.view.height : mark.view.width;
                if (pressedAt < thumbStart)
                    mark.scrollTo(startedFrom - page);
                else if (pressedAt > thumbStart + mark.ratio * mark.length)
                    mark.scrollTo(startedFrom + page);
                startedFrom = mark.vertical ? mark.view.contentY : mark.view.contentX;
            }
            onPositionChanged: mouse => {
                if (!pressed)
                    return;
                const content = mark.vertical ? mark.view.contentHeight : mark.view.contentWidth;
                const moved = (mark.vertical ? mouse.y : mouse.x) - pressedAt;
                mark.scrollTo(startedFrom + moved * content / mark.length);
            }
        }
    }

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
        // Every screen is laid out for a window of at least the minimum size. Where the desktop has less room
        // than that (a laptop screen at 150 % scaling), the window gives way and the screen keeps its height and
        // scrolls here instead of being cut off; where the room is there, the area equals the screen and nothing
        // moves.
        Flickable {
            id: screenArea
            objectName: "screenArea"

            // The screen area of a window at its minimum size, or more where the shown screen asks for more
            // through its implicit size.
            readonly property real layoutWidth: Math.max(Theme.windowMinimumWidth, shownImplicit("implicitWidth"))
            readonly property real layoutHeight: Math.max(Theme.windowMinimumHeight - (root.height - height),
                                                          shownImplicit("implicitHeight"))

            function shownImplicit(size) {
                const loaders = [loginLoader, dashboardLoader, sendLoader, historyLoader, minerLoader, receiveLoader];
                return Math.max(...loaders.map(loader => loader.item ? loader.item[size] : 0));
            }

            // Keeps the keyboard focus in sight: the focused control and the focus ring around it. Now, and once
            // more after the layouts have placed a screen just created.
            function revealFocus() {
                reveal(root.activeFocusItem);
                Qt.callLater(() => reveal(root.activeFocusItem));
            }

            function reveal(item) {
                if (!item || height <= 0)
                    return;
                let ancestor = item.parent;
                while (ancestor && ancestor !== contentItem) {
                    // A screen that scrolls a part of itself (the receive screen's cards) brings the control into
                    // sight there first.
                    if (ancestor.interactive === true && ancestor.contentItem !== undefined && ancestor.height > 0) {
                        const inner = item.mapToItem(ancestor.contentItem, 0, 0, item.width, item.height);
                        ancestor.contentY = revealed(ancestor.contentY, ancestor.height, ancestor.contentHeight,
                                                     inner.y, inner.height);
                    }
                    ancestor = ancestor.parent;
                }
                if (!ancestor || !interactive)
                    return;
                const box = item.mapToItem(contentItem, 0, 0, item.width, item.height);
                contentX = revealed(contentX, width, contentWidth, box.x, box.width);
                contentY = revealed(contentY, height, contentHeight, box.y, box.height);
            }

            // The view's new start that shows a span of the content with a margin around it (less where the view
            // has no room for all of it), moving as little as it can; a span longer than the view shows its start.
            function revealed(start, view, content, spanStart, spanLength) {
                const margin = Math.max(0, Math.min(12, (view - spanLength) / 2));
                const first = spanStart - margin;
                const last = spanStart + spanLength + margin;
                if (last > start + view)
                    start = last - view;
                if (first < start)
                    start = first;
                return Math.max(0, Math.min(start, content - view));
            }

            function scrollBy(dy) {
                contentY = Math.max(0, Math.min(contentY + dy, contentHeight - height));
            }

            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            contentWidth: Math.max(width, layoutWidth)
            contentHeight: Math.max(height, layoutHeight)
            interactive: contentHeight > height || contentWidth > width
            boundsBehavior: Flickable.StopAtBounds
            // A window made larger again leaves no part of the screen scrolled away.
            onContentHeightChanged: returnToBounds()
            onContentWidthChanged: returnToBounds()
            onHeightChanged: returnToBounds()
            onWidthChanged: returnToBounds()

            // Keys the focused control leaves unused scroll the screen, as in any scrolled page.
            Keys.onPressed: event => {
                if (!interactive)
                    return;
                const page = Math.max(40, height - 40);
                const steps = { [Qt.Key_PageDown]: page, [Qt.Key_PageUp]: -page, [Qt.Key_Down]: 40,
                                [Qt.Key_Up]: -40 };
                if (event.key in steps && event.modifiers === Qt.NoModifier) {
                    scrollBy(steps[event.key]);
                    event.accepted = true;
                } else if ((event.key === Qt.Key_Home || event.key === Qt.Key_End)
                           && event.modifiers === Qt.ControlModifier) {
                    contentY = event.key === Qt.Key_Home ? 0 : contentHeight - height;
                    event.accepted = true;
                }
            }

            Connections {
                target: root

                function onActiveFocusItemChanged() {
                    screenArea.revealFocus();
                }

                // A screen opens at its top, then shows its focused field.
                function onActive_screenChanged() {
                    screenArea.contentX = 0;
                    screenArea.contentY = 0;
                    screenArea.revealFocus();
                }
            }

            Loader {
                id: loginLoader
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
                id: dashboardLoader
                objectName: "dashboardLoader"
                anchors.fill: parent
                focus: active
                active: root.active_screen === ScreenId.dashboard
                sourceComponent: DashboardScreen {
                    walletAddress: root.wallet_address
                    xvaBalance: root.xva_balance
                    xvaValueUsd: root.xva_value_usd
                    tokens: root.tokens
                    clipboardWarning: root.clipboard_warning
                    disconnectedReason: root.connected ? "" : root.disconnected_reason
                    onCopyAddressRequested: root.copy_address()
                    onNavigateRequested: screen => root.active_screen = screen
                }
            }

            Loader {
                id: sendLoader
                objectName: "sendLoader"
                anchors.fill: parent
                focus: active
                active: root.active_screen === ScreenId.send
                sourceComponent: SendScreen {
                    balanceDisplay: root.send_balance_display
                    status: root.send_status
                    statusPayment: root.send_status_payment
                    pendingSend: root.pending_send
                    linkOffer: root.link_offer
                    linkOfferUsable: root.link_offer_usable
                    sending: root.sending
                    walletAddress: root.wallet_address
                    xvaBalance: root.xva_balance
                    xvaPriceUsd: root.xva_price_usd
                    onSendRequested: (recipient, amount, memo) => root.send_transaction(recipient, amount, memo)
                    onNavigateRequested: screen => root.active_screen = screen
                    onLetPendingGoRequested: root.let_pending_send_go()
                    onUseLinkRequested: root.use_link_offer()
                    onDismissLinkRequested: root.dismiss_link_offer()
                }
            }

            Loader {
                id: historyLoader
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
                id: minerLoader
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
                id: receiveLoader
                objectName: "receiveLoader"
                anchors.fill: parent
                focus: active
                active: root.active_screen === ScreenId.receive
                sourceComponent: ReceiveScreen {
                    walletAddress: root.wallet_address
                    qrCodeImage: root.qr_code_image
                    xvaBalance: root.xva_balance
                    paymentLink: root.payment_link
                    paymentLinkQr: root.payment_link_qr
                    paymentNote: root.payment_request_note
                    clipboardWarning: root.clipboard_warning
                    onCopyAddressRequested: root.copy_address()
                    onCopyLinkRequested: root.copy_payment_link()
                    onPaymentRequested: (amount, memo) => root.request_payment(amount, memo)
                    onNavigateRequested: screen => root.active_screen = screen
                }
            }

            ScrollMark {
                objectName: "verticalScrollMark"
                parent: screenArea
                view: screenArea
                anchors.right: parent.right
                anchors.rightMargin: 3
                anchors.top: parent.top
                anchors.bottom: parent.bottom
                anchors.bottomMargin: screenArea.contentWidth > screenArea.width ? 12 : 3
                anchors.topMargin: 3
                width: 6
            }

            ScrollMark {
                objectName: "horizontalScrollMark"
                parent: screenArea
                view: screenArea
                vertical: false
                anchors.left: parent.left
                anchors.leftMargin: 3
                anchors.right: parent.right
                anchors.rightMargin: screenArea.contentHeight > screenArea.height ? 12 : 3
                anchors.bottom: parent.bottom
                anchors.bottomMargin: 3
                height: 6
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
                disconnectedReason: root.disconnected_reason
                miningText: !root.mining ? "" : root.mining_paused ? "Mining paused" : "Mining " + root.hashrate + " H/s"
            }
        }
    }
}
