import QtQuick
import QtQuick.Controls
import QtTest
import "../../qml/Settle.js" as Settle
import Vantoro

// The Auto Clean page over the shared engine in a fresh private home (see
// AutoCleanPageTestMain.cpp), in order: fresh settings, the steppers, the
// schedule, the Trash warning and the question, a preview, a run.
Item {
    id: root
    width: 900
    height: 900

    Component {
        id: pageComponent
        AutoCleanView { anchors.fill: parent }
    }

    TestCase {
        id: test
        name: "AutoCleanView"
        when: windowShown

        property var page
        readonly property var ac: AutoClean

        function child(name) { return findChild(page, name) }
        function summary() { return child("subtitle").text }
        function open() {
            page = createTemporaryObject(pageComponent, root)
            Settle.laidOut(test, page)
        }
        function click(item) {
            verify(item)
            Settle.laidOut(test, item)
            mouseClick(item)
        }
        function press(stepper, up) {
            click(up ? stepper.up.indicator : stepper.down.indicator)
            return stepper.value
        }

        function test_a_freshSettings() {
            open()
            compare(child("title").text, "Auto Clean")
            verify(!child("enabled").checked)
            compare(child("frequency").currentText, "Weekly")
            verify(!child("frequency").enabled)
            compare(child("lastRun").value, "Never")
            compare(child("nextRun").value, "Off")
            compare(summary(), "Off")
            verify(child("junk").checked)
            verify(!child("downloads").checked && !child("trash").checked)
            verify(!child("downloadsDaysRow").enabled)
            verify(!child("trashDaysRow").enabled)
            verify(!child("warning").visible)
            compare(child("downloadsDaysRow").title, "Older than 90 days, moved to the Trash")
            compare(child("trashDaysRow").title, "In the Trash for more than 30 days")
            verify(child("mainAction").enabled)
            compare(child("mainAction").text, "Run Now")
            compare(child("check").text, "Check")
            verify(child("check").enabled)
        }

        function test_b_steppersStepByTheirShownValue() {
            Defaults.setInteger("autoClean.downloadsDays", 28)
            Defaults.setInteger("autoClean.emptyTrashDays", 28)
            open()
            click(child("downloads"))
            click(child("trash"))
            verify(child("downloadsDaysRow").enabled && child("trashDaysRow").enabled)
            const dl = child("downloadsDays")
            compare([press(dl, true), press(dl, true), press(dl, true)], [29, 30, 60])
            compare(child("downloadsDaysRow").title, "Older than 60 days, moved to the Trash")
            compare(Defaults.numberValue("autoClean.downloadsDays", 0), 60)
            compare([press(dl, false), press(dl, false)], [30, 7])  // 0 lies outside: stops at 7
            const tr = child("trashDays")
            compare([press(tr, false), press(tr, false), press(tr, false), press(tr, false)], [21, 14, 7, 6])
            compare(Defaults.numberValue("autoClean.emptyTrashDays", 0), 6)
            compare(child("trashDaysRow").title, "In the Trash for more than 6 days")
            // The stored values are what a page opened again shows.
            open()
            compare(child("downloadsDays").value, 7)
            compare(child("trashDays").value, 6)
            click(child("trash"))
            click(child("downloads"))
        }

        function test_c_scheduleSwitchStampsTheFirstRun() {
            open()
            verify(ac.nextRunDate() === null || ac.nextRunDate() === undefined)
            const before = Date.now()
            click(child("enabled"))
            verify(child("frequency").enabled)
            compare(summary(), "On \u00B7 Weekly")
            const stamped = Defaults.numberValue("autoClean.lastRun", 0) * 1000
            verify(stamped >= before - 1000 && stamped <= Date.now() + 1000)
            compare(child("nextRun").value, Format.dateTime(new Date(stamped + 7 * 86400000)))
            compare(child("lastRun").value, "Never")
            // The picker stores the raw value; the summary shows it capitalized.
            const picker = child("frequency")
            picker.currentIndex = 2
            picker.activated(2)
            compare(Defaults.stringValue("autoClean.frequency"), "monthly")
            compare(summary(), "On \u00B7 Monthly")
            picker.activated(1)
            compare(summary(), "On \u00B7 Weekly")
        }

        function test_d_trashWarningAndTheQuestion() {
            open()
            const dialog = child("runDialog")
            click(child("mainAction"))
            tryCompare(dialog, "opened", true, 60000)
            compare(dialog.title, "Run Auto Clean now?")
            compare(findChild(dialog, "questionText").text, "Everything it cleans goes to the Trash.")
            verify(!dialog.destructive)
            compare(findChild(dialog, "confirmRun").DialogButtonBox.buttonRole, DialogButtonBox.AcceptRole)
            click(findChild(dialog, "cancelRun"))
            tryCompare(dialog, "opened", false, 60000)

            click(child("trash"))
            verify(child("warning").visible)
            compare(child("warning").title, "These are deleted for good. This can't be undone.")
            compare(child("warning").titleColor, Colors.orange)
            compare(child("warning").icon, "exclamationmark.triangle")
            click(child("mainAction"))
            tryCompare(dialog, "opened", true, 60000)
            verify(dialog.destructive)
            compare(findChild(dialog, "confirmRun").DialogButtonBox.buttonRole, DialogButtonBox.DestructiveRole)
            compare(findChild(dialog, "questionText").text,
                    "Old items in the Trash will be deleted for good; everything else goes to the Trash.")
            grabImage(page).save(screenshotDir + "/Auto Clean (question).png")
            click(findChild(dialog, "cancelRun"))
            tryCompare(dialog, "opened", false, 60000)
            click(child("trash"))
            verify(!child("warning").visible)

            // With nothing to clean, neither Run Now nor Check can be pressed.
            click(child("junk"))
            verify(!child("mainAction").enabled)
            verify(!child("check").enabled)
            click(child("junk"))
            verify(child("mainAction").enabled)
        }

        function test_e_previewThenRun() {
            open()
            click(child("check"))
            tryCompare(ac, "previewing", false, 60000)
            // The cache of the home, and what the toolkit may have cached there itself.
            const size = Format.fileSize(ac.preview)
            verify(ac.preview >= 122880)
            compare(child("previewSize").text, "About " + size)
            compare(child("check").text, "Check Again")
            // A new schedule keeps the figure; a new day count makes it stale.
            child("frequency").activated(0)
            compare(child("previewSize").text, "About " + size)
            click(child("downloads"))
            verify(!child("previewSize").visible)
            compare(child("check").text, "Check")
            click(child("downloads"))

            click(child("check"))
            tryCompare(ac, "previewing", false, 60000)
            const dialog = child("runDialog")
            click(child("mainAction"))
            tryCompare(dialog, "opened", true, 60000)
            click(findChild(dialog, "confirmRun"))
            compare(summary(), "Cleaning…")
            verify(!child("mainAction").enabled)
            verify(!child("check").enabled)
            tryCompare(ac, "running", false, 60000)
            compare(summary(), "Freed " + size)
            verify(!child("previewSize").visible)
            compare(child("lastRun").value, "now, freed " + size)
            grabImage(page).save(screenshotDir + "/Auto Clean (after a run).png")
        }
    }
}
