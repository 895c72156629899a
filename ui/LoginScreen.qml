import QtQuick

// Choose the node, then import a wallet from its recovery phrase or create one and write its phrase down.
Rectangle {
    id: screen

    property string serverUrl
    property bool showCreateView: false
    property string generatedMnemonic
    property string loginError

    signal serverUrlEdited(string url)
    signal importRequested(string phrase)
    signal createRequested
    signal confirmRequested

    // The core's phrase checker (the context property phraseHelp), null where the window has none.
    readonly property QtObject help: typeof phraseHelp !== "undefined" ? phraseHelp : null
    // The unknown word is shown as typed, read from the field only while there is one.
    readonly property string phraseMessage: {
        if (!help)
            return "";
        if (help.unknown_word > 0)
            return "word " + help.unknown_word + " '" + phraseField.text.substr(help.unknown_begin, help.unknown_length)
                    + "' is not in the word list"
                    + (help.unknown_in_lower_case ? ": the words of the list are all lower case" : "");
        if (help.checksum === 1)
            return "checksum ok";
        if (help.checksum === 2)
            return "the words do not fit together: one is wrong or out of place";
        return "";
    }

    // The core's hint rules (the context property screenHints), null where the window has none.
    readonly property QtObject hints: typeof screenHints !== "undefined" ? screenHints : null
    // Set once the user has typed into the phrase field: from then on the help keeps its room, so the form does not
    // jump as the help appears, changes or goes.
    property bool phraseStarted: false
    // The tallest the help's message has been since; a message that is shorter leaves the rest empty.
    property real phraseMessageRoom: 0

    function checkPhrase() {
        if (phraseField.text.length > 0)
            phraseStarted = true;
        if (help)
            help.check(phraseField.text, phraseField.cursorPosition);
    }

    // The help is shared by the engine's windows: a new screen starts from its own empty field, and a screen that
    // goes leaves no completion (a word of the phrase, by its number) behind.
    Component.onCompleted: checkPhrase()
    Component.onDestruction: {
        if (help)
            help.check("", 0);
    }

    color: Theme.background
    // What the column needs with its padding: the window's screen area scrolls to it where it has less.
    implicitHeight: content.height + 64

    // A short window (a long error, a narrow window that wraps the phrase) scrolls the column instead of cutting
    // it off; when everything fits nothing moves.
    Flickable {
        id: scroller
        objectName: "loginScroller"
        anchors.fill: parent
        contentWidth: width
        contentHeight: Math.max(height, content.height + 64)
        interactive: contentHeight > height
        boundsBehavior: Flickable.StopAtBounds
        clip: true

        Column {
            id: content
            x: 32
            // Centred as a group; a column taller than the screen starts at the top padding instead.
            y: Math.max(32, (screen.height - height) / 2)
            width: screen.width - 64
            spacing: 24

            Label {
                objectName: "title"
                Accessible.role: Accessible.Heading
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                text: "Ostrova"
                font.pixelSize: 40
                font.weight: Font.Bold
                color: Theme.brand
            }

            Label {
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                text: "Native Wallet"
                font.pixelSize: 18
                color: Theme.secondaryText
            }

            Card {
                width: parent.width
                // Fixed: the field reaches into the bottom padding.
                height: 80

                Column {
                    x: 16
                    y: 16
                    width: parent.width - 32
                    spacing: 4

                    Text {

                        textFormat: Text.PlainText
                        id: serverLabel
                        text: "Server URL"
                        font.pixelSize: 13
                        color: Theme.secondaryText
                    }

                    InputField {
                        id: serverField
                        objectName: "serverField"
                        width: parent.width
                        text: screen.serverUrl
                        placeholderText: "http://127.0.0.1:8080"
                        accessibleName: serverLabel.text
                        focus: true
                        onTextEdited: screen.serverUrlEdited(text)
                    }
                }
            }

            // Only while the typed server has no scheme: no request would ever reach it.
            WarningLine {
                objectName: "serverHint"
                Accessible.role: Accessible.AlertMessage
                width: parent.width
                text: screen.hints ? screen.hints.server_hint(serverField.text) : ""
            }

            Column {
                objectName: "importForm"
                width: parent.width
                spacing: 16
                visible: !screen.showCreateView

                Card {
                    width: parent.width
                    height: importCard.height + 32

                    Column {
                        id: importCard
                        x: 16
                        y: 16
                        width: parent.width - 32
                        spacing: 8

                        Label {
                            text: "Import Wallet"
                            Accessible.role: Accessible.Heading
                            font.pixelSize: 18
                            font.weight: Font.DemiBold
                            color: Theme.text
                        }

                        Label {
                            text: "Enter your 24-word recovery phrase"
                            font.pixelSize: 13
                            color: Theme.secondaryText
                        }

                        PhraseField {
                            id: phraseField
                            objectName: "phraseField"
                            width: parent.width
                            height: 80
                            placeholderText: "word1 word2 word3 ..."
                            accessibleName: "Recovery phrase"
                            completionRest: screen.help ? screen.help.completion_rest : ""
                            completionReplaces: screen.help ? screen.help.completion_replaces : 0
                            onAccepted: screen.importRequested(text)
                            // Once per change: typing moves the text and the cursor together.
                            onTextChanged: Qt.callLater(screen.checkPhrase)
                            onCursorPositionChanged: Qt.callLater(screen.checkPhrase)
                        }

                        // Help as the phrase is typed; nothing while the field is empty.
                        Column {
                            id: phraseHint
                            objectName: "phraseHint"
                            width: parent.width
                            spacing: 2
                            visible: screen.help !== null && (screen.help.word_count > 0 || screen.phraseStarted)

                            Row {
                                spacing: 8

                                // With the message below, one announcement for a screen reader at each change.
                                Text {
                                    id: phraseCount
                                    objectName: "phraseCount"
                                    textFormat: Text.PlainText
                                    text: screen.help ? screen.help.word_count + " of 24 words" : ""
                                    font.pixelSize: 12
                                    color: Theme.secondaryText
                                    Accessible.role: Accessible.AlertMessage
                                    Accessible.name: phraseMessage.visible ? text + ", " + phraseMessage.text : text
                                    Accessible.ignored: !phraseHint.visible
                                }

                                SmallButton {
                                    objectName: "phraseCompletion"
                                    text: screen.help ? screen.help.completion : ""
                                    accessibleName: "Complete the word: " + text
                                    visible: text.length > 0
                                    // Tab takes the completion from the field; the focus order stays the form's.
                                    activeFocusOnTab: false
                                    fontSize: 12
                                    textColor: Theme.brand
                                    width: implicitLabelWidth + 12
                                    height: phraseCount.height
                                    onClicked: phraseField.complete()
                                }
                            }

                            Text {
                                id: phraseMessage
                                objectName: "phraseMessage"
                                textFormat: Text.PlainText
                                width: parent.width
                                wrapMode: Text.WordWrap
                                text: screen.phraseMessage
                                font.pixelSize: 12
                                color: screen.help && screen.help.checksum === 1 ? Theme.positive : Theme.warning
                                visible: text.length > 0 || screen.phraseStarted
                                // Two lines at least, the longest message so far at most: the form stays still.
                                height: screen.phraseStarted ? Math.max(implicitHeight, screen.phraseMessageRoom,
                                                                        2 * fontMetrics.height)
                                                             : implicitHeight
                                onImplicitHeightChanged: {
                                    if (screen.phraseStarted)
                                        screen.phraseMessageRoom = Math.max(screen.phraseMessageRoom, implicitHeight);
                                }
                                Accessible.ignored: true

                                FontMetrics {
                                    id: fontMetrics
                                    font: phraseMessage.font
                                }
                            }
                        }

                        ActionButton {
                            objectName: "importButton"
                            width: parent.width
                            text: "Import Wallet"
                            baseColor: Theme.accent
                            onClicked: screen.importRequested(phraseField.text)
                        }
                    }
                }

                // Decoration between the two ways in; off the accessibility tree.
                Text {
                    textFormat: Text.PlainText
                    width: parent.width
                    horizontalAlignment: Text.AlignHCenter
                    text: "- or -"
                    font.pixelSize: 13
                    color: Theme.mutedText
                }

                ActionButton {
                    objectName: "createButton"
                    width: parent.width
                    text: "Create New Wallet"
                    baseColor: Theme.positive
                    onClicked: screen.createRequested()
                }
            }

            Card {
                objectName: "phraseCard"
                width: parent.width
                height: phraseCard.height + 32
                visible: screen.showCreateView

                Column {
                    id: phraseCard
                    x: 16
                    y: 16
                    width: parent.width - 32
                    spacing: 8

                    Label {
                        text: "Your Recovery Phrase"
                        Accessible.role: Accessible.Heading
                        font.pixelSize: 18
                        font.weight: Font.DemiBold
                        color: Theme.warning
                    }

                    Label {
                        width: parent.width
                        text: "Write down these 24 words and keep them safe. You will need them to recover your wallet."
                        wrapMode: Text.WordWrap
                        font.pixelSize: 13
                        color: Theme.secondaryText
                    }

                    // Grows with the phrase when a narrow window wraps it onto more lines than 100 px hold.
                    Rectangle {
                        objectName: "mnemonicBox"
                        width: parent.width
                        height: Math.max(100, mnemonicText.implicitHeight + 16)
                        color: Theme.inputBackground
                        border.width: 1
                        border.color: Theme.warning
                        radius: 6

                        Label {
                            id: mnemonicText
                            objectName: "mnemonicText"
                            x: 12
                            y: 8
                            width: parent.width - 24
                            text: screen.generatedMnemonic
                            wrapMode: Text.WordWrap
                            font.pixelSize: 15
                            color: Theme.brand
                        }
                    }

                    ActionButton {
                        objectName: "confirmButton"
                        width: parent.width
                        text: "I Have Saved My Phrase"
                        baseColor: Theme.positive
                        onClicked: screen.confirmRequested()
                    }
                }
            }

            Label {
                objectName: "errorText"
                Accessible.role: Accessible.AlertMessage
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                text: screen.loginError
                wrapMode: Text.WordWrap
                font.pixelSize: 13
                color: Theme.negative
                visible: screen.loginError.length > 0
            }
        }
    }
}
