import QtQuick
import QtQuick.Controls
import QtTest
import Vantoro
import VantoroTest

// "Allow…" on the welcome sheet and in Settings asks an administrator through
// polkit (a stand-in pkexec at the approval's fixed path): the approval command with its
// systemctl, the check mark once systemd says the helper is on, and one line
// for each way it can fail.
Item {
    id: root
    width: 900
    height: 700

    Component {
        id: sheetComponent
        AccessView { mode: "firstLaunch" }
    }
    Component { id: settingsComponent; SettingsView { anchors.fill: parent } }

    TestCase {
        name: "Approval"
        when: windowShown

        function init() {
            TestApproval.revoke()
            tryCompare(Access, "approved", false, 60000)
        }

        function openSheet() {
            const sheet = createTemporaryObject(sheetComponent, root)
            sheet.open()
            tryCompare(sheet, "opened", true, 60000)
            return sheet
        }

        function test_allowRunsTheApprovalCommandAndFollowsSystemd() {
            TestApproval.answer("approve")
            const sheet = openSheet()
            // Linux has no Full Disk Access: the welcome asks for one permission only.
            verify(!findChild(sheet.contentItem, "fdaStep").visible)
            const allow = findChild(sheet.contentItem, "allow")
            verify(allow.visible)
            mouseClick(allow)
            tryVerify(() => TestApproval.asked() !== "", 60000)
            const words = TestApproval.asked().trim().split(" ")
            verify(words[0].endsWith("/systemctl"), words[0])
            compare(words.slice(1), ["enable", "--now", "org.vantoro.Vantoro.helper.socket"])
            tryVerify(() => !allow.visible, 60000, "the step turns into its check mark")
            verify(Access.approved)
            compare(findChild(sheet.contentItem, "adminStep").note, "")
        }

        // An administrator switches the helper on outside the app (a terminal): the open
        // sheet notices it when the unit's folder changes, without asking again and again.
        function test_approvalGivenOutsideTheAppIsNoticed() {
            TestApproval.answer("approve")
            const sheet = openSheet()
            const allow = findChild(sheet.contentItem, "allow")
            verify(allow.visible)
            TestApproval.grantOutside()
            tryVerify(() => !allow.visible, 60000, "the step turns into its check mark")
            verify(Access.approved)
            compare(TestApproval.asked(), "", "no password was asked for")
        }

        function test_eachFailureSaysWhyInOneLine_data() {
            const byHand = "run \u201Csudo systemctl enable --now org.vantoro.Vantoro.helper.socket\u201D in a terminal."
            return [
                { tag: "dismissed", how: "dismiss", note: "Not approved: the password prompt was closed. Or " + byHand },
                { tag: "not authorised", how: "deny", note: "Not approved: the administrator's password wasn't accepted." },
                { tag: "no agent", how: "noagent",
                  note: "No password prompt is running here (no polkit agent): " + byHand },
                { tag: "no terminal for a textual agent", how: "notty",
                  note: "No password prompt is running here (no polkit agent): " + byHand },
                { tag: "no system bus or polkit", how: "nobus",
                  note: "Approval isn't available here (no system bus or no polkit): " + byHand },
                { tag: "systemctl fails", how: "systemctlfails",
                  note: "The helper couldn't be switched on (Failed to enable unit: Unit file "
                        + "org.vantoro.Vantoro.helper.socket does not exist.): " + byHand },
                { tag: "no pkexec", how: "missing", note: "pkexec isn't installed: " + byHand },
            ]
        }
        function test_eachFailureSaysWhyInOneLine(data) {
            TestApproval.answer(data.how)
            const sheet = openSheet()
            const allow = findChild(sheet.contentItem, "allow")
            mouseClick(allow)
            const step = findChild(sheet.contentItem, "adminStep")
            tryCompare(step, "note", data.note, 60000)
            verify(allow.visible)
            verify(allow.enabled)
            verify(!Access.approved)
            compare(TestApproval.asked() !== "", data.how !== "missing")
        }

        function test_settingsAllowAsksTheSameWay() {
            const view = createTemporaryObject(settingsComponent, root)
            view.currentIndex = 2
            const button = findChild(view, "adminButton")
            tryCompare(button, "text", "Allow\u2026", 60000)
            TestApproval.answer("deny")
            mouseClick(button)
            tryCompare(findChild(view, "adminRow"), "note", "Not approved: the administrator's password wasn't accepted.", 60000)
            compare(findChild(view, "adminRow").subtitle, "Off")
            TestApproval.answer("approve")
            mouseClick(button)
            tryCompare(findChild(view, "adminRow"), "subtitle", "On", 60000)
            compare(button.text, "Remove")
            verify(TestApproval.asked().indexOf("enable --now org.vantoro.Vantoro.helper.socket") > 0)
        }
    }
}
