import QtQuick
import QtQuick.Controls
import QtTest
import Vantoro
import VantoroTest

// Every page and dialog from the keyboard alone: Tab from the sidebar's
// search field goes round the page and reaches each named control, and
// Return presses the page's main control; a question's default button (the
// safe one where the answer destroys something) has the keys and is drawn as
// default, Tab moves between its buttons, Return presses the focused one and
// Escape closes it. The settings window, the history window and the tray
// panel close with Escape.
Item {
    id: root

    Component { id: mainComponent; Main {} }
    Component { id: settingsComponent; SettingsWindow {} }
    Component { id: historyComponent; CleaningHistoryWindow {} }
    Component { id: panelComponent; MenuBarPanel {} }
    Component { id: spyComponent; SignalSpy {} }
    // Takes the keys and draws nothing.
    Component { id: sinkComponent; Item { width: 1; height: 1 } }

    TestCase {
        name: "Keyboard"
        when: windowShown

        property var win
        property var content

        // Settings a row changed, set back after it.
        property var changed: ({})

        function init() {
            Defaults.setBool("welcomed", true)
        }
        function cleanup() {
            for (const key in changed)
                Defaults.setBool(key, changed[key])
            changed = {}
        }
        // Sets the flags of `settings` for this test alone.
        function setFlags(settings) {
            for (const key in settings || {}) {
                changed[key] = Defaults.boolValue(key, false)
                Defaults.setBool(key, settings[key])
            }
        }
        function openMain() {
            win = createTemporaryObject(mainComponent, root)
            verify(win)
            content = findChild(win.contentItem, "content")
            activate(win)
        }
        function activate(w) {
            w.requestActivate()
            tryVerify(() => w.active, 60000, "the window takes the keys")
        }
        function stack() { return findChild(win.contentItem, "stack") }
        function openTool(tool) {
            content.nav.open(tool)
            tryVerify(() => content.settled && stack().currentItem && stack().currentItem.settled
                            && !stack().busy, 120000, tool + " settles")
            return stack().currentItem
        }
        // Whether `item` is `outer` or lies inside it.
        function inside(item, outer) {
            for (let i = item; i; i = i.parent)
                if (i === outer)
                    return true
            return false
        }
        // The name a control is known by here: its objectName, else its text.
        function nameOf(item) {
            return item.objectName !== "" ? item.objectName : (item.text !== undefined ? String(item.text) : "")
        }
        // Tab from `start` round to it again: what took the keys inside `within`.
        function tabRound(w, start, within) {
            start.forceActiveFocus(Qt.TabFocusReason)
            const items = []
            for (let n = 0; n < 300; ++n) {
                keyClick(Qt.Key_Tab)
                const at = w.activeFocusItem
                verify(at, "something has the keys")
                if (at === start)
                    return items
                if (!within || inside(at, within))
                    items.push(at)
            }
            fail("Tab never came back to where it started")
        }
        // The shown, enabled items under `item` that say they take Tab.
        function tabbable(item, out) {
            if (!item || !item.visible || !item.enabled)
                return out
            if (item.activeFocusOnTab)
                out.push(item)
            for (let i = 0; i < item.children.length; ++i)
                tabbable(item.children[i], out)
            return out
        }
        // Whether `control` looks other with the keys than without: a focus
        // ring, an outline or a highlight drawn while it has them. An item
        // that draws nothing takes the keys meanwhile.
        function drawsItsFocus(control) {
            control.forceActiveFocus(Qt.TabFocusReason)
            const focused = TestHelper.shot(control)
            createTemporaryObject(sinkComponent, control.Window.contentItem).forceActiveFocus(Qt.TabFocusReason)
            return !TestHelper.same(focused, TestHelper.shot(control))
        }
        // Tab until the control named `name` has the keys.
        function tabTo(w, name) {
            for (let n = 0; n < 200; ++n) {
                if (w.activeFocusItem && nameOf(w.activeFocusItem) === name)
                    return w.activeFocusItem
                keyClick(Qt.Key_Tab)
            }
            fail("Tab never reached " + name)
        }

        // A row per page: the controls Tab must reach on it as it first
        // opens, and the one that Return then presses.
        function test_everyPageFromTheKeyboard_data() {
            return [
                { tool: "Smart Scan", reach: ["scanButton"], press: "scanButton" },
                { tool: "System Junk", reach: ["scanButton"], press: "scanButton" },
                { tool: "Cloud Downloads", reach: ["scanButton"], press: "scanButton" },
                { tool: "Large & Old Files", reach: ["scanButton"], press: "scanButton" },
                { tool: "Old Installers", reach: ["scanButton"], press: "scanButton" },
                { tool: "Duplicates", reach: ["scanButton"], press: "scanButton" },
                { tool: "Similar Photos", reach: ["scanButton"], press: "scanButton" },
                { tool: "Organize", reach: ["scanButton"], press: "scanButton" },
                { tool: "Disk Map", reach: ["scanButton"], press: "scanButton" },
                { tool: "What Grew", reach: ["scanButton"], press: "scanButton" },
                { tool: "Developer", reach: ["scanButton"], press: "scanButton" },
                { tool: "Uninstaller", reach: ["scanButton", "search", "appList"], press: "scanButton" },
                { tool: "App Updates", reach: ["scanButton"], press: "scanButton" },
                { tool: "Leftovers", reach: ["scanButton"], press: "scanButton" },
                { tool: "Startup", reach: ["scanButton"], press: "scanButton" },
                { tool: "Security", reach: ["scanButton"], press: "scanButton" },
                { tool: "Maintenance", reach: ["run"], press: "" },
                { tool: "Auto Clean", reach: [], press: "" },
                { tool: "Performance", reach: ["scanButton"], press: "scanButton" },
                { tool: "Sleep & Battery", reach: ["scanButton"], press: "scanButton" },
                { tool: "Cleaning History", reach: [], press: "" },
                { tool: "Health", reach: ["scanButton"], press: "scanButton" },
            ]
        }
        function test_everyPageFromTheKeyboard(data) {
            openMain()
            const page = openTool(data.tool)
            const field = findChild(win.contentItem, "search")
            const items = tabRound(win, field, page)
            const reached = items.map(nameOf)
            for (const name of data.reach)
                verify(reached.indexOf(name) >= 0, data.tool + ": Tab reaches " + name + " (reached: " + reached + ")")
            // Every control on the page that takes Tab is reached, and shows when it has the keys.
            for (const control of tabbable(page, []))
                verify(items.indexOf(control) >= 0, data.tool + ": Tab reaches " + nameOf(control) + " " + control)
            for (const control of items)
                verify(drawsItsFocus(control), data.tool + ": " + nameOf(control) + " shows that it has the keys")
            if (data.press === "")
                return
            field.forceActiveFocus(Qt.TabFocusReason)
            const control = tabTo(win, data.press)
            verify(inside(control, page))
            verify(control.visualFocus, "the focused control is drawn as focused")
            const clicks = createTemporaryObject(spyComponent, root, { target: control, signalName: "clicked" })
            keyClick(Qt.Key_Return)
            compare(clicks.count, 1, data.tool + ": Return presses " + data.press)
        }

        // A row per question: the page that holds it, its name, and its safe
        // button, named here: Cancel wherever the answer destroys something
        // (moves to the Trash, deletes, uninstalls), else the answer; and the
        // settings the page is opened with.
        function test_everyQuestionFromTheKeyboard_data() {
            return [
                { tool: "Uninstaller", question: "uninstallDialog", safe: "Cancel" },
                { tool: "System Junk", question: "cleanDialog", safe: "Cancel" },
                { tool: "Old Installers", question: "trashDialog", safe: "Cancel" },
                { tool: "Performance", question: "confirmQuit", safe: "Quit" },
                { tool: "Disk Map", question: "confirmDialog", safe: "Cancel" },
                { tool: "Disk Map", question: "confirmCollectedDialog", safe: "Cancel" },
                { tool: "Large & Old Files", question: "trashDialog", safe: "Cancel" },
                { tool: "Duplicates", question: "removeDialog", safe: "Cancel" },
                { tool: "Organize", question: "organizeDialog", safe: "Organize" },
                { tool: "Leftovers", question: "trashDialog", safe: "Cancel" },
                // To the Trash only; with the Trash emptied too, it deletes for good.
                { tool: "Auto Clean", question: "runDialog", safe: "Clean", settings: { "autoClean.emptyTrash": false } },
                { tool: "Auto Clean", question: "runDialog", safe: "Cancel", settings: { "autoClean.emptyTrash": true } },
                { tool: "Maintenance", question: "confirmDialog", safe: "Cancel" },
                // The cloud keeps the files: only the local copies go.
                { tool: "Cloud Downloads", question: "removeDialog", safe: "Remove Download" },
                { tool: "Developer", question: "confirmDialog", safe: "Cancel" },
                { tool: "Similar Photos", question: "removeDialog", safe: "Cancel" },
                { tool: "Smart Scan", question: "cleanDialog", safe: "Cancel" },
                { tool: "Smart Scan", question: "cleanQuestion", safe: "Cancel" },  // the window's own, for "vantoro://clean"
            ].map(row => Object.assign({ tag: row.tool + ": " + row.question + (row.settings ? " " + JSON.stringify(row.settings) : "") }, row))
        }
        function test_everyQuestionFromTheKeyboard(data) {
            setFlags(data.settings)
            openMain()
            const page = openTool(data.tool)
            const question = findChild(page, data.question) || findChild(content, data.question)
            verify(question, data.question)
            const answers = createTemporaryObject(spyComponent, root, { target: question, signalName: "answered" })
            verify(answers.valid, data.question + " says when it is answered")
            const box = question.footer
            compare(box.count, 2)
            const buttons = [box.itemAt(0), box.itemAt(1)]
            const safe = buttons.find(b => b.text === data.safe)
            verify(safe, data.question + " has the button " + data.safe)
            const other = buttons.find(b => b !== safe)
            const destroys = data.safe === "Cancel"

            // Asked while a control of the page has the keys, as when a person presses it.
            const opener = tabbable(page, []).find(c => c.visualFocus !== undefined)
            if (opener)
                opener.forceActiveFocus(Qt.TabFocusReason)
            question.open()
            tryCompare(question, "opened", true, 60000)
            tryVerify(() => safe.activeFocus, 60000, data.question + ": " + data.safe + " has the keys")
            verify(safe.visualFocus, data.question + ": " + data.safe + " is drawn as focused")
            verify(safe.suggested && !other.suggested, "only " + data.safe + " is drawn as default")
            keyClick(Qt.Key_Tab)
            verify(other.activeFocus, "Tab goes to the other button")
            keyClick(Qt.Key_Tab, Qt.ShiftModifier)
            verify(safe.activeFocus)
            keyClick(Qt.Key_Escape)
            tryCompare(question, "visible", false, 60000)
            compare(answers.count, 0, "Escape answers nothing")
            if (opener)
                tryVerify(() => opener.activeFocus && opener.visualFocus, 60000,
                          "the keys are back on " + nameOf(opener) + ", drawn as focused")

            // Return presses the safe button: where the answer destroys, that is Cancel.
            question.open()
            tryVerify(() => safe.activeFocus, 60000)
            if (destroys) {
                keyClick(Qt.Key_Return)
                tryCompare(question, "visible", false, 60000)
                compare(answers.count, 0, "Return on a question that destroys answers nothing")
            } else {
                keyClick(Qt.Key_Escape)
                tryCompare(question, "visible", false, 60000)
            }
        }

        // The controls that take Tab inside `list`, in the order Tab reaches
        // them from `start`; each with where it is drawn: the top of its row
        // in the list and its left edge.
        function tabThroughList(start, list) {
            const reached = tabRound(win, start, list)
            return reached.map(item => {
                let row = item
                while (row.parent !== list.contentItem)
                    row = row.parent
                return { item: item, at: Qt.point(item.mapToItem(list.contentItem, 0, 0).x, row.y) }
            })
        }

        // Rows a list adds once it is drawn take their place in the Tab order
        // where they are shown: the items of an opened System Junk category
        // come right after its chevron, before the categories below it.
        function test_anOpenedCategoryTabsThroughItsItemsInPlace() {
            const files = [".cache/vantoro-test-a/blob", ".cache/vantoro-test-b/blob", "Downloads/Tool.dmg",
                           ".local/share/Trash/files/old.txt"]
            for (const f of files)
                TestHelper.writeFile(f, 40000)
            try {
                openMain()
                const page = openTool("System Junk")
                page.m.scan()
                tryVerify(() => page.m.scanned && !page.m.scanning, 120000, "the scan ends")
                const list = findChild(page, "junkList")
                tryVerify(() => list.visible && list.count > 0, 60000)
                // Opened from the keys: Tab to its chevron, Space.
                const category = findChild(list, "category:Other App Caches")
                const chevron = findChild(category, "categoryChevron")
                const field = findChild(win.contentItem, "search")
                field.forceActiveFocus(Qt.TabFocusReason)
                for (let n = 0; n < 100 && win.activeFocusItem !== chevron; ++n)
                    keyClick(Qt.Key_Tab)
                verify(chevron.activeFocus, "Tab reaches the category's chevron")
                keyClick(Qt.Key_Space)
                tryVerify(() => page.isOpen("Other App Caches"), 60000)
                tryVerify(() => findChild(list, "item:" + Files.home + "/.cache/vantoro-test-b"), 60000, "its items are drawn")
                waitForRendering(list)

                // Tab goes down the list as it is drawn: the chevron, the opened
                // category's items, then the categories below.
                const reached = tabThroughList(field, list)
                const names = reached.map(r => nameOf(r.item) + "@" + Math.round(r.at.y))
                for (let i = 1; i < reached.length; ++i) {
                    const a = reached[i - 1].at, b = reached[i].at
                    verify(b.y > a.y || (b.y === a.y && b.x > a.x), "Tab follows the list as drawn: " + names)
                }
                // The items' controls, all of them between the chevron and the next category.
                const at = item => reached.findIndex(r => inside(r.item, item))
                const itemControls = reached.map((r, i) => i).filter(i => {
                    for (let p = reached[i].item; p; p = p.parent)
                        if (p.objectName.startsWith("item:"))
                            return true
                    return false
                })
                verify(itemControls.length >= 4, "each item's tick and button are reached: " + names)
                compare(itemControls[0], at(chevron) + 1, "the first item follows the chevron: " + names)
                compare(itemControls[itemControls.length - 1], itemControls[0] + itemControls.length - 1, names)
                compare(at(findChild(list, "category:Installers")), itemControls[itemControls.length - 1] + 1,
                        "the next category follows the items: " + names)
                // Each shows when it has the keys.
                for (const r of reached)
                    verify(drawsItsFocus(r.item), nameOf(r.item) + " shows that it has the keys")
            } finally {
                for (const f of files)
                    TestHelper.remove(f)
            }
        }

        // Return on a question's answer button, once the keys are there, answers it.
        function test_returnOnTheAnswerAnswers() {
            openMain()
            const page = openTool("Disk Map")
            const question = findChild(page, "confirmCollectedDialog")
            const answers = createTemporaryObject(spyComponent, root, { target: question, signalName: "answered" })
            question.open()
            tryVerify(() => findChild(question.footer, "cancelMoveCollected").activeFocus, 60000)
            keyClick(Qt.Key_Tab)
            verify(findChild(question.footer, "confirmMoveCollected").activeFocus)
            keyClick(Qt.Key_Return)
            tryCompare(answers, "count", 1, 60000)
            tryCompare(question, "visible", false, 60000)
        }

        // The search finds the history, and Return opens its page.
        function test_searchFindsTheHistory() {
            openMain()
            const field = findChild(win.contentItem, "search")
            field.forceActiveFocus(Qt.TabFocusReason)
            for (const key of [Qt.Key_H, Qt.Key_I, Qt.Key_S, Qt.Key_T])
                keyClick(key)
            compare(content.matches, ["Cleaning History"])
            keyClick(Qt.Key_Return)
            compare(content.nav.path, ["Cleaning History"])
        }

        // The welcome sheet: its primary button has the keys, Tab reaches
        // "Allow…" and comes back, Escape or Return closes it.
        function test_welcomeSheetFromTheKeyboard() {
            Defaults.setBool("welcomed", false)
            openMain()
            const sheet = content.welcomeSheet
            tryCompare(sheet, "opened", true, 60000)
            const primary = findChild(sheet.contentItem, "primary")
            const allow = findChild(sheet.contentItem, "allow")
            tryVerify(() => primary.activeFocus, 60000, "Continue has the keys")
            const names = []
            for (let n = 0; n < 6; ++n) {
                keyClick(Qt.Key_Tab)
                verify(inside(win.activeFocusItem, sheet.contentItem), "Tab stays on the sheet while it is up")
                names.push(nameOf(win.activeFocusItem))
            }
            verify(names.indexOf("allow") >= 0 && names.indexOf("primary") >= 0, names)
            primary.forceActiveFocus(Qt.TabFocusReason)
            keyClick(Qt.Key_Escape)
            tryCompare(sheet, "visible", false, 60000)
            verify(Defaults.boolValue("welcomed", false))
            verify(!inside(win.activeFocusItem, sheet.contentItem))
        }

        // "Allow…" pressed from the keys where the approval cannot be had
        // (the runner's pkexec refuses): the sheet stays with the reason, the
        // keys stay on "Allow…", drawn as focused, and Space and Return press
        // it again; Tab then reaches "Continue", which Return presses.
        function test_welcomeSheetAfterAFailedApproval() {
            Defaults.setBool("welcomed", false)
            openMain()
            const sheet = content.welcomeSheet
            tryCompare(sheet, "opened", true, 60000)
            const primary = findChild(sheet.contentItem, "primary")
            const allow = findChild(sheet.contentItem, "allow")
            tryVerify(() => primary.activeFocus, 60000)
            const asked = createTemporaryObject(spyComponent, root, { target: Access, signalName: "askingChanged" })
            for (const key of [Qt.Key_Space, Qt.Key_Return]) {
                allow.forceActiveFocus(Qt.TabFocusReason)
                asked.clear()
                keyClick(key)
                tryVerify(() => asked.count >= 2 && !Access.asking, 60000, "the request is made and fails")
                verify(!Access.approved)
                verify(Access.approvalNote !== "", "the sheet says why")
                verify(sheet.visible, "the sheet stays")
                tryVerify(() => allow.activeFocus && allow.visualFocus, 60000,
                          "the keys are back on Allow…, drawn as focused")
                verify(drawsItsFocus(allow), "Allow… shows that it has the keys")
                allow.forceActiveFocus(Qt.TabFocusReason)
            }
            for (let n = 0; n < 6 && !primary.activeFocus; ++n)
                keyClick(Qt.Key_Tab)
            verify(primary.visualFocus, "Tab reaches Continue")
            keyClick(Qt.Key_Return)
            tryCompare(sheet, "visible", false, 60000)
            verify(Defaults.boolValue("welcomed", false))
        }

        // Settings' tabs from the keys: each draws its focus, also when an
        // arrow moves the keys and the page to the next one.
        function test_settingsTabsShowTheirFocus() {
            const w = createTemporaryObject(settingsComponent, root)
            w.show()
            activate(w)
            const general = tabTo(w, "tab:General")
            verify(general.visualFocus, "General is drawn as focused")
            verify(drawsItsFocus(general), "General shows that it has the keys")
            general.forceActiveFocus(Qt.TabFocusReason)
            keyClick(Qt.Key_Right)
            const notifications = findChild(w.contentItem, "tab:Notifications")
            tryVerify(() => notifications.activeFocus && notifications.visualFocus, 60000,
                      "the keys and the ring move to Notifications")
            compare(findChild(w.contentItem, "tabs").currentIndex, 1)
            verify(drawsItsFocus(notifications), "Notifications shows that it has the keys")
        }

        // The other windows: Tab reaches their controls and Escape closes them.
        function test_otherWindowsCloseWithEscape_data() {
            return [
                { window: settingsComponent, reach: ["tab:General", "showInMenuBar", "showHistory"] },
                { window: historyComponent, reach: [] },
                { window: panelComponent, reach: ["byCpu", "byMemory", "openVantoro", "quitVantoro"] },
            ]
        }
        function test_otherWindowsCloseWithEscape(data) {
            const w = createTemporaryObject(data.window, root)
            verify(w)
            w.show()
            activate(w)
            const names = [], reached = []
            for (let n = 0; n < 30; ++n) {
                keyClick(Qt.Key_Tab)
                if (w.activeFocusItem) {
                    names.push(nameOf(w.activeFocusItem))
                    if (w.activeFocusItem.activeFocusOnTab && reached.indexOf(w.activeFocusItem) < 0)
                        reached.push(w.activeFocusItem)
                }
            }
            for (const name of data.reach)
                verify(names.indexOf(name) >= 0, "Tab reaches " + name + " (reached: " + names + ")")
            for (const control of reached)
                verify(drawsItsFocus(control), nameOf(control) + " shows that it has the keys")
            if (reached.length > 0)
                reached[0].forceActiveFocus(Qt.TabFocusReason)
            keyClick(Qt.Key_Escape)
            tryCompare(w, "visible", false, 60000)
        }
    }
}
