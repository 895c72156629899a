import QtQuick

// A text a user reads: on the accessibility tree as static text named by what it shows. Plain Text stays for
// decoration (arrows, badges) and for texts a containing item already names.
Text {
    // Whatever it shows is data: markup from a node would restyle the window or make it fetch images.
    textFormat: Text.PlainText
    Accessible.role: Accessible.StaticText
    Accessible.name: text
    // Hidden texts (the form not shown, an empty error line) are not read out.
    Accessible.ignored: !visible
}
