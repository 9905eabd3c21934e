import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vantoro

// One widget entry: free space of the start-up disk with a usage bar and,
// with a snapshot, the junk to clean; the medium size adds the battery's
// health, the disk's status and a link that opens the app to clean.
ColumnLayout {
    id: view

    // "small" or "medium"; every size but small draws as medium.
    property string family: "small"
    // {total, free, snapshot} as WidgetTimeline publishes it.
    property var entry: ({ total: 0, free: 0, snapshot: null })

    // The link was activated; the window opens the URL.
    signal open(string url)

    readonly property string cleanURL: "vantoro://clean"
    readonly property var snapshot: entry && entry.snapshot ? entry.snapshot : null
    readonly property bool lowSpace: entry.total > 0 && entry.free < 10000000000
    readonly property real usedFraction: entry.total > 0 ? (entry.total - entry.free) / entry.total : 0
    readonly property string freeText: Format.fileSize(entry.free) + " free"
    readonly property string junkText: snapshot ? (snapshot.junk < 1 ? "Nothing" : Format.fileSize(snapshot.junk)) : ""
    readonly property bool hasBattery: snapshot !== null && snapshot.batteryHealth !== null
                                       && snapshot.batteryHealth !== undefined
    readonly property bool hasDisk: snapshot !== null && snapshot.diskStatus !== null
                                    && snapshot.diskStatus !== undefined
    readonly property bool small: family === "small"

    // Halves away from zero.
    function percent(fraction) {
        const x = fraction * 100
        return (x < 0 ? -Math.round(-x) : Math.round(x)) + "%"
    }

    spacing: 6

    component ValueRow: RowLayout {
        property alias label: labelText.text
        property alias value: valueText.text
        property alias valueColor: valueText.color
        Layout.fillWidth: true
        Label {
            id: labelText
            objectName: "label"
            font: Fonts.callout
            elide: Text.ElideRight
            maximumLineCount: 1
        }
        Item { Layout.fillWidth: true }
        Label {
            id: valueText
            objectName: "value"
            font: Fonts.callout
            maximumLineCount: 1
            elide: Text.ElideRight
            Layout.maximumWidth: view.width * 0.6
        }
    }

    // ---- small ----
    Label {
        objectName: "volumeName"
        visible: view.small
        text: Words.diskName
        font: Fonts.caption
        color: Colors.secondary
    }
    Label {
        objectName: "freeSpace"
        visible: view.small
        text: view.freeText
        font: Fonts.headline
        color: view.lowSpace ? Colors.red : Colors.primary
    }

    // ---- medium ----
    ValueRow {
        objectName: "volumeRow"
        visible: !view.small
        label: Words.diskName
        value: view.freeText
        valueColor: view.lowSpace ? Colors.red : Colors.secondary
    }

    ProgressBar {
        objectName: "usageBar"
        from: 0
        to: 1
        value: view.usedFraction
        palette.highlight: view.lowSpace ? Colors.red : Colors.brand
        Layout.fillWidth: true
        Layout.preferredHeight: 6
    }

    Item { Layout.fillHeight: true }

    ValueRow {
        objectName: "junkRow"
        visible: view.small && view.snapshot !== null
        label: "To clean"
        value: view.junkText
        valueColor: Colors.secondary
    }

    RowLayout {
        objectName: "cleanRow"
        visible: !view.small && view.snapshot !== null
        Layout.fillWidth: true
        Label {
            text: "To clean"
            font: Fonts.callout
        }
        Item { Layout.fillWidth: true }
        Label {
            objectName: "junkValue"
            text: view.junkText
            font: Fonts.callout
            color: Colors.secondary
        }
        Label {
            id: link
            objectName: "cleanLink"
            text: "Clean"
            font.family: Fonts.callout.family
            font.pixelSize: Fonts.callout.pixelSize
            font.weight: Font.DemiBold
            color: Colors.brand
            MouseArea {
                anchors.fill: parent
                cursorShape: Qt.PointingHandCursor
                onClicked: view.open(view.cleanURL)
            }
        }
    }
    ValueRow {
        objectName: "batteryRow"
        visible: !view.small && view.hasBattery
        label: "Battery health"
        value: view.hasBattery ? view.percent(view.snapshot.batteryHealth) : ""
        valueColor: Colors.secondary
    }
    ValueRow {
        objectName: "diskRow"
        visible: !view.small && view.hasDisk
        label: "Disk"
        value: view.hasDisk ? view.snapshot.diskStatus : ""
        valueColor: view.snapshot && view.snapshot.diskFailing ? Colors.orange : Colors.secondary
    }
}
