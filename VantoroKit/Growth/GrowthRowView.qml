import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vantoro

// One folder that changed: its icon, name and folder, New or Gone, its size
// then and now, the change in the row's colour, and Show in Finder.
//
// `row` is one entry of the growth model's `shown`.
RowLayout {
    id: rowView
    property var row

    readonly property bool gone: row ? row.gone : false
    readonly property color color: !row ? Colors.secondary
                                  : row.tone === "green" ? Colors.green
                                  : row.tone === "red" ? Colors.red : Colors.orange

    spacing: 8

    Image {
        objectName: "icon"
        // A gone folder has nothing to ask about: any folder gives the theme's folder icon.
        source: !rowView.row ? ""
              : "image://fileicon/" + encodeURIComponent(rowView.gone ? "/" : rowView.row.fullPath)
        sourceSize: Qt.size(36, 36)
        fillMode: Image.PreserveAspectFit
        opacity: rowView.gone ? 0.4 : 1
        Layout.preferredWidth: 18
        Layout.preferredHeight: 18
    }
    ColumnLayout {
        spacing: 1
        Layout.fillWidth: true
        Label {
            objectName: "name"
            text: rowView.row ? rowView.row.name : ""
            elide: Text.ElideRight
            maximumLineCount: 1
            Layout.fillWidth: true
        }
        Label {
            objectName: "folder"
            text: rowView.row ? Files.folderLine(rowView.row.fullPath) : ""
            font: Fonts.caption
            color: Colors.secondary
            elide: Text.ElideMiddle
            maximumLineCount: 1
            Layout.fillWidth: true
        }
    }
    Label {
        objectName: "badge"
        visible: text !== ""
        text: rowView.row ? rowView.row.badge : ""
        font: Fonts.caption
        color: rowView.color
    }
    Label {
        objectName: "amounts"
        text: rowView.row ? rowView.row.before + " \u2192 " + rowView.row.after : ""
        color: Colors.secondary
    }
    Label {
        objectName: "change"
        text: rowView.row ? rowView.row.change : ""
        color: rowView.color
        horizontalAlignment: Text.AlignRight
        Layout.preferredWidth: 90
    }
    ToolButton {
        objectName: "reveal"
        enabled: !rowView.gone
        contentItem: Symbol { name: "magnifyingglass"; color: Colors.secondary; size: 14; opacity: parent.enabled ? 1 : 0.4 }
        onClicked: Files.reveal(rowView.row.fullPath)
        ToolTip.visible: hovered
        ToolTip.text: Words.say("Show in Finder")
    }
}
