import QtQuick
import QtQuick.Controls
import QtTest
import "../../qml/Settle.js" as Settle
import Vantoro

Item {
    id: root
    width: 900
    height: 1100

    // The page as the main window shows it: the bottom of a stack with a navigator.
    Component {
        id: stackComponent
        StackView {
            property Navigator navigator: Navigator {}
            anchors.fill: parent
        }
    }
    Component { id: pageComponent; OverviewPage {} }
    Component { id: ownerComponent; QtObject {} }

    TestCase {
        id: test
        name: "OverviewPage"
        when: windowShown

        property var stack: null
        property var page: null

        // A page over fresh models; `healthArgs` as world.health takes them.
        function make(healthArgs) {
            world.reset()
            const owner = createTemporaryObject(ownerComponent, root)
            const h = healthArgs || [0.875, 3, true]
            stack = createTemporaryObject(stackComponent, root)
            const models = {
                junk: world.junk(owner), startup: world.startup(owner), security: world.security(owner),
                updates: world.updates(owner), large: world.large(owner),
                health: world.health(owner, h[0], h[1], h[2]) }
            models.smart = world.smart(owner, models.junk, models.startup, models.security, models.updates,
                                       models.health)
            page = stack.push(pageComponent, models, StackView.Immediate)
            return page
        }
        function child(name) { return findChild(page, name) }
        function shown(name) { const c = child(name); return !!c && c.visible }
        function button() { return findChild(page, "scanButton") }
        // Rows come into view, or move as others come or go, as checks report: they are laid out on the
        // next frame, where a click waits for them.
        function click(item) {
            verify(item)
            Settle.laidOut(test, item)
            mouseClick(item)
        }
        function rowIds() {
            return page.overview.status === "hasRecommendations" ? page.overview.rows.map(function(r) { return r.id }) : []
        }
        function cleanup() {
            for (const g of ["junk", "startup", "security", "updates", "health", "search"])
                world.hold(g, false)
            if (page)
                tryVerify(function() { return !page.smart.running && !page.junk.scanning && !page.junk.cleaning
                                              && !page.startup.loading && !page.security.scanning
                                              && !page.updates.checking }, 60000)
            // The page goes before the models it reads.
            if (stack)
                stack.clear(StackView.Immediate)
            page = null
        }

        function test_1_beforeDuringAndAfterTheScan() {
            make()
            // Shown: the disk is read and the health readings start.
            tryVerify(function() { return page.overview.total > 0 }, 60000)
            compare(child("diskRow").title, Words.diskName)
            verify(child("diskRow").value.indexOf(" free of ") > 0)
            const gauge = child("gauge")
            compare(gauge.maximum, page.overview.total)
            compare(gauge.value, page.overview.total - page.overview.free)
            compare(button().text, "Scan")
            verify(shown("notScanned"))
            tryVerify(function() { return page.health.loaded }, 60000)
            grabImage(page).save(screenshotDir + "/Overview before a scan.png")

            world.hold("junk", true)
            world.hold("startup", true)
            world.hold("updates", true)
            mouseClick(button())
            compare(button().text, "Scanning…")
            verify(!button().enabled)
            verify(shown("progress"))
            mouseClick(button())  // disabled: no second scan
            grabImage(page).save(screenshotDir + "/Overview scanning.png")

            world.hold("junk", false)
            tryVerify(function() { return !page.smart.running }, 60000)
            compare(button().text, "Rescan")
            compare(rowIds(), ["junk", "trash", "large"])
            verify(shown("stillChecking"))
            const junkRow = child("recommendation:junk")
            compare(junkRow.subtitle, "Caches, logs and leftovers")
            compare(junkRow.value, "3 KB")
            compare(child("recommendation:trash").subtitle, "2 items")
            compare(child("recommendation:large").subtitle, "1 file over 1 GB")
            compare(child("recommendation:large").value, "1.07 GB")

            world.hold("startup", false)
            world.hold("updates", false)
            tryVerify(function() { return rowIds().length === 6 }, 60000)
            compare(rowIds(), ["junk", "trash", "large", "startup", "security", "updates"])
            compare(child("recommendation:startup").subtitle, "1 item worth a look")
            compare(child("recommendation:security").subtitle, "1 finding")
            compare(child("recommendation:updates").subtitle, "2 apps")
            verify(!shown("stillChecking"))
            grabImage(page).save(screenshotDir + "/Overview recommendations.png")
        }

        function test_2_nothingFound() {
            make([-1, -1, false])
            world.findNothing()
            world.hold("updates", true)
            mouseClick(button())
            tryVerify(function() { return page.overview.status === "stillChecking" }, 60000)
            verify(shown("stillChecking"))
            world.hold("updates", false)
            tryVerify(function() { return shown("allClear") }, 60000)
            compare(child("allClear").title, "Nothing needs attention")
            verify(!shown("health"))
        }

        function test_3_cleanAsksThenMovesTheJunk() {
            make()
            mouseClick(button())
            // Every check reported: the rows stay as they are from here on.
            tryVerify(function() { return shown("recommendation:junk") && !page.overview.pending }, 60000)
            const clean = findChild(child("recommendation:junk"), "clean")
            verify(clean.enabled)
            world.hold("junk", true)
            page.junk.scan()
            verify(!clean.enabled)  // not while the junk model scans
            world.hold("junk", false)
            tryVerify(function() { return clean.enabled }, 60000)

            click(clean)
            const dialog = child("cleanDialog")
            tryVerify(function() { return dialog.opened }, 60000)
            compare(dialog.title, "Move 3 KB of junk to the Trash?")
            mouseClick(findChild(dialog, "confirmClean"))
            tryVerify(function() { return !page.confirm }, 60000)
            tryVerify(function() { return !world.exists("Library/Caches/a.cache") }, 60000)
            // Its rescan finds the junk gone: the row goes, the Trash stays untouched.
            tryVerify(function() { return rowIds().indexOf("junk") < 0 && rowIds().length > 0 }, 60000, JSON.stringify(rowIds()) + " " + page.junk.message)
            verify(world.exists("trashed/one"))
        }

        function test_4_largeFilesOpensFilledWithTheScansFiles() {
            make()
            page.large.minMB = 10
            mouseClick(button())
            tryVerify(function() { return shown("recommendation:large") && !page.overview.pending }, 60000)
            click(child("recommendation:large"))
            compare(stack.navigator.path, ["Large & Old Files"])
            compare(page.large.minMB, 1024)
            compare(page.large.age, 0)
            compare(page.large.root, world.home())
            compare(page.large.items.count, 1)

            stack.navigator.path = []
            mouseClick(child("recommendation:startup"))
            compare(stack.navigator.path, ["Startup"])
            stack.navigator.path = []
            mouseClick(child("recommendation:security"))
            compare(stack.navigator.path, ["Security"])
        }

        function test_5_healthRows_data() {
            return [
                { tag: "rounds half up", args: [0.875, 3, true], battery: "88%", disk: "3% of its life used" },
                { tag: "rounds down", args: [0.874, -1, true], battery: "87%", disk: "Verified" },
                { tag: "unknown battery health", args: [-1, 12, true], battery: null, disk: "12% of its life used" },
                { tag: "battery only", args: [1, -1, false], battery: "100%", disk: null },
            ]
        }
        function test_5_healthRows(data) {
            make(data.args)
            // What waits for the page (a screenshot, a keyboard round) finds the
            // health rows in: the page settles only once health is read.
            tryVerify(function() { return page.settled }, 60000)
            verify(shown("health"))
            compare(shown("batteryRow"), data.battery !== null)
            compare(shown("diskHealthRow"), data.disk !== null)
            if (data.battery !== null)
                compare(child("batteryRow").value, data.battery)
            if (data.disk !== null)
                compare(child("diskHealthRow").value, data.disk)
            click(child(data.battery !== null ? "batteryRow" : "diskHealthRow"))
            compare(stack.navigator.path, ["Health"])
        }
    }
}
