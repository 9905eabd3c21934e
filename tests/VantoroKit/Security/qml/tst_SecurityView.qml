import QtQuick
import QtTest
import Vantoro

// The Security page over real models: the first look scans with its
// placeholder, the adware rows with their counts, a removal with its spinner
// and message, every other section with its rows, notes and buttons (what
// Linux has: its boot protection, Flatpak apps' permissions, the settings
// forced onto it), a clean computer, a computer without Flatpak, the way to
// Startup, the page before any scan, and a return that does not scan again.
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
            // FileVault and the boot protection off, two adware findings, and seven forced settings no package placed.
            compare(subtitle(), "11 worth a look")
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
            // checks' answer, yet neither shown nor counted.
            const settings = [
                ["setting:filevault", "Disk encryption", "exclamationmark.circle.fill", "Off", false],
                ["setting:firewall", "Firewall", "checkmark.circle.fill", "On", true],
                ["setting:sip", "Boot protection", "exclamationmark.circle.fill", "Off", false],
            ]
            for (const [name, shownName, symbol, word, pane] of settings) {
                compare(part(name, "name").text, shownName, name)
                compare(part(name, "stateSymbol").name, symbol, name)
                compare(part(name, "stateWord").visible ? part(name, "stateWord").text : "", word, name)
                compare(part(name, "openPane").visible, pane, name)
                compare(part(name, "recoveryOnly").visible, name === "setting:sip", name)
            }
            compare(part("setting:filevault", "detail").text, "detail of the computer's disk")
            compare(part("setting:sip", "detail").text, "Secure Boot off \u00B7 kernel lockdown: none")
            for (const name of ["setting:gatekeeper", "setting:xprotect"])
                verify(!child(name), name)
            compare(title("settingsSection"), "Computer settings")
            compare(fullModel.findings, 2 + 7 + fullModel.adware.length)
            mouseClick(part("setting:firewall", "openPane"))

            // App permissions: Flatpak apps by kind, in the kinds' order; no
            // settings page here to change them; a grant that outlived its app.
            verify(child("permissionsSection").visible)
            compare(title("permissionsSection"), "App permissions")
            verify(!child("noPermissions").visible)
            verify(!child("needsFullDiskAccess").visible)
            const kinds = ["Camera · 2", "Microphone · 1", "Screen Recording · 1", "Location · 1", "Background · 2"]
            const siblings = findChild(child("permissionsSection"), "permission:Camera").parent.children
            const rows = []
            for (let i = 0; i < siblings.length; ++i)
                if (siblings[i].objectName.startsWith("permission:"))
                    rows.push(siblings[i])
            compare(rows.map(r => findChild(r, "kindTitle").text), kinds)
            verify(!part("permission:Camera", "openPane").visible)
            child("permission:Background").open = true
            const removed = part("permission:Background", "app:com.example.Removed")
            verify(findChild(removed, "appMissing").visible)
            verify(!findChild(part("permission:Background", "app:Chat"), "appMissing").visible)

            // Forced settings: what each forces and how it goes; the domain
            // makes the computer managed; no admin note, no profiles page.
            verify(child("profilesSection").visible)
            compare(title("profilesSection"), "Forced settings · 10")
            verify(child("managed").visible)
            verify(!child("profilesNeedAdmin").visible)
            verify(!child("noProfiles").visible)
            verify(!child("openProfiles").visible)
            const chrome = "profile:" + fullModel.profiles[0].id
            compare(part(chrome, "first").text, "Chrome policy · search-helper.json")
            verify(part(chrome, "second").text.startsWith("Installs AdBlock Helper (gighmmpiobklfepjocnamgkkbiglidom), "))
            compare(part(chrome, "third").text, "An administrator removes it: sudo rm /etc/opt/chrome/policies/managed/search-helper.json")
            compare(part("profile:" + fullModel.profiles[1].id, "third").text, "Placed by the package chromium")

            // Extensions: the parts of the second line that are there.
            compare(title("extensionsSection"), "Browser extensions · 3")
            verify(!child("noExtensions").visible)
            compare(part("extension:Chrome|Default|abcdefghijklmnopabcdefghijklmnop", "second").text,
                    "Chrome · Default · 2.1")
            compare(part("extension:Safari||org.example.blocker", "second").text, "Safari")

            compare(world.panes().slice(before), ["firewall"])
            grabImage(page).save(screenshotDir + "/Security (every section).png")
        }

        // Without Flatpak there are no permission lists to show, and none to
        // ask access for; nothing forced reads as such.
        function test_noFlatpakNothingForced() {
            page = createTemporaryObject(lockedPage, root)
            tryCompare(lockedModel, "done", true, 60000)
            verify(!child("permissionsSection").visible)
            verify(!child("needsFullDiskAccess").visible)
            verify(child("profilesSection").visible)
            compare(child("noProfiles").text, "Nothing forces settings on this computer")
            verify(!child("profilesNeedAdmin").visible)
            verify(!child("managed").visible)
        }

        function test_cleanComputerAndTheWayToStartup() {
            page = createTemporaryObject(cleanPage, root)
            tryCompare(cleanModel, "done", true, 60000)
            verify(!child("adwareSection").visible)
            compare(subtitle(), "Nothing needs your attention")
            verify(child("permissionsSection").visible)
            verify(child("noPermissions").visible)
            verify(child("noExtensions").visible)
            verify(child("noProfiles").visible)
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
