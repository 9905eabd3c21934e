import QtQuick
import QtTest
import Vantoro

Item {
    id: root
    width: 900
    height: 900

    Component {
        id: modelComponent
        QtObject {
            property var night: null
            property var holders: []
            property bool loading: false
            property var loaded: null
            property string journalNote: ""
            property int loads: 0
            function load() {
                if (loading)
                    return
                loading = true
                ++loads
            }
        }
    }
    Component { id: pageComponent; SleepView { anchors.fill: parent } }

    function at(h, m) { return new Date(2026, 0, 10, h, m) }
    function night(extra) {
        return Object.assign({ start: at(0, 30), end: at(7, 45), chargeStart: 82, chargeEnd: 75,
                               onBattery: true, pluggedIn: null, wakes: [] }, extra || {})
    }

    TestCase {
        name: "SleepView"
        when: windowShown

        function make(fields) {
            const m = createTemporaryObject(modelComponent, root, fields || {})
            const page = createTemporaryObject(pageComponent, root, { m: m })
            verify(page)
            return page
        }
        function value(page, name) { return findChild(page, name).value }

        function test_firstOpeningReads() {
            const page = make({})
            compare(page.m.loads, 1)
            compare(findChild(page, "emptyText").text, "Reading the power log…")
            compare(findChild(page, "scanButton").text, "Loading…")
            page.m.loading = false
            page.m.loaded = new Date()
            tryCompare(findChild(page, "nothing"), "visible", true, 60000)
            compare(findChild(findChild(page, "nothing"), "emptyText").text, "No Sleep to Show Yet")
            compare(findChild(findChild(page, "nothing"), "emptyDetail").text,
                    "Check again after your computer has slept for an hour or more.")
        }

        // An account that may not read the system journal is told so, and who may, in place of
        // "check again"; with results to show the note stands above them.
        function test_anUnreadableJournalIsNamed() {
            const note = "Your account can't read the system journal, where sleeps and wakes are recorded."
                         + " Members of systemd-journal or adm can read it."
            const page = make({ loaded: new Date(), journalNote: note })
            const nothing = findChild(page, "nothing")
            verify(nothing.visible)
            compare(findChild(nothing, "emptyText").text, "No Sleep to Show Yet")
            compare(findChild(nothing, "emptyDetail").text, note)
            page.m.holders = [{ name: "Backup Tool", seconds: 3600, screenOnly: false }]
            tryCompare(findChild(page, "journalNote"), "visible", true, 60000)
            compare(findChild(page, "journalNote").text, note)
            page.m.journalNote = ""
            verify(!findChild(page, "journalNote").visible)
        }

        function test_notReadYetWhileNothingRuns() {
            const page = make({})
            page.m.loading = false   // the reading was never finished
            const nothing = findChild(page, "nothing")
            verify(nothing.visible)
            compare(findChild(nothing, "emptyText").text, "Not Read Yet")
            verify(!findChild(nothing, "emptyDetail").visible)
        }

        function test_readsAgainOnlyAfterFiveMinutes_data() {
            return [{ age: 299, loads: 0 }, { age: 301, loads: 1 }]
        }
        function test_readsAgainOnlyAfterFiveMinutes(data) {
            const page = make({ loaded: new Date(Date.now() - data.age * 1000) })
            compare(page.m.loads, data.loads)
            mouseClick(findChild(page, "scanButton"))   // Refresh always reads, unless one runs
            compare(page.m.loads, 1)
            mouseClick(findChild(page, "scanButton"))
            compare(page.m.loads, 1)
        }

        function test_header_data() {
            return [
                { end: at(4, 29), header: "Last Sleep" },
                { end: at(4, 30), header: "Last Night" },
            ]
        }
        function test_header(data) {
            const page = make({ loaded: new Date(), night: night({ start: at(0, 30), end: data.end }) })
            compare(findChild(page, "night").header, data.header)
        }

        function test_battery_data() {
            return [
                { n: { pluggedIn: at(6, 10) }, text: "82% → 75% · used 7% · plugged in at " + Format.shortTime(at(6, 10)) },
                { n: { chargeStart: 40, chargeEnd: 60 }, text: "40% → 60%" },
                { n: { onBattery: false }, text: "Plugged in" },
                { n: { chargeEnd: null }, text: "Plugged in" },
            ]
        }
        function test_battery(data) {
            const page = make({ loaded: new Date(), night: night(data.n) })
            compare(value(page, "battery"), data.text)
        }

        function test_asleep() {
            const page = make({ loaded: new Date(), night: night({ start: at(23 - 24 + 24, 14), end: new Date(2026, 0, 11, 7, 45) }) })
            compare(value(page, "asleep"), Format.shortTime(at(23, 14)) + " – " + Format.shortTime(at(7, 45)) + " · 8h 31m")
        }

        function test_wakes_data() {
            return [
                { wakes: [], woke: "Not once", section: false, footer: "" },
                { wakes: [{ title: "Bluetooth", detail: "A Bluetooth device.", count: 1, tip: null }],
                  woke: "Once", section: true, footer: "" },
                { wakes: [{ title: "Network", detail: "Something on the network.", count: 5, tip: "Turn off Wake for network access." },
                          { title: "Bluetooth", detail: "A Bluetooth device.", count: 1 }],
                  woke: "6 times", section: true,
                  footer: "Most often woken by Network. Each wake is short, but many of them add up on battery." },
            ]
        }
        function test_wakes(data) {
            const page = make({ loaded: new Date(), night: night({ wakes: data.wakes }) })
            compare(value(page, "wokeUp"), data.woke)
            compare(findChild(page, "wakes").visible, data.section)
            compare(findChild(page, "night").footer, data.footer)
            if (data.wakes.length === 2) {
                const row = findChild(page, "wake:Network")
                compare(row.value, "5 times")
                compare(row.subtitle, "Something on the network.")
                compare(row.note, "Turn off Wake for network access.")
                compare(findChild(page, "wake:Bluetooth").value, "Once")
                compare(findChild(page, "wake:Bluetooth").note, "")
            }
        }

        function test_holdersOnly() {
            const page = make({ loaded: new Date(), holders: [
                { name: "Music", seconds: 2 * 3600 + 5 * 60, screenOnly: false },
                { name: "Slides", seconds: 42 * 60 + 30, screenOnly: true },
            ] })
            verify(!findChild(page, "night").visible)
            verify(!findChild(page, "wakes").visible)
            verify(findChild(page, "holders").visible)
            const music = findChild(page, "holder:Music")
            compare(music.value, "2h 5m")
            compare(music.subtitle, "Kept your computer from sleeping")
            compare(findChild(page, "holder:Slides").value, "42m")
            compare(findChild(page, "holder:Slides").subtitle, "Kept the screen on")
        }

        function test_olderResultsStayWhileReadingAgain() {
            const page = make({ loaded: new Date(Date.now() - 400000), night: night() })
            verify(page.m.loading)
            verify(findChild(page, "night").visible)
            compare(findChild(page, "scanButton").text, "Loading…")
        }
    }
}
