import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vantoro

// One protection setting: its state as a symbol, its name and detail, the
// state word when it counts towards the findings, and the way to change it.
RowLayout {
    id: row
    property var s          // one entry of SecurityModel.settings
    signal openPane(string pane)

    readonly property var look: ({
        on: { symbol: "checkmark.circle.fill", color: Colors.green, word: "On" },
        off: { symbol: "exclamationmark.circle.fill", color: Colors.orange, word: "Off" },
        unknown: { symbol: "questionmark.circle", color: Colors.secondary, word: "Unknown" }
    })[s.state]

    objectName: "setting:" + s.id
    spacing: 8
    Layout.fillWidth: true
    Layout.topMargin: 6
    Layout.bottomMargin: 6

    Symbol {
        objectName: "stateSymbol"
        name: row.look.symbol
        color: row.look.color
        Layout.preferredWidth: 20
    }
    ColumnLayout {
        spacing: 1
        Layout.fillWidth: true
        Label { objectName: "name"; text: row.s.name; elide: Text.ElideRight; Layout.fillWidth: true }
        Label {
            objectName: "detail"
            text: row.s.detail
            font: Fonts.caption
            color: Colors.secondary
            elide: Text.ElideRight
            Layout.fillWidth: true
        }
    }
    Label {
        objectName: "stateWord"
        visible: row.s.counts
        text: row.look.word
        color: Colors.secondary
    }
    IconButton {
        objectName: "openPane"
        visible: row.s.pane !== ""
        symbol: "arrow.up.forward.app"
        help: Words.say("Open in System Settings")
        onClicked: row.openPane(row.s.pane)
    }
    Symbol {
        objectName: "recoveryOnly"
        visible: row.s.pane === "" && row.s.id === "sip"
        name: "info.circle"
        color: Colors.tertiary
        HoverHandler { id: infoHover }
        ToolTip.visible: infoHover.hovered
        ToolTip.text: Words.say("Only changeable from macOS Recovery")
    }
}
