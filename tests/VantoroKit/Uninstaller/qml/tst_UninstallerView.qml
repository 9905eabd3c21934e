import QtQuick
import QtTest
import "../../qml/Settle.js" as Settle
import Vantoro
import VantoroTest

// The Uninstaller page on the real model over a fixture home: the first
// load, searching, selecting and finding leftovers, ticks, removals that
// succeed and one that needs admin access, clearing the selection and
// coming back to the page, in order.
Item {
    id: root
    width: 1000
    height: 700

    Component { id: modelComponent; TestAppsModel {} }
    Component { id: pageComponent; UninstallerView { anchors.fill: parent } }

    TestCase {
        id: test
        name: "UninstallerView"
        when: windowShown

        property var page
        property var m

        function child(name) { return findChild(page, name) }
        function summary() { return child("subtitle").text }
        function names() {
            const list = child("appList")
            const out = []
            for (let i = 0; i < list.count; ++i) out.push(m.filtered.get(i).name)
            return out
        }
        // Rows are laid out on the next frame after the list changes.
        function click(item, modifiers) {
            verify(item)
            Settle.laidOut(test, item)
            mouseClick(item, item.width / 2, item.height / 2, Qt.LeftButton, modifiers === undefined ? Qt.NoModifier : modifiers)
        }
        function pickBox(fileName) { return findChild(child("file:" + fileName), "pick") }
        function uninstallConfirmed() {
            click(child("mainAction"))
            const dialog = findChild(page, "uninstallDialog")
            tryCompare(dialog, "opened", true, 60000)
            click(findChild(dialog, "confirmUninstall"))
            tryCompare(dialog, "visible", false, 60000)
            tryCompare(m, "uninstalling", false, 60000)
        }
        function typeSearch(text) {
            const field = child("search")
            click(field)
            field.selectAll()
            keyClick(Qt.Key_Backspace)
            for (const c of text) keyClick(c)
        }

        // Tab until `item` has the keys.
        function tabTo(item) {
            for (let n = 0; n < 80 && !item.activeFocus; ++n)
                keyClick(Qt.Key_Tab)
            verify(item.activeFocus, "Tab reaches " + item.objectName)
        }

        // From the keyboard alone: Down from the search field selects the
        // first app, Up and Down the others; Tab reaches Uninstall, Return
        // asks with Cancel holding the keys, so Return alone removes nothing;
        // Tab then Return uninstalls. "Locked" needs admin access, so the
        // fixture stays whole whichever test runs first.
        function test_keyboardSelectsAndUninstalls() {
            m = createTemporaryObject(modelComponent, root)
            page = createTemporaryObject(pageComponent, root, { m: m })
            tryCompare(m, "loading", false, 60000)
            const list = child("appList")
            verify(list.count >= 1 && names()[0] === "Locked")
            child("search").forceActiveFocus(Qt.TabFocusReason)
            keyClick(Qt.Key_Down)
            verify(list.activeFocus)
            compare(m.selected.name, "Locked")
            for (let i = 1; i < list.count; ++i) {
                keyClick(Qt.Key_Down)
                compare(m.selected.name, names()[i])
            }
            keyClick(Qt.Key_Down)  // the last stays
            compare(list.currentIndex, list.count - 1)
            keyClick(Qt.Key_Home)
            compare(m.selected.name, "Locked")
            compare(list.currentIndex, 0)
            verify(list.currentItem.highlighted)
            tryCompare(m, "findingFiles", false, 60000)

            tabTo(child("mainAction"))
            keyClick(Qt.Key_Return)
            const dialog = findChild(page, "uninstallDialog")
            tryCompare(dialog, "opened", true, 60000)
            tryVerify(() => findChild(dialog, "cancelUninstall").activeFocus, 60000, "Cancel has the keys")
            keyClick(Qt.Key_Return)
            tryCompare(dialog, "visible", false, 60000)
            compare(m.selected.name, "Locked")
            verify(!m.uninstalling)

            tabTo(child("mainAction"))
            keyClick(Qt.Key_Return)
            tryCompare(dialog, "opened", true, 60000)
            tryVerify(() => findChild(dialog, "cancelUninstall").activeFocus, 60000)
            keyClick(Qt.Key_Tab)
            verify(findChild(dialog, "confirmUninstall").activeFocus)
            keyClick(Qt.Key_Return)
            tryCompare(dialog, "visible", false, 60000)
            tryVerify(() => summary() === "Removing Locked needs admin access", 60000, summary())
        }

        function test_listSearchSelectAndUninstall() {
            m = createTemporaryObject(modelComponent, root)
            m.hold = true
            page = createTemporaryObject(pageComponent, root, { m: m })

            // The first showing loads: a spinner and a disabled "Loading…" button.
            verify(m.loading)
            compare(child("emptyText").text, "Loading…")
            verify(!child("emptyDetail").visible)
            compare(child("scanButton").text, "Loading…")
            verify(!child("scanButton").enabled)
            verify(!child("mainAction").enabled)
            grabImage(page).save(screenshotDir + "/Uninstaller (loading).png")
            m.hold = false
            tryCompare(m, "loading", false, 60000)
            compare(names(), ["Locked", "Notes Pro", "PROJECTOR"])
            compare(summary(), "3 apps")
            compare(child("emptyText").text, "No App Selected")
            compare(child("emptyDetail").text, "Select an app to see what it left on this computer.")
            compare(child("scanButton").text, "Refresh")

            // Searching narrows the list by name; the count stays that of every app.
            typeSearch("pro")
            compare(m.search, "pro")
            tryCompare(child("appList"), "count", 2, 60000)
            compare(names(), ["Notes Pro", "PROJECTOR"])
            compare(summary(), "3 apps")

            // Selecting: first the search for leftovers, then the rows.
            m.hold = true
            click(child("app:Notes Pro"))
            compare(summary(), "Finding leftovers…")
            compare(child("leftoversHeader").text, "Leftovers · 0")
            verify(!child("mainAction").enabled)
            grabImage(page).save(screenshotDir + "/Uninstaller (finding leftovers).png")
            m.hold = false
            tryCompare(m, "findingFiles", false, 60000)
            compare(child("leftoversHeader").text, "Leftovers · 4")
            compare(child("selectedName").text, "Notes Pro")
            compare(child("selectedBundleID").text, "org.example.notes")
            tryVerify(() => child("file:Notes Pro") !== null, 60000)
            verify(pickBox("org.example.notes.plist").checked)
            verify(pickBox("org.example.notes").checked)
            verify(!pickBox("Notes Pro").checked)  // by name only
            compare(summary(), Format.fileSize(m.total) + " selected")
            verify(child("mainAction").enabled)
            verify(child("appList").currentItem.highlighted)
            grabImage(page).save(screenshotDir + "/Uninstaller (selected).png")

            // Unticking every file leaves the app's own size, and Uninstall enabled.
            const selectAll = child("selectAll")
            verify(selectAll.visible)
            compare(selectAll.checkState, Qt.PartiallyChecked)
            click(selectAll)  // all on
            click(selectAll)  // all off
            compare(m.total, m.selected.size)
            compare(summary(), Format.fileSize(m.selected.size) + " selected")
            verify(child("mainAction").enabled)
            click(pickBox("org.example.notes.plist"))
            verify(m.total > m.selected.size)

            // The question, then the removal: the row leaves the list without a reload.
            click(child("mainAction"))
            const dialog = findChild(page, "uninstallDialog")
            tryCompare(dialog, "opened", true, 60000)
            compare(findChild(dialog, "questionTitle").text, "Uninstall Notes Pro?")
            compare(findChild(dialog, "questionText").text, "The app and selected leftovers go to the Trash.")
            click(findChild(dialog, "confirmUninstall"))
            tryCompare(dialog, "visible", false, 60000)
            tryCompare(m, "uninstalling", false, 60000)
            compare(summary(), "Notes Pro moved to the Trash")
            compare(names(), ["PROJECTOR"])
            compare(child("emptyText").text, "No App Selected")

            typeSearch("")
            tryCompare(child("appList"), "count", 2, 60000)
            click(child("app:PROJECTOR"))
            tryCompare(m, "findingFiles", false, 60000)
            verify(!child("selectAll").visible)  // no files: no "Select All"
            compare(child("leftoversHeader").text, "Leftovers · 0")
            uninstallConfirmed()
            compare(summary(), "PROJECTOR moved to the Trash")

            // A bundle the user may not move, without the helper: admin access is offered.
            click(child("app:Locked"))
            tryCompare(m, "findingFiles", false, 60000)
            uninstallConfirmed()
            compare(summary(), "Removing Locked needs admin access")
            verify(child("grantAccess").visible)
            compare(names(), ["Locked"])
            compare(child("selectedName").text, "Locked")
            click(child("grantAccess"))
            tryCompare(page.bar, "asking", true, 60000)
            tryCompare(page.bar.sheet, "opened", true, 60000)
            page.bar.sheet.close()
            tryCompare(page.bar, "asking", false, 60000)

            // Ctrl+click on the selected row clears the selection.
            click(child("app:Locked"), Qt.ControlModifier)
            compare(m.selected, undefined)
            compare(summary(), "1 app")
            verify(!child("grantAccess").visible)

            // Coming back to the page does not load again; Refresh does.
            const again = createTemporaryObject(pageComponent, root, { m: m })
            verify(!m.loading)
            m.hold = true
            click(findChild(again, "scanButton"))
            verify(m.loading)
            compare(findChild(again, "scanButton").text, "Loading…")
            m.hold = false
            tryCompare(m, "loading", false, 60000)
            compare(m.appCount, 1)
        }
    }
}
