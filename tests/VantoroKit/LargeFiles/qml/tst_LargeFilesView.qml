import QtQuick
import QtTest
import "../../qml/Settle.js" as Settle
import Vantoro
import VantoroTest

// The Large & Old Files page on the real model over a fixture home: the
// filter's title, a search held to show its progress, ticks and the
// summary, the folder panel, a refused destination's message, and the move
// to the Trash, in order.
Item {
    id: root
    width: 1000
    height: 700

    Component { id: modelComponent; TestLargeFilesModel {} }
    Component { id: pageComponent; LargeFilesView { anchors.fill: parent } }

    TestCase {
        id: test
        name: "LargeFilesView"
        when: windowShown

        property var page
        property var m

        function child(name) { return findChild(page, name) }
        function summary() { return child("subtitle").text }
        function click(item) {
            verify(item)
            Settle.laidOut(test, item)
            mouseClick(item, item.width / 2, item.height / 2)
        }
        function shot(name) { grabImage(page).save(screenshotDir + "/Large & Old Files (" + name + ").png") }

        function test_searchTickAndMove() {
            m = createTemporaryObject(modelComponent, root)
            page = createTemporaryObject(pageComponent, root, { m: m })

            // Before the first search.
            compare(child("emptyText").text, "No Scan Yet")
            compare(child("emptyDetail").text, "Click Scan to find large and old files.")
            compare(summary(), "")
            verify(!child("mainAction").enabled)
            verify(!child("alternativesMenu").enabled)
            verify(!child("selectAll").visible)
            compare(child("filterMenu").text, "100 MB+")

            // The filter's title follows both pickers.
            m.minMB = 1024
            m.age = 730
            compare(child("filterMenu").text, "1 GB+, unused 2+ years")
            m.age = 0
            compare(child("filterMenu").text, "1 GB+")
            m.minMB = 500
            m.age = 180
            compare(child("filterMenu").text, "500 MB+, unused 6+ months")
            m.minMB = 1024
            m.age = 730

            // A search under way.
            m.hold = true
            click(child("scanButton"))
            verify(m.scanning)
            compare(child("scanButton").text, "Scanning…")
            verify(!child("scanButton").enabled)
            verify(!child("folderChooser").enabled)
            verify(child("filterMenu").enabled)
            verify(child("progress").visible)
            shot("scanning")
            m.hold = false
            tryCompare(m, "scanning", false, 60000)

            // Two files of 1 GB and more, largest first, unused for three years.
            const list = child("fileList")
            tryCompare(list, "count", 2, 60000)
            verify(list.visible)
            compare(m.items.count, 2)
            compare(summary(), "2 files · 0 bytes selected")
            verify(!child("mainAction").enabled)
            tryVerify(() => child("file:disk.img") !== null, 60000)
            verify(findChild(child("file:disk.img"), "opened").visible)
            compare(findChild(child("file:disk.img"), "size").text, "3.2 GB")

            // A change of filter waits for the next search.
            m.minMB = 50
            compare(m.items.count, 2)
            m.minMB = 1024

            // Ticks: one, then all.
            click(findChild(child("file:film.mkv"), "pick"))
            compare(summary(), "2 files · 1.5 GB selected")
            verify(child("mainAction").enabled)
            verify(child("alternativesMenu").enabled)
            click(child("selectAll"))
            compare(summary(), "2 files · 4.7 GB selected")
            shot("files")

            // "Move to…": the folder panel opens on the home folder (no drive is mounted).
            page.chooseDestination()
            const panel = child("destinationPanel")
            compare(panel.title, "Choose where to move 4.7 GB of files. Copies to another drive are checked before the originals go to the Trash.")
            compare(panel.acceptLabel, "Move Here")
            compare(Files.pathOf(panel.currentFolder), Files.home)
            panel.close()

            // A destination holding one of the files: the reason shows in a message, the list stays.
            m.move(Files.home + "/Movies")
            const message = child("refusalMessage")
            tryCompare(message, "opened", true, 60000)
            compare(child("refusalText").text, "Some files are already in that folder")
            shot("refused")
            click(child("refusalOK"))
            tryCompare(message, "visible", false, 60000)
            compare(m.items.count, 2)
            compare(summary(), "2 files · 4.7 GB selected")

            // To the Trash, after the question.
            click(child("mainAction"))
            const question = child("trashDialog")
            tryCompare(question, "opened", true, 60000)
            compare(findChild(question, "questionTitle").text, "Move 4.7 GB to the Trash?")
            click(findChild(question, "confirmTrash"))
            tryCompare(question, "visible", false, 60000)
            tryCompare(m, "working", false, 60000)
            tryCompare(m.items, "count", 0, 60000)
            compare(child("emptyText").text, "Moved 4.7 GB to the Trash")
            verify(!child("emptyDetail").visible)
            compare(summary(), "Moved 4.7 GB to the Trash")
            shot("moved")
        }
    }
}
