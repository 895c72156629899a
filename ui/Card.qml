import QtQuick

Rectangle {
    color: Theme.card
    border.color: Theme.cardBorder
    border.width: 1
    radius: 10
}
