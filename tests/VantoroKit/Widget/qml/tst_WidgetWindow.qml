import QtQuick
import QtTest
import Vantoro

// The widget's window over the real timeline in the runner's private home.
Item {
    id: root

    Component { id: windowComponent; WidgetWindow {} }

    TestCase {
        name: "WidgetWindow"
        when: windowShown

        function test_aSmallFramelessWindowBelowTheOthers() {
            for (const family of ["small", "medium"]) {
                const w = createTemporaryObject(windowComponent, root, { family: family })
                verify(w)
                compare(w.width, family === "small" ? 170 : 364)
                compare(w.height, 170)
                compare(w.title, "Vantoro")
                for (const flag of [Qt.FramelessWindowHint, Qt.WindowStaysOnBottomHint, Qt.Tool])
                    verify((w.flags & flag) === flag, family + " " + flag)
            }
        }

        // Runs last: before it, nothing was written into the shared folder.
        function test_zShowsWhatTheWriterLeaves() {
            const w = createTemporaryObject(windowComponent, root, { family: "medium" })
            const status = findChild(w.contentItem, "status")
            verify(status)
            compare(status.snapshot, null)
            verify(w.timeline.entry.total > 0)
            verify(!findChild(status, "cleanRow").visible)

            verify(feed.write('{"junk":1500000000,"lastFreed":0,"diskFailing":false,"updated":1765700000,'
                              + '"batteryHealth":0.92,"diskStatus":"Verified"}'))
            tryVerify(() => status.snapshot !== null, 60000)
            compare(findChild(status, "junkValue").text, "1.5 GB")
            verify(findChild(status, "batteryRow").visible)
            verify(findChild(status, "cleanLink").visible)
            waitForRendering(w.contentItem)
            grabImage(w.contentItem).save(screenshotDir + "/Widget window (medium).png")
        }
    }
}
