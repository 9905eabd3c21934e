import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import QtCharts
import Vantoro

// The Health page: battery and startup disk at a glance, the machine's load
// right now, and battery health over the recorded days.
Page {
    id: page
    property var m: AppStore.health
    settled: m.loaded && !m.loading
    property var monitor: AppStore.monitor
    // The "Right now" card's figures are read only while the page is on screen.
    MonitorWatch {
        id: watch
        objectName: "monitorWatch"
        monitor: page.monitor
        active: page.onScreen
    }

    readonly property var battery: m.battery
    readonly property var disk: m.disk
    readonly property bool diskInTrouble: !!disk && disk.failing

    title: "Health"
    controls: ScanButton {
        label: "Refresh"
        busy: page.m.loading
        onRun: page.m.load()
    }
    bar: ActionBar { summary: page.summary() }

    Component.onCompleted: if (!m.loaded) m.load()
    StackView.onActivated: if (!m.loaded) m.load()

    // A fraction as a whole percentage, halves away from zero.
    function percent(fraction) {
        const v = fraction * 100
        return Math.sign(v) * Math.round(Math.abs(v))
    }
    function present(v) { return v !== undefined && v !== null }
    function summary() {
        const parts = []
        if (battery && present(battery.health))
            parts.push("Battery health " + percent(battery.health) + "%")
        if (disk)
            parts.push("Disk " + disk.smart)
        return parts.join(" · ")
    }
    function chargeText(b) {
        return b.percent + "%" + (b.charging ? ", charging" : (b.plugged ? ", plugged in" : ""))
    }
    // Byte counts of the wear log are large doubles: clamp, then cut to a whole number.
    function wearBytes(v) { return Format.fileSize(Math.floor(Math.min(v, 9e18))) }
    function pressureWord(p) { return p === "warning" ? "High" : (p === "critical" ? "Critical" : "Normal") }
    function thermalWord(t) {
        switch (t) {
        case "nominal": return "Normal"
        case "fair": return "Warm"
        case "serious": return "Hot, slowing down"
        case "critical": return "Very hot"
        default: return "Unknown"
        }
    }

    readonly property var healthPoints: m.history.filter(p => present(p.health))
    readonly property string cyclesLine: {
        const withCycles = m.history.filter(p => present(p.cycles))
        if (withCycles.length === 0)
            return ""
        const first = withCycles[0], last = withCycles[withCycles.length - 1]
        if (first.cycles >= last.cycles)
            return ""
        return (last.cycles - first.cycles) + " charge cycles since " + Format.abbreviatedDate(first.day)
    }
    readonly property real axisLow: {
        let low = 100
        for (const p of healthPoints)
            low = Math.min(low, p.health * 100)
        return Math.max(0, Math.min(100, Math.floor(low - 5)))
    }

    Empty {
        visible: !page.m.loaded
        icon: "heart.text.square"
        busy: true
        text: "Reading…"
    }

    Form {
        visible: page.m.loaded

        Card {
            objectName: "batteryCard"
            visible: !!page.battery
            title: "Battery"
            icon: "battery.100"
            Big {
                objectName: "batteryHealth"
                caption: "health: holds against new"
                value: page.battery && page.present(page.battery.health) ? page.percent(page.battery.health) + "%" : "–"
            }
            Line {
                objectName: "charge"
                label: "Charge"
                value: page.battery ? page.chargeText(page.battery) : ""
            }
            Line {
                objectName: "cycles"
                visible: !!page.battery && page.present(page.battery.cycles)
                label: "Charge cycles"
                value: visible ? String(page.battery.cycles) : ""
            }
            Line {
                objectName: "capacity"
                visible: !!page.battery && page.present(page.battery.fullCapacity) && page.present(page.battery.designCapacity)
                label: "Capacity"
                value: visible ? page.battery.fullCapacity + " of " + page.battery.designCapacity + " mAh" : ""
            }
            Line {
                objectName: "temperature"
                visible: !!page.battery && page.present(page.battery.temperature)
                label: "Temperature"
                value: visible ? page.battery.temperature.toFixed(1) + " °C" : ""
            }
            Line {
                objectName: "charger"
                visible: !!page.battery && page.present(page.battery.chargerWatts)
                label: "Charger"
                value: visible ? page.battery.chargerWatts + " W" : ""
            }
            Line {
                objectName: "condition"
                visible: !!page.battery && page.present(page.battery.condition)
                label: "Condition"
                value: visible ? (page.battery.condition === "Good" ? "Normal" : page.battery.condition) : ""
            }
            FormRow {
                objectName: "wornNote"
                visible: !!page.battery && page.present(page.battery.health) && page.battery.health < 0.8
                note: "Under 80%, a battery counts as worn. It still works, for less time per charge."
            }
        }

        Card {
            objectName: "diskCard"
            visible: !!page.disk
            title: "Disk"
            icon: "internaldrive"
            Big {
                objectName: "smart"
                caption: "SMART status: the disk's own self-check"
                // Why a status could not be read, where it could not.
                subtitle: page.disk && page.disk.smartDetail ? page.disk.smartDetail : ""
                value: page.disk && page.disk.smart !== "" ? page.disk.smart : "–"
                color: page.diskInTrouble ? Colors.orange : Colors.primary
            }
            Line { label: "Disk"; value: page.disk ? page.disk.name : "" }
            Line {
                objectName: "size"
                visible: !!page.disk && page.disk.size >= 1
                label: "Size"
                // The volume "/" lies on beside the drive, where it has only part of it.
                value: visible ? Format.fileSize(page.disk.size)
                                 + (page.disk.volumeSize > 0 ? " · system volume " + Format.fileSize(page.disk.volumeSize) : "") : ""
            }
            Line { label: "Type"; value: page.disk && page.disk.solidState ? "SSD" : "Hard disk" }
            Line {
                objectName: "wear"
                visible: !!page.disk && page.present(page.disk.wear)
                label: "Wear"
                value: visible ? page.disk.wear.percentUsed + "% of its rated life" : ""
            }
            Line {
                visible: !!page.disk && page.present(page.disk.wear)
                label: "Written"
                value: visible ? page.wearBytes(page.disk.wear.bytesWritten) + " · read " + page.wearBytes(page.disk.wear.bytesRead) : ""
            }
            Line {
                visible: !!page.disk && page.present(page.disk.wear)
                label: "Spare blocks"
                value: visible ? page.disk.wear.spare + "%" : ""
            }
            Line {
                visible: !!page.disk && page.present(page.disk.wear)
                label: "Powered on"
                value: visible ? Format.number(page.disk.wear.powerOnHours) + (page.disk.wear.powerOnHours === 1 ? " hour" : " hours") : ""
            }
            FormRow {
                objectName: "troubleNote"
                visible: page.diskInTrouble
                note: "The disk reports a problem. Back up now, and have it checked."
                noteColor: Colors.orange
            }
        }

        Card {
            objectName: "nowCard"
            title: "Right now"
            icon: "gauge.with.dots.needle.50percent"
            Big {
                objectName: "processor"
                caption: "processor in use"
                value: page.monitor ? page.percent(page.monitor.cpu) + "%" : "–"
            }
            Line {
                objectName: "memory"
                label: "Memory"
                value: page.monitor ? Format.memory(page.monitor.memory.used) + " of " + Format.memory(page.monitor.memory.total)
                                      + " · " + page.pressureWord(page.monitor.memory.pressure) : ""
            }
            Line {
                objectName: "thermal"
                label: "Temperature"
                value: !page.monitor ? "" : page.monitor.thermalReadable === false ? "Can't be read on this computer"
                                                                            : page.thermalWord(page.monitor.thermal)
            }
            Line {
                objectName: "upSince"
                label: "Up since"
                value: Format.dateTime(Machine.bootTime())
            }
        }

        Card {
            objectName: "historyCard"
            // A machine that never had a battery keeps no history: nothing to promise there.
            visible: !!page.battery || page.m.history.length > 0
            title: "Battery health over time"
            icon: "chart.line.downtrend.xyaxis"
            FormRow {
                objectName: "historyHint"
                visible: page.healthPoints.length <= 1
                note: "A reading is kept each day. The chart appears once there are two."
            }
            Item {
                objectName: "chart"
                visible: page.healthPoints.length > 1
                Layout.fillWidth: true
                implicitHeight: visible ? 180 : 0
                ChartView {
                    id: chart
                    anchors.fill: parent
                    antialiasing: true
                    legend.visible: false
                    backgroundColor: "transparent"
                    margins { left: 4; right: 4; top: 4; bottom: 4 }
                    DateTimeAxis {
                        id: xAxis
                        format: "MMM d"
                        tickCount: Math.min(6, Math.max(2, page.healthPoints.length))
                        // A little room on both sides, so the end points are drawn whole.
                        readonly property real first: page.healthPoints.length > 1 ? page.healthPoints[0].day.getTime() : 0
                        readonly property real last: page.healthPoints.length > 1 ? page.healthPoints[page.healthPoints.length - 1].day.getTime() : 0
                        readonly property real pad: Math.max(43200000, (last - first) * 0.04)
                        min: new Date(first - pad)
                        max: new Date(last + pad)
                    }
                    ValueAxis {
                        id: yAxis
                        min: page.axisLow
                        max: 100
                        titleText: "%"
                        labelFormat: "%d"
                        tickType: ValueAxis.TicksDynamic
                        tickAnchor: 100
                        tickInterval: 100 - page.axisLow > 40 ? 20 : (100 - page.axisLow > 15 ? 10 : 5)
                    }
                    LineSeries {
                        id: line
                        axisX: xAxis
                        axisY: yAxis
                        color: Colors.brand
                        width: 2
                    }
                    ScatterSeries {
                        id: dots
                        axisX: xAxis
                        axisY: yAxis
                        color: Colors.brand
                        borderColor: Colors.brand
                        markerSize: 12
                    }
                    function fill() {
                        line.clear()
                        dots.clear()
                        for (const p of page.healthPoints) {
                            line.append(p.day.getTime(), p.health * 100)
                            dots.append(p.day.getTime(), p.health * 100)
                        }
                    }
                    Component.onCompleted: fill()
                    Connections {
                        target: page
                        function onHealthPointsChanged() { chart.fill() }
                    }
                }
            }
            FormRow {
                objectName: "cyclesLine"
                visible: page.cyclesLine !== ""
                note: page.cyclesLine
            }
        }
    }
}
