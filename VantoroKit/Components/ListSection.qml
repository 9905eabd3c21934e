import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vantoro

// A list section: its header (a title and a note), then its rows in a
// rounded box.
ColumnLayout {
    id: section
    property alias title: header.title
    property alias note: header.note
    default property alias rows: body.data
    Layout.fillWidth: true
    spacing: 6
    SectionHeader {
        id: header
        objectName: "header"
        Layout.fillWidth: true
        Layout.leftMargin: 4
    }
    Rectangle {
        Layout.fillWidth: true
        implicitHeight: body.implicitHeight + 8
        radius: 8
        color: palette.base
        border.color: Colors.separator
        ColumnLayout {
            id: body
            anchors { left: parent.left; right: parent.right; top: parent.top; margins: 4; leftMargin: 12; rightMargin: 12 }
            spacing: 0
        }
    }
}
