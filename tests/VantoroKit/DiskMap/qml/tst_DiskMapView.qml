import QtQuick
import QtTest
import "../../qml/Settle.js" as Settle
import Vantoro

// The Disk Map page over a model whose scan hands out a tree of set sizes:
// the first look, the scan with its progress, browsing, the 200-row cap,
// the collector with its bar and question, a move of a real file, the
// preview, and the menus of cloud items.
Item {
    id: root
    width: 1000
    height: 800

    Component {
        id: pageComponent
        DiskMapView { anchors.fill: parent; m: mapModel }
    }

    TestCase {
        id: test
        name: "DiskMapView"
        when: windowShown

        property var page
        readonly property var m: mapModel

        function child(name) { return findChild(page, name) }
        function subtitle() { return child("subtitle").text }
        function placeholderText() { return findChild(child("placeholder"), "emptyText").text }
        function rows() {
            return Array.from(child("levelList").contentItem.children).filter(r => r.objectName.startsWith("row:"))
        }
        // The row of that name among the list's current delegates.
        function row(name) {
            const items = child("levelList").contentItem.children
            let found = null
            for (let i = 0; i < items.length; ++i) {
                if (items[i].objectName === "row:" + name) {
                    found = items[i]
                }
            }
            return found
        }
        function click(item) {
            verify(item)
            Settle.laidOut(test, item)
            mouseClick(item)
        }
        // Opens a row's menu; returns it once it takes clicks.
        function menuOf(name) {
            const r = row(name)
            verify(r, name)
            mouseClick(r, 20, r.height / 2, Qt.RightButton)
            const menu = child("rowMenu")
            Settle.opened(test, menu)
            return menu
        }
        function choose(menu, entry) {
            const item = findChild(menu, entry)
            verify(item.enabled, entry)
            mouseClick(item)
            tryCompare(menu, "visible", false, 60000)
        }
        function open(name) {
            const path = m.focusPath + "/" + name
            click(row(name))
            tryCompare(m, "focusPath", path, 60000)
            Settle.laidOut(test, page)
        }

        // Back to the root level (every test path is one level deep).
        function up() {
            const old = rows()
            click(child("enclosingFolder"))
            tryCompare(m, "canGoUp", false, 60000)
            // The old level's rows go at a later turn of the event loop.
            tryVerify(() => rows().every(r => old.indexOf(r) < 0), 60000, "the old level's rows gone")
            Settle.laidOut(test, page)
        }

        function test_page() {
            page = createTemporaryObject(pageComponent, root)

            // Before the first scan: the placeholder, "Scan", no way up, no summary, no action.
            compare(placeholderText(), "No Scan Yet")
            compare(findChild(child("placeholder"), "emptyDetail").text, "Click Scan to see where the space goes.")
            compare(child("scanButton").text, "Scan")
            verify(!child("enclosingFolder").visible)
            compare(subtitle(), "")
            verify(!child("mainAction").visible)

            // Scanning: the growing byte count; scan button and folder menu off; no summary.
            click(child("scanButton"))
            verify(m.scanning)
            tryVerify(() => placeholderText() === "Scanning… 123.5 MB", 60000, placeholderText())
            compare(child("scanButton").text, "Scanning…")
            verify(!child("scanButton").enabled)
            verify(!child("folderChooser").enabled)
            compare(subtitle(), "")
            verify(!child("levelList").visible)
            grabImage(page).save(screenshotDir + "/Disk Map (scanning).png")
            gate.open()
            tryCompare(m, "scanning", false, 60000)
            Settle.laidOut(test, page)

            // The root level, largest first, headed by the home folder.
            compare(child("scanButton").text, "Rescan")
            compare(child("headerPath").text, "~")
            compare(child("headerSize").text, "4 GB")
            compare(subtitle(), "Used 400 GB · Free 100 GB")
            verify(!child("enclosingFolder").visible)
            verify(!child("mainAction").visible)
            const list = child("levelList")
            compare(list.count, 3)
            verify(row("Documents").y < row("Library").y)

            // 250 children give 200 rows.
            open("many")
            compare(list.count, 200)
            verify(child("enclosingFolder").visible)
            up()

            // Documents: files without chevrons, shares of the folder.
            open("Documents")
            compare(child("headerPath").text, "~/Documents")
            compare(child("headerSize").text, "2 GB")
            const iso = row("big.iso")
            verify(!findChild(iso, "chevron").visible)
            compare(findChild(iso, "gauge").value, 0.5)
            compare(findChild(iso, "size").text, "1 GB")
            grabImage(page).save(screenshotDir + "/Disk Map (Documents).png")
            // A file opens nothing.
            click(iso)
            Settle.laidOut(test, page)
            compare(child("headerPath").text, "~/Documents")

            // Two items in the collector: the summary, the action with its menu, the question.
            choose(menuOf("big.iso"), "collect")
            choose(menuOf("movie.mov"), "collect")
            verify(findChild(row("big.iso"), "collectedMark").visible)
            compare(subtitle(), "Collector: 2 items · 1.5 GB")
            verify(child("mainAction").visible)
            compare(child("mainAction").text, "Move to Trash")
            const menuButton = child("alternativesMenu")
            verify(menuButton.visible)
            click(child("mainAction"))
            const collected = child("confirmCollectedDialog")
            tryCompare(collected, "opened", true, 60000)
            compare(findChild(collected, "questionTitle").text, "Move 2 items (1.5 GB) to the Trash?")
            verify(!findChild(collected, "questionText").visible)
            click(findChild(collected, "cancelMoveCollected"))
            tryCompare(collected, "visible", false, 60000)
            compare(m.collectedCount, 2)
            // "Clear Collector" empties it: the action goes, the summary is the volume's again.
            click(menuButton)
            Settle.opened(test, menuButton.menu)
            compare(menuButton.menu.itemAt(0).text, "Clear Collector")
            mouseClick(menuButton.menu.itemAt(0))
            tryCompare(m, "collectedCount", 0, 60000)
            compare(subtitle(), "Used 400 GB · Free 100 GB")
            verify(!child("mainAction").visible)

            // The preview of the real text file; closing it clears it.
            choose(menuOf("notes.txt"), "quickLook")
            const preview = child("previewPanel")
            tryCompare(preview, "opened", true, 60000)
            compare(findChild(preview, "previewText").text, "Shopping: bread, milk\n")
            grabImage(page).save(screenshotDir + "/Disk Map (preview).png")
            preview.close()
            tryCompare(page, "preview", null, 60000)

            // One item to the Trash: cancelling changes nothing, confirming moves the real file.
            const single = child("confirmDialog")
            choose(menuOf("notes.txt"), "moveToTrash")
            tryCompare(single, "opened", true, 60000)
            compare(findChild(single, "questionTitle").text, "Move notes.txt (4 KB) to the Trash?")
            click(findChild(single, "cancelMove"))
            tryCompare(single, "visible", false, 60000)
            verify(row("notes.txt"))
            choose(menuOf("notes.txt"), "moveToTrash")
            tryCompare(single, "opened", true, 60000)
            click(findChild(single, "confirmMove"))
            tryCompare(single, "visible", false, 60000)
            tryVerify(() => !row("notes.txt"), 60000)
            compare(list.count, 2)
            compare(m.focusSize, 2000000000 - 4096)

            // A collected folder marks every row below it; its rows offer to remove, which changes nothing.
            up()
            choose(menuOf("Documents"), "collect")
            compare(subtitle(), "Collector: 1 item · 2 GB")
            verify(!m.canGoUp)  // the right button opens the menu, not the folder
            open("Documents")
            verify(findChild(row("movie.mov"), "collectedMark").visible)
            const menu = menuOf("movie.mov")
            compare(findChild(menu, "collect").text, "Remove from Collector")
            choose(menu, "collect")
            compare(m.collectedCount, 1)
            m.clearCollector()

            // Cloud items: previewed and revealed, never collected or moved.
            up()
            open("Library")
            const cloud = menuOf("CloudStorage")
            verify(findChild(cloud, "quickLook").enabled)
            verify(findChild(cloud, "showInFinder").enabled)
            verify(!findChild(cloud, "collect").enabled)
            verify(!findChild(cloud, "moveToTrash").enabled)
            cloud.close()
            // Library itself holds the cloud folders.
            up()
            const library = menuOf("Library")
            verify(!findChild(library, "collect").enabled)
            verify(!findChild(library, "moveToTrash").enabled)
            library.close()
        }
    }
}
