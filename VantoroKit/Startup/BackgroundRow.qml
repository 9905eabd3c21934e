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
                Loader {
                    active: row.item.leftBehind
                    visible: active
                    sourceComponent: Tag {
                        objectName: "leftBehindTag"
                        text: "Left behind"
                        color: Colors.orange
                    }
                }
                Loader {
                    active: row.item.tag !== ""
                    visible: active
                    sourceComponent: Tag {
                        objectName: "signatureTag"
                        text: row.item.tag
                        color: Colors.orange
                        HoverHandler { id: tagHover }
                        ToolTip.visible: tagHover.hovered
                        ToolTip.text: row.item.tagHelp
                    }
                }
                Loader {
                    active: row.item.isNew
                    visible: active
                    sourceComponent: Tag {
                        objectName: "newTag"
                        text: "New"
                        color: Colors.blue
                        HoverHandler { id: newHover }
                        ToolTip.visible: newHover.hovered
                        ToolTip.text: "Added in the last 7 days"
                    }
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
        // Made only while shown: most rows never need them, and every row drawn pays for what it holds.
        Loader {
            active: row.busy
            visible: active
            sourceComponent: BusyIndicator {
                objectName: "progress"
                running: true
                implicitWidth: 18
                implicitHeight: 18
            }
        }
        Loader {
            active: row.item.leftBehind
            visible: active
            sourceComponent: Button {
                objectName: "remove"
                text: "Remove"
                ToolTip.visible: hovered
                ToolTip.text: "Its app is gone; moves this leftover to the Trash"
                onClicked: row.m.remove(row.item.id)
            }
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
        IconButton {
            objectName: "reveal"
            symbol: "magnifyingglass"
            help: Words.say("Show in Finder")
            onClicked: Files.reveal(row.item.reveal)
        }
    }
}
