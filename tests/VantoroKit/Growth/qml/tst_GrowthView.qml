import QtQuick
import QtTest
import "../../qml/Settle.js" as Settle
import Vantoro

// The What Grew page over the shared model (see GrowthPageTestMain.cpp for
// the folders): the first showing, one snapshot, the report with its picker,
// chart and rows, a folder that did not change, and a scan that finds 15 MB.
Item {
    id: root
    width: 1000
    height: 700

    Component {
        id: pageComponent
        GrowthView { anchors.fill: parent }
    }

    SignalSpy { id: published; target: GrowthModel; signalName: "historyChanged" }

    TestCase {
        id: test
        name: "GrowthView"
        when: windowShown

        property var page
        readonly property var m: GrowthModel

        function child(name) { return findChild(page, name) }
        function subtitle() { return child("subtitle").text }
        function emptyText(name) { return findChild(child(name), "emptyText").text }
        function row(path) { return child("row:" + path) }
        function text(item, name) { return findChild(item, name).text }
        function show(path) {
            published.clear()
            m.folder = path
            tryCompare(published, "count", 1, 60000)
            Settle.laidOut(test, page)
        }
        function rowPaths() {
            const out = []
            for (const r of m.shown) out.push(r.path)
            return out
        }

        function test_a_firstShowingIsBusyThenNothingToCompare() {
            page = createTemporaryObject(pageComponent, root)
            verify(child("emptyState").visible)
            verify(child("emptyState").busy)
            compare(emptyText("emptyState"), "")
            tryCompare(m, "loaded", true, 60000)
            Settle.laidOut(test, page)
            verify(!child("emptyState").busy)
            compare(emptyText("emptyState"), "Nothing to Compare Yet")
            compare(findChild(child("emptyState"), "emptyDetail").text,
                    "Vantoro remembers sizes each time it scans. Click Scan, and come back after the next one to see what changed.")
            verify(!child("comparePicker").visible)
            verify(!child("report").visible)
            compare(page.bar, null)
            compare(subtitle(), "")
            compare(child("title").text, "What Grew")
        }

        function test_b_oneSnapshot() {
            page = createTemporaryObject(pageComponent, root)
            verify(!child("emptyState").busy)  // a page shown again keeps the results
            show(folders.one)
            compare(emptyText("emptyState"), "Nothing to Compare Yet")
            compare(subtitle(), "Last remembered 3 hours ago \u00b7 1 snapshot")
            verify(!child("comparePicker").visible)
        }

        function test_c_reportPickerChartAndRows() {
            page = createTemporaryObject(pageComponent, root)
            show(folders.two)
            verify(child("report").visible)
            verify(!child("emptyState").visible)
            compare(subtitle(), "Last remembered 2 hours ago \u00b7 2 snapshots")
            compare(child("headline").text, "~/two grew 2 GB in the last 2 days")
            compare(child("freeLine").text, "Free space went down 3 GB \u00b7 197 GB free")
            verify(child("cloudNote").visible)
            compare(child("cloudNote").text, "Downloaded cloud files aren't counted: one of the two scans skipped them.")

            // The chart: two bars, marks at nothing and a round size above the largest.
            verify(child("chartBox").visible)
            const bars = child("chart").series(0).at(0)
            compare(bars.count, 2)
            compare(bars.at(1), 5e9)
            compare(child("topMark").text, "5 GB")
            compare(child("footMark").text, "0 bytes")
            compare(child("chart").tooltip, "Size at each scan")

            // Rows that grew, largest first; then every row.
            compare(rowPaths(), ["lots", "grew", "deep/inner", "new"])
            const lots = row("lots"), fresh = row("new"), deep = row("deep/inner")
            compare(text(lots, "change"), "+1.5 GB")
            compare(findChild(lots, "change").color, Colors.red)
            compare(text(lots, "amounts"), "1 GB \u2192 2.5 GB")
            compare(text(lots, "folder"), "~/two")
            compare(findChild(row("grew"), "change").color, Colors.orange)
            compare(text(fresh, "badge"), "New")
            compare(findChild(fresh, "badge").color, Colors.orange)
            compare(text(fresh, "amounts"), "none \u2192 12 MB")
            compare(text(deep, "name"), "inner")
            compare(text(deep, "folder"), "~/two/deep")
            compare(text(deep, "amounts"), "under 2 MB \u2192 14 MB")
            verify(!findChild(lots, "badge").visible)

            mouseClick(child("grewAndShrank"))
            compare(m.showShrunk, true)
            compare(rowPaths(), ["lots", "grew", "deep/inner", "new", "shrank", "gone"])
            Settle.laidOut(test, page)
            const gone = row("gone")
            compare(text(gone, "badge"), "Gone")
            compare(text(gone, "change"), "\u221230 MB")
            compare(findChild(gone, "change").color, Colors.green)
            compare(text(gone, "amounts"), "30 MB \u2192 none")
            compare(findChild(gone, "icon").opacity, 0.4)
            verify(!findChild(gone, "reveal").enabled)
            verify(findChild(row("shrank"), "reveal").enabled)
            compare(findChild(row("shrank"), "icon").opacity, 1)
            grabImage(page).save(screenshotDir + "/What Grew (report).png")

            // The picker: three periods, a divider, the older snapshot.
            const picker = child("comparePicker")
            verify(picker.visible)
            compare(picker.text, "Last week")
            mouseClick(picker)
            const menu = child("compareMenu")
            tryCompare(menu, "opened", true, 60000)
            compare(menu.count, 5)
            compare(menu.itemAt(0).text, "Yesterday")
            compare(menu.itemAt(1).text, "Last week")
            compare(menu.itemAt(2).text, "Last month")
            const older = m.history[1]
            compare(menu.itemAt(4).text, Format.abbreviatedDate(older.date) + " " + Format.shortTime(older.date))
            Settle.opened(test, menu)
            published.clear()
            mouseClick(menu.itemAt(4))
            tryCompare(published, "count", 1, 60000)
            compare(m.compare.kind, "snapshot")
            compare(m.compare.date, older.seconds)
            compare(picker.text, menu.itemAt(4).text)

            // "growthRecorded" reloads for this folder only.
            published.clear()
            const reloads = m.generation()
            Notifications.growthRecorded(folders.one)
            compare(m.generation(), reloads)
            Notifications.growthRecorded(folders.two)
            tryCompare(published, "count", 1, 60000)
            m.showShrunk = false
        }

        function test_d_nothingChangedByTenMegabytes() {
            page = createTemporaryObject(pageComponent, root)
            show(folders.flat)
            compare(m.compare.kind, "week")  // the snapshot choice went with the folder
            compare(child("headline").text, "~/flat hasn't changed in the last 2 days")
            compare(child("freeLine").text, "Free space is unchanged \u00b7 9 MB free")
            verify(!child("cloudNote").visible)
            verify(child("noChange").visible)
            compare(emptyText("noChange"), "No folder grew by 10 MB or more.")
            mouseClick(child("grewAndShrank"))
            compare(emptyText("noChange"), "No folder changed by 10 MB or more.")
            mouseClick(child("grew"))
            compare(m.showShrunk, false)
        }

        // End to end: the scan records the folder as it is now, 15 MB larger.
        function test_e_scanFindsWhatGrew() {
            page = createTemporaryObject(pageComponent, root)
            show(folders.fixture)
            compare(emptyText("emptyState"), "Nothing to Compare Yet")
            mouseClick(child("scanButton"))
            verify(m.scanning)
            compare(child("scanButton").text, "Scanning…")
            verify(!child("scanButton").enabled)
            verify(!child("folderChooser").enabled)
            verify(child("scanProgress").visible)
            compare(page.bar, null)
            tryCompare(m, "scanning", false, 60000)
            tryVerify(() => m.hasSummary, 60000)
            Settle.laidOut(test, page)
            compare(child("headline").text, "~/fixture grew 15 MB in the last 2 hours")
            compare(rowPaths(), ["new"])
            compare(text(row("new"), "change"), "+15 MB")
            compare(text(row("new"), "badge"), "New")
            compare(subtitle(), "Last remembered now \u00b7 2 snapshots")
            grabImage(page).save(screenshotDir + "/What Grew (after a scan).png")
        }
    }
}
