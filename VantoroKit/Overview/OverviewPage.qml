import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vantoro

// The home page (the Overview place and the Smart Scan tool): how full the
// start-up disk is, the smart scan from the toolbar, what it recommends with
// a way to act on each, and battery and disk health. The models are the
// application's own; the page keeps only the disk figures and the question.
Page {
    id: page
    objectName: "overviewPage"
    title: "Overview"

    property var junk: AppStore.junk
    property var large: AppStore.large
    property var smart: AppStore.smart
    property var startup: AppStore.background
    property var security: AppStore.security
    property var updates: AppStore.updates
    property var health: AppStore.health
    property bool confirm: false
    // Health is read as the page opens; its section shows once it is in.
    settled: health.loaded && !health.loading

    property OverviewState overview: OverviewState { smart: page.smart }

    readonly property var battery: health.battery
    readonly property var disk: health.disk
    readonly property bool batteryKnown: battery !== null && battery !== undefined
                                         && battery.health !== null && battery.health !== undefined
    readonly property bool diskKnown: disk !== null && disk !== undefined
    readonly property string batteryText: batteryKnown ? Math.round(battery.health * 100) + "%" : ""
    readonly property string diskText: !diskKnown ? ""
                                     : disk.wear ? disk.wear.percentUsed + "% of its life used" : disk.smart

    function size(bytes) { return Format.fileSize(bytes) }
    function scan() { smart.run() }
    function readDisk() { overview.readDisk() }
    function open(tool) { page.navigator.path = page.navigator.path.concat([tool]) }

    // Each time the page comes up: the disk again, and health if never read.
    function shown() {
        readDisk()
        if (!health.loaded && !health.loading)
            health.load()
    }
    StackView.onActivated: shown()
    Component.onCompleted: if (!StackView.view) shown()

    Connections {
        target: page.navigator
        function onPathChanged() {
            if (page.overview.pathChanged(page.navigator.path))
                page.large.showVeryLarge(page.smart.largeList)
        }
    }
    Connections {
        target: Qt.application
        function onStateChanged() {
            if (Qt.application.state === Qt.ApplicationActive)
                page.readDisk()
        }
    }

    controls: [
        ScanButton {
            busy: page.smart.running
            label: page.smart.done ? "Rescan" : "Scan"
            onRun: page.scan()
        }
    ]

    Form {
        FDANotice {}

        FormSection {
            objectName: "diskSection"
            FormRow {
                objectName: "diskRow"
                title: Words.diskName
                value: page.size(page.overview.free) + " free of " + page.size(page.overview.total)
            }
            // A linear capacity gauge without labels.
            Item {
                Layout.fillWidth: true
                implicitHeight: 18
                Rectangle {
                    id: gauge
                    objectName: "gauge"
                    readonly property real value: page.overview.total - page.overview.free
                    readonly property real maximum: Math.max(page.overview.total, 1)
                    anchors { left: parent.left; right: parent.right; top: parent.top; leftMargin: 12; rightMargin: 12 }
                    height: 6
                    radius: 3
                    color: Colors.separator
                    Rectangle {
                        width: parent.width * Math.max(0, Math.min(1, gauge.value / gauge.maximum))
                        height: parent.height
                        radius: parent.radius
                        color: Colors.brand
                    }
                }
            }
            FormRow {
                objectName: "purgeableRow"
                visible: page.overview.purgeable >= 0
                title: "Purgeable"
                value: page.size(Math.max(0, page.overview.purgeable))
                ToolTip.visible: purgeableHover.hovered
                ToolTip.text: Words.say("Space macOS frees by itself when needed: downloaded cloud files, caches")
                HoverHandler { id: purgeableHover }
            }
        }

        FormSection {
            objectName: "recommendations"
            header: "Recommendations"

            FormRow {
                objectName: "notScanned"
                visible: page.overview.status === "notScanned"
                title: "Not checked yet"
                subtitle: "Click Scan to check junk, large files, startup, security, app updates and health"
            }
            ScanProgress {
                objectName: "progress"
                visible: page.overview.status === "inProgress"
                Layout.fillWidth: true
                Layout.preferredHeight: 120
                counters: [page.junk.counterRef, page.smart.counterRef]
            }
            FormRow {
                objectName: "allClear"
                visible: page.overview.status === "allClear"
                icon: "checkmark.circle"
                title: "Nothing needs attention"
            }
            Repeater {
                model: page.overview.status === "hasRecommendations" ? page.overview.rows : []
                delegate: FormRow {
                    id: row
                    required property var modelData
                    readonly property bool cleans: modelData.action === "clean"
                    objectName: "recommendation:" + modelData.id
                    title: modelData.title
                    subtitle: modelData.detail
                    value: modelData.size >= 0 ? page.size(modelData.size) : ""
                    clickable: !cleans
                    onClicked: page.open(modelData.tool)
                    Button {
                        objectName: "clean"
                        visible: row.cleans
                        text: "Clean"
                        enabled: !page.junk.scanning && !page.junk.cleaning
                        onClicked: page.confirm = true
                    }
                    Symbol { visible: !row.cleans; name: "chevron.right"; color: Colors.secondary; size: 12 }
                }
            }
            FormRow {
                objectName: "stillChecking"
                visible: page.overview.status === "stillChecking"
                         || (page.overview.status === "hasRecommendations" && page.overview.pending)
                title: "Still checking…"
                BusyIndicator {
                    running: parent.visible
                    Layout.preferredWidth: 20
                    Layout.preferredHeight: 20
                }
            }
        }

        FormSection {
            objectName: "health"
            header: "Health"
            visible: page.batteryKnown || page.diskKnown
            FormRow {
                objectName: "batteryRow"
                visible: page.batteryKnown
                title: "Battery"
                value: page.batteryText
                clickable: true
                onClicked: page.open("Health")
                Symbol { name: "chevron.right"; color: Colors.secondary; size: 12 }
            }
            FormRow {
                objectName: "diskHealthRow"
                visible: page.diskKnown
                title: "Disk"
                value: page.diskText
                clickable: true
                onClicked: page.open("Health")
                Symbol { name: "chevron.right"; color: Colors.secondary; size: 12 }
            }
        }
    }

    Question {
        objectName: "cleanDialog"
        visible: page.confirm
        title: "Move " + page.size(page.junk.total) + " of junk to the Trash?"
        action: "Clean"
        destructive: true
        actionName: "confirmClean"
        cancelName: "cancelClean"
        onAnswered: page.junk.clean()
        onClosed: page.confirm = false
    }
}
