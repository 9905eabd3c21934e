import QtQuick
import QtTest
import "../../qml/Settle.js" as Settle
import Vantoro

// The Organize page on the real model over a private home with five loose
// files: the first look, a scan, ticks, the question, two runs and an undo.
Item {
    id: root
    width: 1000
    height: 800

    Component {
        id: pageComponent
        OrganizeView { anchors.fill: parent; m: organizeModel }
    }

    TestCase {
        id: test
        name: "OrganizeView"
        when: windowShown

        property var page
        readonly property var m: organizeModel

        function child(name) { return findChild(page, name) }
        function subtitle() { return child("subtitle").text }
        function row(rel) { return child("item:" + home + "/" + rel) }
        function click(item) {
            verify(item)
            Settle.laidOut(test, item)
            mouseClick(item)
        }
        function idle() {
            tryVerify(() => !m.busy && !m.scanning, 60000)
            Settle.laidOut(test, page)
        }
        // Section kinds from top to bottom.
        function sections() {
            const found = []
            for (const kind of m.kinds) {
                const s = child("section:" + kind)
                if (s) found.push({ kind: kind, y: s.mapToItem(page, 0, 0).y })
            }
            found.sort((a, b) => a.y - b.y)
            return found.map(s => s.kind)
        }

        function test_scanTickOrganizeAndUndo() {
            if (!keepsCreationTimes)
                skip("this file system keeps no creation times")
            page = createTemporaryObject(pageComponent, root)

            // Before the first scan.
            compare(findChild(child("emptyState"), "emptyText").text, "No Scan Yet")
            compare(findChild(child("emptyState"), "emptyDetail").text,
                    "Click Scan to sort loose files in Downloads and on the Desktop into folders.")
            compare(child("scanButton").text, "Scan")
            verify(!child("undoButton").visible)
            verify(!child("mainAction").enabled)
            compare(subtitle(), "")

            // Scan: sections in kind order with their symbols; Downloads before the Desktop.
            click(child("scanButton"))
            tryCompare(m, "scanned", true, 60000)
            Settle.laidOut(test, page)
            compare(child("scanButton").text, "Rescan")
            compare(sections(), ["Screenshots", "Installers", "Images", "Audio"])
            compare(findChild(child("section:Images"), "sectionHeader").text, "Into Images")
            const symbols = { Screenshots: "camera.viewfinder", Installers: "shippingbox",
                              Images: "photo", Audio: "music.note" }
            for (const kind in symbols)
                compare(findChild(child("section:" + kind), "sectionSymbol").name, symbols[kind])
            verify(row("Downloads/photo.jpg").mapToItem(page, 0, 0).y < row("Desktop/a.png").mapToItem(page, 0, 0).y)
            verify(row("Downloads/photo.jpg").mapToItem(page, 0, 0).y > child("section:Images").mapToItem(page, 0, 0).y)
            compare(subtitle(), "5 of 5 files selected")
            verify(child("mainAction").enabled)
            grabImage(page).save(screenshotDir + "/Organize (scanned).png")

            // Nothing ticked: Organize is off.
            click(child("selectAll"))
            compare(subtitle(), "0 of 5 files selected")
            verify(!child("mainAction").enabled)

            // One tick, then two: the question counts them.
            click(findChild(row("Downloads/setup.dmg"), "pick"))
            compare(subtitle(), "1 of 5 files selected")
            const dialog = child("organizeDialog")
            click(child("mainAction"))
            tryCompare(dialog, "opened", true, 60000)
            compare(findChild(dialog, "questionTitle").text, "Move 1 file into folders?")
            compare(findChild(dialog, "questionText").text,
                    "Each goes into a folder beside it, such as Downloads/Images. Nothing is replaced, and Undo Last Organize puts them back.")
            click(findChild(dialog, "cancelOrganize"))
            tryCompare(dialog, "visible", false, 60000)
            click(findChild(row("Desktop/a.png"), "pick"))
            click(child("mainAction"))
            tryCompare(dialog, "opened", true, 60000)
            compare(findChild(dialog, "questionTitle").text, "Move 2 files into folders?")
            click(findChild(dialog, "confirmOrganize"))
            idle()
            compare(subtitle(), "Moved 2 files into folders")
            verify(child("undoButton").visible)
            verify(child("undoButton").enabled)
            compare(m.count, 3)
            verify(!row("Downloads/setup.dmg"))

            // A second run: while it runs, neither Organize nor Undo can start.
            // (Closing the dialog turns the event loop, which may see the run
            // through; the model's call is what the dialog's answer makes.)
            m.organize()
            verify(m.busy)
            verify(!child("mainAction").enabled)
            verify(!child("undoButton").enabled)
            idle()
            compare(subtitle(), "Moved 3 files into folders")
            compare(findChild(child("emptyState"), "emptyText").text, "Nothing to Organize")
            compare(findChild(child("emptyState"), "emptyDetail").text, "Downloads and the Desktop have no loose files to sort.")

            // Undo puts back the second run only, and the button goes.
            click(child("undoButton"))
            idle()
            compare(subtitle(), "Put back 3 files")
            verify(!child("undoButton").visible)
            compare(m.count, 3)
        }
    }
}
