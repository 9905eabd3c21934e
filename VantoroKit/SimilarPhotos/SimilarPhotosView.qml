import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vantoro

// The Similar Photos page: the folder and the scan, then one section per
// group of near-identical photos, a row of tiles with the largest first.
// "Select All" ticks every photo but the largest of each group; the ticked
// photos go to the Trash after a question, one photo of each group staying.
// The groups are the model's rows; each header row shows its group's photos
// (a list of their own), and a tick writes its row in place. Photos the scan
// could not compare are counted and listed below, each with the reason.
Page {
    id: view
    objectName: "similarPhotosView"
    title: "Similar Photos"

    property var m: AppStore.similar
    property bool confirm: false

    function size(bytes) { return Format.fileSize(bytes) }

    // "Select All" stands for every photo after the first of each group.
    QtObject {
        id: allButBest
        readonly property int count: view.m.extraCount
        readonly property int selectedCount: view.m.extraSelected
        function setAllSelected(on) { view.m.setExtraSelected(on) }
    }

    controls: [
        FolderChooser {
            folder: view.m.root
            enabled: !view.m.scanning
            onPick: view.m.root = folder
        },
        ScanButton {
            busy: view.m.scanning
            label: "Scan"
            onRun: view.m.scan()
        }
    ]

    bar: ActionBar {
        summary: view.m.groupCount === 0 ? ""
               : Format.counted(view.m.groupCount, "group", "groups") + " · " + view.size(view.m.total) + " selected"
        action: "Move to Trash"
        enabled: view.m.total >= 1 && !view.m.scanning && !view.m.working
        selectAll: allButBest
        onRun: view.confirm = true
    }

    Item {
        ScanProgress {
            objectName: "progress"
            anchors.fill: parent
            visible: view.m.scanning
            counters: [view.m.counterRef]
        }

        ListView {
            objectName: "groupList"
            ShownOrder {}  // Tab reaches rows in the order they are shown
            anchors { left: parent.left; right: parent.right; top: parent.top; bottom: unreadSection.top; margins: 12 }
            visible: !view.m.scanning && view.m.groupCount > 0
            clip: true
            spacing: 6
            model: view.m.rows
            ScrollBar.vertical: ScrollBar {}
            // A header row carries its group; the photo rows are drawn inside it.
            delegate: Column {
                id: section
                required property int index
                required property string kind
                required property int fileCount
                // Taken once: it follows its group as rows above come and go.
                property var files: null
                Component.onCompleted: if (kind === "header") files = view.m.rows.filesOf(index)
                width: ListView.view.width
                height: kind === "header" ? implicitHeight : 0
                visible: kind === "header"
                spacing: 2
                Label {
                    objectName: "groupHeader"
                    text: section.fileCount + " similar"
                    font: Fonts.headline
                    color: Colors.secondary
                    topPadding: 8
                }
                ListView {
                    objectName: "photoRow"
                    ShownOrder {}  // Tab reaches rows in the order they are shown
                    width: parent.width
                    // 4 points above and below the tiles, and room for the scroll bar.
                    height: probe.implicitHeight + 8 + (contentWidth > width ? 8 : 0)
                    orientation: ListView.Horizontal
                    spacing: 10
                    clip: true
                    model: section.files
                    ScrollBar.horizontal: ScrollBar { policy: ScrollBar.AsNeeded }
                    delegate: Item {
                        id: cell
                        required property var model
                        objectName: "photo:" + model.url
                        width: photo.implicitWidth
                        height: ListView.view.height
                        PhotoTile {
                            id: photo
                            anchors.verticalCenter: parent.verticalCenter
                            url: cell.model.url
                            size: cell.model.size
                            picked: cell.model
                        }
                    }
                }
            }
        }

        // Measures a tile for the rows' height.
        PhotoTile {
            id: probe
            visible: false
        }

        Empty {
            anchors { left: parent.left; right: parent.right; top: parent.top; bottom: unreadSection.top }
            visible: !view.m.scanning && view.m.groupCount === 0
            icon: "photo.on.rectangle.angled"
            busy: false
            text: view.m.hasStatus ? view.m.status : "No Scan Yet"
            detail: view.m.hasStatus ? "" : "Click Scan to find similar photos."
        }

        ColumnLayout {
            id: unreadSection
            objectName: "unreadSection"
            readonly property bool shown: !view.m.scanning && view.m.unread.count > 0
            anchors { left: parent.left; right: parent.right; bottom: parent.bottom }
            anchors.leftMargin: 12
            anchors.rightMargin: 12
            height: shown ? implicitHeight + 8 : 0
            visible: shown
            spacing: 2
            Label {
                objectName: "unreadHeader"
                text: Format.counted(view.m.unread.count, "photo", "photos") + " not compared"
                font: Fonts.headline
                color: Colors.secondary
                topPadding: 8
            }
            ListView {
                objectName: "unreadList"
                Layout.fillWidth: true
                // A few rows at most; the rest scroll.
                Layout.preferredHeight: Math.min(contentHeight, 160)
                clip: true
                model: view.m.unread
                ScrollBar.vertical: ScrollBar {}
                delegate: RowLayout {
                    id: line
                    required property string url
                    required property string label
                    objectName: "unread:" + url
                    width: ListView.view.width
                    spacing: 8
                    Image {
                        source: "image://fileicon/" + encodeURIComponent(line.url)
                        sourceSize: Qt.size(36, 36)
                        Layout.preferredWidth: 18
                        Layout.preferredHeight: 18
                    }
                    ColumnLayout {
                        spacing: 1
                        Layout.fillWidth: true
                        Label {
                            objectName: "name"
                            text: Files.fileName(line.url)
                            elide: Text.ElideRight
                            maximumLineCount: 1
                            Layout.fillWidth: true
                        }
                        Label {
                            objectName: "reason"
                            text: line.label + " \u00B7 " + Files.folderLine(line.url)
                            font: Fonts.caption
                            color: Colors.secondary
                            elide: Text.ElideMiddle
                            maximumLineCount: 1
                            Layout.fillWidth: true
                        }
                    }
                }
            }
        }
    }

    Question {
        objectName: "removeDialog"
        visible: view.confirm
        title: "Move " + view.size(view.m.total) + " of photos to the Trash?"
        text: "One photo of each group is always kept."
        action: "Move to Trash"
        destructive: true
        actionName: "confirmRemove"
        cancelName: "cancelRemove"
        onAnswered: view.m.remove()
        onClosed: view.confirm = false
    }
}
