import QtQuick
import QtTest
import "../../qml/Settle.js" as Settle
import Vantoro

// The Startup page over real models whose scans hand out every kind of row:
// the first look loads, the sections with their counts and notes, the tags
// and detail lines, the filter, a switch and its status, the notes about
// login items without a dump and "Grant Access…", and an empty list.
Item {
    id: root
    width: 1000
    height: 1100

    Component {
        id: fullPage
        StartupView { anchors.fill: parent; m: fullModel }
    }
    Component {
        id: noDumpPage
        StartupView { anchors.fill: parent; m: noDumpModel }
    }
    // As wide as the page is in the narrowest main window (960 px less the sidebar).
    Component {
        id: linuxPage
        StartupView { width: 736; height: 800; m: linuxModel }
    }
    Component {
        id: emptyPage
        StartupView { anchors.fill: parent; m: emptyModel }
    }

    TestCase {
        id: test
        name: "StartupView"
        when: windowShown

        property var page
        function child(name) { return findChild(page, name) }
        function row(name) { return child(name) }
        function part(rowName, name) { return findChild(row(rowName), name) }
        function subtitle() { return child("subtitle").text }
        function shown(rowName, name) { const p = part(rowName, name); return !!p && p.visible }
        function sections() {
            const out = []
            const list = child("startupList")
            for (let i = 0; i < list.contentItem.children.length; ++i) {
                const c = list.contentItem.children[i]
                if (c.objectName.startsWith("section:") && c.visible)
                    out.push(c.objectName.substring(8) + " | " + findChild(c, "sectionNote").text)
            }
            return out.sort()
        }

        function test_1_firstLookLoadsAndShowsEveryKindOfRow() {
            scans.setHold(true)
            page = createTemporaryObject(fullPage, root)
            verify(fullModel.loading)
            compare(child("emptyText").text, "Loading\u2026")
            compare(child("scanButton").text, "Loading\u2026")
            compare(subtitle(), "")
            scans.setHold(false)
            tryCompare(fullModel, "loading", false, 60000)
            compare(child("scanButton").text, "Refresh")
            compare(subtitle(), "11 items \u00B7 7 worth a look")

            // Each group says when its jobs start and for whom; each job says its kind.
            compare(sections(), [
                "For everyone on this computer \u00B7 2 | Installed for every account, started in yours too",
                "Inside apps \u00B7 3 | Helpers that apps start in the background",
                "Open at Login \u00B7 1 | Apps that open when you log in",
                "Starts when you log in \u00B7 3 | Your own, started in your account",
                "System \u00B7 2 | System services, run as the system"])

            // Jobs: titles, tags, detail lines, buttons.
            compare(part("jobRow:Example", "detail").text, "User service \u00B7 Example Ltd \u00B7 Notarised \u00B7 com.example.agent")
            verify(!shown("jobRow:Example", "signatureTag"))
            verify(!shown("jobRow:Example", "newTag"))
            verify(!shown("jobRow:Example", "remove"))
            compare(part("jobRow:Example", "runningDot").name, "circle.fill")
            compare(part("jobRow:Example", "scopeIcon").name, "gearshape")
            verify(part("jobRow:Example", "switch").checked)
            verify(shown("jobRow:com.example.new", "newTag"))
            compare(part("jobRow:com.example.new", "detail").text, "User service \u00B7 com.example.new")
            compare(part("jobRow:com.example.new", "runningDot").name, "circle")
            verify(shown("jobRow:Gone", "leftBehindTag"))
            verify(!shown("jobRow:Gone", "signatureTag"))
            verify(shown("jobRow:Gone", "remove"))
            compare(part("jobRow:Gone", "detail").text, "User service \u00B7 Left behind by an app you removed \u00B7 com.example.gone")
            compare(part("jobRow:Adhoc Agent", "signatureTag").text, "Not signed")
            verify(!part("jobRow:Adhoc Agent", "switch").checked)
            compare(part("jobRow:org.sample.broken", "signatureTag").text, "Bad signature")
            compare(part("jobRow:org.sample.broken", "scopeIcon").name, "gearshape.2")
            compare(part("jobRow:other.agent", "signatureTag").text, "Unknown signer")
            compare(part("jobRow:other.agent", "detail").text,
                    "User service \u00B7 Signed by \u201COwn\u201D, not a developer Apple has identified \u00B7 other.agent")
            // A bare command is never left behind and has no verdict.
            verify(!shown("jobRow:org.sample.daemon", "leftBehindTag"))
            verify(!shown("jobRow:org.sample.daemon", "signatureTag"))
            compare(part("jobRow:org.sample.daemon", "detail").text, "System service \u00B7 org.sample.daemon")

            // Login items: icons, tags, details, state, buttons.
            verify(shown("loginRow:Example", "appIcon"))
            compare(part("loginRow:Example", "state").text, "On")
            verify(shown("loginRow:Example", "reveal"))
            compare(part("loginRow:Example Helper", "detail").text, "Part of Example \u00B7 Not signed")
            compare(part("loginRow:Example Helper", "signatureTag").text, "Not signed")
            compare(part("loginRow:Example Helper", "state").text, "Off")
            verify(shown("loginRow:Example Helper", "appIcon"))  // its app's icon
            verify(shown("loginRow:Lost Helper", "gearIcon"))
            verify(shown("loginRow:Lost Helper", "leftBehindTag"))
            verify(!shown("loginRow:Lost Helper", "reveal"))
            compare(part("loginRow:Lost Helper", "detail").text, scans.home() + "/Applications/Lost.app")
            compare(part("loginRow:8.com.example.nameless", "detail").text, "8.com.example.nameless")
            verify(shown("loginRow:8.com.example.nameless", "gearIcon"))
            verify(!child("grantAccess").visible)

            Settle.loaded(test, page)
            grabImage(page).save(screenshotDir + "/Startup page.png")
        }

        function test_2_filterShowsOnlyWhatIsWorthALook() {
            page = createTemporaryObject(fullPage, root)
            compare(page.worthOnly, false)  // each page starts with all rows
            verify(!fullModel.loading)       // the model kept its lists: no load
            mouseClick(child("showWorth"))
            compare(page.worthOnly, true)
            // The rows that stay keep their delegates; the headers follow at the next layout.
            const worth = [
                "For everyone on this computer \u00B7 2 | Installed for every account, started in yours too",
                "Inside apps \u00B7 2 | Helpers that apps start in the background",
                "Starts when you log in \u00B7 2 | Your own, started in your account",
                "System \u00B7 1 | System services, run as the system"]
            tryVerify(function() { return JSON.stringify(sections()) === JSON.stringify(worth) }, 2000,
                      JSON.stringify(sections()))
            verify(!row("jobRow:Example"))
            verify(row("jobRow:Gone"))
            compare(subtitle(), "11 items \u00B7 7 worth a look")
            mouseClick(child("showAll"))
            tryVerify(function() { return !!row("jobRow:Example") }, 60000)
        }

        function test_3_switchesAndTheirStatus() {
            page = createTemporaryObject(fullPage, root)
            tryVerify(function() { return !!row("jobRow:Example") }, 60000)
            mouseClick(part("jobRow:Example", "switch"))
            tryCompare(test, "subtitleText", "Example off", 60000)
            verify(!part("jobRow:Example", "switch").checked)
            compare(part("jobRow:Example", "runningDot").name, "circle")
            // A system job without the helper: only the status, with its way to access.
            mouseClick(part("jobRow:org.sample.broken", "switch"))
            compare(subtitle(), "System items need admin access")
            verify(part("jobRow:org.sample.broken", "switch").checked)
            verify(child("grantAccess").visible)
        }
        readonly property string subtitleText: page && child("subtitle") ? child("subtitle").text : ""

        function test_4_withoutADumpTheSummarySaysWhy() {
            page = createTemporaryObject(noDumpPage, root)
            tryCompare(noDumpModel, "loading", false, 60000)
            compare(subtitle(), "7 items \u00B7 5 worth a look \u00B7 Listing login items needs admin access")
            verify(child("grantAccess").visible)
            verify(!sections().some(function(s) { return s.startsWith("Open at Login") || s.startsWith("Inside apps") }))
            Access.apply(true)
            tryCompare(test, "subtitleText", "7 items \u00B7 5 worth a look \u00B7 Login items couldn't be read", 60000)
            verify(!child("grantAccess").visible)
            Access.apply(false)
            tryVerify(function() { return child("grantAccess").visible }, 60000)
        }

        // Linux: rows named as the desktop names them, a timer with its service, an entry
        // whose program is on no PATH left behind; no login items to miss, and a summary
        // that fits the narrowest window whole, as does the admin status with its button.
        function test_6_linuxRowsAndASummaryThatFits() {
            page = createTemporaryObject(linuxPage, root)
            tryCompare(linuxModel, "loading", false, 60000)
            compare(subtitle(), "4 items \u00B7 1 worth a look")
            compare(child("subtitle").text, page.subtitle, "the summary is shown whole")
            verify(!child("grantAccess").visible)
            // Rows are made after the list lays out, which a busy machine delays.
            tryVerify(function() { return !!row("jobRow:Dropbox") && !!row("jobRow:Weekly clean-up of old reports") }, 10000)
            compare(part("jobRow:Weekly clean-up of old reports", "detail").text,
                    "System timer \u00B7 cleanup.timer \u00B7 starts cleanup.service")
            compare(part("jobRow:Mail notifications", "detail").text, "User service \u00B7 mail-notify.service")
            verify(shown("jobRow:Dropbox", "leftBehindTag"))
            verify(shown("jobRow:Dropbox", "remove"))
            compare(part("jobRow:Dropbox", "detail").text, "Autostart entry \u00B7 Left behind by an app you removed \u00B7 dropbox.desktop")
            verify(!shown("jobRow:notes.service", "leftBehindTag"))
            mouseClick(part("jobRow:Weekly clean-up of old reports", "switch"))
            compare(subtitle(), "System items need admin access")
            verify(child("grantAccess").visible)
            compare(child("subtitle").text, page.subtitle, "the summary is shown whole")
            Settle.loaded(test, page)
            grabImage(page).save(screenshotDir + "/Startup page (Linux).png")
        }

        function test_5_nothingToShow() {
            page = createTemporaryObject(emptyPage, root)
            tryCompare(emptyModel, "loading", false, 60000)
            compare(child("emptyText").text, "Nothing Here")
            compare(subtitle(), "0 items \u00B7 0 worth a look")
            mouseClick(child("showWorth"))
            compare(child("emptyText").text, "Nothing Needs a Look")
            // A page opened again on an empty model loads again.
            page = createTemporaryObject(emptyPage, root)
            verify(emptyModel.loading)
            tryCompare(emptyModel, "loading", false, 60000)
        }
    }
}
