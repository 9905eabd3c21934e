import QtQuick
import QtTest
import "../../qml/Settle.js" as Settle
import Vantoro

// The Maintenance page on the real model: the rows this Linux has (the DNS
// flush where a resolver cache runs, the search index where an indexer is
// installed; no Time Machine) in its words, and their second lines, the
// helper's row waiting for approval until access changes while the search
// index, the user's own, never does; the question, a task that runs while
// the others stay usable, and emptying the 2 MB Trash.
Item {
    id: root
    width: 1000
    height: 700

    Component {
        id: pageComponent
        MaintenanceView { anchors.fill: parent; m: maintenanceModel }
    }

    TestCase {
        id: test
        name: "MaintenanceView"
        when: windowShown

        property var page
        readonly property var m: maintenanceModel
        readonly property var ids: ["trash", "flushdns", "reindex", "launchservices"]

        function child(name) { return findChild(page, name) }
        function row(id) { return child("task:" + id) }
        function part(id, name) { return findChild(row(id), name) }
        function runs(id) { return part(id, "run").enabled }
        function click(item) {
            verify(item)
            Settle.laidOut(test, item)
            mouseClick(item)
        }

        // A failed check must not leave the stand-in tools held: the model
        // would wait for them when the engine goes.
        function cleanup() { setup.holdTools = false }

        function test_rowsQuestionsAndRuns() {
            page = createTemporaryObject(pageComponent, root)
            compare(child("title").text, "Maintenance")
            tryVerify(() => row("reindex") !== null, 60000)
            compare(ids.map(id => part(id, "name").text),
                    ["Empty Trash", "Flush DNS Cache", "Rebuild the search index", "Rebuild the application list"])
            verify(row("trash").y < row("flushdns").y && row("flushdns").y < row("reindex").y
                   && row("reindex").y < row("launchservices").y)
            verify(!row("thin"))

            // Shown: the Trash measured; the helper's row waits for approval.
            tryCompare(part("trash", "info"), "text", "2 MB · Including items the file manager can't delete", 60000)
            compare(part("flushdns", "info").text, "Fixes stale website addresses · admin access")
            compare(part("reindex", "info").text, "Fixes search; runs for a while")
            compare(part("launchservices", "info").text, "Fixes duplicate “Open With” entries")
            compare(ids.map(runs), [true, false, true, true])
            compare(ids.map(id => part(id, "result").visible), [false, false, false, false])
            grabImage(page).save(screenshotDir + "/Maintenance (no helper).png")

            // Approval arrives while the page is open.
            Access.apply(true)
            tryCompare(part("flushdns", "info"), "text", "Fixes stale website addresses", 60000)
            compare(ids.map(runs), [true, true, true, true])

            // Emptying the Trash destroys data: it asks first; Cancel runs nothing.
            const dialog = child("confirmDialog")
            click(part("trash", "run"))
            tryCompare(dialog, "opened", true, 60000)
            compare(findChild(dialog, "questionTitle").text, "Empty Trash?")
            compare(findChild(dialog, "questionText").text, "Items in the Trash are deleted for good.")
            grabImage(root).save(screenshotDir + "/Maintenance (question).png")
            click(findChild(dialog, "cancelRun"))
            tryCompare(dialog, "visible", false, 60000)
            compare(m.running, [])
            compare(Object.keys(m.results), [])
            Access.apply(false)
            tryCompare(part("flushdns", "info"), "text", "Fixes stale website addresses · admin access", 60000)

            // Launch Services runs at once; while it runs only its own button is off.
            setup.holdTools = true
            click(part("launchservices", "run"))
            compare(m.running, ["launchservices"])
            verify(part("launchservices", "spinner").visible)
            verify(!runs("launchservices"))
            verify(runs("trash"))
            verify(!part("trash", "spinner").visible)
            setup.holdTools = false
            tryCompare(part("launchservices", "result"), "visible", true, 60000)
            compare(part("launchservices", "result").text, "Done")
            verify(!part("launchservices", "spinner").visible)
            verify(runs("launchservices"))

            // The search index is rebuilt by the user's own command, at once.
            click(part("reindex", "run"))
            tryCompare(part("reindex", "result"), "text", "Done", 60000)
            compare(setup.calls, "tracker3 reset --filesystem\ntracker3 daemon --start\n")

            // Emptying the Trash, once asked.
            click(part("trash", "run"))
            tryCompare(dialog, "opened", true, 60000)
            click(findChild(dialog, "confirmRun"))
            tryCompare(part("trash", "result"), "text", "Freed 2 MB", 60000)
            tryCompare(part("trash", "info"), "text", "0 bytes · Including items the file manager can't delete", 60000)
            grabImage(page).save(screenshotDir + "/Maintenance (ran).png")
        }
    }
}
