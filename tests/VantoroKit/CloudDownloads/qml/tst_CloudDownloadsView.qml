import QtQuick
import QtTest
import "../../qml/Settle.js" as Settle
import Vantoro

// The Cloud Downloads page on the real model over a private home: Dropbox
// holds Photos (3 MB, 1 MB of it set to stay offline, as an earlier removal
// recorded) and Notes (1 MB), a Google Drive account Reports (2 MB). The
// first look, a held scan, the sections with their toggles, the note, the
// question, a removal with its line, and a scan that finds nothing.
Item {
    id: root
    width: 1000
    height: 700

    Component {
        id: pageComponent
        CloudDownloadsView { anchors.fill: parent; m: cloudModel }
    }

    TestCase {
        id: test
        name: "CloudDownloadsView"
        when: windowShown

        property var page
        readonly property var m: cloudModel
        readonly property string dropbox: home + "/Library/CloudStorage/Dropbox"
        readonly property string photos: dropbox + "/Photos"
        readonly property string notes: dropbox + "/Notes"
        readonly property string reports: home + "/Library/CloudStorage/GoogleDrive-ann@example.com/My Drive/Reports"

        function child(name) { return findChild(page, name) }
        function subtitle() { return child("subtitle").text }
        function row(url) { return child("entry:" + url) }
        function pick(url) { return findChild(row(url), "pick") }
        function section(provider) { return findChild(child("section:" + provider), "sectionToggle") }
        function click(item) {
            verify(item)
            Settle.laidOut(test, item)
            mouseClick(item)
        }
        function ticks() { return [pick(photos).checked, pick(reports).checked, pick(notes).checked] }
        function emptyTexts() {
            const e = child("emptyState")
            return [findChild(e, "emptyText").text, findChild(e, "emptyDetail").visible ? findChild(e, "emptyDetail").text : ""]
        }

        function test_scanTickAndRemove() {
            page = createTemporaryObject(pageComponent, root)

            // Before the first scan.
            verify(child("emptyState").visible)
            // Linux keeps no file online-only: the page says so in one line, before and after a scan.
            compare(emptyTexts(), ["No Scan Yet", "No folder on this computer keeps files online-only, so there are no downloaded copies to free."])
            compare(child("scanButton").text, "Scan")
            verify(!child("mainAction").enabled)
            compare(subtitle(), "")

            // While a scan runs.
            setup.holdScans = true
            click(child("scanButton"))
            verify(m.scanning)
            compare(child("scanButton").text, "Scanning…")
            verify(child("progress").visible)
            verify(!child("emptyState").visible)
            verify(!child("mainAction").enabled)
            setup.holdScans = false
            tryCompare(m, "scanning", false, 60000)
            Settle.laidOut(test, page)

            // One section per provider, the one with the largest item first; nothing ticked.
            compare(child("scanButton").text, "Rescan")
            compare(m.providers, ["Dropbox", "Google Drive · My Drive"])
            compare(section("Dropbox").text, "Dropbox · 4 MB on this computer")
            compare(section("Google Drive · My Drive").text, "Google Drive · My Drive · 2 MB on this computer")
            verify(row(photos).y < row(notes).y)
            verify(row(notes).y < row(reports).y)
            compare(findChild(row(photos), "name").text, "Photos")
            compare(findChild(row(photos), "size").text, "3 MB")
            compare(ticks(), [false, false, false])
            compare(subtitle(), "6 MB downloaded · 0 bytes selected")
            verify(!child("mainAction").enabled)
            // What an earlier removal left offline is noted on its row only.
            const note = findChild(row(photos), "keptNote")
            verify(note.visible)
            compare(note.text, "1 MB is set to stay available offline. To free it, right-click it in the file manager and turn off Available offline.")
            verify(!findChild(row(notes), "keptNote").visible)
            grabImage(page).save(screenshotDir + "/Cloud Downloads (scanned).png")

            // A section's toggle ticks its own rows only; a row's tick makes its section mixed.
            click(section("Google Drive · My Drive"))
            compare(ticks(), [false, true, false])
            compare(section("Google Drive · My Drive").checkState, Qt.Checked)
            compare(section("Dropbox").checkState, Qt.Unchecked)
            compare(child("selectAll").checkState, Qt.PartiallyChecked)
            click(pick(notes))
            compare(section("Dropbox").checkState, Qt.PartiallyChecked)
            click(section("Dropbox"))
            compare(ticks(), [true, true, true])
            compare(child("selectAll").checkState, Qt.Checked)
            click(child("selectAll"))
            compare(ticks(), [false, false, false])
            compare(section("Dropbox").checkState, Qt.Unchecked)

            // Photos alone: what stays offline is left out of the selection.
            click(pick(photos))
            compare(subtitle(), "6 MB downloaded · 2 MB selected")
            verify(child("mainAction").enabled)
            compare(child("mainAction").text, "Remove Download")

            // The question; Cancel only closes it.
            const dialog = child("removeDialog")
            click(child("mainAction"))
            tryCompare(dialog, "opened", true, 60000)
            compare(findChild(dialog, "questionTitle").text, "Remove 2 MB of downloads?")
            compare(findChild(dialog, "questionText").text,
                    "Files stay in the cloud and in the file manager, and download again when opened. Files not yet uploaded are kept.")
            grabImage(root).save(screenshotDir + "/Cloud Downloads (question).png")
            click(findChild(dialog, "cancelRemove"))
            tryCompare(dialog, "visible", false, 60000)
            verify(pick(photos).checked)

            // The removal: its line over the rescanned list, nothing ticked, the pinned file noted.
            click(child("mainAction"))
            tryCompare(dialog, "opened", true, 60000)
            click(findChild(dialog, "confirmRemove"))
            tryCompare(child("subtitle"), "text", "Released 2 MB · 1 MB kept: set to stay available offline", 60000)
            Settle.laidOut(test, page)
            compare(findChild(row(photos), "size").text, "1 MB")
            verify(findChild(row(photos), "keptNote").visible)
            compare(ticks(), [false, false, false])
            verify(!child("mainAction").enabled)
            grabImage(page).save(screenshotDir + "/Cloud Downloads (removed).png")

            // Nothing left in the cloud folders.
            setup.clearClouds()
            click(child("scanButton"))
            tryCompare(m, "scanning", false, 60000)
            Settle.laidOut(test, page)
            verify(child("emptyState").visible)
            compare(emptyTexts(), ["Nothing Downloaded", "No folder on this computer keeps files online-only, so there are no downloaded copies to free."])
            compare(child("scanButton").text, "Rescan")
            compare(subtitle(), "")
        }
    }
}
