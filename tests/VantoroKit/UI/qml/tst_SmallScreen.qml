import QtQuick
import QtQuick.Controls
import QtTest
import Vantoro
import VantoroTest

// The app on a screen of 1024 x 700: the first window fits it, frame and all,
// and keeps the size the user gives it; on every page the main action and the
// sidebar's footer ("Settings…") are inside the window, and the summary is
// cut only between words.
Item {
    id: root
    width: 200
    height: 200

    TestCase {
        name: "SmallScreen"
        when: windowShown

        function init() {
            Defaults.setBool("welcomed", true)
            // A layout placed again and again as its content follows its size.
            failOnWarning(/Polish loop detected/)
        }

        // Whether `item` is shown and lies whole inside its window and on the screen.
        function inside(win, item) {
            if (!item || !item.visible || item.width <= 0 || item.height <= 0)
                return false
            const p = item.mapToItem(win.contentItem, 0, 0)
            const g = item.mapToGlobal(0, 0)
            const screen = TestScreen.available(win)
            return p.x >= 0 && p.y >= 0 && p.x + item.width <= win.width + 0.5 && p.y + item.height <= win.height + 0.5
                   && g.x >= screen.x && g.y >= screen.y && g.x + item.width <= screen.x + screen.width + 0.5
                   && g.y + item.height <= screen.y + screen.height + 0.5
        }
        // The shown items of `item` named `name`, at any depth.
        function shownNamed(item, name, out) {
            if (!item || !item.visible)
                return out
            if (item.objectName === name)
                out.push(item)
            for (let i = 0; i < item.children.length; ++i)
                shownNamed(item.children[i], name, out)
            return out
        }
        // Closed, the main window is gone: the next opening makes it anew.
        function closeMain(win) {
            win.close()
            tryVerify(() => TestScreen.mainGone(), 60000)
        }

        function test_1_theFirstWindowFitsTheScreen() {
            const win = TestScreen.openMain()
            verify(win)
            tryVerify(() => win.visible, 60000)
            verify(TestScreen.fits(win), "the window lies within " + TestScreen.available(win))
            verify(win.width >= win.minimumWidth && win.height >= win.minimumHeight)
            verify(win.width < 1120 && win.height < 720, "the default size is cut to the screen")
            closeMain(win)
        }

        function test_2_everyPageShowsItsMainActionAndTheFooter() {
            const win = TestScreen.openMain()
            tryVerify(() => win.visible, 60000)
            const content = findChild(win.contentItem, "content")
            const stack = findChild(win.contentItem, "stack")
            const footer = findChild(win.contentItem, "openSettings")
            const tools = ["Smart Scan"]
            for (const place of Tools.places)
                for (const tool of Tools.tools(place))
                    tools.push(tool)
            tools.push("Health")
            for (const tool of tools) {
                content.nav.open(tool)
                tryVerify(() => content.settled && stack.currentItem && stack.currentItem.settled, 120000,
                          tool + " settles")
                waitForRendering(win.contentItem)
                const page = stack.currentItem
                const actions = ["scanButton", "mainAction", "alternativesMenu"]
                                .map(name => shownNamed(page, name, [])).reduce((a, b) => a.concat(b), [])
                for (const action of actions)
                    verify(inside(win, action), tool + ": " + (action.text || action.objectName) + " is inside the window")
                verify(inside(win, footer), tool + ": Settings\u2026 is inside the window")
                const subtitle = findChild(page, "subtitle")
                if (subtitle && subtitle.text !== page.subtitle) {
                    // Cut between words: what is shown is the summary's beginning up to a whole word.
                    verify(subtitle.text.endsWith("\u2026"), tool)
                    const shown = subtitle.text.slice(0, -1)
                    verify(page.subtitle.startsWith(shown), tool + ": " + subtitle.text)
                    verify(/[\s·]/.test(page.subtitle.charAt(shown.length)) || shown === "",
                           tool + " cuts inside a word: " + subtitle.text)
                }
            }
            closeMain(win)
        }

        // The shown controls (buttons, boxes, menus' buttons) in `item`, at any depth.
        function controlsIn(item, out) {
            if (!item || !item.visible)
                return out
            if (item.focusPolicy !== undefined && item.hovered !== undefined)
                out.push(item)
            for (let i = 0; i < item.children.length; ++i)
                controlsIn(item.children[i], out)
            return out
        }
        // What a person reads on the control or in its tooltip.
        function shownName(c) {
            return c.text || c.displayText || c.ToolTip.text || ""
        }

        // At 1024 px every toolbar's controls lie whole inside the window and
        // inside their toolbar, each with a name a person can read (its text or
        // a tooltip) and one for assistive technology (its text or an accessible name).
        function test_4_everyToolbarFitsAndNamesItsControls() {
            Defaults.setInteger("mainWindowWidth", 1024)
            Defaults.setInteger("mainWindowHeight", 700)
            const win = TestScreen.openMain()
            tryVerify(() => win.visible, 60000)
            verify(win.width >= 1000, "the window is " + win.width + " px wide")
            const content = findChild(win.contentItem, "content")
            const stack = findChild(win.contentItem, "stack")
            const tools = ["Smart Scan"]
            for (const place of Tools.places)
                for (const tool of Tools.tools(place))
                    tools.push(tool)
            tools.push("Health")
            let checked = 0
            for (const tool of tools) {
                content.nav.open(tool)
                tryVerify(() => content.settled && stack.currentItem && stack.currentItem.settled, 120000,
                          tool + " settles")
                waitForRendering(win.contentItem)
                const bar = findChild(stack.currentItem, "toolbar")
                if (!bar)
                    continue
                for (const c of controlsIn(bar, [])) {
                    ++checked
                    const what = tool + ": " + (shownName(c) || c.objectName || c)
                    verify(inside(win, c), what + " is inside the window")
                    const p = c.mapToItem(bar, 0, 0)
                    verify(p.x >= 0 && p.x + c.width <= bar.width + 0.5 && p.y >= 0
                           && p.y + c.height <= bar.height + 0.5, what + " is whole inside its toolbar")
                    verify(shownName(c) !== "", what + " has a name or a tooltip")
                    verify(c.text || c.displayText || c.Accessible.name, what + " has an accessible name")
                }
                if (tool === "Large & Old Files") {
                    const more = findChild(bar, "alternativesMenu")
                    verify(more.visible)
                    compare(more.Accessible.name, "More actions")
                    compare(more.ToolTip.text, "More actions: Move to\u2026")
                }
            }
            verify(checked > tools.length, checked + " controls checked")
            // Duplicates with a set found: Select All and Move to Trash whole beside the rest.
            content.nav.open("Duplicates")
            tryVerify(() => content.settled && stack.currentItem && stack.currentItem.settled, 120000)
            const page = stack.currentItem
            mouseClick(findChild(page, "scanButton"))
            tryVerify(() => page.m.groupCount > 0 && !page.m.scanning, 120000, "the copies are found")
            waitForRendering(win.contentItem)
            const bar = findChild(page, "toolbar")
            for (const name of ["selectAll", "mainAction", "scanButton", "minimumSize", "keepPolicy"]) {
                const c = findChild(bar, name)
                verify(inside(win, c), name + " is inside the window")
                const p = c.mapToItem(bar, 0, 0)
                verify(p.x >= 0 && p.x + c.width <= bar.width - 12 + 0.5, name + " keeps the toolbar's margin")
            }
            closeMain(win)
        }

        // A size the user gives the window is the one it opens at next time, as
        // far as the screen allows; a size from a bigger screen is cut to this one.
        function test_3_theUsersSizeIsKept() {
            let win = TestScreen.openMain()
            tryVerify(() => win.visible, 60000)
            win.width = 980
            win.height = 640
            tryCompare(win, "width", 980, 60000)  // as the window system reports it
            tryCompare(win, "height", 640, 60000)
            closeMain(win)
            compare(Defaults.numberValue("mainWindowWidth", 0), 980)
            compare(Defaults.numberValue("mainWindowHeight", 0), 640)
            win = TestScreen.openMain()
            tryVerify(() => win.visible, 60000)
            compare(win.width, 980)
            compare(win.height, 640)
            verify(TestScreen.fits(win))
            closeMain(win)

            Defaults.setInteger("mainWindowWidth", 2400)
            Defaults.setInteger("mainWindowHeight", 1500)
            win = TestScreen.openMain()
            tryVerify(() => win.visible, 60000)
            verify(TestScreen.fits(win), "a size from a bigger screen is cut to this one")
            closeMain(win)
        }
    }
}
