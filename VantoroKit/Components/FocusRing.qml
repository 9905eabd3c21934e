import QtQuick
import Vantoro

// The ring around an item that holds the keys, drawn only while it has the
// active focus: for rows and tiles that are no styled control.
Rectangle {
    property Item target: parent
    anchors.fill: parent
    radius: 4
    color: "transparent"
    border.width: 2
    // Darker than the highlight, so it shows on a selected row too.
    border.color: Qt.darker(palette.highlight, 1.5)
    visible: !!target && target.activeFocus
}
