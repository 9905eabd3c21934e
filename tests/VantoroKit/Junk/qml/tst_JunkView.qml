import QtQuick
import QtTest
import "../../qml/Settle.js" as Settle
import Vantoro

// The System Junk page on the real model over a fixture home: one pass from
// the first look through a scan, opening, ticking and a clean, in order.
Item {
    id: root
    width: 1000
    height: 900

    Component {
        id: pageComponent
        JunkView { anchors.fill: parent }
    }

    TestCase {
        id: test
        name: "JunkView"
        when: windowShown

        property var page
        property var m: AppStore.junk
        // What showed while a scan ran, caught as it changed.
        property bool sawProgress: false
        property bool sawListHidden: false
        Connections {
            target: test.page ? test.findChild(test.page, "progress") : null
            function onVisibleChanged() { if (target.visible && test.m.scanning) test.sawProgress = true }
        }
        Connections {
            target: test.page ? test.findChild(test.page, "junkList") : null
            function onVisibleChanged() { if (!target.visible && test.m.scanning) test.sawListHidden = true }
        }

        function child(name) { return findChild(page, name) }
        function row(name) { return child("category:" + name) }
        function tick(name) { return findChild(row(name), "categoryTick") }
        // The header row's fields of a category, and the first item row shown under it.
        function category(name) {
            for (let i = 0; i < m.rows.count; ++i) {
                const r = m.rows.get(i)
                if (r.kind === "header" && r.info.name === name) return r.info
            }
            return null
        }
        function firstItem(name) {
            for (let i = 0; i < m.rows.count - 1; ++i) {
                const r = m.rows.get(i)
                if (r.kind === "header" && r.info.name === name) return m.rows.get(i + 1)
            }
            return null
        }
        function subtitle() { return child("subtitle").text }
        // Rows are laid out on the next frame after the list changes.
        function click(item) {
            verify(item)
            Settle.laidOut(test, item)
            mouseClick(item)
        }

        function test_scanOpenTickAndClean() {
            page = createTemporaryObject(pageComponent, root)

            // Before the first scan.
            compare(child("emptyText").text, "No Scan Yet")
            verify(child("emptyDetail").visible)
            compare(child("emptyDetail").text, "Click Scan to look for junk.")
            compare(child("scanButton").text, "Scan")
            verify(!child("mainAction").enabled)
            verify(!child("selectAll").visible)
            compare(subtitle(), "")
            Notifications.post("vantoroAccessChanged")  // starts nothing yet
            verify(!m.scanning)

            // Scan.
            click(child("scanButton"))
            tryCompare(m, "scanned", true, 60000)
            compare(child("scanButton").text, "Rescan")
            verify(child("junkList").visible)
            verify(subtitle().endsWith(" selected"))
            compare(subtitle(), Format.fileSize(m.total) + " selected")
            verify(child("mainAction").enabled)
            verify(child("selectAll").visible)
            compare(child("sectionHeader").text, "Developer")

            // The Trash can be neither ticked nor unticked.
            verify(!tick("Trash").enabled)

            // Opening and closing: Cloud Storage would end in the tip, but without
            // online-only files (Linux) the tip could free nothing and is not shown.
            verify(!child("cloudTip"))
            click(row("Cloud Storage"))
            const dropbox = Files.home + "/Dropbox/.dropbox.cache"
            tryVerify(() => child("item:" + dropbox) !== null, 60000)
            verify(!child("cloudTip"))
            click(row("Cloud Storage"))
            tryVerify(() => child("item:" + dropbox) === null, 60000)
            click(row("Logs"))
            tryVerify(() => child("item:" + Files.home + "/Library/Logs/install.log") !== null, 60000)
            verify(!child("cloudTip"))

            // A whole category: Installers start unticked; its box ticks them all.
            const before = m.total
            const installers = category("Installers")
            compare(tick("Installers").checkState, Qt.Unchecked)
            click(tick("Installers"))
            tryCompare(tick("Installers"), "checkState", Qt.Checked, 60000)
            compare(m.total, before + installers.allSize)
            // Clicking it again while all are ticked clears them and switches it off.
            click(tick("Installers"))
            tryCompare(tick("Installers"), "checkState", Qt.Unchecked, 60000)
            verify(!category("Installers").enabled)
            compare(m.total, before)

            // One item of a switched-off category: only that item, category on.
            click(row("Creative Apps"))
            const creative = firstItem("Creative Apps")
            verify(!category("Creative Apps").enabled)
            // The list lays out the new rows on its next frame.
            tryVerify(() => child("item:" + creative.url) !== null, 60000)
            const creativeRow = child("item:" + creative.url)
            click(findChild(creativeRow, "pick"))
            tryVerify(() => category("Creative Apps").enabled, 60000)
            compare(m.total, before + creative.size)

            // Select All: everything on, then everything off (Clean disabled), then on again.
            const all = child("selectAll")
            click(all)
            tryCompare(all, "checkState", Qt.Checked, 60000)
            click(all)
            tryCompare(all, "checkState", Qt.Unchecked, 60000)
            compare(m.total, category("Trash").enabled ? category("Trash").total : 0)
            verify(!child("mainAction").enabled)
            click(all)
            tryCompare(all, "checkState", Qt.Checked, 60000)
            verify(category("Installers").enabled)

            // A picture of the scanned page with two categories open.
            click(row("Browser Caches"))
            click(row("Xcode"))
            Settle.loaded(test, page)
            grabImage(page).save(screenshotDir + "/System Junk (scanned).png")

            // Clean asks first; cancelling changes nothing.
            const dialog = child("cleanDialog")
            click(child("mainAction"))
            tryCompare(dialog, "opened", true, 60000)
            compare(dialog.title, "Move " + Format.fileSize(m.total) + " to the Trash?")
            compare(dialog.title, "Move " + subtitle().replace(" selected", "") + " to the Trash?")
            // The desktop style's dialog margins, not the controls' narrow default.
            verify(Metrics.dialogMargin > 6)
            compare(dialog.leftPadding, Metrics.dialogMargin)
            compare(findChild(dialog, "questionTitle").leftPadding, Metrics.dialogMargin)
            const buttons = dialog.footer.contentItem
            compare(buttons.x + buttons.width, dialog.footer.width - Metrics.dialogMargin)
            click(findChild(dialog, "cancelClean"))
            tryCompare(dialog, "visible", false, 60000)
            verify(!page.confirm)
            verify(!m.cleaning)
            verify(!m.hasMessage)

            click(child("mainAction"))
            tryCompare(dialog, "opened", true, 60000)
            click(findChild(dialog, "confirmClean"))
            tryCompare(m, "cleaning", true, 60000)
            verify(child("junkList").visible)  // the list stays during a clean
            tryCompare(m, "cleaning", false, 60000)
            verify(subtitle().startsWith("Moved "), subtitle())
            verify(subtitle().endsWith(" to the Trash"), subtitle())
            verify(!child("item:" + Files.home + "/Library/Logs/install.log"))
            // The moved items wait in the Trash category now (switched off).
            verify(category("Trash").items > 1)

            // After a scan, an access change rescans, and progress replaces the list.
            sawProgress = false
            sawListHidden = false
            Notifications.post("vantoroAccessChanged")
            tryVerify(() => sawProgress && sawListHidden, 60000)
            tryCompare(m, "scanning", false, 60000)
            verify(child("junkList").visible)
            verify(!m.hasMessage)  // the scan cleared the clean's message
        }

        // A stand-in model holding only categories, so the sections can be laid out at will.
        function fakeModel(cats) {
            return { rows: JunkFixture.rows(cats), scanning: false, cleaning: false, scanned: true, total: 0, hasMessage: false,
                     message: "", counterRef: null, isPicked: function() { return false },
                     pick: function() {}, pickAll: function() {}, pickCategory: function() {},
                     scan: function() {}, clean: function() {} }
        }
        function cat(name, group) {
            return { name: name, group: group, items: [] }
        }
        function shownRows() {
            const out = []
            for (let i = 0; i < page.m.rows.count; ++i) {
                const r = page.m.rows.get(i)
                if (r.kind !== "header") { out.push("item"); continue }
                if (r.info.section !== "") out.push("# " + r.info.section)
                if (r.info.sectionBreak) out.push("break")
                out.push(r.info.name)
            }
            return out
        }
        function yOf(item) { return item.mapToItem(page, 0, 0).y }

        function test_rowsWithoutAGroupNeverSitUnderTheGroupAbove() {
            // As on a Linux home: the developer rows first, then ungrouped ones.
            page = createTemporaryObject(pageComponent, root, { m: fakeModel([
                cat("Package Caches", "Developer"), cat("Logs", ""), cat("Installers", ""), cat("System Logs", "")]) })
            compare(shownRows(), ["# Developer", "Package Caches", "break", "Logs", "Installers", "System Logs"])
            Settle.laidOut(test, page)
            const header = child("sectionHeader"), rule = child("sectionBreak")
            verify(header.visible && rule.visible)
            verify(yOf(header) < yOf(row("Package Caches")))
            verify(yOf(row("Package Caches")) < yOf(rule) && yOf(rule) < yOf(row("Logs")))

            // Ungrouped rows before the group need no break; those after it do.
            page.m = fakeModel([cat("Browser Caches", ""), cat("Xcode", "Developer"), cat("Other", "Developer"),
                                cat("macOS Caches", "")])
            compare(shownRows(), ["Browser Caches", "# Developer", "Xcode", "Other", "break", "macOS Caches"])
            page.m = fakeModel([cat("Logs", ""), cat("Installers", "")])
            compare(shownRows(), ["Logs", "Installers"])
        }

        function test_categorySizesEndWhereItemSizesEnd() {
            page = createTemporaryObject(pageComponent, root, { m: fakeModel([
                Object.assign(cat("Logs", ""), { items: [{ id: "i", url: "/tmp/x.log", size: 4096, selected: true }] })]) })
            page.toggle("Logs")
            Settle.laidOut(test, page)
            const catSize = findChild(row("Logs"), "categorySize")
            const itemSize = findChild(child("item:/tmp/x.log"), "size")
            verify(catSize && itemSize)
            fuzzyCompare(catSize.mapToItem(page, catSize.width, 0).x, itemSize.mapToItem(page, itemSize.width, 0).x, 1)
        }

        function test_listKeepsAReadableWidthOnAWideWindow() {
            root.width = 1700
            page = createTemporaryObject(pageComponent, root, { m: fakeModel([cat("Logs", "")]) })
            Settle.laidOut(test, page)
            const r = row("Logs")
            verify(r.width <= page.maximumListWidth)
            fuzzyCompare(r.mapToItem(page, 0, 0).x + r.width / 2, page.width / 2, 20)
            root.width = 1000
        }
    }
}
