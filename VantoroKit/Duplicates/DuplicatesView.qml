import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vantoro

// The Duplicates page: the folder, the smallest size and the keep policy,
// then one section per set of identical files with the kept copy first and
// unticked. The list is the model's rows (a header per set, a row per
// copy); a tick writes its row in place, and a change of policy re-ticks
// the rows at once.
Page {
    id: view
    objectName: "duplicatesView"
    title: "Duplicates"

    property var m: AppStore.dups
    property bool confirm: false

    function size(bytes) { return Format.fileSize(bytes) }

    readonly property var minimumSizes: [
        { text: "100 KB+", value: 0.1 },
        { text: "1 MB+", value: 1.0 },
        { text: "10 MB+", value: 10.0 },
        { text: "100 MB+", value: 100.0 },
    ]
    readonly property var keepOptions: [
        { text: "Keep oldest", value: "oldest" },
        { text: "Keep newest", value: "newest" },
        { text: "Keep shortest path", value: "shortestPath" },
        { text: "Keep in preferred folders", value: "preferred" },
    ]
    function indexOf(options, value) {
        for (let i = 0; i < options.length; ++i) if (options[i].value === value) return i
        return -1
    }

    // "Select All" stands for every copy after the first of each set.
    QtObject {
        id: extraCopies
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
        ComboBox {
            objectName: "minimumSize"
            model: view.minimumSizes
            textRole: "text"
            valueRole: "value"
            implicitContentWidthPolicy: ComboBox.WidestText
            currentIndex: view.indexOf(view.minimumSizes, view.m.minMB)
            onActivated: view.m.minMB = currentValue
            Accessible.name: "Smallest file size"
            ToolTip.visible: hovered
            ToolTip.text: "Smaller files are not compared"
        },
        ComboBox {
            objectName: "keepPolicy"
            model: view.keepOptions
            textRole: "text"
            valueRole: "value"
            implicitContentWidthPolicy: ComboBox.WidestText
            currentIndex: view.indexOf(view.keepOptions, view.m.keep)
            onActivated: view.m.keep = currentValue
            Accessible.name: "Copy to keep"
            ToolTip.visible: hovered
            ToolTip.text: "Which copy of each file stays; the others are ticked"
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
        selectAll: extraCopies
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
            id: list
            objectName: "dupList"
            ShownOrder {}  // Tab reaches rows in the order they are shown
            anchors.fill: parent
            anchors.margins: 12
            visible: !view.m.scanning && view.m.groupCount > 0
            clip: true
            spacing: 2
            model: view.m.rows
            ScrollBar.vertical: ScrollBar {}
            delegate: Loader {
                required property var model
                required property string kind
                width: ListView.view.width
                sourceComponent: kind === "header" ? headerRow : fileRow
                readonly property var row: model
            }
        }

        Empty {
            anchors.fill: parent
            visible: !view.m.scanning && view.m.groupCount === 0
            icon: "doc.on.doc"
            busy: false
            text: view.m.hasStatus ? view.m.status : "No Scan Yet"
            detail: view.m.hasStatus ? "" : "Click Scan to find duplicate files."
        }
    }

    Component {
        id: headerRow
        Label {
            objectName: "groupHeader"
            // A removed row's item outlives its row for a moment.
            text: parent && parent.row ? parent.row.fileCount + " copies · " + view.size(parent.row.info.size) + " each" : ""
            font: Fonts.headline
            color: Colors.secondary
            topPadding: 10
            bottomPadding: 4
        }
    }

    Component {
        id: fileRow
        Item {
            readonly property var entry: parent ? parent.row : null
            objectName: entry ? "copy:" + entry.url : ""
            implicitHeight: copy.implicitHeight
            FileRow {
                id: copy
                anchors { left: parent.left; right: parent.right }
                item: parent.entry
                showThumb: true
                showDate: false
            }
        }
    }

    Question {
        objectName: "removeDialog"
        visible: view.confirm
        title: "Move " + view.size(view.m.total) + " of duplicates to the Trash?"
        text: "One copy of each file is always kept."
        action: "Move to Trash"
        destructive: true
        actionName: "confirmRemove"
        cancelName: "cancelRemove"
        onAnswered: view.m.remove()
        onClosed: view.confirm = false
    }
}
