import QtQuick
import QtTest
import Vantoro

// ScanButton, Empty and the rows of a form section.
Item {
    id: root
    width: 600
    height: 400

    Component { id: buttonComponent; ScanButton {} }
    Component { id: emptyComponent; Empty { anchors.fill: parent } }
    // A section whose first row is hidden, followed by rows from a list.
    Component {
        id: sectionComponent
        FormSection {
            width: 400
            property alias hidden: hiddenRow
            FormRow { id: hiddenRow; objectName: "hidden"; visible: false; title: "Hidden" }
            Repeater {
                model: ["A", "B"]
                delegate: FormRow { required property string modelData; objectName: "row" + modelData; title: modelData }
            }
        }
    }

    TestCase {
        name: "Controls"
        when: windowShown

        function test_scanButton_data() {
            return [
                { label: "Refresh", busy: false, text: "Refresh" },
                { label: "Refresh", busy: true, text: "Loading…" },
                { label: "Scan", busy: true, text: "Scanning…" },
                { label: "Rescan", busy: true, text: "Scanning…" },
                { label: "refresh", busy: true, text: "Scanning…" },
            ]
        }
        function test_scanButton(data) {
            const b = createTemporaryObject(buttonComponent, root, { label: data.label, busy: data.busy })
            compare(b.text, data.text)
            compare(b.enabled, !data.busy)
            let runs = 0
            b.run.connect(() => ++runs)
            mouseClick(b)
            compare(runs, data.busy ? 0 : 1)
        }

        function test_emptyBusyIgnoresIconAndDetail() {
            const e = createTemporaryObject(emptyComponent, root,
                                            { icon: "moon.zzz", busy: true, text: "Reading…", detail: "More" })
            compare(findChild(e, "emptyText").text, "Reading…")
            verify(!findChild(e, "emptyDetail").visible)
            e.busy = false
            verify(findChild(e, "emptyDetail").visible)
        }

        // Only a row under another shown row draws a line: the first shown one
        // would draw it over the card's rounded top edge.
        function test_separatorsOnlyBetweenShownRows() {
            const section = createTemporaryObject(sectionComponent, root)
            const line = name => findChild(findChild(section, name), "separator").visible
            tryVerify(() => findChild(section, "rowB") !== null, 60000)
            verify(!line("rowA"))
            verify(line("rowB"))
            section.hidden.visible = true
            verify(!line("hidden"))
            verify(line("rowA"))
        }
    }
}
