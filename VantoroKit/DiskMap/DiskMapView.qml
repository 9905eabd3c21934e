import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vantoro

// The Disk Map page: one folder level of the last scan at a time, largest
// first. A row with children opens that folder; its menu previews, reveals,
// collects or moves the item to the Trash. The collector's items go to the
// Trash together from the bar. The page only forwards to the model, which
// hands out the rows (`level`) and knows nodes by their ids.
Page {
    id: view
    objectName: "diskMapView"
    title: "Disk Map"

    property var m: AppStore.map
    property var confirm: null            // the row whose move waits for an answer
    property bool confirmCollected: false
    property var preview: null            // what the preview shows, while it is open

    function size(bytes) { return Format.fileSize(bytes) }

    // The bar's summary: the collector while it holds anything, else the volume's figures.
    readonly property string summary: {
        if (m.collectedCount > 0)
            return "Collector: " + Format.counted(m.collectedCount, "item", "items") + " · " + size(m.collectedSize)
        const parts = ["Used " + size(m.total - m.free), "Free " + size(m.free)]
        if (m.available - m.free > 0)
            parts.push("Purgeable " + size(m.available - m.free))
        return parts.join(" · ")
    }

    controls: [
        ToolButton {
            objectName: "enclosingFolder"
            visible: view.m.hasFocus && view.m.canGoUp
            text: "Enclosing Folder"
            display: AbstractButton.IconOnly
            icon.source: "image://symbol/chevron.up@" + Colors.primary.toString().slice(1)
            icon.width: 16
            icon.height: 16
            onClicked: view.m.goUp()
            ToolTip.visible: hovered
            ToolTip.text: "Enclosing Folder"
        },
        FolderChooser {
            folder: view.m.folder
            enabled: !view.m.scanning
            onPick: {
                view.m.folder = folder
                view.m.scan()
            }
        },
        ScanButton {
            busy: view.m.scanning
            label: view.m.hasRoot ? "Rescan" : "Scan"
            onRun: view.m.scan()
        }
    ]

    // The bar stands only while a tree is shown: before that it says and offers nothing.
    bar: ActionBar {
        summary: view.m.hasRoot ? view.summary : ""
        action: view.m.hasRoot && view.m.collectedCount > 0 ? "Move to Trash" : ""
        enabled: view.m.collectedCount > 0
        alternatives: [
            { title: "Clear Collector", enabled: true, run: function() { view.m.clearCollector() } }
        ]
        onRun: view.confirmCollected = true
    }

    Item {
        ListView {
            id: list
            objectName: "levelList"
            ShownOrder {}  // Tab reaches rows in the order they are shown
            anchors.fill: parent
            anchors.margins: 12
            visible: view.m.hasFocus && !view.m.scanning
            clip: true
            model: view.m.level
            ScrollBar.vertical: ScrollBar {}
            // Tab reaches the rows; Up and Down move, Return opens a folder, the
            // Menu key (or Shift+F10) opens the row's menu.
            activeFocusOnTab: true
            Accessible.role: Accessible.List
            Accessible.name: Files.tildePath(view.m.focusPath)
            onActiveFocusChanged: if (activeFocus && currentIndex < 0 && count > 0) currentIndex = 0
            Keys.onReturnPressed: if (currentItem && currentItem.hasChildren) view.m.open(currentItem.nodeId)
            Keys.onEnterPressed: if (currentItem && currentItem.hasChildren) view.m.open(currentItem.nodeId)
            Keys.onMenuPressed: {
                if (!currentItem)
                    return
                view.openMenu(currentItem, Qt.point(24, currentItem.height / 2))
                rowMenu.currentIndex = 0
            }
            // Backspace goes up to the enclosing folder, as in the file manager.
            Keys.onPressed: event => {
                if (event.key === Qt.Key_Backspace && view.m.canGoUp) {
                    view.m.goUp()
                    event.accepted = true
                }
            }

            header: RowLayout {
                width: ListView.view.width
                Label {
                    objectName: "headerPath"
                    text: Files.tildePath(view.m.focusPath)
                    font: Fonts.headline
                    color: Colors.secondary
                    elide: Text.ElideMiddle
                    topPadding: 4
                    bottomPadding: 8
                    Layout.fillWidth: true
                }
                Label {
                    objectName: "headerSize"
                    text: view.size(view.m.focusSize)
                    font: Fonts.headline
                    color: Colors.secondary
                    bottomPadding: 4
                }
            }

            delegate: ItemDelegate {
                id: row
                required property int index
                required property var nodeId
                required property string name
                required property string path
                required property var size
                required property real share
                required property bool hasChildren
                required property bool collected
                required property bool movable

                objectName: "row:" + name
                width: ListView.view.width
                padding: 6
                focusPolicy: Qt.NoFocus
                Accessible.name: name
                Accessible.role: Accessible.ListItem
                onClicked: if (hasChildren) view.m.open(nodeId)
                FocusRing { visible: row.ListView.isCurrentItem && row.ListView.view.activeFocus }

                contentItem: RowLayout {
                    spacing: 8
                    Image {
                        source: row.path ? "image://fileicon/" + encodeURIComponent(row.path) : ""
                        sourceSize: Qt.size(36, 36)
                        Layout.preferredWidth: 18
                        Layout.preferredHeight: 18
                    }
                    ColumnLayout {
                        spacing: 4
                        Layout.fillWidth: true
                        RowLayout {
                            spacing: 4
                            Label {
                                objectName: "name"
                                text: row.name
                                elide: Text.ElideRight
                                maximumLineCount: 1
                                Layout.fillWidth: implicitWidth > parent.width - 120
                            }
                            Symbol {
                                objectName: "collectedMark"
                                visible: row.collected
                                name: "tray.full"
                                size: 14
                                color: Colors.secondary
                                HoverHandler { id: markHover }
                                ToolTip.visible: markHover.hovered
                                ToolTip.text: "In the Collector"
                            }
                            Item { Layout.fillWidth: true }
                            Label {
                                objectName: "size"
                                text: view.size(row.size)
                            }
                        }
                        ProgressBar {
                            objectName: "gauge"
                            from: 0
                            to: 1
                            value: row.share
                            Layout.fillWidth: true
                            Layout.preferredHeight: 6
                        }
                    }
                    Symbol {
                        objectName: "chevron"
                        visible: row.hasChildren
                        name: "chevron.right"
                        size: 12
                        color: Colors.secondary
                        opacity: 0.6
                    }
                }

                // Takes the right button away from the row, which would open the folder on it too.
                MouseArea {
                    anchors.fill: parent
                    acceptedButtons: Qt.RightButton
                    onClicked: (mouse) => view.openMenu(row, Qt.point(mouse.x, mouse.y))
                }
            }
        }

        Empty {
            objectName: "placeholder"
            anchors.fill: parent
            visible: !list.visible
            icon: "chart.pie"
            busy: view.m.scanning
            text: view.m.scanning ? "Scanning… " + view.size(view.m.scanned) : "No Scan Yet"
            detail: view.m.scanning ? "" : "Click Scan to see where the space goes."
        }
    }

    // One menu for every row: it remembers the row it was opened for.
    property var menuRow: null
    function openMenu(row, at) {
        menuRow = { id: row.nodeId, name: row.name, size: row.size, collected: row.collected, movable: row.movable }
        const p = row.mapToItem(view, at.x, at.y)
        rowMenu.popup(p.x, p.y)
    }

    Menu {
        id: rowMenu
        objectName: "rowMenu"
        MenuItem {
            objectName: "quickLook"
            text: Words.say("Quick Look")
            onTriggered: view.preview = view.m.preview(view.menuRow.id)
        }
        MenuItem {
            objectName: "showInFinder"
            text: Words.say("Show in Finder")
            onTriggered: Files.reveal(view.m.pathOf(view.menuRow.id))
        }
        MenuSeparator {}
        MenuItem {
            objectName: "collect"
            readonly property bool collected: view.menuRow !== null && view.menuRow.collected
            text: collected ? "Remove from Collector" : "Add to Collector"
            enabled: collected || (view.menuRow !== null && view.menuRow.movable)
            onTriggered: collected ? view.m.uncollect(view.menuRow.id) : view.m.collect(view.menuRow.id)
        }
        MenuItem {
            objectName: "moveToTrash"
            text: "Move to Trash…"
            enabled: view.menuRow !== null && view.menuRow.movable
            onTriggered: view.confirm = view.menuRow
        }
    }

    Question {
        objectName: "confirmDialog"
        // The row as it was when asked, whatever happens to `confirm` while closing.
        property var asked: null
        visible: view.confirm !== null
        title: view.confirm ? qsTr("Move %1 (%2) to the Trash?").arg(view.confirm.name).arg(view.size(view.confirm.size)) : ""
        action: "Move to Trash"
        destructive: true
        actionName: "confirmMove"
        cancelName: "cancelMove"
        onAboutToShow: asked = view.confirm
        onAnswered: if (asked) view.m.trash(asked.id)
        onClosed: view.confirm = null
    }

    Question {
        objectName: "confirmCollectedDialog"
        visible: view.confirmCollected
        title: qsTr("Move %1 items (%2) to the Trash?").arg(view.m.collectedCount).arg(view.size(view.m.collectedSize))
        action: "Move to Trash"
        destructive: true
        actionName: "confirmMoveCollected"
        cancelName: "cancelMoveCollected"
        onAnswered: view.m.trashCollectedItems()
        onClosed: view.confirmCollected = false
    }

    DiskMapPreview {
        objectName: "previewPanel"
        item: view.preview
        visible: view.preview !== null
        onClosed: view.preview = null
    }
}
