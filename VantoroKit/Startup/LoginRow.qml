import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vantoro

// One login item: its app's icon, name with the running dot and tags, the
// detail line, its state, and the buttons to change it in the system's
// settings and to show its file. No switch: the system owns login items.
Item {
    id: row
    property var item                 // one row of StartupRows
    property string settingsURL

    objectName: "loginRow:" + item.title
    implicitHeight: layout.implicitHeight + 10

    RowLayout {
        id: layout
        anchors { left: parent.left; right: parent.right; verticalCenter: parent.verticalCenter }
        spacing: 10

        Item {
            Layout.preferredWidth: 20
            Layout.preferredHeight: 20
            Symbol {
                objectName: "gearIcon"
                visible: row.item.icon === ""
                anchors.centerIn: parent
                name: "gearshape"
                color: Colors.secondary
                size: 18
            }
            Image {
                objectName: "appIcon"
                visible: row.item.icon !== ""
                anchors.fill: parent
                source: visible ? "image://fileicon/" + encodeURIComponent(row.item.icon) : ""
                sourceSize: Qt.size(40, 40)
            }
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
        Label {
            objectName: "state"
            text: row.item.enabled ? "On" : "Off"
            font: Fonts.callout
            color: Colors.secondary
        }
        IconButton {
            objectName: "settings"
            // Only where the desktop has a settings page for what starts at login.
            visible: Words.canOpenSettings(row.settingsURL)
            symbol: "arrow.up.forward.app"
            help: Words.say("Change in System Settings \u2192 Login Items")
            onClicked: Words.openSettings(row.settingsURL)
        }
        IconButton {
            objectName: "reveal"
            visible: row.item.reveal !== ""
            symbol: "magnifyingglass"
            help: Words.say("Show in Finder")
            onClicked: Files.reveal(row.item.reveal)
        }
    }
}
