import QtQuick
import QtTest
import Vantoro

Item {
    id: root
    width: 400
    height: 200

    Component {
        id: viewComponent
        Rectangle {
            property alias view: status
            property alias family: status.family
            property alias entry: status.entry
            width: family === "small" ? 170 : 364
            height: 170
            color: "white"
            StatusView {
                id: status
                anchors.fill: parent
                anchors.margins: 16
            }
        }
    }

    function snapshot(extra) {
        return Object.assign({ junk: 4200000000, batteryHealth: null, diskStatus: null, diskFailing: false },
                             extra || {})
    }

    TestCase {
        name: "StatusView"
        when: windowShown

        function make(family, entry) {
            const frame = createTemporaryObject(viewComponent, root, { family: family, entry: entry })
            verify(frame)
            return frame
        }
        function item(frame, name) {
            const found = findChild(frame, name)
            verify(found, name)
            return found
        }
        function shown(frame, name) { return item(frame, name).visible }
        function rowValue(frame, name) { return findChild(item(frame, name), "value") }

        function test_lowSpaceBoundary_data() {
            return [
                { tag: "exactly ten gigabytes", total: 500e9, free: 10000000000, low: false },
                { tag: "a byte less", total: 500e9, free: 9999999999, low: true },
                { tag: "no volume figures", total: 0, free: 5, low: false },
            ]
        }
        function test_lowSpaceBoundary(data) {
            for (const family of ["small", "medium"]) {
                const frame = make(family, { total: data.total, free: data.free, snapshot: null })
                const bar = item(frame, "usageBar")
                verify(Qt.colorEqual(bar.palette.highlight, data.low ? Colors.red : Colors.brand), family)
                const text = family === "small" ? item(frame, "freeSpace") : rowValue(frame, "volumeRow")
                const normal = family === "small" ? Colors.primary : Colors.secondary
                verify(Qt.colorEqual(text.color, data.low ? Colors.red : normal), family)
                compare(text.text, Format.fileSize(data.free) + " free")
                if (data.total === 0)
                    compare(bar.value, 0)
            }
        }

        function test_placeholderSample() {
            for (const family of ["small", "medium"]) {
                const frame = make(family, timeline.placeholder())
                const bar = item(frame, "usageBar")
                fuzzyCompare(bar.value, 0.68, 1e-9)
                verify(Qt.colorEqual(bar.palette.highlight, Colors.brand))
                const text = family === "small" ? item(frame, "freeSpace") : rowValue(frame, "volumeRow")
                compare(text.text, "320 GB free")
                for (const name of ["junkRow", "cleanRow", "batteryRow", "diskRow"])
                    verify(!shown(frame, name), family + " " + name)
                grabImage(frame).save(screenshotDir + "/Widget " + family + " (placeholder).png")
            }
        }

        function test_junkValue_data() {
            return [
                { tag: "none", junk: 0, text: "Nothing" },
                { tag: "below zero", junk: -1, text: "Nothing" },
                { tag: "some", junk: 4200000000, text: "4.2 GB" },
                { tag: "megabytes, with their decimal", junk: 488912345, text: "488.9 MB" },
            ]
        }
        function test_junkValue(data) {
            // One figure reads the same here and on the Overview: one formatter for both.
            if (data.junk >= 1)
                compare(Format.fileSize(data.junk), data.text)
            const entry = { total: 1e12, free: 5e11, snapshot: snapshot({ junk: data.junk }) }
            const small = make("small", entry)
            verify(shown(small, "junkRow"))
            compare(rowValue(small, "junkRow").text, data.text)
            verify(!shown(small, "cleanRow"))
            const medium = make("medium", entry)
            verify(shown(medium, "cleanRow"))
            verify(!shown(medium, "junkRow"))
            compare(item(medium, "junkValue").text, data.text)
        }

        function test_batteryHealth_data() {
            return [
                { tag: "rounds half up", health: 0.875, text: "88%" },
                { tag: "rounds down", health: 0.874, text: "87%" },
                { tag: "as new", health: 1.0, text: "100%" },
            ]
        }
        function test_batteryHealth(data) {
            const frame = make("medium", { total: 1e12, free: 5e11, snapshot: snapshot({ batteryHealth: data.health }) })
            verify(shown(frame, "batteryRow"))
            compare(rowValue(frame, "batteryRow").text, data.text)
            verify(!shown(make("small", frame.entry), "batteryRow"))
        }

        function test_diskRow_data() {
            return [
                { tag: "verified", status: "Verified", failing: false, row: true, orange: false },
                { tag: "failing", status: "Failing", failing: true, row: true, orange: true },
                { tag: "no status", status: null, failing: true, row: false, orange: false },
            ]
        }
        function test_diskRow(data) {
            const frame = make("medium", { total: 1e12, free: 5e11,
                                           snapshot: snapshot({ diskStatus: data.status, diskFailing: data.failing }) })
            compare(shown(frame, "diskRow"), data.row)
            verify(!shown(frame, "batteryRow"))
            if (data.row) {
                compare(rowValue(frame, "diskRow").text, data.status)
                verify(Qt.colorEqual(rowValue(frame, "diskRow").color, data.orange ? Colors.orange : Colors.secondary))
            }
        }

        function test_linkOpensTheAppToClean() {
            const frame = make("medium", { total: 1e12, free: 5e11, snapshot: snapshot() })
            const spy = createTemporaryObject(signalSpyComponent, root, { target: frame.view, signalName: "open" })
            const link = item(frame, "cleanLink")
            verify(link.visible)
            compare(link.text, "Clean")
            mouseClick(link)
            compare(spy.count, 1)
            compare(spy.signalArguments[0][0], "vantoro://clean")
            // Without a snapshot there is no link at all.
            verify(!shown(make("medium", { total: 1e12, free: 5e11, snapshot: null }), "cleanLink"))
        }

        function test_pictures() {
            const full = { total: 994662584320, free: 212000000000,
                           snapshot: snapshot({ batteryHealth: 0.874, diskStatus: "Verified" }) }
            const low = { total: 245107195904, free: 6400000000,
                          snapshot: snapshot({ junk: 0, batteryHealth: 0.61, diskStatus: "Failing", diskFailing: true }) }
            for (const family of ["small", "medium"]) {
                savePicture(make(family, full), "Widget " + family)
                savePicture(make(family, low), "Widget " + family + " (low space)")
            }
        }

        // Saves the item's picture and checks that a PNG of its size was written.
        function savePicture(item, name) {
            const path = screenshotDir + "/" + name + ".png"
            feed.removePicture(path)
            const image = grabImage(item)
            image.save(path)
            compare(feed.pictureSize(path), Qt.size(image.width, image.height), name)
        }
    }

    Component { id: signalSpyComponent; SignalSpy {} }
    WidgetTimeline { id: timeline }
}
