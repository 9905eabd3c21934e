import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vantoro

// The Leftovers page: what removed apps left in the Library, one section per
// app with its full size, every entry unticked after a scan; the ticked
// entries go to the Trash after a question. It scans only when asked.
Page {
    id: view
    objectName: "leftoversView"
    title: "Leftovers"

    property var m: AppStore.leftovers
    property bool confirm: false
    readonly property int maximumListWidth: 900

    function size(bytes) { return Format.fileSize(bytes) }
    function summary() {
        if (m.hasStatus)
            return m.status
        if (m.groups.length > 0)
            return Format.counted(m.groups.length, "app", "apps") + " · " + size(m.total) + " selected"
        return ""
    }

    controls: [
        ScanButton {
            busy: view.m.scanning
            label: view.m.scanned ? "Rescan" : "Scan"
            onRun: view.m.scan()
        }
    ]

    bar: ActionBar {
        summary: view.summary()
        action: "Move to Trash"
        enabled: view.m.total >= 1 && !view.m.scanning && !view.m.working
        selectAll: view.m
        onRun: view.confirm = true
    }

    Item {
        Empty {
            objectName: "busyState"
            anchors.fill: parent
            visible: view.m.scanning
            icon: "shippingbox"
            busy: true
            text: "Looking for leftovers…"
        }

        ListView {
            id: list
            objectName: "leftoversList"
            anchors.fill: parent
            visible: !view.m.scanning && view.m.groups.length > 0
            model: view.m.groups
            clip: true
            boundsBehavior: Flickable.StopAtBounds
            ScrollBar.vertical: ScrollBar {}
            topMargin: 12
            bottomMargin: 12
            spacing: 2

            delegate: ColumnLayout {
                id: group
                required property var modelData
                objectName: "group:" + modelData.id
                width: Math.min(ListView.view.width - 24, view.maximumListWidth)
                x: Math.round((ListView.view.width - width) / 2)
                spacing: 2

                RowLayout {
                    spacing: 6
                    Layout.fillWidth: true
                    Layout.topMargin: 10
                    Layout.bottomMargin: 4
                    Label {
                        objectName: "groupName"
                        text: group.modelData.name
                        font: Fonts.headline
                        color: Colors.secondary
                        elide: Text.ElideRight
                        Layout.fillWidth: true
                    }
                    Label {
                        objectName: "groupSize"
                        text: view.size(group.modelData.size)
                        color: Colors.secondary
                    }
                }
                Repeater {
                    model: group.modelData.items
                    delegate: FileRow {
                        required property var model
                        objectName: "item:" + model.url
                        item: model
                        showThumb: false
                        showDate: false
                        Layout.fillWidth: true
                    }
                }
            }
        }

        Empty {
            objectName: "emptyState"
            anchors.fill: parent
            visible: !view.m.scanning && view.m.groups.length === 0
            icon: "shippingbox"
            text: view.m.scanned ? "No Leftovers" : "No Scan Yet"
            detail: view.m.scanned ? Words.say("No removed app left anything in your Library.")
                                   : "Click Scan to find what removed apps left behind."
        }
    }

    Question {
        objectName: "trashDialog"
        visible: view.confirm
        title: "Move " + view.size(view.m.total) + " of leftovers to the Trash?"
        text: "They stay restorable from Cleaning History until the Trash is emptied."
        action: "Move to Trash"
        destructive: true
        actionName: "confirmTrash"
        cancelName: "cancelTrash"
        onAnswered: view.m.trashSelected()
        onClosed: view.confirm = false
    }
}
