import QtQuick
import QtTest
import "Settle.js" as Settle
import Vantoro

// FileRow, FolderChooser, NeedsAdminNote and FDANotice.
Item {
    id: root
    width: 900
    height: 600

    Component { id: rowComponent; FileRow { width: 700 } }
    Component { id: chooserComponent; FolderChooser {} }
    Component { id: noteComponent; NeedsAdminNote { width: 600; text: "Some checks need admin access." } }
    Component { id: fdaComponent; FDANotice {} }
    Component { id: flagComponent; QtObject { property bool value: false } }
    Component { id: noticeHost; Item { anchors.fill: parent; Notice {} } }
    // Another window of the app, with a notice line of its own.
    Component { id: otherWindow; Window { width: 300; height: 200; Notice {} } }
    Component { id: spyComponent; SignalSpy {} }
    Component {
        id: recordComponent
        QtObject {
            property string url
            property real size: 0
            property bool selected: false
            property var label: null
        }
    }

    TestCase {
        id: test
        name: "FileRow"
        when: windowShown

        function record(props) { return createTemporaryObject(recordComponent, root, props) }
        function row(props) { return createTemporaryObject(rowComponent, root, props) }

        function test_nameAndFolder_data() {
            const h = Files.home
            return [
                { url: h + "/a.txt", label: null, name: "a.txt", folder: "~" },
                { url: h + "/Documents/Report.pdf", label: null, name: "Report.pdf", folder: "~/Documents" },
                { url: h + "/Documents/Report.pdf", label: "Quarterly", name: "Quarterly", folder: "~/Documents" },
                { url: "/media/Backup" + h + "/x", label: null, name: "x", folder: "/media/Backup" + h },
                { url: "/var/log/syslog", label: null, name: "syslog", folder: "/var/log" },
            ]
        }
        function test_nameAndFolder(data) {
            const r = row({ item: record({ url: data.url, label: data.label, size: 0 }) })
            compare(findChild(r, "name").text, data.name)
            compare(findChild(r, "folder").text, data.folder)
            compare(findChild(r, "size").text, "0 bytes")   // a number, not a word
        }

        function test_sizeAndDate() {
            const r = row({ item: record({ url: "/no/such/file", size: 1500000 }), showDate: true })
            compare(findChild(r, "size").text, "1.5 MB")
            verify(!findChild(r, "opened").visible)     // no access date: nothing shown
        }

        function test_switchWritesTheItemOrPicked() {
            const item = record({ url: "/tmp/x" })
            const r = row({ item: item })
            mouseClick(findChild(r, "pick"))
            verify(item.selected)
            const flag = createTemporaryObject(flagComponent, root)
            const r2 = row({ item: item, picked: flag })
            verify(!findChild(r2, "pick").checked)
            mouseClick(findChild(r2, "pick"))
            verify(flag.value)
            verify(item.selected)           // untouched by the picked switch
            flag.value = false
            verify(!findChild(r2, "pick").checked)
        }

        function test_folderChooserMenu() {
            const c = createTemporaryObject(chooserComponent, root)
            let picks = 0
            c.pick.connect(() => ++picks)
            compare(c.text, "Home")
            mouseClick(c)
            const menu = c.menu
            Settle.opened(test, menu)
            const texts = []
            for (let i = 0; i < menu.count; ++i) {
                const it = menu.itemAt(i)
                if (it.visible && it.height > 0)
                    texts.push(it.text === undefined ? "---" : (it.text || "---"))
            }
            if (Files.externalVolumes().length === 0)
                compare(texts, ["Home Folder", "Whole Disk", "---", "Choose Folder…"])
            mouseClick(menu.itemAt(1))
            compare(c.folder, "/")
            compare(c.text, "Whole Disk")
            verify(c.icon.source.toString().indexOf("internaldrive") >= 0)
            compare(picks, 1)
            c.choose(c.folder)          // the folder already chosen still counts as a pick
            compare(picks, 2)
        }

        function test_needsAdminNoteOpensAgain() {
            const n = createTemporaryObject(noteComponent, root)
            const sheet = n.sheet
            for (let round = 0; round < 2; ++round) {
                mouseClick(findChild(n, "grantAccess"))
                verify(n.asking)
                tryCompare(sheet, "opened", true, 60000)
                compare(findChild(sheet.contentItem, "sheetTitle").text, "Admin access")
                mouseClick(findChild(sheet.contentItem, "primary"))
                tryCompare(sheet, "visible", false, 60000)
                verify(!n.asking)
            }
        }

        // The magnifier where no file manager answers on the session bus and xdg-open finds
        // nothing to show the folder with (the runner's stand-ins): it says so, naming what
        // to install, in one line at the foot of the window; the line goes with the next click.
        function test_revealWithoutAFileManagerSaysWhy() {
            const host = createTemporaryObject(noticeHost, root)
            const notice = findChild(host, "notice")
            verify(!notice.visible)
            const failed = createTemporaryObject(spyComponent, root, { target: Files, signalName: "failed" })
            const r = row({ item: record({ url: Files.home + "/report.pdf", size: 1 }) })
            mouseClick(findChild(r, "reveal"))
            tryCompare(failed, "count", 1, 60000)
            compare(failed.signalArguments[0][0], "No file manager is installed to show this file (install nautilus or another file manager)")
            tryVerify(() => notice.visible, 60000)
            compare(findChild(notice, "noticeText").text, "No file manager is installed to show this file (install nautilus or another file manager)")
            mouseClick(notice)
            verify(!notice.visible)
        }

        // A hand-off's failure is said only by the window that asked: the one
        // that had the keys when its control asked, whichever has them when
        // the answer comes. Show in Folder of a folder says "folder".
        function test_aFailureIsSaidByTheWindowThatAsked() {
            const host = createTemporaryObject(noticeHost, root)
            const here = findChild(host, "notice")
            const other = createTemporaryObject(otherWindow, root)
            other.show()
            const there = findChild(other.contentItem, "notice")
            const failed = createTemporaryObject(spyComponent, root, { target: Files, signalName: "failed" })
            root.Window.window.requestActivate()
            tryVerify(() => root.Window.active, 60000)
            Files.reveal(Files.home)
            tryCompare(failed, "count", 1, 60000)
            compare(failed.signalArguments[0][0], "No file manager is installed to show this folder (install nautilus or another file manager)")
            verify(failed.signalArguments[0][1] === root.Window.window, "the window that asked")
            tryVerify(() => here.visible, 60000)
            verify(!there.visible, "the other window says nothing")
            here.visible = false
            // Said for the other window, while this one has the keys: only the other says it.
            Files.failed("Nothing can open this here (install xdg-utils)", other)
            verify(there.visible)
            compare(findChild(there, "noticeText").text, "Nothing can open this here (install xdg-utils)")
            verify(!here.visible)
        }

        function test_fdaNoticeNeverShowsOnLinux() {
            let posts = 0
            const count = () => ++posts
            Notifications.accessChanged.connect(count)
            const f = createTemporaryObject(fdaComponent, root)
            verify(f.granted)
            verify(!f.visible)
            // The tick is the notice's only poster: stopped, it can post nothing later.
            verify(!findChild(f, "accessTick").running, "a notice never shown wakes nobody")
            compare(posts, 0)
            Notifications.accessChanged.disconnect(count)
        }
    }
}
