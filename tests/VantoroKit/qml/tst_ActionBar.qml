import QtQuick
import QtTest
import "Settle.js" as Settle
import Vantoro
import VantoroTest

Item {
    id: root
    width: 900
    height: 600

    Component {
        id: pageComponent
        Page {
            anchors.fill: parent
            title: "Tool"
            bar: ActionBar {}
        }
    }
    // A list of pickable rows, as a model gives it to "Select All".
    Component {
        id: picksComponent
        QtObject {
            property var flags: [false, false, false]
            readonly property int count: flags.length
            readonly property int selectedCount: flags.filter(f => f).length
            function setAllSelected(on) { flags = flags.map(() => on) }
        }
    }

    TestCase {
        id: test
        name: "ActionBar"
        when: windowShown

        function make(props) {
            const page = createTemporaryObject(pageComponent, root)
            for (const k in props)
                page.bar[k] = props[k]
            return page
        }
        function item(page, name) { return findChild(page, name) }

        function test_plainBarDeclaresNoItemsButSetsTheSubtitle() {
            const page = make({ summary: "12 items · 3 GB" })
            compare(item(page, "subtitle").text, "12 items · 3 GB")
            verify(!item(page, "selectAll").visible)
            verify(!item(page, "grantAccess").visible)
            verify(!item(page, "mainAction").visible)
            verify(!item(page, "alternativesMenu").visible)
        }

        function test_grantAccessFollowsTheExactWords_data() {
            return [
                { summary: "Startup items · needs admin access", shown: true },
                { summary: "needs admin access", shown: true },
                { summary: "3 items · needs admin access · 2 GB", shown: true },
                { summary: "Needs admin access", shown: false },
                { summary: "needs admin", shown: false },
                { summary: "", shown: false },
            ]
        }
        function test_grantAccessFollowsTheExactWords(data) {
            const page = make({ summary: data.summary })
            compare(item(page, "grantAccess").visible, data.shown)
        }

        function test_grantAccessOpensTheAdminSheetAgainAndAgain() {
            const page = make({ summary: "System files needs admin access" })
            const bar = page.bar
            for (let round = 0; round < 2; ++round) {
                mouseClick(item(page, "grantAccess"))
                verify(bar.asking)
                tryCompare(bar.sheet, "opened", true, 60000)
                compare(findChild(bar.sheet.contentItem, "sheetTitle").text, "Admin access")
                verify(!findChild(bar.sheet.contentItem, "fdaStep").visible)
                verify(findChild(bar.sheet.contentItem, "adminStep").visible)
                const done = findChild(bar.sheet.contentItem, "primary")
                compare(done.text, "Done")
                mouseClick(done)
                tryCompare(bar.sheet, "visible", false, 60000)
                verify(!bar.asking)
            }
        }

        // Approval given while the sheet is open shows as it happens (its unit's folder is
        // watched, nothing polls), and other pages hear of it.
        function test_approvalWhileTheSheetIsOpenShowsAsItHappens() {
            TestHelper.setApproved(false)
            Access.apply(false)
            const page = make({ summary: "needs admin access" })
            let changes = 0
            const count = () => ++changes
            Notifications.accessChanged.connect(count)
            page.bar.asking = true
            const sheet = page.bar.sheet
            tryCompare(sheet, "opened", true, 60000)
            const allow = findChild(sheet.contentItem, "allow")
            verify(allow.visible)
            const opened = TestHelper.loginItemsOpened
            mouseClick(allow)
            tryVerify(() => TestHelper.loginItemsOpened === opened + 1, 2000)
            TestHelper.setApproved(true)
            tryVerify(() => !allow.visible, 60000)
            verify(Access.approved)
            tryVerify(() => changes === 1, 60000, "other pages hear of it through vantoroAccessChanged")
            Notifications.accessChanged.disconnect(count)
            page.bar.asking = false
            sheet.close()
            TestHelper.setApproved(false)
            Access.apply(false)
        }
        function test_sheetShowsTheApprovalAsItIsWhenOpened() {
            const page = make({ summary: "needs admin access" })
            // Approved after the page (and its sheet) was made.
            TestHelper.setApproved(true)
            Access.apply(true)
            page.bar.asking = true
            tryCompare(page.bar.sheet, "opened", true, 60000)
            verify(!findChild(page.bar.sheet.contentItem, "allow").visible)
            page.bar.sheet.close()
            tryCompare(page.bar.sheet, "visible", false, 60000)
            TestHelper.setApproved(false)
            Access.apply(false)
        }
        function test_returnClosesTheSheet() {
            const page = make({ summary: "needs admin access" })
            page.bar.asking = true
            tryCompare(page.bar.sheet, "opened", true, 60000)
            keyClick(Qt.Key_Return)
            tryCompare(page.bar.sheet, "visible", false, 60000)
            verify(!page.bar.asking)
        }

        // With the focus on another of its buttons, Return presses that button, as Space does.
        function test_returnPressesTheFocusedButtonOfTheSheet() {
            TestHelper.setApproved(false)
            Access.apply(false)
            const page = make({ summary: "needs admin access" })
            page.bar.asking = true
            const sheet = page.bar.sheet
            tryCompare(sheet, "opened", true, 60000)
            const allow = findChild(sheet.contentItem, "allow")
            const opened = TestHelper.loginItemsOpened
            allow.forceActiveFocus()
            keyClick(Qt.Key_Return)
            tryVerify(() => TestHelper.loginItemsOpened === opened + 1, 60000, "Allow… was pressed")
            verify(sheet.visible, "the sheet stays")
            tryVerify(() => !Access.asking, 60000)
            sheet.close()
            tryCompare(sheet, "visible", false, 60000)
        }

        function test_mainAction() {
            const page = make({ action: "Clean", enabled: true })
            let runs = 0
            page.bar.run.connect(() => ++runs)
            const button = item(page, "mainAction")
            // Drawn as the suggested action, filled with the accent colour; drawn as focused only with the keys.
            verify(button.visible && button.enabled && button.suggested)
            compare(String(button.palette.button), String(Colors.brand))
            verify(!button.visualFocus)
            mouseClick(button)
            compare(runs, 1)
            verify(!button.visualFocus, "a click draws no focus")
            page.bar.enabled = false
            verify(button.visible && !button.enabled)
            verify(String(button.palette.button) !== String(Colors.brand))
            mouseClick(button)
            compare(runs, 1)
        }

        function test_alternativesMenuDisabledWithTheActionKeepsItemStates() {
            let ran = ""
            const page = make({
                action: "Move to Trash",
                enabled: false,
                alternatives: [
                    { title: "Move to…", enabled: true, run: () => ran = "move" },
                    { title: "Compress", enabled: false, run: () => ran = "compress" },
                ]
            })
            const menuButton = item(page, "alternativesMenu")
            verify(menuButton.visible)
            verify(!menuButton.enabled)
            verify(!item(page, "mainAction").enabled)
            page.bar.enabled = true
            mouseClick(menuButton)
            const menu = menuButton.menu
            Settle.opened(test, menu)
            compare(menu.count, 2)
            compare(menu.itemAt(0).text, "Move to…")
            verify(menu.itemAt(0).enabled)
            verify(!menu.itemAt(1).enabled)
            mouseClick(menu.itemAt(0))
            compare(ran, "move")
        }

        // The ▾ from the keys: Space opens its menu with the first item
        // highlighted, so Return takes it; Escape closes the menu and the
        // keys are back on the ▾, drawn as focused.
        function test_alternativesMenuFromTheKeys() {
            let ran = 0
            const page = make({
                action: "Move to Trash",
                enabled: true,
                alternatives: [{ title: "Move to…", enabled: true, run: () => ++ran }]
            })
            const menuButton = item(page, "alternativesMenu")
            const menu = menuButton.menu
            menuButton.forceActiveFocus(Qt.TabFocusReason)
            verify(menuButton.visualFocus)
            keyClick(Qt.Key_Space)
            Settle.opened(test, menu)
            tryCompare(menu, "currentIndex", 0, 60000, "the first item is highlighted")
            verify(menu.itemAt(0).highlighted)
            keyClick(Qt.Key_Escape)
            tryCompare(menu, "visible", false, 60000)
            tryVerify(() => menuButton.activeFocus && menuButton.visualFocus, 60000,
                      "the keys are back on the ▾, drawn as focused")
            compare(ran, 0)
            keyClick(Qt.Key_Space)
            Settle.opened(test, menu)
            tryCompare(menu, "currentIndex", 0, 60000)
            keyClick(Qt.Key_Return)
            tryCompare(menu, "visible", false, 60000)
            compare(ran, 1, "Return takes the highlighted item")
        }

        function test_selectAll() {
            const picks = createTemporaryObject(picksComponent, root)
            const page = make({ selectAll: picks })
            const box = item(page, "selectAll")
            verify(box.visible)
            compare(box.checkState, Qt.Unchecked)
            picks.flags = [true, false, false]
            compare(box.checkState, Qt.PartiallyChecked)
            mouseClick(box)                       // some on: all on
            compare(picks.flags, [true, true, true])
            compare(box.checkState, Qt.Checked)
            mouseClick(box)                       // all on: all off
            compare(picks.flags, [false, false, false])
            compare(box.checkState, Qt.Unchecked)
            picks.flags = []
            verify(!box.visible)
        }
    }
}
