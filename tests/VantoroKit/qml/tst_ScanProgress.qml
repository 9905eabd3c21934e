import QtQuick
import QtTest
import Vantoro
import VantoroTest

Item {
    id: root
    width: 600
    height: 400

    Component { id: progressComponent; ScanProgress { anchors.fill: parent } }
    Component { id: counterComponent; TestCounter {} }

    TestCase {
        name: "ScanProgress"
        when: windowShown

        function make(counters) {
            const p = createTemporaryObject(progressComponent, root, { counters: counters })
            verify(p)
            return p
        }
        function counter(phase, steps, expectedBytes, done, files, bytes) {
            const c = createTemporaryObject(counterComponent, root)
            c.begin(phase, steps, expectedBytes)
            for (let i = 0; i < done; ++i)
                c.step()
            c.add(files, bytes)
            return c
        }
        function texts(p) {
            return [findChild(p, "line").text, findChild(p, "detail").text]
        }

        function test_texts_data() {
            return [
                { tag: "steps", args: ["Looking for junk", 4, 0, 3, 1234, 5600000],
                  line: "Looking for junk · 75%", detail: "3 of 4 · 1,234 items, 5.6 MB checked", bar: true },
                { tag: "bytes", args: ["Sizing", 0, 1000, 0, 0, 500],
                  line: "Sizing · 50%", detail: " ", bar: true },
                { tag: "bytes at estimate", args: ["Sizing", 0, 1000, 0, 2, 1000],
                  line: "Sizing · 99%", detail: "2 items · 1 KB checked", bar: true },
                { tag: "bytes over estimate", args: ["Sizing", 0, 1000, 0, 2, 4000],
                  line: "Sizing · 99%", detail: "2 items · 4 KB checked", bar: true },
                { tag: "steps cap", args: ["Hashing", 4, 0, 6, 0, 0],
                  line: "Hashing · 100%", detail: "6 of 4 · 0 items, Zero KB checked", bar: true },
                { tag: "no total", args: ["", 0, 0, 0, 12000, 0],
                  line: "Scanning…", detail: "12,000 items · Zero KB checked", bar: false },
            ]
        }
        function test_texts(data) {
            const p = make([counter.apply(this, data.args)])
            tryCompare(findChild(p, "line"), "text", data.line, 60000)
            compare(texts(p), [data.line, data.detail])
            compare(findChild(p, "bar").visible, data.bar)
            compare(findChild(p, "spinner").visible, !data.bar)
        }

        function test_noCounters() {
            const p = make([])
            compare(texts(p), ["Scanning…", " "])
            verify(findChild(p, "spinner").visible)
            verify(!findChild(p, "bar").visible)
        }

        function test_twoCountersSpinAndShowTheLaterPhase() {
            const a = counter("Looking for junk", 4, 0, 4, 10, 1000)
            const b = counter("Checking system files", 2, 0, 1, 5, 2000)
            const p = make([a, b])
            compare(texts(p), ["Checking system files…", "1 of 2 · 15 items, 3 KB checked"])
            verify(findChild(p, "spinner").visible)
            verify(!findChild(p, "bar").visible)
        }

        function test_followsTheCounterWhileShown() {
            const c = counter("Walking", 10, 0, 1, 0, 0)
            const p = make([c])
            compare(findChild(p, "line").text, "Walking · 10%")
            c.step()
            c.step()
            // Sampled on the 0.25-second schedule, not by the counter.
            tryCompare(findChild(p, "line"), "text", "Walking · 30%", 1000)
            c.begin("Hashing", 0, 0)
            tryCompare(findChild(p, "line"), "text", "Hashing…", 1000)
        }
    }
}
