import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vantoro

// The Organize page: the loose files of Downloads and the Desktop in one
// section per kind folder they would go to, with ticks, Organize after a
// question, and an undo of the last run. It scans only when asked.
Page {
    id: view
    objectName: "organizeView"
    title: "Organize"

    property var m: AppStore.organize
    property bool confirm: false
    readonly property int maximumListWidth: 900

    // The kind folders' symbols.
    readonly property var symbols: ({
        "Screenshots": "camera.viewfinder",
        "Installers": "shippingbox",
        "Archives": "doc.zipper",
        "Images": "photo",
        "Videos": "film",
        "Audio": "music.note",
        "Documents": "doc.text",
    })

    // One header per kind that has entries, in kind order, then its entries in plan order.
    readonly property var rows: {
        const out = []
        const plan = view.m.plan
        for (const kind of view.m.kinds) {
            const entries = plan.filter(e => e.kind === kind)
            if (entries.length === 0) continue
            out.push({ type: "header", kind: kind })
            for (const e of entries) out.push({ type: "item", item: e })
        }
        return out
    }

    controls: [
        Button {
            objectName: "undoButton"
            visible: view.m.canUndo
            text: "Undo Last Organize"
            enabled: !view.m.scanning && !view.m.busy
            onClicked: view.m.undo()
        },
        ScanButton {
            busy: view.m.scanning
            label: view.m.scanned ? "Rescan" : "Scan"
            onRun: view.m.scan()
        }
    ]

    bar: ActionBar {
        summary: view.m.hasStatus ? view.m.status
               : view.m.count > 0 ? view.m.selectedCount + " of " + view.m.count + " files selected" : ""
        action: "Organize"
        enabled: view.m.selectedCount > 0 && !view.m.scanning && !view.m.busy
        selectAll: view.m
        onRun: view.confirm = true
    }

    Item {
        Empty {
            objectName: "busyState"
            anchors.fill: parent
            visible: view.m.scanning
            icon: "folder"
            busy: true
            text: "Looking through Downloads and the Desktop…"
        }

        ScrollView {
            id: list
            objectName: "organizeList"
            anchors.fill: parent
            visible: !view.m.scanning && view.m.count > 0
            contentWidth: availableWidth

            Column {
                id: column
                width: Math.min(list.availableWidth, view.maximumListWidth)
                x: Math.round((list.availableWidth - width) / 2)
                padding: 12
                spacing: 2
                Repeater {
                    model: view.rows
                    delegate: Loader {
                        required property var modelData
                        width: column.width - 24
                        sourceComponent: modelData.type === "header" ? headerRow : itemRow
                        property var row: modelData
                    }
                }
            }
        }

        Empty {
            objectName: "emptyState"
            anchors.fill: parent
            visible: !view.m.scanning && view.m.count === 0
            icon: "folder"
            text: view.m.scanned ? "Nothing to Organize" : "No Scan Yet"
            detail: !view.m.scanned ? "Click Scan to sort loose files in Downloads and on the Desktop into folders."
                    : view.m.undated > 0 ? Format.counted(view.m.undated, "file", "files")
                                           + " can't be sorted: their disk keeps no creation date, so they never count as a day old."
                    : view.m.tooNew > 0 ? Format.counted(view.m.tooNew, "file is", "files are")
                                          + " less than a day old. They're sorted once they're a day old."
                    : "Downloads and the Desktop have no loose files to sort."
        }
    }

    Component {
        id: headerRow
        RowLayout {
            id: header
            readonly property string kind: parent.row.kind
            objectName: "section:" + kind
            spacing: 6
            Symbol {
                objectName: "sectionSymbol"
                name: view.symbols[header.kind]
                color: Colors.secondary
                Layout.topMargin: 10
                Layout.bottomMargin: 4
            }
            Label {
                objectName: "sectionHeader"
                text: qsTr("Into %1").arg(header.kind)
                font: Fonts.headline
                color: Colors.secondary
                topPadding: 10
                bottomPadding: 4
                Layout.fillWidth: true
            }
        }
    }

    Component {
        id: itemRow
        FileRow {
            readonly property var entry: parent.row.item
            objectName: "item:" + entry.url
            item: entry
            showThumb: false
            showDate: false
            picked: ({
                id: entry.id,
                selected: entry.selected,
                get value() { return this.selected },
                set value(on) { view.m.setSelected(this.id, on) }
            })
        }
    }

    Question {
        id: dialog
        objectName: "organizeDialog"
        visible: view.confirm
        title: qsTr("Move %1 %2 into folders?").arg(Number(view.m.selectedCount).toLocaleString(Qt.locale(), "f", 0))
                                                .arg(view.m.selectedCount === 1 ? "file" : "files")
        text: "Each goes into a folder beside it, such as Downloads/Images. Nothing is replaced, and Undo Last Organize puts them back."
        action: "Organize"
        actionName: "confirmOrganize"
        cancelName: "cancelOrganize"
        onAnswered: view.m.organize()
        onClosed: view.confirm = false
    }
}
