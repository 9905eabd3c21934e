import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import QtCharts
import Vantoro

// The What Grew page: how a folder and the free space changed between an
// earlier snapshot and the newest one, the folder's size on each day with a
// snapshot, and the sub-folders that grew (or also shrank). Everything comes
// from the shared growth model; the page keeps no state of its own.
Page {
    id: view
    objectName: "growthView"
    title: "What Grew"

    property var m: GrowthModel
    settled: m.loaded && !m.scanning

    readonly property bool barShown: view.m.history.length > 0 && !view.m.scanning

    // "Dec 14, 2025 6:10 AM": how the picker names one snapshot.
    function snapshotTitle(date) { return Format.abbreviatedDate(date) + " " + Format.shortTime(date) }
    function compareTitle(compare) {
        switch (compare.kind) {
        case "day": return "Yesterday"
        case "month": return "Last month"
        case "snapshot":
            for (const e of view.m.history)
                if (e.seconds === compare.date)
                    return view.snapshotTitle(e.date)
            return ""
        }
        return "Last week"
    }

    // Once per showing: a page shown again keeps the model's results.
    Component.onCompleted: if (!view.m.loaded) view.m.reload()

    Connections {
        target: Notifications
        function onGrowthRecorded(root) {
            if (typeof root === "string" && root !== "")
                view.m.recorded(root)
        }
    }

    controls: [
        FolderChooser {
            folder: view.m.folder
            enabled: !view.m.scanning
            onPick: view.m.folder = folder
        },
        Button {
            id: picker
            objectName: "comparePicker"
            visible: view.m.history.length >= 2
            text: view.compareTitle(view.m.compare)
            Accessible.name: "Compared with"
            onClicked: compareMenu.popup(picker, 0, picker.height)

            Menu {
                id: compareMenu
                objectName: "compareMenu"
                MenuItem {
                    objectName: "compare:day"
                    text: "Yesterday"
                    onTriggered: view.m.compare = { kind: "day" }
                }
                MenuItem {
                    objectName: "compare:week"
                    text: "Last week"
                    onTriggered: view.m.compare = { kind: "week" }
                }
                MenuItem {
                    objectName: "compare:month"
                    text: "Last month"
                    onTriggered: view.m.compare = { kind: "month" }
                }
                MenuSeparator {}
                Instantiator {
                    // Every snapshot but the newest, newest first.
                    model: view.m.history.slice(1)
                    delegate: MenuItem {
                        required property var modelData
                        required property int index
                        objectName: "compare:snapshot:" + index
                        text: view.snapshotTitle(modelData.date)
                        onTriggered: view.m.compare = { kind: "snapshot", date: modelData.seconds }
                    }
                    onObjectAdded: (index, object) => compareMenu.insertItem(4 + index, object)
                    onObjectRemoved: (index, object) => compareMenu.removeItem(object)
                }
            }
        },
        ScanButton {
            busy: view.m.scanning
            label: "Scan"
            onRun: view.m.scan()
        }
    ]

    // Only while there are snapshots and no scan runs.
    bar: view.barShown ? summaryBar : null

    Item {
        ActionBar {
            id: summaryBar
            summary: !view.barShown ? ""
                     : "Last remembered " + Format.relative(view.m.history[0].date) + " \u00b7 " + view.m.history.length
                       + " " + (view.m.history.length === 1 ? "snapshot" : "snapshots")
            action: ""
            enabled: false
        }

        ScanProgress {
            objectName: "scanProgress"
            anchors.fill: parent
            visible: view.m.scanning
            counters: [view.m.counterRef]
        }

        ColumnLayout {
            objectName: "report"
            anchors.fill: parent
            visible: !view.m.scanning && view.m.hasSummary
            spacing: 0

            RowLayout {
                spacing: 20
                Layout.fillWidth: true
                Layout.margins: 20
                Layout.alignment: Qt.AlignTop

                ColumnLayout {
                    spacing: 4
                    Layout.alignment: Qt.AlignTop
                    Label {
                        objectName: "headline"
                        text: view.m.hasSummary ? view.m.headline(Files.displayName(view.m.folder),
                                                                  Format.relative(view.m.summary.since)) : ""
                        font: Qt.font({ family: Fonts.title2.family, pixelSize: Fonts.title2.pixelSize,
                                        weight: Font.DemiBold })
                    }
                    Label {
                        objectName: "freeLine"
                        text: view.m.hasSummary ? view.m.freeLine() : ""
                        color: Colors.secondary
                    }
                    Label {
                        objectName: "cloudNote"
                        visible: view.m.hasSummary && !view.m.summary.cloudCounted
                        text: "Downloaded cloud files aren't counted: one of the two scans skipped them."
                        font: Fonts.caption
                        color: Colors.secondary
                    }
                }
                Item { Layout.fillWidth: true }
                Item {
                    objectName: "chartBox"
                    visible: view.m.chart.length >= 2
                    Layout.preferredWidth: 260
                    Layout.preferredHeight: 70
                    Layout.alignment: Qt.AlignTop

                    ChartView {
                        id: chart
                        objectName: "chart"
                        anchors.fill: parent
                        readonly property string tooltip: "Size at each scan"
                        // The two marks: nothing, and a round size above the largest bar.
                        readonly property real topValue: {
                            let most = 1
                            for (const p of view.m.chart) most = Math.max(most, p.bytes)
                            const unit = Math.pow(10, Math.floor(Math.log10(most)))
                            for (const step of [1, 2, 5, 10])
                                if (step * unit >= most) return step * unit
                            return 10 * unit
                        }
                        legend.visible: false
                        backgroundColor: "transparent"
                        antialiasing: true
                        margins { left: 0; top: 6; bottom: 6; right: 60 }

                        BarCategoryAxis {
                            id: days
                            visible: false
                            categories: view.m.chart.map(p => p.date.toISOString())
                        }
                        ValueAxis {
                            id: sizes
                            min: 0
                            max: chart.topValue
                            tickCount: 2
                            labelsVisible: false
                            lineVisible: false
                            gridLineColor: Colors.separator
                        }
                        BarSeries {
                            id: series
                            axisX: days
                            axisY: sizes
                            barWidth: 0.7
                            BarSet {
                                id: barSet
                                objectName: "bars"
                                label: "Size"
                                values: view.m.chart.map(p => p.bytes)
                                borderColor: "transparent"
                                Component.onCompleted: BarFill.gradient(barSet, Colors.brand)
                            }
                        }

                        HoverHandler { id: hover }
                        ToolTip.visible: hover.hovered
                        ToolTip.text: chart.tooltip
                    }
                    // The marks' labels, beside the plot area's top and foot.
                    Label {
                        objectName: "topMark"
                        text: Format.fileSize(chart.topValue)
                        font: Fonts.caption
                        color: Colors.secondary
                        x: chart.plotArea.x + chart.plotArea.width + 6
                        y: chart.plotArea.y - height / 2
                    }
                    Label {
                        objectName: "footMark"
                        text: Format.fileSize(0)
                        font: Fonts.caption
                        color: Colors.secondary
                        x: chart.plotArea.x + chart.plotArea.width + 6
                        y: chart.plotArea.y + chart.plotArea.height - height / 2
                    }
                }
            }

            Row {
                objectName: "showShrunk"
                Layout.leftMargin: 20
                Layout.rightMargin: 20
                Layout.bottomMargin: 20
                ButtonGroup { id: shrunkGroup }
                Button {
                    objectName: "grew"
                    text: "Grew"
                    checkable: true
                    checked: !view.m.showShrunk
                    ButtonGroup.group: shrunkGroup
                    onClicked: view.m.showShrunk = false
                }
                Button {
                    objectName: "grewAndShrank"
                    text: "Grew and shrank"
                    checkable: true
                    checked: view.m.showShrunk
                    ButtonGroup.group: shrunkGroup
                    onClicked: view.m.showShrunk = true
                }
            }
            Rectangle {
                height: 1
                color: Colors.separator
                Layout.fillWidth: true
            }
            Item {
                Layout.fillWidth: true
                Layout.fillHeight: true

                Empty {
                    objectName: "noChange"
                    anchors.fill: parent
                    visible: view.m.shown.length === 0
                    icon: "checkmark.circle"
                    text: view.m.showShrunk ? "No folder changed by 10 MB or more." : "No folder grew by 10 MB or more."
                }
                ListView {
                    id: list
                    objectName: "rows"
                    ShownOrder {}  // Tab reaches rows in the order they are shown
                    anchors.fill: parent
                    visible: view.m.shown.length > 0
                    clip: true
                    model: view.m.shown
                    ScrollBar.vertical: ScrollBar {}
                    delegate: GrowthRowView {
                        required property var modelData
                        objectName: "row:" + modelData.path
                        row: modelData
                        x: 20
                        width: list.width - 40
                        height: 44
                    }
                }
            }
        }

        Empty {
            objectName: "emptyState"
            anchors.fill: parent
            visible: !view.m.scanning && !view.m.hasSummary
            icon: "chart.line.uptrend.xyaxis"
            busy: !view.m.loaded
            text: view.m.loaded ? "Nothing to Compare Yet" : ""
            detail: view.m.loaded ? "Vantoro remembers sizes each time it scans. Click Scan, and come back after the next one to see what changed." : ""
        }
    }
}
