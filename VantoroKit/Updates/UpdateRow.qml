import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vantoro

// One available update: the app's icon (a box for a cask), name, versions
// and source, the last install's message, progress while it installs, its
// release notes, and Update (App Store for a store app).
Item {
    id: row
    property var u  // one row of UpdatesModel.updates (a delegate's `model`)
    property var m  // the UpdatesModel

    readonly property bool installing: u.installing
    readonly property var result: u.hasResult ? u.result : undefined

    objectName: "updateRow:" + u.name
    implicitHeight: layout.implicitHeight + 12

    RowLayout {
        id: layout
        anchors { left: parent.left; right: parent.right; verticalCenter: parent.verticalCenter }
        spacing: 10

        Item {
            Layout.preferredWidth: 24
            Layout.preferredHeight: 24
            Symbol {
                objectName: "caskIcon"
                visible: !row.u.hasApp
                anchors.centerIn: parent
                name: "shippingbox"
                color: Colors.secondary
                size: 20
            }
            Image {
                objectName: "appIcon"
                visible: row.u.hasApp
                anchors.fill: parent
                source: row.u.hasApp ? "image://fileicon/" + encodeURIComponent(row.u.appPath) : ""
                sourceSize: Qt.size(48, 48)
            }
        }
        ColumnLayout {
            spacing: 1
            Layout.fillWidth: true
            Label {
                objectName: "name"
                text: row.u.name
                elide: Text.ElideRight
                Layout.fillWidth: true
            }
            Label {
                objectName: "versions"
                text: (row.u.installed === "" ? "?" : row.u.installed) + " \u2192 " + row.u.available
                      + " \u00B7 " + row.u.source
                font: Fonts.caption
                color: Colors.secondary
                elide: Text.ElideRight
                Layout.fillWidth: true
            }
        }
        Label {
            objectName: "result"
            visible: row.result !== undefined
            text: row.result !== undefined ? row.result : ""
            font: Fonts.caption
            color: Colors.secondary
            wrapMode: Text.Wrap
            maximumLineCount: 2
            elide: Text.ElideRight
            horizontalAlignment: Text.AlignRight
            Layout.maximumWidth: 260
        }
        BusyIndicator {
            objectName: "progress"
            visible: row.installing
            running: visible
            Layout.preferredWidth: 20
            Layout.preferredHeight: 20
        }
        ToolButton {
            objectName: "whatsNew"
            visible: row.u.notes !== ""
            flat: true
            contentItem: Symbol { name: "doc.text"; size: 14; color: Colors.secondary }
            ToolTip.visible: hovered
            ToolTip.text: "What's new"
            onClicked: row.m.open(row.u.notes)
        }
        Button {
            objectName: "action"
            text: row.u.store ? "App Store" : "Update"
            enabled: row.u.store || !row.installing
            onClicked: {
                if (!row.u.store)
                    row.m.install(row.u.id)
                else if (row.u.storeURL !== "")
                    row.m.open(row.u.storeURL)
            }
        }
    }
}
