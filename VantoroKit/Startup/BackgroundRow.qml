import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vantoro

// One launch job: its title with the running dot and tags, the detail line,
// progress while it is being switched, "Remove" for a leftover, its switch
// and the button that shows its file.
Item {
    id: row
    property var m                    // the BackgroundModel
    property var item                 // one row of StartupRows
    readonly property bool busy: m.busy.indexOf(item.id) >= 0

    objectName: "jobRow:" + item.title
    implicitHeight: layout.implicitHeight + 10

    RowLayout {
        id: layout
        anchors { left: parent.left; right: parent.right; verticalCenter: parent.verticalCenter }
        spacing: 10

        Symbol {
            objectName: "scopeIcon"
            name: row.item.system ? "gearshape.2" : "gearshape"
            color: Colors.secondary
            size: 18
            Layout.preferredWidth: 20
        }
        ColumnLayout {
            spacing: 1
            Layout.fillWidth: true
            RowLayout {
                spacing: 6
                Layout.fillWidth: true
                Label {
                    id: title
                    objectName: "title"
                    text: row.item.title
                    elide: Text.ElideRight
                    maximumLineCount: 1
                    // Its whole width when there is room: an elided text reports a smaller implicit one.
                    Layout.maximumWidth: Math.ceil(titleWidth.advanceWidth) + 1
                    Layout.fillWidth: true
                    TextMetrics { id: titleWidth; font: title.font; text: title.text }
                }
                RunningDot { running: row.item.running }
                Tag {
                    objectName: "leftBehindTag"
                    visible: row.item.leftBehind
                    text: "Left behind"
                    color: Colors.orange
                }
                Tag {
                    objectName: "signatureTag"
                    visible: row.item.tag !== ""
                    text: row.item.tag
                    color: Colors.orange
                    HoverHandler { id: tagHover }
                    ToolTip.visible: tagHover.hovered
                    ToolTip.text: row.item.tagHelp
                }
                Tag {
                    objectName: "newTag"
                    visible: row.item.isNew
                    text: "New"
                    color: Colors.blue
                    HoverHandler { id: newHover }
                    ToolTip.visible: newHover.hovered
                    ToolTip.text: "Added in the last 7 days"
                }
            }
            Label {
                objectName: "detail"
                text: row.item.detail
                font: Fonts.caption
                color: Colors.secondary
                elide: Text.ElideMiddle
                maximumLineCount: 1
                Layout.fillWidth: true
            }
        }
        BusyIndicator {
            objectName: "progress"
            visible: row.busy
            running: visible
            Layout.preferredWidth: 18
            Layout.preferredHeight: 18
        }
        Button {
            objectName: "remove"
            visible: row.item.leftBehind
            text: "Remove"
            ToolTip.visible: hovered
            ToolTip.text: "Its app is gone; moves this leftover to the Trash"
            onClicked: row.m.remove(row.item.id)
        }
        Switch {
            objectName: "switch"
            checked: row.item.enabled
            // The switch shows the job's state: it moves when the model publishes the change.
            onToggled: {
                const wanted = checked
                checked = Qt.binding(function() { return row.item.enabled })
                row.m.toggle(row.item.id, wanted)
            }
        }
        ToolButton {
            objectName: "reveal"
            flat: true
            contentItem: Symbol { name: "magnifyingglass"; size: 14; color: Colors.secondary }
            ToolTip.visible: hovered
            ToolTip.text: "Show in Finder"
            onClicked: Files.reveal(row.item.reveal)
        }
    }
}
