import QtQuick
import QtTest
import "../../qml/Settle.js" as Settle
import Vantoro

// The App Updates page on the real model: the first look checks by itself,
// then the lists, one install that fails while the others stay usable, one
// that succeeds, and a model that found nothing.
Item {
    id: root
    width: 1000
    height: 900

    Component {
        id: pageComponent
        UpdatesView { anchors.fill: parent; m: updatesModel }
    }
    Component {
        id: emptyComponent
        UpdatesView { anchors.fill: parent; m: emptyModel }
    }

    TestCase {
        id: test
        name: "UpdatesView"
        when: windowShown

        property var page
        function child(name) { return findChild(page, name) }
        function row(name) { return child("updateRow:" + name) }
        function part(rowName, name) { return findChild(row(rowName), name) }
        function subtitle() { return child("subtitle").text }
        function click(item) {
            verify(item)
            Settle.laidOut(test, item)
            mouseClick(item)
        }

        function test_1_checkInstallAndStatus() {
            const m = updatesModel
            page = createTemporaryObject(pageComponent, root)
            // Shown for the first time: it checks by itself.
            verify(m.checking)
            compare(child("emptyText").text, "Checking\u2026")
            compare(child("scanButton").text, "Scanning\u2026")
            tryCompare(m, "done", true, 60000)
            compare(child("scanButton").text, "Check for Updates")

            compare(child("updatesHeader").title, "Updates \u00B7 4")
            compare(findChild(child("updatesHeader"), "sectionNote").text,
                    "From the developer's own feed, Homebrew or Flatpak")
            verify(!child("allCurrent").visible)
            compare(part("Sketch", "versions").text, "? \u2192 3.0 \u00B7 Sparkle")
            compare(part("Editor", "versions").text, "2.0 \u2192 2.1 \u00B7 Sparkle")
            compare(part("Store A", "versions").text, "1.0 \u2192 1.5 \u00B7 App Store")
            verify(part("brewed", "caskIcon").visible)
            verify(!part("brewed", "appIcon").visible)
            verify(part("Editor", "appIcon").visible)
            verify(part("Editor", "whatsNew").visible)
            verify(!part("Sketch", "whatsNew").visible)
            compare(part("Store A", "action").text, "App Store")
            compare(part("Editor", "action").text, "Update")
            compare(part("brewed", "action").text, "Update")
            compare(subtitle(), "4 updates \u00B7 checked " + Format.shortTime(m.lastCheck))
            verify(child("mainAction").enabled)

            // The groups: the unreachable one only because an app failed; all start closed.
            compare(findChild(child("unreachable"), "group:1 couldn't be reached right now").visible, true)
            verify(!child("appLine:Gone").visible)
            click(findChild(child("unreachable"), "group:1 couldn't be reached right now"))
            verify(child("appLine:Gone").visible)
            verify(findChild(child("upToDate"), "group:Up to date \u00B7 1"))
            verify(findChild(child("cantCheck"), "group:Can't check \u00B7 1"))
            click(findChild(child("upToDate"), "group:Up to date \u00B7 1"))
            verify(page.showAll)
            verify(child("appLine:Current").visible)
            compare(findChild(child("appLine:Current"), "version").text, "1.0")

            // One install runs: its row shows progress and cannot be pressed again;
            // the other rows can, Update All cannot.
            click(part("Sketch", "action"))
            verify(part("Sketch", "progress").visible)
            verify(!part("Sketch", "action").enabled)
            verify(part("Editor", "action").enabled)
            verify(!child("mainAction").enabled)
            tryCompare(part("Sketch", "result"), "text", "The download failed", 60000)
            verify(part("Sketch", "result").visible)
            verify(!part("Sketch", "progress").visible)
            verify(child("mainAction").enabled)
            const shot = grabImage(page)
            shot.save(screenshotDir + "/App Updates page.png")

            // A successful feed install removes the row; its line replaces the summary.
            click(part("Editor", "action"))
            tryCompare(m, "status", "Editor updated to 2.1 \u00B7 the old version is in the Trash", 60000)
            compare(subtitle(), m.status)
            verify(!row("Editor"))
            compare(child("updatesHeader").title, "Updates \u00B7 3")

            // Opened again after a check: no new check starts.
            page.destroy()
            page = createTemporaryObject(pageComponent, root)
            verify(!m.checking)
            verify(child("updatesList").visible)
        }

        function test_2_nothingFound() {
            page = createTemporaryObject(emptyComponent, root)
            tryCompare(emptyModel, "done", true, 60000)
            compare(child("updatesHeader").title, "Updates \u00B7 0")
            verify(child("allCurrent").visible)
            compare(child("allCurrent").text, "Every app that can be checked is up to date")
            compare(subtitle(), "0 updates \u00B7 checked " + Format.shortTime(emptyModel.lastCheck))
            verify(!child("mainAction").enabled)
            verify(!child("unreachable").visible)
            verify(findChild(child("upToDate"), "group:Up to date \u00B7 0"))
            verify(findChild(child("cantCheck"), "group:Can't check \u00B7 0"))
            // The weekly check is off until switched on, and stays so.
            verify(!child("weekly").checked)
            click(child("weekly"))
            verify(Defaults.boolValue("checkUpdatesWeekly", false))
        }
    }
}
