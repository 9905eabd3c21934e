import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vantoro

// One section of a grouped form: an optional header (text, or an icon and
// text), rows on a rounded card separated by thin lines, an optional footer.
ColumnLayout {
    id: section
    property string header
    property string headerIcon
    property string footer
    default property alias rows: body.data

    Layout.fillWidth: true
    spacing: 6

    RowLayout {
        visible: section.header !== ""
        spacing: 6
        Layout.leftMargin: 4
        Symbol { name: section.headerIcon; visible: section.headerIcon !== ""; color: Colors.secondary; size: 14 }
        Label {
            text: section.header
            font: Fonts.headline
            color: Colors.secondary
            Layout.fillWidth: true
            elide: Text.ElideRight
        }
    }

    Rectangle {
        Layout.fillWidth: true
        implicitHeight: body.implicitHeight
        radius: 8
        color: palette.base
        border.color: Colors.separator

        ColumnLayout {
            id: body
            width: parent.width
            spacing: 0
        }
    }

    Label {
        visible: section.footer !== ""
        text: section.footer
        font: Fonts.caption
        color: Colors.secondary
        wrapMode: Text.Wrap
        Layout.fillWidth: true
        Layout.leftMargin: 4
        Layout.rightMargin: 4
    }
}
