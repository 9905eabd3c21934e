import QtQuick
import QtQuick.Controls
import QtTest
import "Settle.js" as Settle
import Vantoro

Item {
    id: root
    width: 900
    height: 700

    Component {
        id: modelComponent
        QtObject {
            property var causes: []
            property bool checking: false
            property var checked: null
            property int checks: 0
            property var quits: []
            function check() {
                if (checking)
                    return
                checking = true
                ++checks
            }
            function quit(bundle, pids) { quits = quits.concat([{ bundle: bundle, pids: pids }]) }
        }
    }
    Component { id: navigatorComponent; Navigator {} }
    Component {
        id: pageComponent
        SlowdownView { anchors.fill: parent }
    }

    function cause(title, severity, fix) {
        return { title: title, detail: "Detail of " + title, icon: "cpu", severity: severity, fix: fix }
    }

    TestCase {
        id: test
        name: "SlowdownView"
        when: windowShown

        function make(fields) {
            const m = createTemporaryObject(modelComponent, root, fields || {})
            const page = createTemporaryObject(pageComponent, root, { m: m })
            verify(page)
            return page
        }

        function test_firstOpeningChecks() {
            const page = make({})
            compare(page.m.checks, 1)
            compare(findChild(page, "emptyText").text, "Checking your computer…")
            page.m.checking = false
            page.m.checked = new Date()
            const nothing = findChild(page, "nothing")
            verify(nothing.visible)
            compare(findChild(nothing, "emptyText").text, "Nothing Is Slowing Your Computer")
            compare(findChild(nothing, "emptyDetail").text, "The processor, memory, disk and temperature all look normal.")
        }

        function test_checksAgainOnlyAfterAMinute_data() {
            return [{ age: 30, checks: 0 }, { age: 61, checks: 1 }]
        }
        function test_checksAgainOnlyAfterAMinute(data) {
            const page = make({ checked: new Date(Date.now() - data.age * 1000), causes: [cause("Busy", "high", { kind: "none" })] })
            compare(page.m.checks, data.checks)
            verify(findChild(page, "cause:Busy").visible)   // the old list stays while a check runs
            mouseClick(findChild(page, "scanButton"))
            compare(page.m.checks, 1)
        }

        function test_rows() {
            const checked = new Date()
            const page = make({ checked: checked, causes: [
                cause("Low disk", "high", { kind: "tool", tool: "System Junk" }),
                cause("Root hog", "medium", { kind: "tool", tool: "Startup" }),
                cause("Swap", "low", { kind: "settings", link: "x-apple.systempreferences:com.apple.Battery" }),
                cause("Spotlight", "low", { kind: "none" }),
            ] })
            compare(findChild(page, "causes").footer, "Checked " + Format.shortTime(checked))
            compare(findChild(findChild(page, "cause:Low disk"), "fix").text, "Free Up Space…")
            compare(findChild(page, "cause:Low disk").iconColor, Colors.orange)
            compare(findChild(findChild(page, "cause:Root hog"), "fix").text, "Open Startup…")
            compare(findChild(page, "cause:Root hog").iconColor, Colors.secondary)
            // A settings fix has its button only where the desktop has a settings page for it.
            compare(findChild(findChild(page, "cause:Swap"), "fix").visible,
                    Words.canOpenSettings("x-apple.systempreferences:com.apple.Battery"))
            verify(!findChild(findChild(page, "cause:Spotlight"), "fix").visible)
            // The fix buttons form one column of one width.
            const fix = name => findChild(findChild(page, "cause:" + name), "fix")
            waitForRendering(page)
            for (const name of ["Low disk", "Root hog"].concat(fix("Swap").visible ? ["Swap"] : [])) {
                compare(fix(name).width, fix("Root hog").width, name)
                compare(fix(name).mapToItem(page, fix(name).width, 0).x,
                        fix("Root hog").mapToItem(page, fix("Root hog").width, 0).x, name)
            }
        }

        function test_toolFixOpensTheTool() {
            const page = make({ checked: new Date(), causes: [
                cause("Low disk", "high", { kind: "tool", tool: "System Junk" }),
                cause("Root hog", "medium", { kind: "tool", tool: "Startup" })] })
            const nav = createTemporaryObject(navigatorComponent, root)
            page.nav = nav
            mouseClick(findChild(findChild(page, "cause:Low disk"), "fix"))
            compare(nav.place, "Storage")
            compare(nav.path, ["System Junk"])
            mouseClick(findChild(findChild(page, "cause:Root hog"), "fix"))
            compare(nav.place, "Startup & Security")
            compare(nav.path, ["Startup"])
        }

        function test_quitAsksThenQuitsAndChecksAgain() {
            const page = make({ checked: new Date(), causes: [
                cause("Editor is busy", "high", { kind: "quit", name: "Editor", bundle: "/opt/Editor.app", pids: [41, 42] })] })
            mouseClick(findChild(findChild(page, "cause:Editor is busy"), "fix"))
            const dialog = findChild(page, "confirmQuit")
            verify(page.quitting)
            compare(page.quitting.name, "Editor")
            tryCompare(dialog, "opened", true, 60000)
            compare(dialog.title, "Quit Editor?")
            dialog.accept()
            tryCompare(dialog, "visible", false, 60000)
            compare(page.quitting, null)
            compare(page.m.quits.length, 1)
            compare(page.m.quits[0].bundle, "/opt/Editor.app")
            compare(page.m.quits[0].pids, [41, 42])
            compare(page.m.checks, 0)
            tryCompare(page.m, "checks", 1, 60000)
        }

        function test_dismissingQuitsNothing() {
            const page = make({ checked: new Date(), causes: [
                cause("Editor is busy", "high", { kind: "quit", name: "Editor", bundle: null, pids: [7] })] })
            page.runFix(page.causes[0].fix)
            verify(page.quitting)
            const dialog = findChild(page, "confirmQuit")
            tryCompare(dialog, "opened", true, 60000)
            dialog.reject()
            tryCompare(dialog, "visible", false, 60000)
            compare(page.quitting, null)
            compare(page.m.quits.length, 0)
            // Only the timer a quit starts checks again: stopped, no check can follow.
            verify(!findChild(page, "recheck").running)
            compare(page.m.checks, 0)
        }
    }
}
