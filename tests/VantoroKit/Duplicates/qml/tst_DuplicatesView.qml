import QtQuick
import QtTest
import "../../qml/Settle.js" as Settle
import Vantoro

// The Duplicates page on the real model over a private home: the first look,
// a scan of one set, ticks and the keep picker, a scan of three sets with
// "Select All", and the removal after the question, in order; then one tick
// and the removal of one set, which leave the other rows where they are.
Item {
    id: root
    width: 1000
    height: 800

    Component {
        id: pageComponent
        DuplicatesView { anchors.fill: parent }
    }

    TestCase {
        id: test
        name: "DuplicatesView"
        when: windowShown

        property var page
        property var m: AppStore.dups

        function child(name) { return findChild(page, name) }
        // The sets as the rows give them: id, size, files (id, url).
        function groups() {
            const out = []
            for (let r = 0; r < m.rows.count; ++r) {
                const row = m.rows.get(r)
                if (row.kind === "header")
                    out.push({ id: row.groupId, size: row.info.size, files: [] })
                else
                    out[out.length - 1].files.push({ id: row.fileId, url: row.url })
            }
            return out
        }
        function subtitle() { return child("subtitle").text }
        function copyRow(url) { return child("copy:" + url) }
        function tickOf(url) { return findChild(copyRow(url), "pick") }
        // Rows are laid out on the next frame after the list changes.
        function click(item) {
            verify(item)
            Settle.laidOut(test, item)
            mouseClick(item)
        }
        function scanOf(folder) {
            m.root = Files.home + "/" + folder
            click(child("scanButton"))
            tryCompare(m, "scanning", false, 60000)
        }
        // Chooses an entry of a toolbar picker the way a user does.
        function choose(name, index) {
            const box = child(name)
            box.currentIndex = index
            box.activated(index)
        }

        function test_scanTickAndRemove() {
            page = createTemporaryObject(pageComponent, root)

            // Before the first scan.
            compare(child("title").text, "Duplicates")
            compare(child("emptyText").text, "No Scan Yet")
            compare(child("emptyDetail").text, "Click Scan to find duplicate files.")
            verify(child("emptyDetail").visible)
            compare(child("scanButton").text, "Scan")
            verify(!child("mainAction").enabled)
            compare(child("mainAction").text, "Move to Trash")
            verify(!child("selectAll").visible)
            compare(subtitle(), "")
            compare(child("minimumSize").currentText, "1 MB+")
            compare(child("keepPolicy").currentText, "Keep oldest")

            // One set of three 2.5 MB copies.
            scanOf("One")
            verify(child("dupList").visible)
            compare(child("groupHeader").text, "3 copies · 2.5 MB each")
            compare(subtitle(), "1 group · 5 MB selected")
            const set = groups()[0]
            compare(set.files[0].url, Files.home + "/One/Downloads/Interview (1).mov")  // the oldest
            const first = set.files[0].url, second = set.files[1].url, third = set.files[2].url
            verify(!tickOf(first).checked)
            verify(tickOf(second).checked && tickOf(third).checked)

            // Every copy ticked counts nothing; unticking one makes the other two count.
            click(tickOf(first))
            tryCompare(child("subtitle"), "text", "1 group · 0 bytes selected", 60000)
            verify(!child("mainAction").enabled)
            click(tickOf(second))
            tryCompare(m, "total", 5000000, 60000)
            verify(child("mainAction").enabled)
            // Another policy re-ticks the set by itself: the kept copy first and unticked.
            choose("keepPolicy", 3)
            compare(m.keep, "preferred")
            tryCompare(child("subtitle"), "text", "1 group · 5 MB selected", 60000)
            compare(groups()[0].files[0].url, Files.home + "/One/Documents/Interview.mov")
            verify(!tickOf(Files.home + "/One/Documents/Interview.mov").checked)
            choose("keepPolicy", 0)
            compare(m.keep, "oldest")

            // A smaller minimum acts at the next scan only.
            choose("minimumSize", 0)
            compare(m.minMB, 0.1)
            compare(subtitle(), "1 group · 5 MB selected")

            // Three sets: "Select All" acts on every copy but the first of each set.
            scanOf("Many")
            compare(m.groupCount, 3)
            const all = child("selectAll")
            verify(all.visible)
            compare(all.checkState, Qt.Checked)
            const firsts = groups().map(g => g.files[0].url)
            click(tickOf(firsts[1]))  // a tick the user puts on a first copy
            click(all)  // every extra copy is ticked: the box clears them
            tryCompare(all, "checkState", Qt.Unchecked, 60000)
            compare(m.extraSelected, 0)
            verify(tickOf(firsts[1]).checked)
            verify(!tickOf(firsts[0]).checked)
            click(all)
            tryCompare(all, "checkState", Qt.Checked, 60000)
            compare(m.extraSelected, 6)
            verify(tickOf(firsts[1]).checked)
            verify(!tickOf(firsts[0]).checked && !tickOf(firsts[2]).checked)
            click(tickOf(firsts[1]))
            compare(groups().map(g => g.files.length).sort(), [2, 3, 4])
            Settle.loaded(test, page)  // thumbnails decode in the background
            grabImage(page).save(screenshotDir + "/Duplicates (scanned).png")

            // Removal asks first; cancelling changes nothing.
            const dialog = child("removeDialog")
            const summary = subtitle()
            click(child("mainAction"))
            tryCompare(dialog, "opened", true, 60000)
            compare(dialog.title, "Move " + Format.fileSize(m.total) + " of duplicates to the Trash?")
            compare(dialog.title, "Move " + summary.replace("3 groups · ", "").replace(" selected", "")
                                  + " of duplicates to the Trash?")
            compare(findChild(dialog, "questionText").text, "One copy of each file is always kept.")
            click(findChild(dialog, "cancelRemove"))
            tryCompare(dialog, "visible", false, 60000)
            verify(!m.working)
            compare(m.groupCount, 3)

            const moved = Format.fileSize(m.total)
            click(child("mainAction"))
            tryCompare(dialog, "opened", true, 60000)
            click(findChild(dialog, "confirmRemove"))
            tryCompare(m, "working", false, 60000)
            compare(m.groupCount, 0)
            compare(child("emptyText").text, "Moved " + moved + " to the Trash")
            verify(!child("emptyDetail").visible)
            compare(subtitle(), "")
        }

        function test_tickOneRowAndRemoveOneSet() {
            page = createTemporaryObject(pageComponent, root)
            scanOf("Pairs")
            compare(m.groupCount, 3)
            compare(m.rows.count, 9)
            const sets = groups()
            const rowsBefore = sets.map(g => copyRow(g.files[1].url))

            // One tick: that row's box changes, every row stays the same item.
            click(tickOf(sets[0].files[1].url))
            tryCompare(tickOf(sets[0].files[1].url), "checked", false, 60000)
            compare(m.extraSelected, 2)
            compare(m.rows.get(2).selected, false)
            verify(tickOf(sets[1].files[1].url).checked)
            for (let i = 0; i < sets.length; ++i) verify(copyRow(sets[i].files[1].url) === rowsBefore[i])

            // Only the last set's copy stays ticked: removing it takes that set alone.
            click(tickOf(sets[1].files[1].url))
            tryCompare(m, "extraSelected", 1, 60000)
            click(child("mainAction"))
            tryCompare(child("removeDialog"), "opened", true, 60000)
            click(findChild(child("removeDialog"), "confirmRemove"))
            tryCompare(m, "working", false, 60000)
            compare(m.groupCount, 2)
            compare(m.rows.count, 6)
            compare(groups().map(g => g.id), [sets[0].id, sets[1].id])
            verify(copyRow(sets[0].files[1].url) === rowsBefore[0])
            verify(copyRow(sets[1].files[1].url) === rowsBefore[1])
            verify(!tickOf(sets[1].files[1].url).checked)
            compare(subtitle(), "2 groups · 0 bytes selected")
        }
    }
}
