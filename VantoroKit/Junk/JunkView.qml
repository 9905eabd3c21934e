import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vantoro

// The System Junk page: the junk model's categories in sections, each one
// opening to its items, with ticks, a scan button and Clean after a question.
// The rows come from the model (a header per category, its items while it
// is open); a tick writes its row, and a switched-off category reads unticked.
Page {
    id: view
    objectName: "junkView"
    title: "System Junk"

    property var m: AppStore.junk
    property bool confirm: false
    readonly property int maximumListWidth: 900
    // What a row reads while the list lets go of it (a removed row's item outlives it for a moment).
    readonly property var noCat: ({ id: "", name: "", icon: "", note: "", enabled: false, admin: false, group: "",
                                    total: 0, allSize: 0, items: 0, picked: 0, open: false, section: "",
                                    sectionBreak: false })
    readonly property var noItem: ({ info: noCat, url: "", size: 0, selected: false, label: "" })

    function size(bytes) { return Format.fileSize(bytes) }
    // Categories stay open by name across rescans.
    function isOpen(name) { return view.m.rows.isOpen(name) }
    function toggle(name) { view.m.rows.setOpen(name, !view.m.rows.isOpen(name)) }

    // "Select All" stands for every item tick outside the Trash.
    QtObject {
        id: everything
        readonly property int count: view.m.rows.pickCount
        readonly property int selectedCount: view.m.rows.pickedCount
        function setAllSelected(on) { view.m.rows.setAllSelected(on) }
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

        ListView {
            id: list
            objectName: "junkList"
            anchors.fill: parent
            visible: !(view.m.scanning && !view.m.cleaning) && view.m.rows.count > 0
            clip: true
            model: view.m.rows
            topMargin: 12
            bottomMargin: 12
            spacing: 2
            boundsBehavior: Flickable.StopAtBounds
            ScrollBar.vertical: ScrollBar {}
            // An opened category's items are reached right after it.
            ShownOrder {}
            // Readable width on a wide screen, centred like the place pages' forms.
            readonly property real rowWidth: Math.min(width, view.maximumListWidth) - 24
            delegate: Loader {
                required property var model
                required property int index
                x: Math.round((list.width - list.rowWidth) / 2)
                width: list.rowWidth
                sourceComponent: model.kind === "header" ? categoryRow : itemRow
                property var row: model
            }
        }

        Empty {
            anchors.fill: parent
            visible: !(view.m.scanning && !view.m.cleaning) && view.m.rows.count === 0
            icon: "sparkles"
            busy: false
            text: view.m.scanned ? "No Junk Found" : "No Scan Yet"
            detail: view.m.scanned ? "" : "Click Scan to look for junk."
        }
    }

    // Never shown: the width of FileRow's reveal button.
    ToolButton {
        id: revealProbe
        visible: false
        contentItem: Symbol { name: "magnifyingglass"; size: 14 }
    }

    Component {
        id: categoryRow
        // The section a category starts (a header, or a break after a
        // section without one) sits above its row.
        Column {
            readonly property var cat: parent && parent.row && parent.row.info ? parent.row.info : view.noCat
            Label {
                objectName: parent.cat.section !== "" ? "sectionHeader" : ""
                visible: parent.cat.section !== ""
                text: parent.cat.section
                font: Fonts.headline
                color: Colors.secondary
                topPadding: 10
                bottomPadding: 4
            }
            Item {
                objectName: parent.cat.sectionBreak ? "sectionBreak" : ""
                visible: parent.cat.sectionBreak
                width: parent.width
                implicitHeight: 21
                Rectangle {
                    anchors { left: parent.left; right: parent.right; verticalCenter: parent.verticalCenter }
                    height: 1
                    color: Colors.separator
                }
            }
            Item {
                id: catRow
                objectName: "category:" + cat.name
                readonly property var cat: parent.cat
                readonly property bool open: cat.open
                readonly property int picked: cat.picked
                width: parent.width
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
                                 : catRow.picked === catRow.cat.items ? Qt.Checked : Qt.PartiallyChecked
                        }
                        checkState: shown()
                        nextCheckState: function() {
                            return catRow.picked === catRow.cat.items ? Qt.Unchecked : Qt.Checked
                        }
                        onClicked: view.m.pickCategory(catRow.cat.id, checkState === Qt.Checked)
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
                    // Opens and closes the category from the keys too (Tab, then Space or Return).
                    AbstractButton {
                        id: chevron
                        objectName: "categoryChevron"
                        // As wide as an item's reveal button, so both sizes end at one edge.
                        Layout.preferredWidth: revealProbe.implicitWidth
                        implicitHeight: 16
                        padding: 0
                        focusPolicy: Qt.StrongFocus
                        Accessible.name: (catRow.open ? "Hide " : "Show ") + Words.say(catRow.cat.name)
                        onClicked: view.toggle(catRow.cat.name)
                        background: FocusRing { visible: chevron.visualFocus }
                        contentItem: Item {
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
        }
    }

    Component {
        id: itemRow
        Column {
            readonly property var entry: parent && parent.row && parent.row.info ? parent.row : view.noItem
            readonly property var cat: entry && entry.info ? entry.info : ({})
            // Only where cloud folders keep files online-only can the tip free anything;
            // it follows the last item of Cloud Storage.
            readonly property bool tip: cat.name === "Cloud Storage" && Words.has("onlineOnlyFiles")
                                        && !!parent && (view.m.rows.count, parent.index === view.m.rows.count - 1
                                                        || view.m.rows.get(parent.index + 1).kind !== "file")
            objectName: entry ? "item:" + entry.url : ""
            FileRow {
                id: fileRow
                width: parent.width - 30
                x: 30
                item: parent.entry
                showThumb: false
                showDate: false
            }
            Loader {
                width: parent.width
                active: parent.tip
                sourceComponent: cloudTip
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
