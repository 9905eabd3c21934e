import QtQuick
import QtQuick.Controls
import QtTest
import "Settle.js" as Settle
import Vantoro

Item {
    id: root

    Component { id: mainComponent; Main {} }
    Component { id: signalSpy; SignalSpy {} }

    TestCase {
        id: test
        name: "MainWindow"
        when: windowShown

        property var win
        property var content
        property var list

        function open() {
            win = createTemporaryObject(mainComponent, root)
            verify(win)
            waitForRendering(win.contentItem)
            content = findChild(win.contentItem, "content")
            list = findChild(win.contentItem, "sidebarList")
            verify(content && list)
        }
        function init() {
            Defaults.setBool("welcomed", true)
        }
        function rows() {
            const out = []
            for (let i = 0; i < list.count; ++i)
                out.push(list.itemAtIndex(i).modelData)
            return out
        }
        function selectedRows() {
            const out = []
            for (let i = 0; i < list.count; ++i)
                if (list.itemAtIndex(i).selected)
                    out.push(list.itemAtIndex(i).modelData)
            return out
        }
        function search(text) {
            const field = findChild(win.contentItem, "search")
            field.text = text
        }
        function stack() { return findChild(win.contentItem, "stack") }
        function currentTitle() { return findChild(stack().currentItem, "title").text }

        function test_placesInOrder() {
            open()
            compare(rows(), ["Overview", "Storage", "Applications", "Startup & Security", "Maintenance"])
            compare(selectedRows(), ["Overview"])
            // This build declares no update feed: no update command, only the settings.
            verify(!findChild(win.contentItem, "checkForUpdates").visible)
            verify(findChild(win.contentItem, "openSettings").visible)
        }

        function test_search_data() {
            return [
                { query: " disk ", rows: ["Disk Map"] },
                { query: "PHOTOS", rows: ["Similar Photos"] },
                { query: "history", rows: ["Cleaning History"] },
                { query: "zzz", rows: ["No Results"] },
                { query: "o", rows: ["Cloud Downloads", "Developer", "Large & Old Files", "Similar Photos",
                                     "Auto Clean", "Leftovers", "Old Installers", "Performance", "Organize",
                                     "Cleaning History"] },
            ]
        }
        function test_search(data) {
            open()
            search(data.query)
            compare(rows(), data.rows)
            compare(selectedRows(), [])
            if (data.rows[0] === "No Results")
                verify(!list.itemAtIndex(0).enabled)
            search("   ")
            compare(rows().length, 5)
        }

        function test_choosingAResultOpensItAndClearsTheSearch() {
            open()
            search("disk")
            mouseClick(list.itemAtIndex(0))
            compare(content.query, "")
            compare(findChild(win.contentItem, "search").text, "")
            compare(content.nav.place, "Storage")
            compare(content.nav.path, ["Disk Map"])
            tryCompare(stack(), "depth", 2, 60000)
            compare(currentTitle(), "Disk Map")
            compare(selectedRows(), ["Storage"])

            search("smart")
            mouseClick(list.itemAtIndex(0))
            compare(content.nav.place, "Overview")
            compare(content.nav.path, [])
            tryCompare(stack(), "depth", 1, 60000)
        }

        function test_placePageListsItsToolsAndPushesOne() {
            open()
            mouseClick(list.itemAtIndex(1))
            tryCompare(stack(), "depth", 1, 60000)
            tryVerify(() => currentTitle() === "Storage", 60000)
            const page = stack().currentItem
            const expected = ["System Junk", "Cloud Downloads", "Large & Old Files", "Old Installers", "Duplicates",
                              "Similar Photos", "Organize", "Disk Map", "What Grew", "Developer"]
            for (const tool of expected)
                verify(findChild(page, "tool:" + tool), tool)
            mouseClick(findChild(page, "tool:Disk Map"))
            compare(content.nav.path, ["Disk Map"])
            tryCompare(stack(), "depth", 2, 60000)
            compare(selectedRows(), ["Storage"])

            // Back pops the tool page.
            mouseClick(findChild(stack().currentItem, "back"))
            compare(content.nav.path, [])
            tryCompare(stack(), "depth", 1, 60000)
        }

        // A tool's description names only what its page shows on this machine.
        function test_toolDescriptionsSayWhatThePageShows_data() {
            return [
                { place: 1, tool: "Developer", blurb: "Homebrew, Docker and package caches" },
                { place: 3, tool: "Security", blurb: "Protections, adware, extensions and forced settings" },
                { place: 4, tool: "Maintenance", blurb: "Flush DNS, empty the Trash, rebuild the application list" },
            ]
        }
        function test_toolDescriptionsSayWhatThePageShows(data) {
            open()
            mouseClick(list.itemAtIndex(data.place))
            tryVerify(() => currentTitle() === rows()[data.place], 60000)
            compare(findChild(stack().currentItem, "tool:" + data.tool).subtitle, data.blurb)
        }

        function test_choosingAPlaceEmptiesThePath() {
            open()
            content.nav.open("Duplicates")
            tryCompare(stack(), "depth", 2, 60000)
            mouseClick(list.itemAtIndex(2))
            compare(content.nav.place, "Applications")
            compare(content.nav.path, [])
            tryCompare(stack(), "depth", 1, 60000)
            tryVerify(() => currentTitle() === "Applications", 60000)
        }

        // A link of another scheme or host changes nothing; "vantoro://clean"
        // leaves the tool page for the Overview and asks; Cancel only closes.
        function test_cleanLinkAsksOverTheOverview() {
            open()
            content.nav.open("Disk Map")
            tryCompare(stack(), "depth", 2, 60000)
            const question = findChild(content, "cleanQuestion")
            verify(question)
            Links.open(["VANTORO://clean", "vantoro://Clean", "vantoro:clean"])
            compare(content.nav.path, ["Disk Map"])
            verify(!question.visible)
            Links.open(["vantoro://clean/now?x=1"])
            compare(content.nav.place, "Overview")
            compare(content.nav.path, [])
            verify(content.askToClean)
            tryCompare(question, "opened", true, 60000)
            tryCompare(stack(), "depth", 1, 60000)
            compare(question.title, "Clean safe junk now?")
            compare(findChild(question, "questionText").text,
                    "Caches and logs go to the Trash, restorable from Cleaning History.")
            const spy = createTemporaryObject(signalSpy, root, { target: Links, signalName: "cleaned" })
            // A clean starts only from the answer, at once: no answer, no clean to wait for.
            const answered = createTemporaryObject(signalSpy, root, { target: question, signalName: "answered" })
            mouseClick(findChild(question.footer, "cleanCancel"))
            tryCompare(question, "visible", false, 60000)
            verify(!content.askToClean)
            compare(answered.count, 0)
            compare(spy.count, 0)
        }

        function test_toolWithoutAPageSaysSo() {
            // Every tool has its page now; a title the table lacks still gets the stand-in.
            const c = Qt.createComponent(ToolPages.url("No Such Tool"))
            const page = createTemporaryObject(c, root, ToolPages.properties("No Such Tool"))
            compare(findChild(page, "emptyText").text, "Not Available Yet")
        }

        function test_welcomeShowsUntilDismissedOnce() {
            Defaults.setBool("welcomed", false)
            open()
            const welcome = content.welcomeSheet
            tryCompare(welcome, "opened", true, 60000)
            compare(findChild(welcome.contentItem, "sheetTitle").text, "Welcome to Vantoro")
            // Linux has no Full Disk Access: only the helper's step.
            verify(!findChild(welcome.contentItem, "fdaStep").visible)
            verify(findChild(welcome.contentItem, "adminStep").visible)
            const button = findChild(welcome.contentItem, "primary")
            compare(button.text, "Continue")
            mouseClick(button)
            tryCompare(welcome, "visible", false, 60000)
            verify(Defaults.boolValue("welcomed", false))

            open()
            tryCompare(content, "started", true, 60000)  // where the sheet would open
            verify(!content.welcomeSheet.visible)
        }

        // Whether `item` is `outer` or lies inside it.
        function inside(item, outer) {
            for (let i = item; i; i = i.parent)
                if (i === outer)
                    return true
            return false
        }

        // The sidebar from the keyboard alone: Tab from the search field reaches the
        // places, Up and Down move between them, Return opens one; Tab goes on to
        // Settings, the page's controls, and round to the search field.
        function test_sidebarFromTheKeyboard() {
            open()
            win.requestActivate()
            tryVerify(() => win.active, 60000)
            const field = findChild(win.contentItem, "search")
            field.forceActiveFocus(Qt.TabFocusReason)
            keyClick(Qt.Key_Tab)
            verify(list.activeFocus)
            compare(list.currentIndex, 0)
            verify(list.itemAtIndex(0).keyed, "the focused row is drawn as focused")
            keyClick(Qt.Key_Down)
            keyClick(Qt.Key_Down)
            compare(list.currentIndex, 2)
            verify(list.itemAtIndex(2).keyed && !list.itemAtIndex(0).keyed)
            compare(content.nav.place, "Overview")  // moving opens nothing
            keyClick(Qt.Key_Return)
            compare(content.nav.place, "Applications")
            compare(selectedRows(), ["Applications"])
            tryCompare(content, "settled", true, 60000)
            keyClick(Qt.Key_Up)
            compare(list.currentIndex, 1)
            keyClick(Qt.Key_Down)

            // On in the order they are seen: Settings, then the page's rows, then the search field.
            keyClick(Qt.Key_Tab)
            verify(findChild(win.contentItem, "openSettings").activeFocus)
            const order = []
            for (let n = 0; n < 40 && !field.activeFocus; ++n) {
                keyClick(Qt.Key_Tab)
                const at = win.activeFocusItem
                verify(inside(at, stack()) || at === field, "Tab left the page for " + at)
                if (at.objectName.startsWith("tool:")) {
                    verify(findChild(at, "focusRing").visible)
                    order.push(at.title)
                }
            }
            verify(field.activeFocus)
            compare(order.join("|"), Tools.tools("Applications").join("|"))
            // Return on the page's first row opens that tool.
            keyClick(Qt.Key_Tab)
            keyClick(Qt.Key_Tab)
            keyClick(Qt.Key_Tab)
            compare(win.activeFocusItem.objectName, "tool:" + order[0])
            keyClick(Qt.Key_Return)
            compare(content.nav.path, [order[0]])

            // A click on a row, then Down, moves on from the clicked row; a click draws no focus ring.
            mouseClick(list.itemAtIndex(1))
            compare(content.nav.place, "Storage")
            verify(list.activeFocus)
            verify(!list.itemAtIndex(1).keyed)
            keyClick(Qt.Key_Down)
            verify(list.itemAtIndex(2).keyed)
            keyClick(Qt.Key_Return)
            compare(content.nav.place, "Applications")
        }

        function test_keyboard() {
            open()
            win.requestActivate()
            const field = findChild(win.contentItem, "search")

            // Ctrl+F focuses the search; Return opens the first result and clears it.
            keyClick(Qt.Key_F, Qt.ControlModifier)
            verify(field.activeFocus)
            keyClick(Qt.Key_D)
            keyClick(Qt.Key_I)
            keyClick(Qt.Key_S)
            keyClick(Qt.Key_K)
            compare(rows(), ["Disk Map"])
            keyClick(Qt.Key_Return)
            compare(content.nav.path, ["Disk Map"])
            compare(field.text, "")
            tryCompare(stack(), "depth", 2, 60000)

            // Down does the same; with no result nothing opens.
            field.forceActiveFocus()
            field.text = "photos"
            keyClick(Qt.Key_Down)
            compare(content.nav.path, ["Similar Photos"])
            field.forceActiveFocus()
            field.text = "zzz"
            keyClick(Qt.Key_Return)
            compare(content.nav.path, ["Similar Photos"])

            // Escape clears the search and shows the places again.
            keyClick(Qt.Key_Escape)
            compare(field.text, "")
            compare(rows().length, 5)

            // Ctrl+Q asks the application to quit; Ctrl+W closes the window.
            let quits = 0
            win.quit = function() { ++quits }
            keyClick(Qt.Key_Q, Qt.ControlModifier)
            compare(quits, 1)
            keyClick(Qt.Key_W, Qt.ControlModifier)
            tryCompare(win, "visible", false, 60000)
        }
    }
}
