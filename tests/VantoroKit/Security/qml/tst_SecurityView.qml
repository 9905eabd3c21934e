import QtQuick
import QtTest
import Vantoro

// The Security page over real models: the first look scans with its
// placeholder, the adware rows with their counts, a removal with its spinner
// and message, every other section with its rows, notes and buttons, a clean
// Mac, unreadable lists, the way to Startup, the page before any scan, and a
// return that does not scan again.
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

            // Settings: the state by symbol and word, the way to change it.
            const settings = [
                ["setting:filevault", "exclamationmark.circle.fill", "Off", true, false],
                ["setting:firewall", "checkmark.circle.fill", "On", true, false],
                ["setting:sip", "questionmark.circle", "Unknown", false, true],
                ["setting:xprotect", "checkmark.circle.fill", "", false, false],
            ]
            for (const [name, symbol, word, pane, recovery] of settings) {
                compare(part(name, "stateSymbol").name, symbol, name)
                compare(part(name, "stateWord").visible ? part(name, "stateWord").text : "", word, name)
                compare(part(name, "openPane").visible, pane, name)
                compare(part(name, "recoveryOnly").visible, recovery, name)
            }
            mouseClick(part("setting:filevault", "openPane"))

            // Permissions: kinds with apps only, in the kinds' order, collapsed at first.
            verify(!child("needsFullDiskAccess").visible)
            verify(!child("noPermissions").visible)
            verify(!child("permission:Microphone"))
            const kinds = ["permission:Camera", "permission:Screen Recording", "permission:Accessibility"]
            compare(kinds.map(k => findChild(child(k), "kindTitle").text),
                    ["Camera · 3", "Screen Recording · 1", "Accessibility · 1"])
            verify(child(kinds[0]).y < child(kinds[1]).y && child(kinds[1]).y < child(kinds[2]).y)
            verify(!child("app:Editor"))
            mouseClick(part("permission:Camera", "disclosure"))
            mouseClick(part("permission:Screen Recording", "disclosure"))
            tryVerify(() => !!child("app:Editor"), 60000)
            const apps = [
                // name, icon shown, tag shown
                ["app:Editor", true, false],
                ["app:snap", false, true],      // its file is gone
                ["app:tool", false, false],     // a path with no app
                ["app:Recorder", false, true],  // no app has the identifier
            ]
            for (const [name, icon, tag] of apps) {
                compare(part(name, "icon").visible, icon, name)
                compare(part(name, "noIcon").visible, !icon, name)
                compare(part(name, "appMissing").visible, tag, name)
            }
            compare(part("app:snap", "client").text, "/usr/local/bin/snap")
            mouseClick(part("permission:Camera", "openPane"))

            // Extensions: the parts of the second line that are there.
            compare(title("extensionsSection"), "Browser extensions · 2")
            verify(!child("noExtensions").visible)
            compare(part("extension:Chrome|Default|abcdefghijklmnopabcdefghijklmnop", "second").text,
                    "Chrome · Default · 2.1")
            compare(part("extension:Safari||org.example.blocker", "second").text, "Safari")

            // Profiles: the management line, the rows and the way to them.
            compare(title("profilesSection"), "Configuration profiles · 1")
            verify(child("managed").visible)
            verify(!child("profilesNeedAdmin").visible)
            verify(!child("noProfiles").visible)
            compare(part("profile:alice|com.example.vpn.settings", "second").text, "alice")
            mouseClick(child("openProfiles"))

            compare(world.panes().slice(before), ["filevault", "com.apple.preference.security?Privacy_Camera",
                                                  "com.apple.Profiles-Settings.extension"])
            grabImage(page).save(screenshotDir + "/Security (every section).png")
        }

        function test_unreadableLists() {
            page = createTemporaryObject(lockedPage, root)
            tryCompare(lockedModel, "done", true, 60000)
            verify(child("needsFullDiskAccess").visible)
            verify(!child("noPermissions").visible)
            verify(child("profilesNeedAdmin").visible)
            compare(findChild(child("profilesNeedAdmin"), "grantAccess").text, "Grant Access…")
            verify(!child("noProfiles").visible)
            verify(!child("managed").visible)
        }

        function test_cleanMacAndTheWayToStartup() {
            page = createTemporaryObject(cleanPage, root)
            tryCompare(cleanModel, "done", true, 60000)
            verify(!child("adwareSection").visible)
            compare(subtitle(), "Nothing needs your attention")
            verify(child("noPermissions").visible)
            verify(!child("needsFullDiskAccess").visible)
            verify(child("noExtensions").visible)
            verify(child("noProfiles").visible)
            verify(!child("openProfiles").visible)
            verify(!child("profilesNeedAdmin").visible)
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
