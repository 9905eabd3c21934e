import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vantoro

// The Old Installers page: the disk images and packages in Downloads and on
// the Desktop whose app is installed, largest first, every one ticked after a
// scan; the ticked ones go to the Trash after a question. It scans only when
// asked.
Page {
    id: view
    objectName: "oldInstallersView"
    title: "Old Installers"

    property var m: AppStore.installers
    property bool confirm: false
    readonly property int maximumListWidth: 900

    function size(bytes) { return Format.fileSize(bytes) }
    function summary() {
        if (m.hasStatus)
            return m.status
        if (m.items.count > 0)
            return Format.counted(m.items.count, "installer", "installers") + " · " + size(m.total) + " selected"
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
        selectAll: view.m.items
        onRun: view.confirm = true
    }

    Item {
        Empty {
            objectName: "busyState"
            anchors.fill: parent
            visible: view.m.scanning
            icon: "shippingbox"
            busy: true
            text: "Looking for installers…"
        }

        ListView {
            id: list
            objectName: "installersList"
            ShownOrder {}  // Tab reaches rows in the order they are shown
            anchors.fill: parent
            visible: !view.m.scanning && view.m.items.count > 0
            model: view.m.items
            clip: true
            boundsBehavior: Flickable.StopAtBounds
            ScrollBar.vertical: ScrollBar {}
            topMargin: 12
            bottomMargin: 12
            spacing: 2

            delegate: FileRow {
                required property var model
                objectName: "item:" + model.url
                width: Math.min(ListView.view.width - 24, view.maximumListWidth)
                x: Math.round((ListView.view.width - width) / 2)
                item: model
                showThumb: false
                showDate: false
            }
        }

        Empty {
            objectName: "emptyState"
            anchors.fill: parent
            visible: !view.m.scanning && view.m.items.count === 0
            icon: "opticaldiscdrive"
            text: view.m.scanned ? "No Old Installers" : "No Scan Yet"
            detail: view.m.scanned ? "No installer in Downloads or on the Desktop is for an app you already have."
                                   : "Click Scan to find installers of apps you already have."
        }
    }

    Question {
        objectName: "trashDialog"
        visible: view.confirm
        title: "Move " + view.size(view.m.total) + " of installers to the Trash?"
        action: "Move to Trash"
        destructive: true
        actionName: "confirmTrash"
        cancelName: "cancelTrash"
        onAnswered: view.m.trashSelected()
        onClosed: view.confirm = false
    }
}
