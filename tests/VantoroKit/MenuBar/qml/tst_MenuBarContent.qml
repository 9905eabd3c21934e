import QtQuick
import QtQuick.Controls
import QtTest
import Vantoro
import VantoroTest

Item {
    id: root
    width: 400
    height: 800

    Component {
        id: panelComponent
        Window {
            width: 320
            height: content.implicitHeight
            visible: true
            property alias content: content
            MenuBarContent { id: content; width: 320 }
        }
    }

    TestCase {
        name: "MenuBarContent"
        when: windowShown

        property var win
        property var panel

        // The panel over a monitor with these readings, as the tray shows it.
        function open(readings) {
            const m = TestMachine.monitor(readings)
            win = createTemporaryObject(panelComponent, root)
            verify(win)
            // Clicks reach the window once it is on screen: its first frame.
            waitForRendering(win.contentItem)
            panel = win.content
            panel.m = m
            m.visible = true
            tryVerify(() => panel.rows.length > 0, 60000)
        }
        // Two seconds on: the second process reading, the first with shares.
        function tick() {
            TestMachine.tick()
            tryCompare(TestMachine, "readings", 2, 60000)
            tryVerify(() => panel.rows[0].cpu > 0, 60000)
            // The new rows are laid out before anyone clicks them.
            tryVerify(() => rowAt(2) && rowAt(2).y > rowAt(1).y && rowAt(1).y > rowAt(0).y && rowAt(0).height > 0, 60000)
        }
        function base(extra) {
            const r = { total: 500e9, free: 245.7e9, used: 6 * 1024 * 1024 * 1024,
                        memory: 16 * 1024 * 1024 * 1024, pressure: "normal", thermal: 0 }
            for (const k in extra) r[k] = extra[k]
            return r
        }
        function value(name) { return findChild(panel, name).children[0].children[1].text }
        function gauge(name) { return findChild(findChild(panel, name), "gauge").value }
        // The shown row (a lookup by name could find one the last reading replaced).
        function rowAt(i) { return findChild(panel, "processRows").itemAt(i) }
        function rowTexts() {
            const out = []
            for (let i = 0; i < panel.rows.length; ++i) {
                const row = rowAt(i)
                out.push(findChild(row, "name").text + " " + findChild(row, "value").text)
            }
            return out
        }

        function test_heatLines_data() {
            return [
                { tag: "nominal", thermal: 0, text: "" },
                { tag: "fair", thermal: 1, text: "Your computer is warm and may slow down a little" },
                { tag: "serious", thermal: 2, text: "Your computer is hot and is slowing down to cool off" },
                { tag: "critical", thermal: 3, text: "Your computer is hot and is slowing down to cool off" },
            ]
        }
        function test_heatLines(data) {
            open(base({ thermal: data.thermal }))
            const heat = findChild(panel, "heat")
            compare(heat.visible, data.text !== "")
            if (data.text !== "")
                compare(findChild(panel, "heatText").text, data.text)
        }

        function test_readings() {
            open(base({}))
            compare(value("diskReading"), "245.7 GB free")
            fuzzyCompare(gauge("diskReading"), (500 - 245.7) / 500, 1e-9)
            compare(value("cpuReading"), "13%")
            fuzzyCompare(gauge("cpuReading"), 0.125, 1e-9)
            compare(value("memoryReading"), "6 GB of 16 GB · Normal")
            fuzzyCompare(gauge("memoryReading"), 0.375, 1e-9)
            // No battery: no row.
            compare(findChild(panel, "batteryReading").visible, false)
        }

        function test_volumeNotReadYet() {
            open(base({ total: 0, free: 0 }))
            compare(value("diskReading"), "0 bytes free")
            compare(gauge("diskReading"), 0)
        }

        function test_pressureWords_data() {
            return [
                { tag: "normal", pressure: "normal", word: "Normal" },
                { tag: "warning", pressure: "warning", word: "High" },
                { tag: "critical", pressure: "critical", word: "Critical" },
            ]
        }
        function test_pressureWords(data) {
            open(base({ pressure: data.pressure }))
            verify(value("memoryReading").endsWith(" · " + data.word), value("memoryReading"))
        }

        function test_batterySuffixes_data() {
            return [
                { tag: "charging", battery: { percent: 64, charging: true, plugged: true }, text: "64%, charging" },
                { tag: "plugged in", battery: { percent: 100, charging: false, plugged: true }, text: "100%, plugged in" },
                { tag: "on battery", battery: { percent: 37, charging: false, plugged: false }, text: "37%" },
            ]
        }
        function test_batterySuffixes(data) {
            open(base({ battery: data.battery }))
            compare(findChild(panel, "batteryReading").visible, true)
            compare(value("batteryReading"), data.text)
            fuzzyCompare(gauge("batteryReading"), data.battery.percent / 100, 1e-9)
        }

        function test_measuringUntilTheFirstProcessReading() {
            const m = TestMachine.monitor(base({ slow: true }))
            win = createTemporaryObject(panelComponent, root)
            panel = win.content
            panel.m = m
            m.visible = true
            compare(findChild(panel, "measuring").visible, true)
            compare(findChild(panel, "measuring").text, "Measuring…")
            tryVerify(() => panel.rows.length === 3, 60000)
            compare(findChild(panel, "measuring").visible, false)
        }

        function test_processesByCpuAndByMemory() {
            open(base({}))
            // The first reading only sets the baseline of the shares.
            tick()
            compare(rowTexts(), ["cc1plus 143%", "kworker/0:1 50%", "browser 20%"])
            mouseClick(findChild(panel, "byMemory"))
            compare(panel.byMemory, true)
            compare(rowTexts(), ["browser 1.53 GB", "editor 390.6 MB", "cc1plus 195.3 MB"])
            mouseClick(findChild(panel, "byCpu"))
            compare(rowTexts()[0], "cc1plus 143%")
            grabImage(win.contentItem).save(screenshotDir + "/Tray panel.png")
        }

        function test_quitOnlyWhenQuittable() {
            open(base({}))
            tick()
            // A kernel thread cannot be quit: a right click opens nothing.
            const menu = panel.processMenu
            mouseClick(rowAt(1), 20, 10, Qt.RightButton)
            compare(menu.visible, false)
            mouseClick(rowAt(0), 20, 10, Qt.RightButton)
            tryCompare(menu, "opened", true, 60000)
            const item = menu.itemAt(0)
            compare(item.text, "Quit cc1plus")
            // A new reading while the menu is open leaves it open on the same process.
            TestMachine.tick()
            tryCompare(TestMachine, "readings", 3, 60000)
            compare(menu.opened, true)
            item.triggered()
            // The row goes at once.
            tryCompare(panel.rows[0], "name", "kworker/0:1", 60000)
            compare(panel.rows.length, 3)
        }

        function test_buttons() {
            open(base({}))
            const opens = createTemporaryQmlObject('import QtTest; SignalSpy { signalName: "openMain" }', root)
            opens.target = panel
            const quits = createTemporaryQmlObject('import QtTest; SignalSpy { signalName: "quitApp" }', root)
            quits.target = panel
            mouseClick(findChild(panel, "openVantoro"))
            compare(opens.count, 1)
            mouseClick(findChild(panel, "quitVantoro"))
            compare(quits.count, 1)
        }
    }
}
