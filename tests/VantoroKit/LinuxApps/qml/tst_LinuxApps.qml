import QtQuick
import QtTest
import "../../qml/Settle.js" as Settle
import Vantoro
import VantoroTest

// The Uninstaller and App Updates pages with AppImages and Flatpak apps: the
// list with the package-manager line, an AppImage's files, a Flatpak removal
// that Flatpak refuses, and the Flatpak updates with apt's count, each with
// its picture.
Item {
    id: root
    width: 1000
    height: 700

    Component { id: appsModel; LinuxAppsModel {} }
    Component { id: uninstallerPage; UninstallerView { anchors.fill: parent } }
    Component { id: updatesModel; LinuxUpdatesModel {} }
    Component { id: updatesPage; UpdatesView { anchors.fill: parent } }

    TestCase {
        id: test
        name: "LinuxApps"
        when: windowShown

        function click(item) {
            verify(item)
            Settle.laidOut(test, item)
            mouseClick(item, item.width / 2, item.height / 2)
        }
        function select(page, m, name) {
            click(findChild(page, "app:" + name))
            tryCompare(m, "findingFiles", false, 60000)
        }

        function test_uninstaller() {
            const m = createTemporaryObject(appsModel, root)
            const page = createTemporaryObject(uninstallerPage, root, { m: m })
            tryCompare(m, "loading", false, 60000)
            const names = []
            for (let i = 0; i < m.filtered.count; ++i) names.push(m.filtered.get(i).name)
            compare(names, ["Drawing", "Editor", "Locked", "Media Player", "Notes", "Sketch"])
            compare(findChild(page, "subtitle").text, "6 apps")
            compare(findChild(page, "packagesNote").text, "System packages are removed with the package manager.")

            select(page, m, "Notes")
            compare(findChild(page, "selectedBundleID").text, "appimagekit-notes · AppImage")
            compare(m.files.count, 3)
            waitForRendering(page)
            grabImage(page).save(screenshotDir + "/Uninstaller (Linux apps).png")

            select(page, m, "Locked")
            compare(findChild(page, "selectedBundleID").text, "org.example.Locked · Flatpak · system")
            click(findChild(page, "mainAction"))
            const dialog = findChild(page, "uninstallDialog")
            tryCompare(dialog, "opened", true, 60000)
            compare(dialog.text, "Flatpak removes the app; the selected leftovers go to the Trash.")
            click(findChild(dialog, "confirmUninstall"))
            tryCompare(m, "uninstalling", false, 60000)
            tryCompare(findChild(page, "subtitle"), "text", "Locked wasn't removed: Not authorized to remove org.example.Locked")
            compare(m.appCount, 6)
            waitForRendering(page)
            grabImage(page).save(screenshotDir + "/Uninstaller (Flatpak refused).png")
        }

        function test_updates() {
            const m = createTemporaryObject(updatesModel, root)
            const page = createTemporaryObject(updatesPage, root, { m: m })
            tryCompare(m, "done", true, 60000)
            compare(m.updates.count, 2)
            compare(findChild(page, "updatesHeader").title, "Updates · 2")
            compare(findChild(page, "systemPackagesNote").text,
                    "3 Debian packages can be upgraded · the system's software updater installs them")
            const row = findChild(page, "updateRow:Editor")
            verify(row)
            compare(findChild(row, "versions").text, "2.4.1 → 2.5.0 · Flatpak")
            waitForRendering(page)
            grabImage(page).save(screenshotDir + "/App Updates (Linux apps).png")

            click(findChild(row, "action"))
            tryCompare(m, "status", "Editor updated to 2.5.0", 60000)
            compare(m.updates.count, 1)
            let gone = false
            page.Component.destruction.connect(() => { gone = true })
            page.destroy()  // before its model, so no row reads a model that is gone
            tryVerify(() => gone, 60000, "the page destroyed")
        }
    }
}
