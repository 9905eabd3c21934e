import QtQuick
import QtTest
import "../../qml/Settle.js" as Settle
import Vantoro

// The Similar Photos page on the real model over a private home: the first
// look, a scan of three groups with "Select All" and ticks on tiles, the
// question and the removal; a scan of one pair; and a tile on its own.
Item {
    id: root
    width: 1000
    height: 800

    Component {
        id: pageComponent
        SimilarPhotosView { anchors.fill: parent }
    }
    Component {
        id: tileComponent
        PhotoTile {}
    }

    TestCase {
        id: test
        name: "SimilarPhotosView"
        when: windowShown

        property var page
        property var m: AppStore.similar

        function child(name) { return findChild(page, name) }
        function subtitle() { return child("subtitle").text }
        function tile(url) { return child("photo:" + url) }
        function tickOf(url) { return findChild(tile(url), "tick") }
        // Rows are laid out on the next frame after the list changes.
        function click(item) {
            verify(item)
            Settle.laidOut(test, item)
            mouseClick(item)
        }
        function scanOf(folder) {
            m.root = folder
            click(child("scanButton"))
            tryCompare(m, "scanning", false, 60000)
        }
        // The groups as the rows give them: id, files (url, size).
        function groups() {
            const out = []
            for (let r = 0; r < m.rows.count; ++r) {
                const row = m.rows.get(r)
                if (row.kind === "header")
                    out.push({ id: row.groupId, files: [] })
                else
                    out[out.length - 1].files.push({ url: row.url, size: row.size })
            }
            return out
        }
        function headers() { return groups().map(g => g.files.length + " similar") }

        function test_scanTickAndRemove() {
            page = createTemporaryObject(pageComponent, root)

            // Before the first scan: the pictures folder, nothing to do yet.
            compare(child("title").text, "Similar Photos")
            compare(m.root, Files.home + "/Pictures")
            compare(child("emptyText").text, "No Scan Yet")
            compare(child("emptyDetail").text, "Click Scan to find similar photos.")
            verify(child("emptyDetail").visible)
            compare(child("mainAction").text, "Move to Trash")
            verify(!child("mainAction").enabled)
            verify(!child("selectAll").visible)
            compare(subtitle(), "")

            scanOf(Files.home + "/Pictures")
            verify(child("groupList").visible)
            verify(!child("unreadSection").visible)  // every photo was compared
            compare(headers(), ["4 similar", "3 similar", "2 similar"])
            compare(child("groupHeader").text, "4 similar")
            compare(subtitle(), "3 groups · 0 bytes selected")
            const groups = test.groups()
            compare(groups[0].files[0].url, Files.home + "/Pictures/Harbour.tif")  // the largest
            const firsts = groups.map(g => g.files[0].url)

            // "Select All" ticks 3, 2 and 1 photos, never the largest of a group.
            const all = child("selectAll")
            verify(all.visible)
            compare(all.checkState, Qt.Unchecked)
            click(all)
            tryCompare(all, "checkState", Qt.Checked, 60000)
            compare(m.extraSelected, 6)
            for (const g of groups) {
                verify(!tickOf(g.files[0].url).checked)
                for (let i = 1; i < g.files.length; ++i) verify(tickOf(g.files[i].url).checked)
            }
            // A tick the user puts on a largest photo stays when "Select All" is cleared.
            click(findChild(tile(firsts[2]), "pictureArea"))
            verify(tickOf(firsts[2]).checked)
            click(all)
            tryCompare(all, "checkState", Qt.Unchecked, 60000)
            compare(m.extraSelected, 0)
            verify(tickOf(firsts[2]).checked)
            // The pair's largest ticked alone is enough to act.
            verify(child("mainAction").enabled)
            compare(subtitle(), "3 groups · " + Format.fileSize(groups[2].files[0].size) + " selected")

            // Every photo of every group ticked: nothing counts, nothing to do.
            click(all)
            for (const url of firsts) if (!tickOf(url).checked) click(tickOf(url))
            tryCompare(child("subtitle"), "text", "3 groups · 0 bytes selected", 60000)
            verify(!child("mainAction").enabled)
            click(tickOf(firsts[0]))
            click(findChild(tile(firsts[1]), "pictureArea"))
            verify(!tickOf(firsts[1]).checked)
            verify(child("mainAction").enabled)
            Settle.loaded(test, page)  // thumbnails are made in the background
            grabImage(page).save(screenshotDir + "/Similar Photos (scanned).png")

            // The question names the same total as the summary; cancelling changes nothing.
            const dialog = child("removeDialog")
            const summary = subtitle()
            click(child("mainAction"))
            tryCompare(dialog, "opened", true, 60000)
            compare(dialog.title, "Move " + Format.fileSize(m.total) + " of photos to the Trash?")
            compare(dialog.title, "Move " + summary.replace("3 groups · ", "").replace(" selected", "")
                                  + " of photos to the Trash?")
            compare(findChild(dialog, "questionText").text, "One photo of each group is always kept.")
            click(findChild(dialog, "cancelRemove"))
            tryCompare(dialog, "visible", false, 60000)
            verify(!m.working)

            // Moved: the four's and the three's extras; the pair, all ticked, stays
            // as it was drawn.
            const pairTile = tile(groups[2].files[1].url)
            click(child("mainAction"))
            tryCompare(dialog, "opened", true, 60000)
            click(findChild(dialog, "confirmRemove"))
            tryCompare(m, "working", false, 60000)
            compare(headers(), ["2 similar"])
            verify(tile(groups[2].files[1].url) === pairTile)
            compare(subtitle(), "1 group · 0 bytes selected")
            verify(!child("emptyText").visible)

            // One pair: moving its largest leaves no group, and the status shows.
            scanOf(Files.home + "/Pair")
            compare(headers(), ["2 similar"])
            const pair = test.groups()[0].files
            click(tickOf(pair[0].url))
            compare(subtitle(), "1 group · " + Format.fileSize(pair[0].size) + " selected")
            const moved = Format.fileSize(m.total)
            click(child("mainAction"))
            tryCompare(dialog, "opened", true, 60000)
            click(findChild(dialog, "confirmRemove"))
            tryCompare(m, "working", false, 60000)
            compare(m.groupCount, 0)
            tryCompare(child("emptyText"), "text", "Moved " + moved + " to the Trash", 60000)
            verify(!child("emptyDetail").visible)
            compare(subtitle(), "")
        }

        // Photos that could not be compared are counted and listed below the
        // groups, each with its reason and folder; a scan of only those
        // still says there is no similar photo. (Named to run after the first
        // look at the page, which this scan would change.)
        function test_uncomparedPhotosAreListed() {
            page = createTemporaryObject(pageComponent, root)
            const folder = Files.home + "/Mixed"
            scanOf(folder)
            compare(headers(), ["2 similar"])
            const section = child("unreadSection")
            verify(section.visible)
            compare(child("unreadHeader").text, "2 photos not compared")
            // The list makes and places its rows when it next lays out.
            let flat = null, notes = null
            tryVerify(() => (flat = child("unread:" + folder + "/Flat.png")) && (notes = child("unread:" + folder + "/Notes.jpg")))
            compare(findChild(flat, "name").text, "Flat.png")
            compare(findChild(flat, "reason").text, "Refused: too much to decode for its size \u00B7 ~/Mixed")
            compare(findChild(notes, "reason").text, "Not a picture \u00B7 ~/Mixed")
            tryVerify(() => notes.y > flat.y)  // by path
            // The list sits below the groups, neither hiding the other.
            tryVerify(() => child("groupList").y + child("groupList").height <= section.y)

            // Only the two: no group, the status and the list both shown.
            const pair = test.groups()[0].files
            click(tickOf(pair[0].url))
            click(child("mainAction"))
            const dialog = child("removeDialog")
            tryCompare(dialog, "opened", true, 60000)
            click(findChild(dialog, "confirmRemove"))
            tryCompare(m, "working", false, 60000)
            scanOf(folder)
            compare(m.groupCount, 0)
            compare(child("emptyText").text, "No similar photos")
            verify(child("emptyText").visible)
            verify(section.visible)
            compare(child("unreadHeader").text, "2 photos not compared")
            Settle.loaded(test, page)
            grabImage(page).save(screenshotDir + "/Similar Photos (not compared).png")
        }

        // A file that is no picture: the faint rectangle, its name cut to one
        // line, its size in digits, and a tick that the picture and the box both flip.
        function test_tileOfSomethingElse() {
            const state = { selected: false }
            const t = createTemporaryObject(tileComponent, root, { url: Files.home + "/notes.jpg", size: 0 })
            // Given after creation: creation properties would copy the object.
            t.picked = state
            Settle.loaded(test, t)  // the picture was tried and refused
            verify(findChild(t, "placeholder").visible)
            verify(!findChild(t, "image").visible)
            compare(findChild(t, "placeholder").width, 150)
            compare(findChild(t, "placeholder").height, 110)
            compare(findChild(t, "name").text, "notes.jpg")
            compare(findChild(t, "size").text, "0 bytes")
            mouseClick(findChild(t, "pictureArea"))
            verify(state.selected)
            mouseClick(findChild(t, "pictureArea"))
            verify(!state.selected)
            mouseClick(findChild(t, "tick"))
            verify(state.selected)
            // A right click on the picture opens the tile's menu and leaves its tick alone.
            mouseClick(findChild(t, "pictureArea"), 40, 40, Qt.RightButton)
            const menu = findChild(t, "tileMenu")
            tryCompare(menu, "opened", true, 60000)
            compare(findChild(menu, "showInFinder").text, "Show in Folder")
            verify(state.selected)
            menu.close()

            const other = createTemporaryObject(tileComponent, root, {
                url: Files.home + "/Pictures/" + "A very long name of a holiday photo taken somewhere far away.jpg", size: 1
            })
            const name = findChild(other, "name")
            verify(name.truncated)
            compare(name.width, 150)
            compare(name.lineCount, 1)
        }

        // The tick over a photo, given the keys by Tab, draws a ring around
        // the whole photo, where the style's outline of the box would be lost.
        function test_focusedTickRingsItsPhoto() {
            const t = createTemporaryObject(tileComponent, root, { url: Files.home + "/Pictures/Portrait.jpg", size: 1 })
            tryCompare(findChild(t, "image"), "status", Image.Ready, 60000)
            const tick = findChild(t, "tick")
            const ring = findChild(t, "tickRing")
            verify(ring && !ring.visible)
            tick.forceActiveFocus(Qt.TabFocusReason)
            verify(tick.visualFocus)
            verify(ring.visible, "the ring shows while the tick has the keys")
            compare(ring.width, 150)
            compare(ring.height, 110)
            grabImage(t).save(screenshotDir + "/Similar Photos (tick focused).png")
            t.forceActiveFocus(Qt.OtherFocusReason)
            verify(!ring.visible)
        }

        // A picture's tile shows its thumbnail once made, upright and filling the frame.
        function test_tileShowsThumbnail() {
            const t = createTemporaryObject(tileComponent, root, { url: Files.home + "/Pictures/Portrait.jpg", size: 1 })
            tryCompare(findChild(t, "image"), "status", Image.Ready, 60000)
            verify(!findChild(t, "placeholder").visible)
            compare(findChild(t, "image").sourceSize.width, 320)
        }
    }
}
