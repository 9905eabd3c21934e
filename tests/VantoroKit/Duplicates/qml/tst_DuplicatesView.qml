import QtQuick
import QtTest
import Vantoro

// The Duplicates page on the real model over a private home: the first look,
// a scan of one set, ticks and the keep picker, a scan of three sets with
// "Select All", and the removal after the question, in order.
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
        function subtitle() { return child("subtitle").text }
        function copyRow(url) { return child("copy:" + url) }
        function tickOf(url) { return findChild(copyRow(url), "pick") }
        // Rows are laid out on the next frame after the list changes.
        function click(item) {
            verify(item)
            wait(50)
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
            const set = m.groups[0]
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
            compare(m.groups[0].files[0].url, Files.home + "/One/Documents/Interview.mov")
            verify(!tickOf(Files.home + "/One/Documents/Interview.mov").checked)
            choose("keepPolicy", 0)
            compare(m.keep, "oldest")

            // A smaller minimum acts at the next scan only.
            choose("minimumSize", 0)
            compare(m.minMB, 0.1)
            compare(subtitle(), "1 group · 5 MB selected")

            // Three sets: "Select All" acts on every copy but the first of each set.
            scanOf("Many")
            compare(m.groups.length, 3)
            const all = child("selectAll")
            verify(all.visible)
            compare(all.checkState, Qt.Checked)
            const firsts = m.groups.map(g => g.files[0].url)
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
            compare(m.groups.map(g => g.files.length).sort(), [2, 3, 4])
            wait(300)  // thumbnails decode in the background
            grabImage(page).save(screenshotDir + "/Duplicates (scanned).png")

            // Removal asks first; cancelling changes nothing.
            const dialog = child("removeDialog")
            const summary = subtitle()
            click(child("mainAction"))
            tryCompare(dialog, "opened", true, 60000)
            compare(dialog.title, "Move " + Format.fileSize(m.total) + " of duplicates to the Trash?")
            compare(dialog.title, "Move " + summary.replace("3 groups · ", "").replace(" selected", "")
                                  + " of duplicates to the Trash?")
            compare(findChild(dialog, "removeMessage").text, "One copy of each file is always kept.")
            click(findChild(dialog, "cancelRemove"))
            tryCompare(dialog, "visible", false, 60000)
            verify(!m.working)
            compare(m.groups.length, 3)

            const moved = Format.fileSize(m.total)
            click(child("mainAction"))
            tryCompare(dialog, "opened", true, 60000)
            click(findChild(dialog, "confirmRemove"))
            tryCompare(m, "working", false, 60000)
            compare(m.groups.length, 0)
            compare(child("emptyText").text, "Moved " + moved + " to the Trash")
            verify(!child("emptyDetail").visible)
            compare(subtitle(), "")
        }
    }
}
