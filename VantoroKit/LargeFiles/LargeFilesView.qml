import QtQuick
import QtQuick.Controls
import QtQuick.Dialogs
import QtQuick.Layouts
import Vantoro

// The Large & Old Files page: the folder, the size and age filter, Scan, the
// files found (largest first) with their ticks; the ticked ones go to the
// Trash after a question, or to a folder picked in a folder panel ("Move
// to…"). Everything shown is the model's state; none of the settings starts
// a search by itself.
Page {
    id: view
    objectName: "largeFilesView"
    title: "Large & Old Files"

    property var m: AppStore.large
    property bool confirm: false

    function size(bytes) { return Format.fileSize(bytes) }

    readonly property var sizeOptions: [
        { text: "50 MB+", value: 50 },
        { text: "100 MB+", value: 100 },
        { text: "500 MB+", value: 500 },
        { text: "1 GB+", value: 1024 },
    ]
    readonly property var ageOptions: [
        { text: "Any age", value: 0 },
        { text: "Unused 6+ months", value: 180 },
        { text: "Unused 1+ year", value: 365 },
        { text: "Unused 2+ years", value: 730 },
    ]
    readonly property string sizeLabel: m.minMB >= 1024 ? "1 GB+" : Math.trunc(m.minMB) + " MB+"
    readonly property string filterTitle: {
        if (m.age === 0)
            return sizeLabel
        const option = ageOptions.find(o => o.value === m.age)
        return sizeLabel + ", " + option.text.toLowerCase()
    }
    readonly property bool listed: m.items.count > 0
    readonly property var list: m.items

    // Shows the folder panel; a confirmed folder starts the move to it.
    function chooseDestination() {
        const volumes = Files.externalVolumes()
        destination.currentFolder = Files.urlOf(volumes.length > 0 ? volumes[0] : Files.home)
        destination.open()
    }

    controls: [
        FolderChooser {
            folder: view.m.root
            enabled: !view.m.scanning
            onPick: view.m.root = folder
        },
        Button {
            id: filter
            objectName: "filterMenu"
            text: view.filterTitle
            icon.source: "image://symbol/line.3.horizontal.decrease.circle@" + Colors.primary.toString().slice(1)
            icon.width: 16
            icon.height: 16
            display: AbstractButton.TextBesideIcon
            onClicked: filterMenu.popup(filter, 0, filter.height)

            Menu {
                id: filterMenu
                Menu {
                    id: sizeMenu
                    objectName: "sizePicker"
                    title: "Size"
                    Instantiator {
                        model: view.sizeOptions
                        delegate: MenuItem {
                            required property var modelData
                            objectName: "size:" + modelData.text
                            text: modelData.text
                            checkable: true
                            checked: view.m.minMB === modelData.value
                            onTriggered: view.m.minMB = modelData.value
                        }
                        onObjectAdded: (index, object) => sizeMenu.insertItem(index, object)
                        onObjectRemoved: (index, object) => sizeMenu.removeItem(object)
                    }
                }
                Menu {
                    id: ageMenu
                    objectName: "agePicker"
                    title: "Last opened"
                    Instantiator {
                        model: view.ageOptions
                        delegate: MenuItem {
                            required property var modelData
                            objectName: "age:" + modelData.text
                            text: modelData.text
                            checkable: true
                            checked: view.m.age === modelData.value
                            onTriggered: view.m.age = modelData.value
                        }
                        onObjectAdded: (index, object) => ageMenu.insertItem(index, object)
                        onObjectRemoved: (index, object) => ageMenu.removeItem(object)
                    }
                }
            }
        },
        ScanButton {
            busy: view.m.scanning
            label: "Scan"
            onRun: view.m.scan()
        }
    ]

    bar: ActionBar {
        summary: view.listed ? Format.counted(view.list.count, "file", "files") + " · " + view.size(view.m.total) + " selected"
                             : (view.m.hasStatus ? view.m.status : "")
        action: "Move to Trash"
        enabled: view.m.total >= 1 && !view.m.scanning && !view.m.working
        selectAll: view.list
        alternatives: [{ title: "Move to…", enabled: true, run: function() { view.chooseDestination() } }]
        onRun: view.confirm = true
    }

    Item {
        ScanProgress {
            objectName: "progress"
            anchors.fill: parent
            visible: view.m.scanning || view.m.moving
            counters: [view.m.counterRef]
        }

        ListView {
            objectName: "fileList"
            ShownOrder {}  // Tab reaches rows in the order they are shown
            anchors.fill: parent
            anchors.margins: 12
            visible: !view.m.scanning && !view.m.moving && view.listed
            clip: true
            spacing: 2
            model: view.list
            ScrollBar.vertical: ScrollBar {}
            delegate: FileRow {
                required property var model
                objectName: "file:" + model.name
                width: ListView.view.width
                item: model
                showThumb: false
                showDate: true
            }
        }

        Empty {
            objectName: "placeholder"
            anchors.fill: parent
            visible: !view.m.scanning && !view.m.moving && !view.listed
            icon: "doc.badge.ellipsis"
            busy: false
            text: view.m.hasStatus ? view.m.status : "No Scan Yet"
            detail: view.m.hasStatus ? "" : "Click Scan to find large and old files."
        }
    }

    Question {
        objectName: "trashDialog"
        visible: view.confirm
        title: "Move " + view.size(view.m.total) + " to the Trash?"
        action: "Move to Trash"
        destructive: true
        actionName: "confirmTrash"
        cancelName: "cancelTrash"
        onAnswered: view.m.trashSelected()
        onClosed: view.confirm = false
    }

    FolderDialog {
        id: destination
        objectName: "destinationPanel"
        title: "Choose where to move " + view.size(view.m.total)
               + " of files. Copies to another drive are checked before the originals go to the Trash."
        acceptLabel: "Move Here"
        parentWindow: view.Window.window
        onAccepted: {
            const path = Files.pathOf(selectedFolder)
            if (path !== "")
                view.m.move(path)
        }
    }

    // A move that stopped before it began says why: the page lists its
    // files meanwhile and shows no status.
    Dialog {
        id: refusal
        objectName: "refusalMessage"
        parent: Overlay.overlay
        x: Math.round((parent.width - width) / 2)
        y: Math.round((parent.height - height) / 2)
        width: Math.min(Math.max(implicitWidth, 360), parent.width - 4 * Metrics.dialogMargin)
        modal: true
        padding: 0  // the title says it all
        header: Label {
            objectName: "refusalText"
            text: refusal.title
            font: Fonts.headline
            wrapMode: Text.Wrap
            padding: Metrics.dialogMargin
            bottomPadding: Metrics.dialogMargin / 2
        }
        footer: DialogButtonBox {
            padding: Metrics.dialogMargin
            Button {
                objectName: "refusalOK"
                text: "OK"
                DialogButtonBox.buttonRole: DialogButtonBox.AcceptRole
            }
        }
    }

    Connections {
        target: view.m
        function onRefused(message) {
            refusal.title = message
            refusal.open()
        }
    }
}
