import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vantoro

// One listed file: pick switch, icon or thumbnail, name and folder, when it
// was last opened, its size, and a button that shows it in the file manager.
//
// `item` is the row's record, usually a list delegate's `model` (roles url,
// size, selected, label), so the switch writes the record in place. With
// `picked` (an object with a boolean `value`) the switch writes there and
// leaves `item.selected` alone.
RowLayout {
    id: row
    property var item
    property bool showThumb: false
    property bool showDate: false
    property var picked: null

    readonly property string url: item ? item.url : ""
    readonly property var opened: showDate ? Files.lastOpened(url) : undefined

    spacing: 8

    CheckBox {
        objectName: "pick"
        function current() { return row.picked ? row.picked.value : (row.item ? row.item.selected : false) }
        checked: current()
        onToggled: {
            if (row.picked)
                row.picked.value = checked
            else
                row.item.selected = checked
            checked = Qt.binding(current)
        }
    }
    Thumb {
        visible: row.showThumb
        url: row.showThumb ? row.url : ""
    }
    Image {
        visible: !row.showThumb
        source: row.url ? "image://fileicon/" + encodeURIComponent(row.url) : ""
        sourceSize: Qt.size(36, 36)
        Layout.preferredWidth: 18
        Layout.preferredHeight: 18
    }
    ColumnLayout {
        spacing: 1
        Layout.fillWidth: true
        Label {
            objectName: "name"
            text: row.item && row.item.label ? row.item.label : Files.fileName(row.url)
            elide: Text.ElideRight
            maximumLineCount: 1
            Layout.fillWidth: true
        }
        Label {
            objectName: "folder"
            text: Files.folderLine(row.url)
            font: Fonts.caption
            color: Colors.secondary
            elide: Text.ElideMiddle
            maximumLineCount: 1
            Layout.fillWidth: true
        }
    }
    Label {
        objectName: "opened"
        visible: row.showDate && !isNaN(row.opened)
        text: visible ? "Opened " + Format.relative(row.opened) : ""
        font: Fonts.caption
        color: Colors.secondary
    }
    Label {
        objectName: "size"
        text: Format.fileSize(row.item ? row.item.size : 0)
        horizontalAlignment: Text.AlignRight
        Layout.preferredWidth: 80
    }
    ToolButton {
        objectName: "reveal"
        contentItem: Symbol { name: "magnifyingglass"; color: Colors.secondary; size: 14 }
        onClicked: Files.reveal(row.url)
        ToolTip.visible: hovered
        ToolTip.text: Words.say("Show in Finder")
    }
}
