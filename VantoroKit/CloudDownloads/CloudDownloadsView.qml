import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vantoro

// The Cloud Downloads page: per cloud provider, the top-level items whose
// files are downloaded to this machine, with their sizes; the ticked items'
// downloads are removed after a question (the files stay in the cloud). It
// scans only when asked.
Page {
    id: view
    objectName: "cloudView"
    title: "Cloud Downloads"

    property var m: AppStore.cloud
    property bool confirm: false
    readonly property int maximumListWidth: 900

    function size(bytes) { return Format.fileSize(bytes) }
    function summary() {
        if (m.hasStatus)
            return m.status
        if (m.entries.count > 0)
            return size(m.total) + " downloaded · " + size(m.selectedSize) + " selected"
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
        action: "Remove Download"
        enabled: view.m.selectedSize >= 1 && !view.m.scanning
        selectAll: view.m.entries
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
            objectName: "cloudList"
            ShownOrder {}  // Tab reaches rows in the order they are shown
            anchors.fill: parent
            visible: !view.m.scanning && view.m.entries.count > 0
            model: view.m.entries
            clip: true
            boundsBehavior: Flickable.StopAtBounds
            ScrollBar.vertical: ScrollBar {}
            topMargin: 6
            bottomMargin: 12

            section.property: "provider"
            section.delegate: Item {
                id: header
                required property string section
                objectName: "section:" + section
                width: ListView.view.width
                height: box.implicitHeight + 16

                // Re-read whenever a tick or the entries change.
                readonly property int picked: view.m.entries.selectedCount >= 0
                                              ? view.m.entries.sectionSelectedCount(section) : 0
                readonly property int rows: view.m.entries.count >= 0 ? view.m.entries.sectionCount(section) : 0
                readonly property real bytes: view.m.total >= 0 ? view.m.entries.sectionSize(section) : 0

                CheckBox {
                    id: box
                    objectName: "sectionToggle"
                    width: Math.min(header.width - 24, view.maximumListWidth)
                    x: Math.round((header.width - width) / 2)
                    anchors.bottom: parent.bottom
                    tristate: true
                    text: header.section + " · " + view.size(header.bytes) + Words.say(" on this Mac")
                    font: Fonts.headline
                    function shownState() {
                        return header.picked === 0 ? Qt.Unchecked
                                                   : (header.picked === header.rows ? Qt.Checked : Qt.PartiallyChecked)
                    }
                    checkState: shownState()
                    nextCheckState: function() { return header.picked === header.rows ? Qt.Unchecked : Qt.Checked }
                    onClicked: {
                        view.m.entries.setSectionSelected(header.section, checkState === Qt.Checked)
                        checkState = Qt.binding(shownState)
                    }
                }
            }

            delegate: RowLayout {
                id: row
                required property var model
                required property string url
                required property string name
                required property real downloaded
                required property real keptOffline
                required property bool selected
                objectName: "entry:" + url
                width: Math.min(ListView.view.width - 24, view.maximumListWidth)
                x: Math.round((ListView.view.width - width) / 2)
                spacing: 10

                CheckBox {
                    objectName: "pick"
                    checked: row.selected
                    onToggled: {
                        row.model.selected = checked
                        checked = Qt.binding(() => row.selected)
                    }
                }
                Image {
                    source: "image://fileicon/" + encodeURIComponent(row.url)
                    sourceSize: Qt.size(36, 36)
                    Layout.preferredWidth: 18
                    Layout.preferredHeight: 18
                }
                ColumnLayout {
                    spacing: 2
                    Layout.fillWidth: true
                    Layout.topMargin: 4
                    Layout.bottomMargin: 4
                    Label {
                        objectName: "name"
                        text: row.name
                        textFormat: Text.PlainText
                        elide: Text.ElideRight
                        maximumLineCount: 1
                        Layout.fillWidth: true
                    }
                    Label {
                        objectName: "keptNote"
                        visible: row.keptOffline >= 1
                        text: view.size(row.keptOffline)
                              + Words.say(" is set to stay available offline. To free it, right-click it in Finder and turn off Available offline.")
                        font: Fonts.caption
                        color: Colors.orange
                        wrapMode: Text.Wrap
                        maximumLineCount: 2
                        elide: Text.ElideRight
                        Layout.fillWidth: true
                    }
                }
                Label {
                    objectName: "size"
                    text: view.size(row.downloaded)
                    horizontalAlignment: Text.AlignRight
                    Layout.preferredWidth: 80
                }
                ToolButton {
                    objectName: "reveal"
                    contentItem: Symbol { name: "magnifyingglass"; color: Colors.secondary; size: 14 }
                    onClicked: Files.reveal(row.url)
                    ToolTip.visible: hovered
                    ToolTip.text: Words.say("Show in Finder")
                }
            }
        }

        Empty {
            objectName: "emptyState"
            anchors.fill: parent
            visible: !view.m.scanning && view.m.entries.count === 0
            icon: "icloud.and.arrow.down"
            text: view.m.scanned ? "Nothing Downloaded" : "No Scan Yet"
            // Without online-only files there is never a downloaded copy to free: the page says why.
            detail: !Words.has("onlineOnlyFiles") ? "No folder on this computer keeps files online-only, so there are no downloaded copies to free."
                    : view.m.scanned ? "" : "Click Scan to measure downloaded cloud files."
        }
    }

    Question {
        objectName: "removeDialog"
        visible: view.confirm
        title: "Remove " + view.size(view.m.selectedSize) + " of downloads?"
        text: Words.say("Files stay in the cloud and in Finder, and download again when opened. Files not yet uploaded are kept.")
        action: "Remove Download"
        actionName: "confirmRemove"
        cancelName: "cancelRemove"
        onAnswered: view.m.removeSelected()
        onClosed: view.confirm = false
    }
}
