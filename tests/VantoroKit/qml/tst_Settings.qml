import QtQuick
import QtQuick.Controls
import QtTest
import Vantoro

Item {
    id: root
    width: 500
    height: 460

    Component { id: settingsComponent; SettingsView { anchors.fill: parent } }

    TestCase {
        name: "Settings"
        when: windowShown

        property var view

        function open() {
            view = createTemporaryObject(settingsComponent, root)
            verify(view)
            waitForRendering(view)
        }
        function control(name) {
            const c = findChild(view, name)
            verify(c, name)
            return c
        }
        function rowOf(item) {
            let p = item
            while (p && p.title === undefined)
                p = p.parent
            return p
        }
        function stepTo(value, key) {
            Defaults.setInteger("warnLowDiskGB", value)
            const s = control("warnLowDiskGB")
            compare(s.value, value)
            s.forceActiveFocus()
            keyClick(key)
            return Defaults.numberValue("warnLowDiskGB", -1)
        }

        // Runs first (tests run in name order): no key stored yet.
        function test_aEmptyDomainShowsTheDefaults() {
            open()
            compare(control("showInMenuBar").checked, false)
            const shows = control("shows")
            compare(shows.currentText, "Icon only")
            verify(!rowOf(shows).enabled)
            compare(control("backgroundChecks").checked, true)
            compare(control("warnLowDisk").checked, true)
            compare(control("warnLowDiskGB").value, 10)
            compare(rowOf(control("warnLowDiskGB")).title, "Warn below 10 GB")
            const expected = { warnBatteryWorn: false, warnDiskHealth: false, warnBusyCPU: false,
                               checkUpdatesWeekly: false, warnLeftovers: true, warnLoginItems: true }
            for (const key in expected)
                compare(control(key).checked, expected[key], key)
            compare(control("adminRow").subtitle, "Off")
            compare(control("adminButton").text, "Allow\u2026")
            compare(view.currentIndex, 0)
        }

        function test_stepper_data() {
            return [
                { from: 19, key: Qt.Key_Up, to: 20 },
                { from: 20, key: Qt.Key_Up, to: 30 },
                { from: 20, key: Qt.Key_Down, to: 10 },
                { from: 10, key: Qt.Key_Down, to: 9 },
                { from: 495, key: Qt.Key_Up, to: 500 },
                { from: 500, key: Qt.Key_Up, to: 500 },
                { from: 1, key: Qt.Key_Down, to: 1 },
            ]
        }
        function test_stepper(data) {
            open()
            view.currentIndex = 1
            compare(stepTo(data.from, data.key), data.to)
            compare(rowOf(control("warnLowDiskGB")).title, "Warn below " + data.to + " GB")
        }

        function test_menuBarSwitchEnablesThePickerWhichStoresRawValues() {
            Defaults.setString("menuBarShows", "bogus")
            open()
            const shows = control("shows")
            compare(shows.currentIndex, -1)
            compare(shows.displayText, "")
            mouseClick(control("showInMenuBar"))
            verify(Defaults.boolValue("showInMenuBar", false))
            verify(rowOf(shows).enabled)
            shows.activated(2)
            compare(Defaults.stringValue("menuBarShows"), "cpu")
            compare(shows.currentText, "CPU usage")
            // A change made elsewhere (the tray item removed) shows at once.
            Defaults.setBool("showInMenuBar", false)
            verify(!control("showInMenuBar").checked)
            verify(!rowOf(shows).enabled)
        }

        function test_backgroundOffDimsNotificationsAndKeepsTheirValues() {
            open()
            view.currentIndex = 1
            Defaults.setBool("warnBusyCPU", true)
            Defaults.setBool("backgroundChecks", false)
            const tab = control("notifications")
            verify(!tab.enabled)
            verify(control("warnBusyCPU").checked)
            Defaults.setBool("backgroundChecks", true)
            verify(tab.enabled)
            mouseClick(control("warnBusyCPU"))
            verify(!Defaults.boolValue("warnBusyCPU", true))
            Defaults.setBool("warnLowDisk", false)
            verify(!rowOf(control("warnLowDiskGB")).enabled)
            compare(control("warnLowDiskGB").value, Defaults.numberValue("warnLowDiskGB", 10))
            Defaults.setBool("warnLowDisk", true)
        }
    }
}
