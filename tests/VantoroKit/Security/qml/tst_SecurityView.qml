import QtQuick
import QtTest
import Vantoro

// The Security page over real models: the first look scans with its
// placeholder, the adware rows with their counts, a removal with its spinner
// and message, a clean Mac, the way to Startup, the page before any scan,
// and a return that does not scan again.
Item {
    id: root
    width: 900
    height: 800

    Component {
        id: fullPage
        SecurityView { anchors.fill: parent; m: fullModel; startup: startupModel }
    }
    Component {
        id: cleanPage
        SecurityView { anchors.fill: parent; m: cleanModel; startup: emptyStartupModel }
    }
    Component {
        id: unscannedPage
        SecurityView { anchors.fill: parent; m: unscannedModel; startup: null }
    }
    Component { id: navigatorComponent; Navigator {} }

    TestCase {
        id: test
        name: "SecurityView"
        when: windowShown

        property var page
        function child(name) { return findChild(page, name) }
        function part(rowName, name) { return findChild(child(rowName), name) }
        function subtitle() { return child("subtitle").visible ? child("subtitle").text : "" }
        function title(section) { return findChild(child(section), "sectionTitle").text }

        function test_1_firstLookScansThenListsTheFindings() {
            world.holdChecks(true)
            page = createTemporaryObject(fullPage, root)
            verify(fullModel.scanning)
            verify(child("placeholder").visible)
            verify(!child("securityList").visible)
            compare(child("emptyText").text, "Checking\u2026")
            compare(child("scanButton").text, "Scanning\u2026")
            compare(subtitle(), "")
            world.holdChecks(false)
            tryCompare(fullModel, "done", true, 10000)
            verify(!child("placeholder").visible)
            compare(child("scanButton").text, "Rescan")

            verify(child("adwareSection").visible)
            compare(title("adwareSection"), "Known adware \u00B7 2")
            compare(part("adware:Genieo", "second").text, "Genieo \u00B7 1 file")
            compare(part("adware:com.spigot.agent", "second").text, "Spigot \u00B7 2 files")
            verify(!part("adware:Genieo", "spinner").visible)
            compare(subtitle(), "2 worth a look")
            compare(child("startupCount").text, "1 worth a look")
            grabImage(page).save(screenshotDir + "/Security (adware).png")
        }

        function test_2_removalShowsItsSpinnerThenItsMessage() {
            page = createTemporaryObject(fullPage, root)
            tryCompare(fullModel, "scanning", false)
            world.holdTrash(true)
            mouseClick(part("adware:Genieo", "remove"))
            tryCompare(fullModel, "removing", true)
            for (const name of ["adware:Genieo", "adware:com.spigot.agent"]) {
                verify(part(name, "spinner").visible, name)
                verify(!part(name, "remove").enabled, name)
            }
            world.holdTrash(false)
            tryCompare(fullModel, "removing", false, 10000)
            compare(subtitle(), "Genieo moved to the Trash")
            compare(title("adwareSection"), "Known adware \u00B7 1")
            verify(!world.exists("Applications/Genieo.app"))
            verify(!part("adware:com.spigot.agent", "spinner").visible)
        }

        function test_3_leavingAndComingBackDoesNotScanAgain() {
            const before = world.scans()
            page = createTemporaryObject(fullPage, root)
            verify(!fullModel.scanning)
            compare(world.scans(), before)
            mouseClick(child("scanButton"))
            tryCompare(fullModel, "scanning", false, 10000)
            compare(world.scans(), before + 1)
        }

        function test_cleanMacAndTheWayToStartup() {
            page = createTemporaryObject(cleanPage, root)
            tryCompare(cleanModel, "done", true, 10000)
            verify(!child("adwareSection").visible)
            compare(subtitle(), "Nothing needs your attention")
            compare(child("startupCount").text, "Nothing that needs a look")
            const nav = createTemporaryObject(navigatorComponent, root)
            page.nav = nav
            mouseClick(child("startupRow"))
            compare(nav.place, "Startup & Security")
            compare(nav.path, ["Startup"])
        }

        function test_beforeAnyScan() {
            page = createTemporaryObject(unscannedPage, root)
            verify(!unscannedModel.scanning)
            compare(child("emptyText").text, "No Scan Yet")
            compare(child("emptyDetail").text, "Click Scan to check this Mac's protection.")
            compare(child("scanButton").text, "Scan")
            compare(subtitle(), "")
        }
    }
}
