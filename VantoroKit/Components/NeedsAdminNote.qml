import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vantoro

// One line saying the page's full results need the helper, with a button
// that opens the access sheet in its admin-only mode.
RowLayout {
    id: note
    property string text
    property bool asking: false
    readonly property alias sheet: sheet

    spacing: 10
    onAskingChanged: if (asking) sheet.open()

    Label {
        text: note.text
        font: Fonts.callout
        color: Colors.secondary
        wrapMode: Text.Wrap
        Layout.fillWidth: true
        Layout.alignment: Qt.AlignVCenter
    }
    Button {
        objectName: "grantAccess"
        text: "Grant Access…"
        onClicked: note.asking = true
        Layout.alignment: Qt.AlignVCenter
    }
    AccessView {
        id: sheet
        mode: "adminOnly"
        parent: note.Overlay.overlay
        onClosed: note.asking = false
    }
}
