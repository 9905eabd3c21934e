import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vantoro

// The header of a list section: its title, then a note in the caption font
// and the tertiary colour, both on the first text baseline. The title keeps
// the header style; the note is shown as written.
RowLayout {
    id: header
    property string title
    property string note

    spacing: 6
    Label {
        objectName: "sectionTitle"
        text: header.title
        font: Fonts.headline
        color: Colors.secondary
        Layout.alignment: Qt.AlignBaseline
    }
    Label {
        objectName: "sectionNote"
        visible: header.note !== ""
        text: header.note
        font: Fonts.caption
        color: Colors.tertiary
        elide: Text.ElideRight
        Layout.fillWidth: true
        Layout.alignment: Qt.AlignBaseline
    }
}
