import QtQuick
import QtTest
import Vantoro
import VantoroTest

Item {
    id: root
    width: 900
    height: 1400

    // The model as the page sees it: fields and a load() that refuses to overlap.
    Component {
        id: modelComponent
        QtObject {
            property var battery: null
            property var disk: null
            property var history: []
            property bool loading: false
            property bool loaded: true
            property int loads: 0
            function load() {
                if (loading)
                    return
                loading = true
                ++loads
            }
        }
    }
    Component {
        id: monitorComponent
        QtObject {
            property real cpu: 0.235
            property var memory: ({ used: 6 * 1073741824, total: 16 * 1073741824, pressure: "warning" })
            property string thermal: "nominal"
            property bool thermalReadable: true
        }
    }
    Component { id: pageComponent; HealthView { anchors.fill: parent } }
    Component { id: realModelComponent; TestHealthModel {} }

    function battery(extra) {
        return Object.assign({ percent: 75, charging: false, plugged: false, cycles: null, health: 0.92,
                               fullCapacity: null, designCapacity: null, temperature: null,
                               condition: null, chargerWatts: null }, extra || {})
    }
    function disk(extra) {
        return Object.assign({ name: "Samsung SSD 980", size: 1000204886016, volumeSize: 0, smart: "Verified",
                               solidState: true, wear: null, smartDetail: "", failing: false }, extra || {})
    }
    function wear(extra) {
        return Object.assign({ criticalWarning: 0, spare: 100, spareThreshold: 10, percentUsed: 3,
                               bytesRead: 12.5e12, bytesWritten: 20.1e12, powerOnHours: 4321,
                               unsafeShutdowns: 2, mediaErrors: 0 }, extra || {})
    }

    TestCase {
        name: "HealthView"
        when: windowShown

        function make(fields, monitorFields) {
            const m = createTemporaryObject(modelComponent, root, fields || {})
            const mon = createTemporaryObject(monitorComponent, root, monitorFields || {})
            const page = createTemporaryObject(pageComponent, root, { m: m, monitor: mon })
            verify(page)
            return page
        }
        function shown(page, name) {
            const item = findChild(page, name)
            verify(item, name)
            return item.visible
        }
        function value(page, name) { return findChild(page, name).value }

        // The shared monitor samples while the page shows its "Right now" card and
        // stops when the page is hidden (another page on top, the window minimised) or gone.
        function test_theMonitorSamplesOnlyWhileThePageIsShown() {
            const monitor = AppStore.monitor
            verify(!monitor.sampling, "nothing shows the monitor's figures yet")
            const m = createTemporaryObject(modelComponent, root, {})
            const page = createTemporaryObject(pageComponent, root, { m: m })
            compare(page.monitor, monitor)
            verify(monitor.sampling)
            page.visible = false
            verify(!monitor.sampling)
            page.visible = true
            verify(monitor.sampling)
            root.Window.window.showMinimized()
            tryVerify(() => !monitor.sampling, 60000, "a minimised window shows nothing")
            root.Window.window.showNormal()
            tryVerify(() => monitor.sampling, 60000)
            page.destroy()
            tryVerify(() => !monitor.sampling, 60000, "a page that is gone shows nothing")
        }

        function test_firstVisitLoadsAndShowsReading() {
            const page = make({ loaded: false })
            compare(page.m.loads, 1)
            verify(page.m.loading)
            const button = findChild(page, "scanButton")
            compare(button.text, "Loading…")
            verify(!button.enabled)
            compare(findChild(page, "emptyText").text, "Reading…")
        }

        function test_refreshTwiceStartsOneLoad() {
            const page = make({})
            compare(page.m.loads, 0)      // loaded already: no load on showing
            const button = findChild(page, "scanButton")
            compare(button.text, "Refresh")
            mouseClick(button)
            mouseClick(button)
            compare(page.m.loads, 1)
            page.m.load()                 // a third caller, as the Overview's smart scan
            compare(page.m.loads, 1)
        }

        function test_realModelReadsOnceForTwoPresses() {
            const m = createTemporaryObject(realModelComponent, root)
            const mon = createTemporaryObject(monitorComponent, root)
            const before = m.readings
            const page = createTemporaryObject(pageComponent, root, { m: m, monitor: mon })
            compare(findChild(page, "emptyText").text, "Reading…")    // the first visit loads
            tryCompare(m, "loaded", true, 60000)
            compare(m.readings, before + 1)
            const button = findChild(page, "scanButton")
            mouseClick(button)
            mouseClick(button)
            m.load()
            tryCompare(m, "loading", false, 60000)
            compare(m.readings, before + 2)
            compare(findChild(page, "subtitle").text, "Battery health 87% · Disk Verified")
            compare(findChild(page, "charge").value, "64%, plugged in")
            compare(findChild(page, "wear").value, "2% of its rated life")
            // The drive's own size, the volume "/" lies on beside it.
            compare(findChild(page, "size").value, "512 GB · system volume 480 GB")
        }

        // A volume that fills its drive is not named beside it.
        function test_diskSizeOfTheDrive_data() {
            return [
                { tag: "partitioned", d: disk({ size: 512e9, volumeSize: 480e9 }), text: "512 GB · system volume 480 GB" },
                { tag: "whole drive", d: disk({ size: 512e9, volumeSize: 0 }), text: "512 GB" },
            ]
        }
        function test_diskSizeOfTheDrive(data) {
            const page = make({ disk: data.d })
            compare(value(page, "size"), data.text)
        }

        function test_summary_data() {
            return [
                { tag: "both", battery: battery({ health: 0.92 }), disk: disk(), text: "Battery health 92% · Disk Verified" },
                { tag: "no battery", battery: null, disk: disk(), text: "Disk Verified" },
                { tag: "no health", battery: battery({ health: null }), disk: null, text: "" },
                { tag: "neither", battery: null, disk: null, text: "" },
            ]
        }
        function test_summary(data) {
            const page = make({ battery: data.battery, disk: data.disk })
            compare(findChild(page, "subtitle").text, data.text)
            compare(shown(page, "batteryCard"), !!data.battery)
            compare(shown(page, "diskCard"), !!data.disk)
            verify(shown(page, "nowCard"))
            compare(shown(page, "historyCard"), !!data.battery)  // no points recorded here
            verify(!findChild(page, "grantAccess").visible)
            verify(!findChild(page, "mainAction").visible)
        }

        function test_battery_data() {
            return [
                { tag: "worn", b: battery({ health: 0.795 }), health: "80%", worn: true },
                { tag: "exactly 0.8", b: battery({ health: 0.8 }), health: "80%", worn: false },
                { tag: "no health", b: battery({ health: null }), health: "–", worn: false },
                { tag: "charging and plugged", b: battery({ charging: true, plugged: true }), charge: "75%, charging" },
                { tag: "plugged", b: battery({ plugged: true }), charge: "75%, plugged in" },
                { tag: "on battery", b: battery({}), charge: "75%" },
                { tag: "good", b: battery({ condition: "Good" }), condition: "Normal" },
                { tag: "other condition", b: battery({ condition: "Service Recommended" }), condition: "Service Recommended" },
                { tag: "figures", b: battery({ cycles: 312, fullCapacity: 4120, designCapacity: 5000, temperature: 31.25, chargerWatts: 67 }),
                  cycles: "312", capacity: "4120 of 5000 mAh", temperature: "31.3 °C", charger: "67 W" },
            ]
        }
        function test_battery(data) {
            const page = make({ battery: data.b })
            if (data.health !== undefined) {
                compare(value(page, "batteryHealth"), data.health)
                compare(shown(page, "wornNote"), data.worn)
            }
            if (data.charge !== undefined)
                compare(value(page, "charge"), data.charge)
            if (data.condition !== undefined)
                compare(value(page, "condition"), data.condition)
            compare(shown(page, "condition"), data.b.condition !== null)
            compare(shown(page, "cycles"), data.cycles !== undefined)
            if (data.cycles !== undefined) {
                compare(value(page, "cycles"), data.cycles)
                compare(value(page, "capacity"), data.capacity)
                compare(value(page, "temperature"), data.temperature)
                compare(value(page, "charger"), data.charger)
            }
        }

        function test_disk_data() {
            return [
                { tag: "healthy", d: disk({ wear: wear() }), trouble: false },
                { tag: "failing in any case", d: disk({ smart: "Failing" }), trouble: true },
                { tag: "critical warning", d: disk({ wear: wear({ criticalWarning: 4 }) }), trouble: true },
                { tag: "spare under threshold", d: disk({ wear: wear({ spare: 5, spareThreshold: 10 }) }), trouble: true },
                { tag: "spare and threshold 0", d: disk({ wear: wear({ spare: 0, spareThreshold: 0 }) }), trouble: false },
                { tag: "media errors", d: disk({ wear: wear({ mediaErrors: 1 }) }), trouble: true },
                { tag: "unknown, no wear", d: disk({ smart: "", size: 0 }), trouble: false },
                { tag: "unknown, says why", trouble: false,
                  d: disk({ smart: "Unknown", smartDetail: "Reading it needs the disk service (udisks2) or smartctl." }) },
            ]
        }
        // Whether a reading is failing is the model's answer (its own test
        // pins the rule); the page shows the warning exactly when it says so.
        function test_disk(data) {
            const page = make({ disk: Object.assign({}, data.d, { failing: data.trouble }) })
            compare(shown(page, "troubleNote"), data.trouble)
            compare(findChild(page, "smart").valueColor, data.trouble ? Colors.orange : Colors.primary)
            compare(value(page, "smart"), data.d.smart === "" ? "–" : data.d.smart)
            compare(findChild(page, "smart").subtitle, data.d.smartDetail)
            compare(shown(page, "size"), data.d.size >= 1)
            compare(shown(page, "wear"), data.d.wear !== null)
            if (data.d.wear !== null && data.tag === "healthy") {
                compare(value(page, "wear"), "3% of its rated life")
                compare(value(page, "size"), "1 TB")
            }
        }

        function test_rightNow_data() {
            return [
                { thermal: "nominal", word: "Normal" },
                { thermal: "fair", word: "Warm" },
                { thermal: "serious", word: "Hot, slowing down" },
                { thermal: "critical", word: "Very hot" },
                { thermal: "beyond", word: "Unknown" },
                // No thermal zone gives a temperature: "nominal" then means nothing was read.
                { thermal: "nominal", readable: false, word: "Can't be read on this computer" },
            ]
        }
        function test_rightNow(data) {
            const page = make({}, { thermal: data.thermal, thermalReadable: data.readable !== false })
            compare(value(page, "processor"), "24%")
            compare(value(page, "memory"), "6 GB of 16 GB · High")
            compare(value(page, "thermal"), data.word)
            verify(value(page, "upSince") !== "")
        }

        function test_history_data() {
            const d1 = new Date(2025, 2, 1), d2 = new Date(2025, 5, 1), d3 = new Date(2025, 8, 1)
            return [
                { tag: "one point", h: [{ day: d1, health: 0.9, cycles: 120 }], chart: false, cycles: "" },
                { tag: "no health", h: [{ day: d1, health: null, cycles: 120 }, { day: d2, health: null, cycles: 130 }],
                  chart: false, cycles: "10 charge cycles since Mar 1, 2025" },
                { tag: "two points", h: [{ day: d1, health: 0.9, cycles: 120 }, { day: d3, health: 0.75, cycles: 157 }],
                  chart: true, low: 70, cycles: "37 charge cycles since Mar 1, 2025" },
                { tag: "equal cycles", h: [{ day: d1, health: 0.99, cycles: 120 }, { day: d2, health: 0.98, cycles: 120 }],
                  chart: true, low: 93, cycles: "" },
                { tag: "cycles only later", h: [{ day: d1, health: 0.9, cycles: null }, { day: d2, health: 0.9, cycles: 10 },
                                                { day: d3, health: 0.9, cycles: 15 }],
                  chart: true, low: 85, cycles: "5 charge cycles since Jun 1, 2025" },
            ]
        }
        function test_historyWithoutABattery() {
            // Points recorded while there was a battery still show; with none ever, no card promises one.
            verify(shown(make({ battery: null, history: [{ day: new Date(2025, 2, 1), health: 0.9, cycles: 120 }] }),
                         "historyCard"))
            verify(!shown(make({ battery: null, history: [] }), "historyCard"))
        }

        function test_history(data) {
            const page = make({ history: data.h })
            compare(shown(page, "historyHint"), !data.chart)
            compare(shown(page, "chart"), data.chart)
            if (data.chart)
                compare(page.axisLow, data.low)
            compare(shown(page, "cyclesLine"), data.cycles !== "")
            compare(findChild(page, "cyclesLine").note, data.cycles)
        }
    }
}
