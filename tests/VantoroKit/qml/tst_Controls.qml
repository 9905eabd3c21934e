import QtQuick
import QtQuick.Controls
import QtTest
import Vantoro

// ScanButton, Empty and the rows of a form section.
Item {
    id: root
    width: 600
    height: 400

    Component { id: buttonComponent; ScanButton {} }
    Component { id: emptyComponent; Empty { anchors.fill: parent } }
    Component {
        id: keysComponent
        Column {
            property int pressed: 0
            property int picked: 0
            property int typedReturns: 0
            Button { objectName: "button"; text: "Clean"; onClicked: parent.pressed++ }
            ItemDelegate { objectName: "row"; text: "Storage"; onClicked: parent.picked++ }
            TextField { objectName: "field"; Keys.onReturnPressed: parent.typedReturns++ }
            CheckBox { objectName: "box"; text: "Select All" }
        }
    }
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

        // Return and Enter press the focused button or row, as Space does; a text field
        // keeps its own Return, and a check box still takes only Space.
        function test_returnPressesTheFocusedButton() {
            const c = createTemporaryObject(keysComponent, root)
            findChild(c, "button").forceActiveFocus()
            keyClick(Qt.Key_Return)
            keyClick(Qt.Key_Enter)
            keyClick(Qt.Key_Space)
            compare(c.pressed, 3)
            findChild(c, "row").forceActiveFocus()
            keyClick(Qt.Key_Return)
            compare(c.picked, 1)
            findChild(c, "field").forceActiveFocus()
            keyClick(Qt.Key_Return)
            compare(c.typedReturns, 1)
            compare(c.pressed, 3)
            const box = findChild(c, "box")
            box.forceActiveFocus()
            keyClick(Qt.Key_Return)
            verify(!box.checked)
            findChild(c, "button").enabled = false
            findChild(c, "button").forceActiveFocus()
            keyClick(Qt.Key_Return)
            compare(c.pressed, 3)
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
