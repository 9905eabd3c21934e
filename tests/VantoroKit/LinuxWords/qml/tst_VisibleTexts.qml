import QtQuick
import QtQuick.Controls
import QtTest
import "../../qml/Settle.js" as Settle
import Vantoro
import VantoroTest

// Every page and window on a Linux home, before and after its scan, with the
// welcome sheet, the settings' three tabs, the cleaning history, the tray
// panel (warm, so its heat line shows) and both widget sizes: no text a
// person can see names a macOS facility.
Item {
    id: root
    width: 1200
    height: 800

    Component { id: mainComponent; Main {} }
    Component { id: settingsComponent; SettingsWindow {} }
    Component { id: historyComponent; CleaningHistoryWindow {} }
    Component {
        id: panelComponent
        Window {
            width: 320
            height: 560
            visible: true
            property alias panel: content
            MenuBarContent {
                id: content
                m: QtObject {
                    property string thermal: "fair"
                    property var disk: ({ total: 500e9, free: 120e9 })
                    property var memory: ({ used: 6e9, total: 16e9, pressure: "normal" })
                    property var battery: ({ percent: 64, charging: false, plugged: false })
                    property real cpu: 0.2
                    function top(byMemory, n) { return [] }
                }
            }
        }
    }
    Component {
        id: probeComponent
        Column {
            Label { text: "Show in Finder" }
            Label { text: "Time Machine"; visible: false }
            Item { Label { text: "this Mac's disk" } }
        }
    }
    Component {
        id: widgetComponent
        Rectangle {
            property alias family: status.family
            property alias entry: status.entry
            width: family === "small" ? 170 : 364
            height: 170
            StatusView { id: status; anchors.fill: parent; anchors.margins: 16 }
        }
    }

    TestCase {
        id: test
        name: "VisibleTexts"
        when: windowShown

        readonly property var forbidden: /\bMac(intosh)?\b|macOS|Finder|Spotlight|Time Machine|FileVault|Gatekeeper|XProtect|System Integrity|Login Items|Launch Agent|Launch Daemon|System Settings|App Store|Quick Look|Launch Services|Full Disk Access/

        // The texts of `item` and everything under it that is on screen.
        function visibleTexts(item, out) {
            if (!item || !item.visible || item.opacity === 0)
                return out
            for (const key of ["text", "placeholderText", "title"]) {
                const v = item[key]
                // A form row's title is drawn by a label of its own; a window's title is in its frame.
                if (typeof v === "string" && v !== "" && (key !== "title" || item instanceof Window))
                    out.push(v)
            }
            const kids = item.children || []
            for (let i = 0; i < kids.length; ++i)
                visibleTexts(kids[i], out)
            return out
        }
        function check(where, item) {
            const texts = visibleTexts(item, [])
            verify(texts.length > 0, where + " shows some text")
            const bad = texts.filter(t => forbidden.test(t))
            compare(bad, [], where)
            return texts
        }
        // The window's whole scene: its content and its overlay (sheets, menus, dialogs).
        function sceneOf(win) { return win.contentItem.parent }

        // Waits until nothing on the page is busy (scans and loads it started by itself).
        function settle(page) {
            Settle.loaded(test, page)
            tryVerify(() => !anyBusy(page), 120000, "the page settles")
        }
        function anyBusy(item) {
            if (!item || !item.visible)
                return false
            if (item instanceof BusyIndicator && item.running)
                return true
            for (let i = 0; i < item.children.length; ++i)
                if (anyBusy(item.children[i]))
                    return true
            return false
        }
        function scanButtonOf(item) {
            if (!item || !item.visible)
                return null
            if (item.objectName === "scanButton")
                return item
            for (let i = 0; i < item.children.length; ++i) {
                const found = scanButtonOf(item.children[i])
                if (found)
                    return found
            }
            return null
        }

        function test_welcomeSheet() {
            Defaults.setBool("welcomed", false)
            const win = createTemporaryObject(mainComponent, root)
            tryVerify(() => visibleTexts(sceneOf(win), []).indexOf("Welcome to Vantoro") >= 0, 60000)
            Settle.opened(test, findChild(win, "welcome"))
            check("the welcome sheet", sceneOf(win))
            Defaults.setBool("welcomed", true)
        }

        // The walk sees what is on screen, and only that: a hidden label is not read.
        function test_theWalkFindsTheWords() {
            const shown = createTemporaryObject(probeComponent, root)
            const texts = visibleTexts(shown, [])
            verify(texts.indexOf("Show in Finder") >= 0)
            verify(texts.indexOf("this Mac's disk") >= 0)
            verify(texts.indexOf("Time Machine") < 0)
            compare(texts.filter(t => forbidden.test(t)), ["Show in Finder", "this Mac's disk"])
            verify(!forbidden.test("Machine learning"))
        }

        function test_everyPlaceAndTool() {
            Defaults.setBool("welcomed", true)
            const win = createTemporaryObject(mainComponent, root)
            const content = findChild(win.contentItem, "content")
            const stack = findChild(win.contentItem, "stack")
            for (const place of Tools.places) {
                content.choosePlace(place)
                // The stack follows the choice at a later turn of the event loop.
                tryVerify(() => content.shownPlace === place && stack.currentItem
                                && findChild(stack.currentItem, "title").text !== "", 60000, place)
                settle(stack.currentItem)
                check("the place " + place, sceneOf(win))
            }
            for (const tool of Tools.allTools) {
                const before = stack.currentItem
                content.chooseTool(tool)
                // "Smart Scan" is the Overview place itself: an empty path.
                const path = content.nav.path
                verify(path.length === 0 || path[path.length - 1] === tool, tool)
                tryVerify(() => stack.currentItem !== before && stack.depth === content.nav.path.length + 1
                                && !stack.busy, 60000, tool)
                const page = stack.currentItem
                verify(findChild(page, "title"), tool + " has its title")
                settle(page)
                const title = findChild(page, "title").text
                const texts = check(tool, sceneOf(win))
                verify(texts.indexOf(title) >= 0, tool + "'s title " + title + " is read")
                // After its scan too, where it has one.
                const scan = scanButtonOf(page)
                if (scan && scan.enabled) {
                    mouseClick(scan)
                    settle(page)
                    check(tool + " after its scan", sceneOf(win))
                }
            }
        }

        // At the window's minimum width every control of the Duplicates toolbar
        // stays inside the window, with a set listed (so "Select All" shows too).
        function test_duplicatesAtTheMinimumWidth() {
            Defaults.setBool("welcomed", true)
            const win = createTemporaryObject(mainComponent, root)
            win.width = win.minimumWidth
            const content = findChild(win.contentItem, "content")
            const stack = findChild(win.contentItem, "stack")
            content.chooseTool("Duplicates")
            tryVerify(() => stack.currentItem && stack.currentItem.objectName === "duplicatesView", 60000)
            const page = stack.currentItem
            page.m.minMB = 1.0
            mouseClick(findChild(page, "scanButton"))
            tryVerify(() => page.m.groupCount > 0 && !page.m.scanning, 120000)
            waitForRendering(win.contentItem)
            compare(win.width, 960)
            for (const name of ["scanButton", "mainAction", "selectAll", "keepPolicy", "minimumSize"]) {
                const control = findChild(page, name)
                verify(control && control.visible, name)
                const at = control.mapToItem(win.contentItem, 0, 0)
                verify(at.x >= 0 && at.x + control.width <= win.width, name + " ends at " + (at.x + control.width))
                verify(at.y >= 0 && at.y + control.height <= win.height, name)
            }
            grabImage(win.contentItem).save(screenshotDir + "/Duplicates (minimum width).png")
        }

        function test_settingsTabs() {
            const win = createTemporaryObject(settingsComponent, root)
            win.show()
            const tabs = findChild(win.contentItem, "tabs")
            for (let i = 0; i < 3; ++i) {
                tabs.currentIndex = i
                Settle.laidOut(test, win.contentItem)
                check("settings tab " + i, sceneOf(win))
            }
            check("the settings window's title", win)
        }

        function test_cleaningHistory() {
            const win = createTemporaryObject(historyComponent, root)
            win.show()
            settle(win.contentItem)
            check("the cleaning history", sceneOf(win))
        }

        function test_trayPanel() {
            const win = createTemporaryObject(panelComponent, root)
            tryVerify(() => findChild(win.panel, "heat").visible, 60000)
            check("the tray panel", win.contentItem)
            compare(findChild(win.panel, "diskReading").label, Words.diskName)
        }

        function test_widget_data() {
            return [{ tag: "small", family: "small" }, { tag: "medium", family: "medium" }]
        }
        function test_widget(data) {
            const entry = { free: 120e9, total: 500e9,
                            snapshot: { junk: 4.2e9, batteryHealth: 0.9, diskStatus: "Verified", diskFailing: false } }
            const frame = createTemporaryObject(widgetComponent, root, { family: data.family, entry: entry })
            waitForRendering(frame)
            check("the " + data.family + " widget", frame)
        }
    }
}
