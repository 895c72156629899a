import QtQuick

// A text a user reads: on the accessibility tree as static text named by what it shows. Plain Text stays for
// decoration (arrows, badges) and for texts a containing item already names.
Text {
    Accessible.role: Accessible.StaticText
    Accessible.name: text
    // Hidden texts (the form not shown, an empty error line) are not read out.
    Accessible.ignored: !visible
}
