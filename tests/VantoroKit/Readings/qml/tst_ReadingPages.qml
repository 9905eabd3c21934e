import QtQuick
import QtQuick.Controls
import QtTest
import "../../qml/Settle.js" as Settle
import Vantoro
import VantoroTest

// The pages that read the machine, each over its real model fed by fixtures.
Item {
    id: root
    width: 900
    height: 760

    Component { id: sleepModel; FixtureSleepModel {} }
    Component { id: healthModel; FixtureHealthModel {} }
    Component { id: desktopHealthModel; NoSmartctlHealthModel {} }
    Component { id: slowdownModel; BusySelfSlowdownModel {} }
    Component { id: sleepPage; SleepView { anchors.fill: parent } }
    Component { id: healthPage; HealthView { anchors.fill: parent } }
    Component { id: slowdownPage; SlowdownView {} }
    // Tool pages are pushed on a stack and popped off it when closed, as in the window.
    StackView { id: stack; anchors.fill: parent }

    TestCase {
        id: test
        name: "ReadingPages"
        when: windowShown

        function open(pageComponent, modelComponent) {
            const m = createTemporaryObject(modelComponent, root)
            const page = createTemporaryObject(pageComponent, root, { m: m })
            verify(page)
            return page
        }
        function value(page, name) { return findChild(page, name).value }
        function save(page, name) {
            Settle.loaded(test, page)
            grabImage(page).save(screenshotDir + "/" + name + ".png")
        }

        function test_sleepShowsTheJournalsNight() {
            const page = open(sleepPage, sleepModel)
            tryVerify(() => !!page.m.loaded, 60000)
            // 22:41 to 07:12 UTC, through a timed wake and hibernation.
            compare(findChild(page, "night").header, "Last Night")
            compare(value(page, "asleep"), "10:41 PM – 7:12 AM · 8h 31m")
            compare(value(page, "battery"), "82% → 75% · used 7% · plugged in at 7:12 AM")
            compare(value(page, "wokeUp"), "Not once")
            verify(!findChild(page, "wakes").visible)
            // Held since the wake, five hours and 25 minutes before the reading.
            const holder = findChild(page, "holder:Backup Tool")
            verify(holder && holder.visible)
            compare(holder.value, "5h 25m")
            save(page, "Sleep & Battery (night)")
        }

        function test_healthShowsTheDiskServicesReading() {
            const page = open(healthPage, healthModel)
            tryVerify(() => page.m.loaded, 60000)
            compare(value(page, "smart"), "Verified")
            compare(findChild(page, "smart").subtitle, "")
            compare(value(page, "wear"), "3% of its rated life")
            verify(findChild(page, "batteryCard").visible)
            save(page, "Health (SMART)")
        }

        // An NVMe drive without smartctl or a disk service says what reading
        // it needs; the drive is its model, its size its own, the volume's beside it.
        function test_healthWithoutSmartctl() {
            const page = open(healthPage, desktopHealthModel)
            tryVerify(() => page.m.loaded, 60000)
            compare(value(page, "smart"), "Unknown")
            compare(findChild(page, "smart").subtitle, "Reading this disk's health needs smartctl (package smartmontools).")
            compare(page.disk.name, "Samsung SSD 980 PRO 1TB")
            compare(value(page, "size"), "1 TB · system volume 512 KB")
            verify(!findChild(page, "wear").visible)
            verify(!findChild(page, "batteryCard").visible)
            save(page, "Health (no smartctl)")
        }

        function test_performanceNeverNamesItself() {
            failOnWarning(/TypeError/)
            const m = createTemporaryObject(slowdownModel, root)
            const page = stack.push(slowdownPage, { m: m }, StackView.Immediate)
            tryVerify(() => !!page.m.checked, 60000)
            // This program and a widget of ours are busier than foo, yet only foo is a cause.
            compare(page.causes.length, 1)
            compare(page.causes[0].title, "foo is keeping the processor busy")
            compare(findChild(findChild(page, "cause:foo is keeping the processor busy"), "fix").text, "Quit…")
            let gone = false
            page.Component.destruction.connect(() => { gone = true })
            stack.pop(null, StackView.Immediate)
            stack.clear(StackView.Immediate)  // closing the page prints nothing
            tryVerify(() => gone, 60000, "the page destroyed")
        }
    }
}
