import QtQuick
import QtTest
import Vantoro
import VantoroTest

Item {
    id: root
    width: 900
    height: 700

    HomeFixture { id: home }

    Component {
        id: viewComponent
        HistoryView { anchors.fill: parent }
    }
    Component {
        id: windowComponent
        CleaningHistoryWindow {}
    }

    TestCase {
        name: "HistoryView"
        when: windowShown

        function item(parentItem, name) { return findChild(parentItem, name) }
        // A new page, once its list has laid out its rows.
        function makeView() {
            const view = createTemporaryObject(viewComponent, root)
            waitForRendering(view)
            return view
        }
        // The shown rows of the list, by object name.
        function rows(view) {
            const list = item(view, "historyList")
            const out = {}
            const children = list.contentItem.children
            for (let i = 0; i < children.length; ++i) {
                const row = children[i]
                if (row.objectName !== "" && row.visible)
                    out[row.objectName] = row
            }
            return out
        }
        function entries(view) { return Object.keys(rows(view)).filter(n => n.startsWith("entry:")) }
        function header(view) {
            const all = rows(view)
            for (const n in all) if (n.startsWith("session:")) return all[n]
            return null
        }
        function subtitle(view) { return item(view, "subtitle").text }

        // Runs first: nothing has been cleaned in this home yet.
        function test_a_emptyHistoryShowsThePlaceholder() {
            const view = makeView()
            verify(item(view, "nothingCleaned").visible)
            compare(item(view, "emptyText").text, "Nothing Cleaned Yet")
            verify(!item(view, "historyList").visible)
            compare(subtitle(view), "Kept for 90 days · items stay restorable until the Trash is emptied")
            compare(item(view, "title").text, "History")
        }

        function test_b_aCleanIsOneSessionWithItsTotals() {
            const freed = home.clean("junk", 9)
            verify(freed >= 9 * 4096)
            const view = makeView()
            verify(!item(view, "nothingCleaned").visible)
            compare(item(view, "stat:This week").text, Format.fileSize(freed) + " freed")
            compare(item(view, "stat:This month").text, Format.fileSize(freed) + " freed")
            const h = header(view)
            verify(h !== null)
            compare(item(h, "count").text, "· 9 items, " + Format.fileSize(freed))
            compare(item(h, "restoreSession").text, "Restore All")
            compare(entries(view).length, 8)
            const more = item(rows(view)["more"], "showAll")
            compare(more.text, "Show all 9")
            mouseClick(more)
            tryVerify(() => entries(view).length === 9, 60000)
            verify(!rows(view)["more"])
            // Largest first.
            verify(rows(view)["entry:junk-8.log"].y < rows(view)["entry:junk-0.log"].y)
        }

        function test_c_restoringOneThenTheRest() {
            const view = makeView()
            const row = rows(view)["entry:junk-3.log"]
            verify(row)
            const button = item(row, "restore")
            verify(button.visible)
            // One column of one width: the session's button and the items' buttons.
            compare(button.width, item(header(view), "restoreSession").width)
            compare(button.mapToItem(view, button.width, 0).x,
                    item(header(view), "restoreSession").mapToItem(view, item(header(view), "restoreSession").width, 0).x)
            mouseClick(button)
            tryCompare(item(view, "subtitle"), "text", "Restored 1 item", 60000)
            verify(home.exists("Library/Caches/junk/junk-3.log"))
            tryCompare(item(rows(view)["entry:junk-3.log"], "stateText"), "text", "Restored", 60000)
            verify(!item(rows(view)["entry:junk-3.log"], "restore").visible)
            compare(item(header(view), "restoreSession").text, "Restore 8 Left")

            mouseClick(item(header(view), "restoreSession"))
            tryCompare(item(view, "subtitle"), "text", "Restored 8 items", 60000)
            tryCompare(item(header(view), "restoreSession"), "visible", false, 60000)
            for (let i = 0; i < 9; ++i)
                verify(home.exists("Library/Caches/junk/junk-" + i + ".log"), i)
            compare(item(view, "stat:This week").text, "0 bytes freed")

            // A new clean: the old restore's note no longer describes the list and goes.
            home.clean("later", 2)
            tryCompare(item(view, "subtitle"), "text",
                       "Kept for 90 days · items stay restorable until the Trash is emptied", 60000)
        }

        function test_d_theWindowScene() {
            const window = createTemporaryObject(windowComponent, root)
            compare(window.title, "Cleaning History")
            compare(window.minimumWidth, 640)
            compare(window.minimumHeight, 480)
            verify(item(window.contentItem, "historyWindowView"))
            verify(Scenes.open("history"))
            verify(!Scenes.open("nowhere"))

            // Ctrl+W closes it.
            window.show()
            window.requestActivate()
            tryCompare(window, "active", true, 60000)
            keyClick(Qt.Key_W, Qt.ControlModifier)
            tryCompare(window, "visible", false, 60000)
        }
    }
}
