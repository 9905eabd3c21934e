import QtQuick
import QtTest
import "../../qml/Settle.js" as Settle
import Vantoro

// The Developer page over real models and stand-in tools: the placeholder
// of the first load, the four sections full, empty and with the tools
// missing, the one question with its texts and only "Remove", and which
// buttons are enabled while actions run.
Item {
    id: root
    width: 1000
    height: 1400

    Component {
        id: pageComponent
        DeveloperView { anchors.fill: parent }
    }

    TestCase {
        id: test
        name: "DeveloperView"
        when: windowShown

        property var page
        function child(name) { return findChild(page, name) }
        function part(item, name) { verify(item); return findChild(item, name) }
        function header(section) { return part(child(section), "sectionTitle").text }
        function note(section) { return part(child(section), "sectionNote").text }
        function subtitle() { return child("subtitle").visible ? child("subtitle").text : "" }
        function click(item) {
            verify(item)
            verify(item.visible)
            Settle.laidOut(test, item)
            mouseClick(item)
        }
        function open(m) {
            page = createTemporaryObject(pageComponent, root, { m: m })
            tryCompare(m, "loaded", true, 60000)
            tryCompare(m, "loading", false, 60000)
            Settle.laidOut(test, page)
        }
        // The question now shown: its title, message and the names of its buttons.
        function question() {
            const dialog = child("confirmDialog")
            tryCompare(dialog, "opened", true, 60000)
            return { title: part(dialog, "questionTitle").text, message: part(dialog, "questionText").text }
        }
        function answer(button) {
            const dialog = child("confirmDialog")
            click(part(dialog, button))
            tryCompare(dialog, "visible", false, 60000)
            compare(page.confirm, null)
        }
        function actions(world) { return worlds.actions(world) }

        function test_1_placeholderWhileTheFirstLoadRuns() {
            page = createTemporaryObject(pageComponent, root, { m: slowModel })
            verify(slowModel.loading)
            verify(child("placeholder").visible)
            compare(part(child("placeholder"), "emptyText").text, "Asking Homebrew and Docker\u2026")
            verify(!child("developerList").visible)
            compare(child("scanButton").text, "Loading\u2026")
            verify(!child("scanButton").enabled)
            compare(subtitle(), "")
            compare(child("mainAction").text, "Clean All Safe")
            verify(!child("mainAction").enabled)
            worlds.release()
            tryCompare(slowModel, "loaded", true, 60000)
            verify(!child("placeholder").visible)
            verify(child("developerList").visible)
            compare(child("scanButton").text, "Refresh")
            verify(child("scanButton").enabled)
            compare(subtitle(), "Nothing safe to clean in one go")
        }

        function test_2_fullSections() {
            const m = fullModel
            open(m)
            grabImage(page).save(screenshotDir + "/Developer (full).png")

            // Homebrew: 7 packages, one of them a dependency.
            const sizes = m.packages.reduce((s, p) => s + p.size, 0)
            compare(header("brewSection"), "Homebrew \u00B7 7 \u00B7 " + Format.fileSize(sizes))
            compare(note("brewSection"), "Packages you installed, largest first")
            verify(!child("brewMissing").visible)
            compare(part(child("brewCleanup"), "first").text, "Old versions and downloads \u00B7 43.9 MB")
            compare(part(child("brewCleanup"), "second").text,
                    "Plus 6 dependencies nothing needs any more: libone, libtwo, libthree, libfour")
            compare(part(child("brewCleanup"), "button").text, "Clean Up")
            compare(part(child("brewOutdated"), "first").text, "3 out of date")
            compare(part(child("brewOutdated"), "button").text, "Update All")

            // A pinned, outdated formula: both tags, no Update button.
            const gcc = child("brewRow:gcc")
            verify(part(gcc, "updateTag").visible)
            verify(part(gcc, "pinnedTag").visible)
            verify(!part(gcc, "update").visible)
            compare(part(gcc, "caption").text, "13.2.0")
            const firefox = child("brewRow:firefox")
            verify(part(firefox, "update").visible)
            verify(!part(firefox, "pinnedTag").visible)
            compare(part(firefox, "caption").text, "Mozilla Firefox \u00B7 121.0")
            compare(part(firefox, "kind").name, "macwindow")
            compare(part(gcc, "kind").name, "terminal")
            // The dependency sits in the closed group.
            const deps = child("dependencies")
            verify(deps.visible)
            verify(findChild(deps, "group:Installed as dependencies \u00B7 1 \u00B7 "
                                   + Format.fileSize(m.packages.find(p => p.name === "openssl@3").size)))
            verify(!child("brewRow:openssl@3").visible)
            click(findChild(deps, "group:" + deps.label))
            verify(page.showDeps)
            verify(child("brewRow:openssl@3").visible)

            // Docker: a row per kind; no Clear where nothing can go.
            compare(header("dockerSection"), "Docker")
            compare(note("dockerSection"), "Images, containers, volumes and build cache")
            const images = child("docker:Images")
            compare(part(images, "first").text, "Images \u00B7 4.5 GB")
            compare(part(images, "second").text, "12 in all, 3 in use \u00B7 2.1 GB can go")
            compare(part(images, "button").text, "Clear")
            verify(!part(child("docker:Local Volumes"), "button").visible)
            verify(part(child("docker:Build Cache"), "button").visible)

            // Xcode: runtimes largest first, the warning row, the closed simulators group.
            compare(header("xcodeSection"), "Xcode simulators")
            compare(note("xcodeSection"), "Runtimes are the big part; each iOS version is several GB")
            const ios = child("runtime:iOS 17.2")
            compare(part(ios, "first").text, "iOS 17.2 runtime \u00B7 7.3 GB")
            compare(part(ios, "second").text, "Last used " + Format.abbreviatedDate(m.runtimes[0].lastUsed))
            verify(part(ios, "button").visible)
            compare(part(child("runtime:tvOS 17.2"), "second").text, "Never used")
            verify(!part(child("runtime:tvOS 17.2"), "button").visible)
            compare(part(child("simulatorsGone"), "first").text, "2 simulators whose runtime is gone \u00B7 2 GB")
            const sims = child("simulators")
            verify(findChild(sims, "group:Simulators \u00B7 4 \u00B7 14 GB"))
            verify(!child("simulator:iPhone 15").visible)
            verify(part(child("simulator:Apple Watch Ultra"), "goneTag") !== null)

            compare(header("cachesSection"), "Caches")
            compare(note("cachesSection"), "npm, pip, yarn, Go, Cargo, Gradle and the like")
            verify(child("cachesLink").visible)

            compare(subtitle(), "About " + Format.fileSize(m.cleanAllBytes) + " safe to clean")
            verify(child("mainAction").enabled)
        }

        function test_3_questionsAndTheirTexts() {
            const m = fullModel
            open(m)
            const before = actions("full").length
            const asks = [
                [child("mainAction"), "Clean about " + Format.fileSize(m.cleanAllBytes) + "?",
                 "Homebrew's old versions and unneeded dependencies, stopped Docker containers and Docker's build cache, and simulators whose runtime is gone. These don't go to the Trash. Images in use and volumes are never touched."],
                [part(child("brewCleanup"), "button"), "Clean up Homebrew?",
                 "Removes old versions, old downloads and dependencies nothing uses (brew cleanup and brew autoremove). Installed packages stay."],
                [part(child("docker:Build Cache"), "button"), "Clear Docker build cache?",
                 "Removes the build cache. The next builds take longer. This doesn't go to the Trash."],
                [part(child("docker:Containers"), "button"), "Clear Docker containers?",
                 "Removes stopped containers. Running ones stay. This doesn't go to the Trash."],
                [part(child("runtime:iOS 17.2"), "button"), "Delete the iOS 17.2 simulator runtime?",
                 "Frees 7.3 GB. Xcode downloads it again if a project needs it. Simulators that use it stop working until then."],
                [part(child("simulatorsGone"), "button"), "Delete 2 simulators that can't run?",
                 "Their runtime is no longer installed. Their apps and data go for good."],
                [part(child("brewRow:firefox"), "uninstall"), "Uninstall firefox?",
                 "Homebrew removes it and its app. It refuses if another package needs it. This doesn't go to the Trash; brew install puts it back."],
                [part(child("brewRow:gcc"), "uninstall"), "Uninstall gcc?",
                 "Homebrew removes it. It refuses if another package needs it. This doesn't go to the Trash; brew install puts it back."],
            ]
            for (const [button, title, message] of asks) {
                click(button)
                const q = question()
                compare(q.title, title)
                compare(q.message, message)
                // One answer, "Remove", whatever the request; Cancel runs nothing.
                const dialog = child("confirmDialog")
                compare(part(dialog, "confirmRemove").text, "Remove")
                compare(dialog.footer.count, 2)
                answer("cancelRemove")
            }
            // A simulator's own delete button.
            click(findChild(child("simulators"), "group:" + child("simulators").label))
            click(part(child("simulator:iPhone 15"), "delete"))
            compare(question().title, "Delete the iPhone 15 simulator?")
            compare(question().message, "Its apps and data go for good.")
            // A second request while one is pending takes its place.
            page.ask("Replaced?", "Second request.", function() {})
            tryCompare(part(child("confirmDialog"), "questionTitle"), "text", "Replaced?", 60000)
            answer("cancelRemove")
            compare(actions("full").length, before)

            // Remove runs the request's action; its outcome becomes the status line.
            click(part(child("docker:Build Cache"), "button"))
            question()
            answer("confirmRemove")
            tryCompare(m, "status", "Build Cache cleared", 60000)
            compare(actions("full")[before], "docker builder prune -a -f")
            compare(subtitle(), "Build Cache cleared")
        }

        function test_4_busyRows() {
            const m = fullModel
            open(m)
            // Update All asks nothing; while it runs its button is disabled and spins.
            worlds.hold("full", "brew", "upgrade")
            click(part(child("brewOutdated"), "button"))
            verify(!child("confirmDialog").visible)
            tryVerify(() => m.busy.indexOf("brew:upgrade") >= 0, 60000)
            verify(!part(child("brewOutdated"), "button").enabled)
            verify(part(child("brewOutdated"), "spinner").visible)
            verify(part(child("brewCleanup"), "button").enabled)
            worlds.releaseHold("full", "brew", "upgrade")
            tryCompare(m, "status", "Homebrew packages updated", 60000)
            tryVerify(() => part(child("brewOutdated"), "button").enabled, 60000)

            // A package's update: spinner and both buttons off while it runs.
            worlds.hold("full", "brew", "upgrade --cask firefox")
            click(part(child("brewRow:firefox"), "update"))
            tryVerify(() => part(child("brewRow:firefox"), "spinner").visible, 60000)
            verify(!part(child("brewRow:firefox"), "update").enabled)
            verify(!part(child("brewRow:firefox"), "uninstall").enabled)
            verify(part(child("brewRow:gcc"), "uninstall").enabled)
            worlds.releaseHold("full", "brew", "upgrade --cask firefox")
            tryCompare(m, "status", "firefox updated", 60000)

            // Clean All: disabled while it runs, then its own outcome in the status line.
            worlds.hold("full", "brew", "cleanup")
            click(child("mainAction"))
            question()
            answer("confirmRemove")
            tryVerify(() => m.busy.indexOf("all") >= 0, 60000)
            verify(!child("mainAction").enabled)
            worlds.releaseHold("full", "brew", "cleanup")
            tryVerify(() => m.status.startsWith("Cleaned \u00B7 about "), 60000)
            compare(subtitle(), m.status)
            verify(child("mainAction").enabled)
            // A refresh keeps the outcome.
            click(child("scanButton"))
            tryCompare(m, "loading", false, 60000)
            compare(subtitle(), m.status)
        }

        function test_5_emptySections() {
            open(emptyModel)
            compare(header("brewSection"), "Homebrew \u00B7 0 \u00B7 0 bytes")
            // No package, but one formula nothing needs: the clean-up row with a zero size.
            compare(part(child("brewCleanup"), "first").text, "Old versions and downloads \u00B7 0 bytes")
            compare(part(child("brewCleanup"), "second").text, "Plus 1 dependency nothing needs any more: libold")
            verify(!child("brewOutdated").visible)
            verify(!child("dependencies").visible)
            verify(!child("dockerMissing").visible && !child("dockerStopped").visible)
            verify(!child("docker:Images"))
            verify(!child("xcodeMissing").visible)
            verify(!child("simulatorsGone").visible)
            verify(findChild(child("simulators"), "group:Simulators \u00B7 0 \u00B7 0 bytes"))
            compare(subtitle(), "Nothing safe to clean in one go")
            verify(!child("mainAction").enabled)
        }

        function test_6_toolsMissing() {
            const m = missingModel
            open(m)
            compare(header("brewSection"), "Homebrew")
            verify(child("brewMissing").visible)
            compare(child("brewMissing").text, "Homebrew isn't installed")
            verify(!child("brewCleanup").visible)
            verify(child("dockerStopped").visible)
            verify(!child("dockerMissing").visible)
            // Without Xcode its section is not shown at all.
            verify(!child("xcodeSection").visible)
            verify(!child("simulators").visible)
            grabImage(page).save(screenshotDir + "/Developer (missing).png")
            // Docker's own Refresh reloads Docker alone.
            click(child("dockerRefresh"))
            tryVerify(() => !m.loading, 60000)
            verify(child("dockerStopped").visible)
        }
    }
}
