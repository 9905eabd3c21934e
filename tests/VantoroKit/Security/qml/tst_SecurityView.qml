import QtQuick
import QtTest
import Vantoro

// The Security page over real models: the first look scans with its
// placeholder, the adware rows with their counts, a removal with its spinner
// and message, every other section with its rows, notes and buttons (only
// what Linux has), a clean computer, unreadable lists, the way to Startup,
// the page before any scan, and a return that does not scan again.
Item {
    id: root
    width: 900
    height: 1500

    Component {
        id: fullPage
        SecurityView { anchors.fill: parent; m: fullModel; startup: startupModel }
    }
    Component {
        id: cleanPage
        SecurityView { anchors.fill: parent; m: cleanModel; startup: emptyStartupModel }
    }
    Component {
        id: lockedPage
        SecurityView { anchors.fill: parent; m: lockedModel; startup: emptyStartupModel }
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
            tryCompare(fullModel, "done", true, 60000)
            verify(!child("placeholder").visible)
            compare(child("scanButton").text, "Rescan")

            verify(child("adwareSection").visible)
            compare(title("adwareSection"), "Known adware \u00B7 2")
            compare(part("adware:Genieo", "second").text, "Genieo \u00B7 1 file")
            compare(part("adware:com.spigot.agent", "second").text, "Spigot \u00B7 2 files")
            verify(!part("adware:Genieo", "spinner").visible)
            compare(subtitle(), "3 worth a look")
            compare(child("startupCount").text, "1 worth a look")
            grabImage(page).save(screenshotDir + "/Security (adware).png")
        }

        function test_2_removalShowsItsSpinnerThenItsMessage() {
            page = createTemporaryObject(fullPage, root)
            tryCompare(fullModel, "scanning", false, 60000)
            world.holdTrash(true)
            mouseClick(part("adware:Genieo", "remove"))
            tryCompare(fullModel, "removing", true, 60000)
            for (const name of ["adware:Genieo", "adware:com.spigot.agent"]) {
                verify(part(name, "spinner").visible, name)
                verify(!part(name, "remove").enabled, name)
            }
            world.holdTrash(false)
            tryCompare(fullModel, "removing", false, 60000)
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
            tryCompare(fullModel, "scanning", false, 60000)
            compare(world.scans(), before + 1)
        }

        function test_4_everyOtherSection() {
            page = createTemporaryObject(fullPage, root)
            verify(fullModel.done)
            const before = world.panes().length

            // Settings: only the rows Linux has, in its words; the state by
            // symbol and word; the way to change it only where a settings
            // program here has a page for it. Gatekeeper is off in the
            // checks' answer, yet neither shown nor counted: the findings are
            // FileVault and the adware left after the removal above.
            const settings = [
                ["setting:filevault", "Disk encryption", "exclamationmark.circle.fill", "Off", false],
                ["setting:firewall", "Firewall", "checkmark.circle.fill", "On", true],
            ]
            for (const [name, shownName, symbol, word, pane] of settings) {
                compare(part(name, "name").text, shownName, name)
                compare(part(name, "stateSymbol").name, symbol, name)
                compare(part(name, "stateWord").visible ? part(name, "stateWord").text : "", word, name)
                compare(part(name, "openPane").visible, pane, name)
                verify(!part(name, "recoveryOnly").visible, name)
            }
            compare(part("setting:filevault", "detail").text, "detail of the computer's disk")
            for (const name of ["setting:gatekeeper", "setting:sip", "setting:xprotect"])
                verify(!child(name), name)
            compare(title("settingsSection"), "Computer settings")
            compare(fullModel.findings, 1 + fullModel.adware.length)
            mouseClick(part("setting:firewall", "openPane"))

            // Linux keeps no privacy permission lists and no configuration profiles.
            verify(!child("permissionsSection").visible)
            verify(!child("profilesSection").visible)

            // Extensions: the parts of the second line that are there.
            compare(title("extensionsSection"), "Browser extensions · 2")
            verify(!child("noExtensions").visible)
            compare(part("extension:Chrome|Default|abcdefghijklmnopabcdefghijklmnop", "second").text,
                    "Chrome · Default · 2.1")
            compare(part("extension:Safari||org.example.blocker", "second").text, "Safari")

            compare(world.panes().slice(before), ["firewall"])
            grabImage(page).save(screenshotDir + "/Security (every section).png")
        }

        // Lists Linux does not keep never ask for access to them.
        function test_unreadableLists() {
            page = createTemporaryObject(lockedPage, root)
            tryCompare(lockedModel, "done", true, 60000)
            verify(!child("permissionsSection").visible)
            verify(!child("needsFullDiskAccess").visible)
            verify(!child("profilesSection").visible)
        }

        function test_cleanComputerAndTheWayToStartup() {
            page = createTemporaryObject(cleanPage, root)
            tryCompare(cleanModel, "done", true, 60000)
            verify(!child("adwareSection").visible)
            compare(subtitle(), "Nothing needs your attention")
            verify(!child("permissionsSection").visible)
            verify(child("noExtensions").visible)
            verify(!child("profilesSection").visible)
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
            compare(child("emptyDetail").text, "Click Scan to check this computer's protection.")
            compare(child("scanButton").text, "Scan")
            compare(subtitle(), "")
        }
    }
}
