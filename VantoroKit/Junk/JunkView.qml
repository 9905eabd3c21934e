import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vantoro

// The System Junk page: the junk model's categories in sections, each one
// opening to its items, with ticks, a scan button and Clean after a question.
// Every tick reads and writes through the model's isPicked/pick, so a
// switched-off category reads unticked and the Trash cannot be ticked.
Page {
    id: view
    objectName: "junkView"
    title: "System Junk"

    property var m: AppStore.junk
    // Names of the open categories; kept across rescans, so a category of a
    // later scan with the same name is open too.
    property var expanded: ({})
    property bool confirm: false
    readonly property int maximumListWidth: 900

    function size(bytes) { return Format.fileSize(bytes) }
    function isOpen(name) { return view.expanded[name] === true }
    function toggle(name) {
        const next = Object.assign({}, view.expanded)
        if (next[name]) delete next[name]; else next[name] = true
        view.expanded = next
    }

    // Sections: runs of neighbouring categories with the same group.
    function runs(cats) {
        const out = []
        for (const c of cats) {
            const last = out.length ? out[out.length - 1] : null
            if (last && last.group === c.group) last.cats.push(c)
            else out.push({ first: c.id, group: c.group, cats: [c] })
        }
        return out
    }

    // The list's rows: section headers, category rows, open items and the cloud tip.
    // A section without a header that follows another starts with a break, so
    // its rows never read as part of the group above.
    readonly property var rows: {
        const out = []
        const open = view.expanded
        for (const run of runs(view.m.cats)) {
            if (run.group !== "") out.push({ kind: "header", text: run.group })
            else if (out.length > 0) out.push({ kind: "break" })
            for (const c of run.cats) {
                out.push({ kind: "category", cat: c })
                if (open[c.name] !== true) continue
                for (const it of c.items) out.push({ kind: "item", cat: c, item: it })
                // Only where cloud folders keep files online-only can the tip free anything.
                if (c.name === "Cloud Storage" && Words.has("onlineOnlyFiles")) out.push({ kind: "tip" })
            }
        }
        return out
    }

    // "Select All" stands for every item tick outside the Trash.
    QtObject {
        id: everything
        readonly property var picks: {
            const out = []
            for (const c of view.m.cats) {
                if (c.name === "Trash") continue
                for (const it of c.items) out.push({ cat: c.id, item: it.id })
            }
            return out
        }
        readonly property int count: picks.length
        readonly property int selectedCount: {
            view.m.cats  // read again whenever the list changes
            let n = 0
            for (const p of picks) if (view.m.isPicked(p.cat, p.item)) ++n
            return n
        }
        function setAllSelected(on) { view.m.pickAll(picks, on) }
    }

    controls: [
        ScanButton {
            busy: view.m.scanning
            label: view.m.scanned ? "Rescan" : "Scan"
            onRun: view.m.scan()
        }
    ]

    bar: ActionBar {
        summary: view.m.hasMessage ? view.m.message
                                   : (view.m.scanned ? view.size(view.m.total) + " selected" : "")
        action: "Clean"
        enabled: view.m.total > 0 && !view.m.scanning
        selectAll: everything
        onRun: view.confirm = true
    }

    Connections {
        target: Notifications
        function onAccessChanged() { if (view.m.scanned) view.m.scan() }
    }

    Item {
        ScanProgress {
            objectName: "progress"
            anchors.fill: parent
            visible: view.m.scanning && !view.m.cleaning
            counters: [view.m.counterRef]
        }

        ScrollView {
            id: list
            objectName: "junkList"
            anchors.fill: parent
            visible: !(view.m.scanning && !view.m.cleaning) && view.m.cats.length > 0
            contentWidth: availableWidth

            Column {
                id: column
                // Readable width on a wide screen, centred like the place pages' forms.
                width: Math.min(list.availableWidth, view.maximumListWidth)
                x: Math.round((list.availableWidth - width) / 2)
                padding: 12
                spacing: 2
                Repeater {
                    model: view.rows
                    delegate: Loader {
                        required property var modelData
                        width: column.width - 24
                        sourceComponent: modelData.kind === "header" ? headerRow
                                       : modelData.kind === "break" ? sectionBreak
                                       : modelData.kind === "category" ? categoryRow
                                       : modelData.kind === "item" ? itemRow : cloudTip
                        property var row: modelData
                    }
                }
            }
        }

        Empty {
            anchors.fill: parent
            visible: !(view.m.scanning && !view.m.cleaning) && view.m.cats.length === 0
            icon: "sparkles"
            busy: false
            text: view.m.scanned ? "No Junk Found" : "No Scan Yet"
            detail: view.m.scanned ? "" : "Click Scan to look for junk."
        }
    }

    Component {
        id: headerRow
        Label {
            objectName: "sectionHeader"
            text: parent.row.text
            font: Fonts.headline
            color: Colors.secondary
            topPadding: 10
            bottomPadding: 4
        }
    }

    // Never shown: the width of FileRow's reveal button.
    ToolButton {
        id: revealProbe
        visible: false
        contentItem: Symbol { name: "magnifyingglass"; size: 14 }
    }

    Component {
        id: sectionBreak
        Item {
            objectName: "sectionBreak"
            implicitHeight: 21
            Rectangle {
                anchors { left: parent.left; right: parent.right; verticalCenter: parent.verticalCenter }
                height: 1
                color: Colors.separator
            }
        }
    }

    Component {
        id: categoryRow
        Item {
            id: catRow
            objectName: "category:" + cat.name
            readonly property var cat: parent.row.cat
            readonly property bool open: view.isOpen(cat.name)
            readonly property int picked: {
                view.m.cats
                let n = 0
                for (const it of cat.items) if (view.m.isPicked(cat.id, it.id)) ++n
                return n
            }
            implicitHeight: layout.implicitHeight + 4

            MouseArea {
                anchors.fill: parent
                onClicked: view.toggle(catRow.cat.name)
                // The second click of a quick pair arrives as a double click.
                onDoubleClicked: view.toggle(catRow.cat.name)
            }
            RowLayout {
                id: layout
                anchors { left: parent.left; right: parent.right; verticalCenter: parent.verticalCenter }
                spacing: 8  // as in FileRow, so sizes line up with the items' sizes
                CheckBox {
                    objectName: "categoryTick"
                    enabled: catRow.cat.name !== "Trash"
                    tristate: true
                    function shown() {
                        return catRow.picked === 0 ? Qt.Unchecked
                             : catRow.picked === catRow.cat.items.length ? Qt.Checked : Qt.PartiallyChecked
                    }
                    checkState: shown()
                    nextCheckState: function() {
                        return catRow.picked === catRow.cat.items.length ? Qt.Unchecked : Qt.Checked
                    }
                    onClicked: {
                        const c = catRow.cat
                        view.m.pickAll(c.items.map(it => ({ cat: c.id, item: it.id })),
                                       checkState === Qt.Checked)
                    }
                }
                Item {
                    Layout.preferredWidth: 20
                    implicitHeight: 20
                    Symbol { anchors.centerIn: parent; name: catRow.cat.icon; color: Colors.secondary; size: 18 }
                }
                ColumnLayout {
                    spacing: 1
                    Layout.fillWidth: true
                    Label {
                        objectName: "categoryName"
                        text: Words.say(catRow.cat.name)
                        font.weight: Font.Medium
                        Layout.fillWidth: true
                        elide: Text.ElideRight
                    }
                    Label {
                        text: Words.say(catRow.cat.note)
                        font: Fonts.caption
                        color: Colors.secondary
                        Layout.fillWidth: true
                        elide: Text.ElideRight
                    }
                }
                Label {
                    objectName: "categorySize"
                    text: view.size(catRow.cat.total > 0 ? catRow.cat.total : catRow.cat.allSize)
                    color: catRow.cat.enabled && catRow.cat.total > 0 ? Colors.primary : Colors.secondary
                    horizontalAlignment: Text.AlignRight
                }
                Item {
                    objectName: "categoryChevron"
                    // As wide as an item's reveal button, so both sizes end at one edge.
                    Layout.preferredWidth: revealProbe.implicitWidth
                    implicitHeight: 16
                    Symbol {
                        anchors.centerIn: parent
                        name: "chevron.right"
                        size: 10
                        color: Colors.secondary
                        rotation: catRow.open ? 90 : 0
                        Behavior on rotation { NumberAnimation { duration: 150; easing.type: Easing.OutQuad } }
                    }
                }
            }
        }
    }

    Component {
        id: itemRow
        Item {
            readonly property var cat: parent.row.cat
            readonly property var entry: parent.row.item
            objectName: "item:" + entry.url
            implicitHeight: fileRow.implicitHeight
            FileRow {
                id: fileRow
                anchors { left: parent.left; right: parent.right; leftMargin: 30 }
                item: parent.entry
                showThumb: false
                showDate: false
                picked: ({
                    cat: parent.cat.id,
                    item: parent.entry.id,
                    get value() { return view.m.isPicked(this.cat, this.item) },
                    set value(on) { view.m.pick(this.cat, this.item, on) }
                })
            }
        }
    }

    Component {
        id: cloudTip
        RowLayout {
            objectName: "cloudTip"
            spacing: 6
            Item { Layout.preferredWidth: 24 }
            Symbol { name: "info.circle"; color: "#1e6fd9"; Layout.alignment: Qt.AlignTop }
            Label {
                text: "Downloaded cloud files: <b>Remove Download</b> in Finder (OneDrive: <b>Free Up Space</b>)."
                textFormat: Text.StyledText
                font: Fonts.caption
                color: Colors.secondary
                wrapMode: Text.Wrap
                Layout.fillWidth: true
            }
            Button {
                objectName: "openCloudFolders"
                text: "Open Cloud Folders"
                font: Fonts.caption
                onClicked: Files.openUrl(Files.urlOf(Files.home + "/Library/CloudStorage"))
            }
        }
    }

    Question {
        id: dialog
        objectName: "cleanDialog"
        visible: view.confirm
        title: "Move " + view.size(view.m.total) + " to the Trash?"
        action: "Clean"
        destructive: true
        actionName: "confirmClean"
        cancelName: "cancelClean"
        onAnswered: view.m.clean()
        onClosed: view.confirm = false
    }
}
