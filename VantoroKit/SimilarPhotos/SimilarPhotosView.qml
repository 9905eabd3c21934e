import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vantoro

// The Similar Photos page: the folder and the scan, then one section per
// group of near-identical photos, a row of tiles with the largest first.
// "Select All" ticks every photo but the largest of each group; the ticked
// photos go to the Trash after a question, one photo of each group staying.
// Ticks read and write through the model (isPicked/pick).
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
        summary: view.m.groups.length === 0 ? ""
               : Format.counted(view.m.groups.length, "group", "groups") + " · " + view.size(view.m.total) + " selected"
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
            anchors.fill: parent
            anchors.margins: 12
            visible: !view.m.scanning && view.m.groups.length > 0
            clip: true
            spacing: 6
            model: view.m.groups
            ScrollBar.vertical: ScrollBar {}
            delegate: Column {
                id: section
                required property var modelData
                width: ListView.view.width
                spacing: 2
                Label {
                    objectName: "groupHeader"
                    text: section.modelData.files.length + " similar"
                    font: Fonts.headline
                    color: Colors.secondary
                    topPadding: 8
                }
                ListView {
                    objectName: "photoRow"
                    width: parent.width
                    // 4 points above and below the tiles, and room for the scroll bar.
                    height: probe.implicitHeight + 8 + (contentWidth > width ? 8 : 0)
                    orientation: ListView.Horizontal
                    spacing: 10
                    clip: true
                    model: section.modelData.files
                    ScrollBar.horizontal: ScrollBar { policy: ScrollBar.AsNeeded }
                    delegate: Item {
                        id: cell
                        required property var modelData
                        readonly property string groupId: section.modelData.id
                        objectName: "photo:" + modelData.url
                        width: photo.implicitWidth
                        height: ListView.view.height
                        PhotoTile {
                            id: photo
                            anchors.verticalCenter: parent.verticalCenter
                            url: cell.modelData.url
                            size: cell.modelData.size
                            picked: ({
                                group: cell.groupId,
                                file: cell.modelData.id,
                                get value() { view.m.revision; return view.m.isPicked(this.group, this.file) },
                                set value(on) { view.m.pick(this.group, this.file, on) }
                            })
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
            anchors.fill: parent
            visible: !view.m.scanning && view.m.groups.length === 0
            icon: "photo.on.rectangle.angled"
            busy: false
            text: view.m.hasStatus ? view.m.status : "No Scan Yet"
            detail: view.m.hasStatus ? "" : "Click Scan to find similar photos."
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
