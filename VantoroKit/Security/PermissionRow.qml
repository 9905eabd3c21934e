import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vantoro

// One kind of privacy permission with the apps that hold it, collapsed at
// first; the apps show on request.
ColumnLayout {
    id: row
    property var kind       // one entry of SecurityModel.permissionKinds
    property bool open: false
    signal openPane(string pane)

    objectName: "permission:" + kind.title
    spacing: 0
    Layout.fillWidth: true

    RowLayout {
        spacing: 8
        Layout.fillWidth: true
        Layout.topMargin: 6
        Layout.bottomMargin: 6
        ItemDelegate {
            objectName: "disclosure"
            padding: 0
            Layout.fillWidth: true
            onClicked: row.open = !row.open
            contentItem: RowLayout {
                spacing: 8
                Symbol {
                    name: "chevron.right"
                    size: 10
                    color: Colors.secondary
                    rotation: row.open ? 90 : 0
                }
                Symbol { name: row.kind.symbol; color: Colors.brand; Layout.preferredWidth: 20 }
                ColumnLayout {
                    spacing: 1
                    Layout.fillWidth: true
                    Label {
                        objectName: "kindTitle"
                        text: row.kind.title + " \u00B7 " + row.kind.apps.length
                        Layout.fillWidth: true
                    }
                    Label {
                        text: row.kind.description
                        font: Fonts.caption
                        color: Colors.secondary
                        Layout.fillWidth: true
                    }
                }
            }
        }
        IconButton {
            objectName: "openPane"
            // Only where a settings program has the page.
            visible: row.kind.canOpen
            symbol: "arrow.up.forward.app"
            help: Words.say("Change in System Settings")
            onClicked: row.openPane("com.apple.preference.security?" + row.kind.anchor)
        }
    }

    Repeater {
        model: row.open ? row.kind.apps : []
        delegate: RowLayout {
            required property var modelData
            objectName: "app:" + modelData.name
            spacing: 8
            Layout.fillWidth: true
            Layout.leftMargin: 28
            Layout.bottomMargin: 4
            Image {
                objectName: "icon"
                visible: modelData.icon !== ""
                source: visible ? "image://fileicon/" + encodeURIComponent(modelData.icon) : ""
                sourceSize: Qt.size(18, 18)
                Layout.preferredWidth: 18
                Layout.preferredHeight: 18
            }
            Symbol {
                objectName: "noIcon"
                visible: modelData.icon === ""
                name: "app.dashed"
                color: Colors.secondary
                Layout.preferredWidth: 18
            }
            Label { objectName: "name"; text: modelData.name; elide: Text.ElideRight }
            Tag {
                objectName: "appMissing"
                visible: modelData.appMissing
                text: "App not found"
                color: Colors.orange
                HoverHandler { id: tagHover }
                ToolTip.visible: tagHover.hovered
                ToolTip.text: Words.say("The permission stays after the app is gone; remove it in System Settings")
            }
            Label {
                objectName: "client"
                text: modelData.client
                font: Fonts.caption
                color: Colors.tertiary
                elide: Text.ElideMiddle
                Layout.fillWidth: true
            }
        }
    }
}
