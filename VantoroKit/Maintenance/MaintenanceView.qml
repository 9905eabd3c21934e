import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vantoro

// The Maintenance page: one row per task with its Run button, its last
// outcome and a spinner while it runs. Emptying the Trash and thinning the
// snapshots are asked first; the helper's tasks wait for its approval.
Page {
    id: view
    objectName: "maintenanceView"
    title: "Maintenance"
    settled: !m.refreshing

    property var m: AppStore.maintenance
    // Whether the helper is approved; read again when access changes.
    property bool admin: false
    // The task whose question is shown, or null.
    property var confirming: null
    readonly property int maximumListWidth: 900

    function running(id) { return m.running.indexOf(id) >= 0 }
    function info(task) {
        let text = task.detail
        if (task.id === "trash")
            text = Format.fileSize(m.trashSize) + " · " + text
        else if (task.id === "thin")
            text = m.snapshots + " snapshots · " + text
        if (task.needsAdmin && !admin)
            text += " · admin access"
        return text
    }
    function press(task) {
        if (task.confirm !== "") {
            dialog.task = task
            confirming = task
        }
        else
            m.run(task.id)
    }

    Component.onCompleted: {
        admin = Access.approved
        m.refresh()
    }
    onVisibleChanged: if (visible) m.refresh()

    Connections {
        target: Notifications
        function onAccessChanged() { view.admin = Access.approved }
    }

    ListView {
        id: list
        objectName: "taskList"
        ShownOrder {}  // Tab reaches rows in the order they are shown
        model: view.m.tasks
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar {}
        topMargin: 12
        bottomMargin: 12

        delegate: RowLayout {
            id: row
            required property var modelData
            readonly property bool busy: view.running(modelData.id)
            objectName: "task:" + modelData.id
            width: Math.min(ListView.view.width - 24, view.maximumListWidth)
            x: Math.round((ListView.view.width - width) / 2)
            spacing: 12

            Symbol {
                name: row.modelData.icon
                size: Fonts.title3.pixelSize
                color: Colors.brand
                Layout.preferredWidth: 28
                Layout.topMargin: 6
                Layout.bottomMargin: 6
            }
            ColumnLayout {
                spacing: 2
                Layout.fillWidth: true
                Layout.topMargin: 6
                Layout.bottomMargin: 6
                Label {
                    objectName: "name"
                    text: row.modelData.name
                    font.weight: Font.Medium
                    elide: Text.ElideRight
                    Layout.fillWidth: true
                }
                Label {
                    objectName: "info"
                    text: view.info(row.modelData)
                    font: Fonts.caption
                    color: Colors.secondary
                    elide: Text.ElideRight
                    Layout.fillWidth: true
                }
            }
            Label {
                objectName: "result"
                visible: view.m.results[row.modelData.id] !== undefined
                text: visible ? view.m.results[row.modelData.id] : ""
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
                objectName: "run"
                text: "Run"
                enabled: !row.busy && !(row.modelData.needsAdmin && !view.admin)
                onClicked: view.press(row.modelData)
            }
        }
    }

    Question {
        id: dialog
        // The task asked about; kept while the dialog closes.
        property var task: null
        objectName: "confirmDialog"
        visible: view.confirming !== null
        title: task ? task.name + "?" : ""
        text: task ? task.confirm : ""
        action: "Run"
        destructive: true
        actionName: "confirmRun"
        cancelName: "cancelRun"
        onAnswered: view.m.run(task.id)
        onClosed: view.confirming = null
    }
}
