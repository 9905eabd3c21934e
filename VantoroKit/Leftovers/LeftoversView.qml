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
        if (m.groupCount > 0)
            return Format.counted(m.groupCount, "app", "apps") + " · " + size(m.total) + " selected"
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
            ShownOrder {}  // Tab reaches rows in the order they are shown
            anchors.fill: parent
            visible: !view.m.scanning && view.m.groupCount > 0
            model: view.m.rows
            clip: true
            boundsBehavior: Flickable.StopAtBounds
            ScrollBar.vertical: ScrollBar {}
            topMargin: 12
            bottomMargin: 12
            spacing: 2

            // A header per app, then a row per entry.
            delegate: Loader {
                required property var model
                required property string kind
                width: Math.min(ListView.view.width - 24, view.maximumListWidth)
                x: Math.round((ListView.view.width - width) / 2)
                sourceComponent: kind === "header" ? headerRow : entryRow
                readonly property var row: model
            }
        }

        Empty {
            objectName: "emptyState"
            anchors.fill: parent
            visible: !view.m.scanning && view.m.groupCount === 0
            icon: "shippingbox"
            text: view.m.scanned ? "No Leftovers" : "No Scan Yet"
            detail: view.m.scanned ? Words.say("No removed app left anything in your Library.")
                                   : "Click Scan to find what removed apps left behind."
        }
    }

    Component {
        id: headerRow
        RowLayout {
            // A removed row's item outlives its row for a moment.
            readonly property var info: parent && parent.row && parent.row.info ? parent.row.info : ({})
            objectName: "group:" + (info.id || "")
            spacing: 6
            Label {
                objectName: "groupName"
                text: parent.info.name || ""
                font: Fonts.headline
                color: Colors.secondary
                elide: Text.ElideRight
                topPadding: 10
                bottomPadding: 4
                Layout.fillWidth: true
            }
            Label {
                objectName: "groupSize"
                text: view.size(parent.info.size || 0)
                color: Colors.secondary
                topPadding: 10
                bottomPadding: 4
            }
        }
    }

    Component {
        id: entryRow
        FileRow {
            readonly property var entry: parent ? parent.row : null
            objectName: entry ? "item:" + entry.url : ""
            item: entry
            showThumb: false
            showDate: false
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
