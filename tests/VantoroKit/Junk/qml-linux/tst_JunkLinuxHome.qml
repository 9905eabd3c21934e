import QtQuick
import QtTest
import "../../qml/Settle.js" as Settle
import Vantoro

// The System Junk page on the real model over the Linux fixture home: the
// categories a Linux home gives, their sections, and a picture of the page.
Item {
    id: root
    width: 1000
    height: 900

    Component {
        id: pageComponent
        JunkView { anchors.fill: parent }
    }

    TestCase {
        id: test
        name: "JunkLinuxHome"
        when: windowShown

        function test_scanOfALinuxHome() {
            const page = createTemporaryObject(pageComponent, root)
            const m = page.m
            mouseClick(findChild(page, "scanButton"))
            tryCompare(m, "scanned", true, 60000)
            const names = []
            for (let i = 0; i < m.rows.count; ++i) {
                const r = m.rows.get(i)
                if (r.info.section !== "") names.push("# " + r.info.section)
                if (r.info.sectionBreak) names.push("break")
                names.push(r.info.name)
            }
            compare(names.slice(0, 4), ["Browser Caches", "Website Offline Data", "Music & Chat", "# Developer"])
            // After the developer rows the ungrouped categories start a section of their own.
            const dev = names.indexOf("# Developer")
            const other = names.indexOf("Other App Caches")
            verify(other > dev)
            compare(names[names.indexOf("Other Developer Caches") + 1], "break")
            verify(names.indexOf("Logs") > other && names.indexOf("Installers") > other)

            page.toggle("Browser Caches")
            page.toggle("Installers")
            // The opened rows' items are made as the list lays out.
            tryVerify(() => findChild(page, "item:" + m.rows.get(1).url), 60000)
            Settle.loaded(test, page)
            grabImage(page).save(screenshotDir + "/System Junk (Linux home).png")
        }
    }
}
