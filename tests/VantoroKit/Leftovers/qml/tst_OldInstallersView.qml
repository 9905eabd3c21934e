import QtQuick
import QtTest
import "../../qml/Settle.js" as Settle
import Vantoro

// The Old Installers page on the real model over a private home with three
// installers of installed apps (1.2 GB by their stand-in sizes): the first
// look, a held scan, the list largest first, ticks (a 0-byte one enables
// nothing), the question, a removal and the empty page.
Item {
    id: root
    width: 1000
    height: 700

    Component {
        id: pageComponent
        OldInstallersView { anchors.fill: parent; m: installersModel }
    }

    TestCase {
        id: test
        name: "OldInstallersView"
        when: windowShown

        property var page
        readonly property var m: installersModel

        function child(name) { return findChild(page, name) }
        function subtitle() { return child("subtitle").text }
        function row(rel) { return child("item:" + home + "/" + rel) }
        function yOf(item) { return item.mapToItem(page, 0, 0).y }
        function click(item) {
            verify(item)
            Settle.laidOut(test, item)
            mouseClick(item)
        }
        function emptyTexts() {
            const e = child("emptyState")
            return [findChild(e, "emptyText").text, findChild(e, "emptyDetail").text]
        }
        function rescan() {
            click(child("scanButton"))
            tryCompare(m, "scanning", false, 60000)
            Settle.laidOut(test, page)
        }

        function test_scanTickAndRemove() {
            page = createTemporaryObject(pageComponent, root)

            // Before the first scan.
            compare(emptyTexts(), ["No Scan Yet", "Click Scan to find installers of apps you already have."])
            compare(child("scanButton").text, "Scan")
            verify(!child("mainAction").enabled)
            compare(subtitle(), "")

            // While a scan runs.
            setup.holdScans = true
            click(child("scanButton"))
            compare(child("scanButton").text, "Scanning…")
            verify(!child("scanButton").enabled)
            verify(child("busyState").visible)
            compare(findChild(child("busyState"), "emptyText").text, "Looking for installers…")
            verify(!child("mainAction").enabled)
            setup.holdScans = false
            tryCompare(m, "scanning", false, 60000)
            Settle.laidOut(test, page)

            // Every installer ticked, largest first, labelled with its app.
            compare(child("scanButton").text, "Rescan")
            const sky = row("Downloads/Skyrider 128.0.dmg")
            const photo = row("Downloads/PhotoStudio-3.2.dmg")
            const keychain = row("Desktop/Keychain-Access.pkg")
            verify(yOf(sky) < yOf(photo) && yOf(photo) < yOf(keychain))
            compare(findChild(sky, "name").text, "Skyrider 128.0.dmg · Skyrider is installed")
            compare(findChild(keychain, "name").text, "Keychain-Access.pkg · Keychain Access is installed")
            verify(findChild(photo, "pick").checked)
            compare(subtitle(), "3 installers · 1.2 GB selected")
            verify(child("mainAction").enabled)
            grabImage(page).save(screenshotDir + "/Old Installers (scanned).png")

            // Nothing ticked: the count stays, the size is zero and the action is off.
            click(child("selectAll"))
            compare(subtitle(), "3 installers · 0 bytes selected")
            verify(!child("mainAction").enabled)

            // A 0-byte installer appears ticked at the next scan, and alone enables nothing.
            setup.writeFile("Desktop/Skyrider-1.0.pkg", 0)
            rescan()
            compare(subtitle(), "4 installers · 1.2 GB selected")
            click(child("selectAll"))
            click(findChild(row("Desktop/Skyrider-1.0.pkg"), "pick"))
            compare(subtitle(), "4 installers · 0 bytes selected")
            verify(!child("mainAction").enabled)

            // The question, without a message; then the removal.
            click(child("selectAll"))
            verify(child("mainAction").enabled)
            const dialog = child("trashDialog")
            click(child("mainAction"))
            tryCompare(dialog, "opened", true, 60000)
            compare(findChild(dialog, "questionTitle").text, "Move 1.2 GB of installers to the Trash?")
            verify(!findChild(dialog, "questionText").visible)
            click(findChild(dialog, "cancelTrash"))
            tryCompare(dialog, "visible", false, 60000)
            click(child("mainAction"))
            tryCompare(dialog, "opened", true, 60000)
            // The action is off from the answer on, through the move and its
            // rescan (held here): no second move of the same installers.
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
            tryCompare(child("subtitle"), "text", "Moved 1.2 GB to the Trash", 60000)
            compare(emptyTexts(), ["No Old Installers",
                                   "No installer in Downloads or on the Desktop is for an app you already have."])
            verify(!child("mainAction").enabled)

            rescan()
            compare(subtitle(), "")
        }
    }
}
