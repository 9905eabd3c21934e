import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vantoro

// One installed Homebrew package: kind, name with its tags, description and
// version, size, and its two actions. Uninstall asks first, through the
// page's one question (`ask`).
Item {
    id: row
    property var p  // one entry of DeveloperModel.packages
    property var m  // the DeveloperModel
    signal ask(string title, string message, var action)

    readonly property bool busy: m.busy.indexOf(p.id) >= 0

    objectName: "brewRow:" + p.name
    implicitHeight: layout.implicitHeight + 12

    RowLayout {
        id: layout
        anchors { left: parent.left; right: parent.right; verticalCenter: parent.verticalCenter }
        spacing: 10

        Symbol {
            objectName: "kind"
            name: row.p.cask ? "macwindow" : "terminal"
            color: Colors.secondary
            Layout.preferredWidth: 20
            Layout.alignment: Qt.AlignVCenter
        }
        ColumnLayout {
            spacing: 1
            Layout.fillWidth: true
            RowLayout {
                spacing: 6
                Layout.fillWidth: true
                Label {
                    objectName: "name"
                    text: row.p.name
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    Layout.maximumWidth: implicitWidth
                }
                Tag {
                    objectName: "updateTag"
                    visible: row.p.outdated
                    text: "Update"
                    color: Colors.blue
                }
                Tag {
                    objectName: "pinnedTag"
                    visible: row.p.pinned
                    text: "Pinned"
                    color: Colors.secondary
                }
                Item { Layout.fillWidth: true }
            }
            Label {
                objectName: "caption"
                visible: text !== ""
                text: [row.p.desc, row.p.version].filter(s => s !== "").join(" \u00B7 ")
                textFormat: Text.PlainText
                font: Fonts.caption
                color: Colors.secondary
                elide: Text.ElideRight
                maximumLineCount: 1
                Layout.fillWidth: true
            }
        }
        Label {
            objectName: "size"
            text: Format.fileSize(row.p.size)
            font: Fonts.callout
            color: Colors.secondary
        }
        BusyIndicator {
            objectName: "spinner"
            visible: row.busy
            running: visible
            Layout.preferredWidth: 20
            Layout.preferredHeight: 20
        }
        Button {
            objectName: "update"
            visible: row.p.outdated && !row.p.pinned
            enabled: !row.busy
            text: "Update"
            onClicked: row.m.upgrade(row.p.id)
        }
        ToolButton {
            objectName: "uninstall"
            flat: true
            enabled: !row.busy
            contentItem: Symbol { name: "trash"; size: 14; color: Colors.secondary; opacity: parent.enabled ? 1 : 0.4 }
            ToolTip.visible: hovered
            ToolTip.text: "Uninstall"
            onClicked: {
                // The request keeps what it needs: the row may be gone by the time it is confirmed.
                const m = row.m, id = row.p.id
                row.ask("Uninstall " + row.p.name + "?",
                        "Homebrew removes it" + (row.p.cask ? " and its app" : "")
                        + ". It refuses if another package needs it. This doesn't go to the Trash; brew install puts it back.",
                        function() { m.uninstall(id) })
            }
        }
    }
}
