import QtQuick
import QtTest
import "../../qml/Settle.js" as Settle
import Vantoro

// The Leftovers page on the real model over a private home where a removed
// app left 2 MB of preferences and an empty cache folder: the first look, a
// held scan, ticks (a 0-byte one enables nothing), the question, a removal
// (the action off while it runs) with its line over the rescanned list, and
// a scan that finds nothing.
Item {
    id: root
    width: 1000
    height: 700

    Component {
        id: pageComponent
        LeftoversView { anchors.fill: parent; m: leftoversModel }
    }

    TestCase {
        id: test
        name: "LeftoversView"
        when: windowShown

        property var page
        readonly property var m: leftoversModel
        readonly property string prefs: home + "/Library/Preferences/org.example.gone.plist"
        readonly property string cache: home + "/Library/Caches/org.example.gone"

        function child(name) { return findChild(page, name) }
        function subtitle() { return child("subtitle").text }
        function pick(url) { return findChild(child("item:" + url), "pick") }
        function click(item) {
            verify(item)
            Settle.laidOut(test, item)
            mouseClick(item)
        }
        function emptyTexts() {
            const e = child("emptyState")
            return [findChild(e, "emptyText").text, findChild(e, "emptyDetail").text]
        }

        function test_scanTickAndRemove() {
            page = createTemporaryObject(pageComponent, root)

            // Before the first scan.
            verify(child("emptyState").visible)
            compare(emptyTexts(), ["No Scan Yet", "Click Scan to find what removed apps left behind."])
            compare(child("scanButton").text, "Scan")
            verify(!child("mainAction").enabled)
            compare(subtitle(), "")

            // While a scan runs.
            setup.holdScans = true
            click(child("scanButton"))
            verify(m.scanning)
            compare(child("scanButton").text, "Scanning…")
            verify(!child("scanButton").enabled)
            verify(child("busyState").visible)
            compare(findChild(child("busyState"), "emptyText").text, "Looking for leftovers…")
            verify(!child("emptyState").visible)
            verify(!child("mainAction").enabled)
            setup.holdScans = false
            tryCompare(m, "scanning", false, 60000)
            Settle.laidOut(test, page)

            // One group, nothing ticked; its header shows its whole size.
            compare(child("scanButton").text, "Rescan")
            const group = child("group:org.example.gone")
            verify(group)
            compare(findChild(group, "groupName").text, "Gone")
            compare(findChild(group, "groupSize").text, "2 MB")
            compare(subtitle(), "1 app · 0 bytes selected")
            verify(!child("mainAction").enabled)
            verify(!pick(prefs).checked)
            verify(!pick(cache).checked)
            compare(findChild(child("item:" + prefs), "name").text, "org.example.gone.plist")
            grabImage(page).save(screenshotDir + "/Leftovers (scanned).png")

            // A 0-byte tick enables nothing; the 2 MB one does.
            click(pick(cache))
            compare(subtitle(), "1 app · 0 bytes selected")
            verify(!child("mainAction").enabled)
            compare(child("selectAll").checkState, Qt.PartiallyChecked)
            click(pick(cache))
            click(pick(prefs))
            compare(subtitle(), "1 app · 2 MB selected")
            verify(child("mainAction").enabled)

            // The question; Cancel only closes it.
            const dialog = child("trashDialog")
            click(child("mainAction"))
            tryCompare(dialog, "opened", true, 60000)
            compare(findChild(dialog, "questionTitle").text, "Move 2 MB of leftovers to the Trash?")
            compare(findChild(dialog, "questionText").text,
                    "They stay restorable from Cleaning History until the Trash is emptied.")
            grabImage(root).save(screenshotDir + "/Leftovers (question).png")
            click(findChild(dialog, "cancelTrash"))
            tryCompare(dialog, "visible", false, 60000)
            verify(m.total > 0)

            // The removal: the action is off from the answer on (the move,
            // then its rescan, held here), so a second question cannot start
            // a second move; then its line over the rescanned list, every
            // entry unticked.
            click(child("mainAction"))
            tryCompare(dialog, "opened", true, 60000)
            setup.holdScans = true
            findChild(dialog, "confirmTrash").clicked()  // no event is handled before the checks
            verify(m.working)
            verify(!m.scanning)
            verify(m.total > 0)
            verify(!child("mainAction").enabled)
            tryCompare(m, "scanning", true, 60000)
            tryCompare(dialog, "visible", false, 60000)
            click(child("mainAction"))
            verify(!dialog.visible)
            verify(!child("mainAction").enabled)
            setup.holdScans = false
            tryCompare(child("subtitle"), "text", "Moved 2 MB to the Trash", 60000)
            Settle.laidOut(test, page)
            verify(!child("item:" + prefs))
            verify(!pick(cache).checked)
            compare(findChild(child("group:org.example.gone"), "groupSize").text, "0 bytes")

            // What is left goes too; then a scan finds nothing and the summary is empty.
            m.setAllSelected(true)
            m.trashSelected()
            tryCompare(child("subtitle"), "text", "Moved 0 bytes to the Trash", 60000)
            compare(emptyTexts(), ["No Leftovers", "No removed app left anything in your settings and data folders."])
            click(child("scanButton"))
            tryCompare(m, "scanning", false, 60000)
            compare(subtitle(), "")
            verify(!child("mainAction").enabled)
            compare(emptyTexts(), ["No Leftovers", "No removed app left anything in your settings and data folders."])
        }
    }
}
