import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vantoro

// The main window's content: the sidebar of places (or, while searching,
// the matching tools) beside a navigation stack showing the selected
// place's page with the tool pages pushed on it.
Item {
    id: content
    property Navigator nav: Navigator {}
    readonly property alias welcomeSheet: welcome
    property string query: ""
    readonly property bool searching: query.trim() !== ""
    readonly property var matches: searching ? Tools.matching(query) : []

    // The sidebar's place rows: title and symbol.
    readonly property var placeSymbols: ({
        "Overview": "gauge.with.dots.needle.33percent",
        "Storage": "internaldrive",
        "Applications": "square.grid.2x2",
        "Startup & Security": "lock.shield",
        "Maintenance": "wrench.and.screwdriver",
    })

    function choosePlace(place) {
        nav.place = place
        nav.path = []
    }
    function chooseTool(tool) {
        nav.open(tool)
        query = ""
        search.text = ""
        // The keys go to the page now: no cursor is left blinking in an empty search field.
        stack.forceActiveFocus()
    }
    function openFirstResult() {
        if (searching && matches.length > 0)
            chooseTool(matches[0])
    }
    // Return on the sidebar: the row the keys moved to.
    function openRow(index) {
        if (searching) {
            if (index >= 0 && index < matches.length)
                chooseTool(matches[index])
        } else if (index >= 0 && index < Tools.places.length) {
            choosePlace(Tools.places[index])
        }
    }

    // Linux has no application menu: the settings open from the sidebar or with Ctrl+,.
    Shortcut {
        objectName: "settingsShortcut"
        sequence: "Ctrl+,"
        onActivated: Scenes.open("settings")
    }
    Shortcut {
        objectName: "findShortcut"
        sequence: "Ctrl+F"
        onActivated: {
            search.forceActiveFocus(Qt.ShortcutFocusReason)
            search.selectAll()
        }
    }

    // Whether the stack shows what the navigator asks for and stands still;
    // a screenshot run waits for this and for the shown page's `settled`.
    property bool started: false
    readonly property bool settled: started && !stack.busy && shownPlace === nav.place
                                    && shownTools.join("\n") === nav.path.join("\n")

    // Runs once the window's content is up: approval, the launch argument, the welcome.
    function start() {
        Access.refresh()
        const startTool = Defaults.stringValue("startTool")
        if (Tools.isTool(startTool))
            nav.open(startTool)
        if (!Defaults.boolValue("welcomed", false))
            welcome.open()
        takeLink()
        started = true
    }

    // "vantoro://clean": the Overview, then the question.
    property bool askToClean: false
    function takeLink() {
        if (!Links.takeCleanRequest())
            return
        choosePlace("Overview")
        askToClean = true
        cleanQuestion.open()
    }
    Connections {
        target: Links
        function onCleanRequested() { content.takeLink() }
    }
    Question {
        id: cleanQuestion
        objectName: "cleanQuestion"
        title: "Clean safe junk now?"
        text: "Caches and logs go to the Trash, restorable from Cleaning History."
        action: "Clean"
        destructive: true
        actionName: "cleanButton"
        cancelName: "cleanCancel"
        onClosed: content.askToClean = false
        onAnswered: Links.clean()
    }
    Component.onCompleted: {
        sync()
        Qt.callLater(start)
    }

    Connections {
        target: Qt.application
        function onStateChanged() {
            if (Qt.application.state === Qt.ApplicationActive)
                Access.refresh()
        }
    }

    // The stack mirrors nav: the place's page at the bottom, then one page
    // per tool of the path. Both fields change in one step of `open`, so the
    // stack follows once both are set.
    property var shownPlace: ""
    property var shownTools: []
    Connections {
        target: content.nav
        function onPlaceChanged() { Qt.callLater(content.sync) }
        function onPathChanged() { Qt.callLater(content.sync) }
    }
    function sync() {
        let removed = false
        if (shownPlace !== nav.place || stack.depth === 0) {
            removed = stack.depth > 0
            stack.clear(StackView.Immediate)
            shownTools = []
            shownPlace = nav.place
            if (nav.place === "Overview")
                stack.push(ToolPages.url("Smart Scan"), ToolPages.properties("Smart Scan"), StackView.Immediate)
            else
                stack.push(placePage, { place: nav.place }, StackView.Immediate)
        }
        const want = nav.path
        let keep = 0
        while (keep < want.length && keep < shownTools.length && want[keep] === shownTools[keep])
            ++keep
        if (keep < shownTools.length) {
            stack.pop(stack.get(keep), StackView.Immediate)
            removed = true
        }
        for (let i = keep; i < want.length; ++i)
            stack.push(ToolPages.url(want[i]), ToolPages.properties(want[i]), StackView.Immediate)
        shownTools = want.slice()
        // What the pages left behind held goes back too (their models keep the results).
        if (removed)
            Scenes.releaseUnused()
    }

    Component {
        id: placePage
        PlacePage {}
    }

    SplitView {
        anchors.fill: parent
        orientation: Qt.Horizontal

        Rectangle {
            id: sidebar
            objectName: "sidebar"
            SplitView.minimumWidth: 200
            SplitView.preferredWidth: 220
            color: Qt.darker(palette.window, 1.04)

            ColumnLayout {
                anchors { fill: parent; margins: 10 }
                spacing: 8

                TextField {
                    id: search
                    objectName: "search"
                    placeholderText: "Search"
                    leftPadding: 28
                    Layout.fillWidth: true
                    onTextChanged: content.query = text
                    // Return or Down opens the first result; Escape clears the search.
                    Keys.onReturnPressed: content.openFirstResult()
                    Keys.onEnterPressed: content.openFirstResult()
                    Keys.onDownPressed: content.openFirstResult()
                    Keys.onEscapePressed: function(event) {
                        event.accepted = text !== ""
                        text = ""
                    }
                    Symbol {
                        name: "magnifyingglass"
                        color: Colors.secondary
                        size: 13
                        anchors { left: parent.left; leftMargin: 9; verticalCenter: parent.verticalCenter }
                    }
                }

                // Tab stops here after the search field; Up and Down move between
                // the rows, Return or Space opens the one they reached.
                ListView {
                    id: list
                    objectName: "sidebarList"
                    ShownOrder {}  // Tab reaches rows in the order they are shown
                    Layout.fillWidth: true
                    Layout.fillHeight: true
                    clip: true
                    spacing: 2
                    activeFocusOnTab: true
                    keyNavigationWraps: false
                    Accessible.role: Accessible.List
                    Accessible.name: content.searching ? "Search results" : "Places"
                    // The focused row is drawn as such when the keys brought it there, not a click.
                    property bool byKeys: false
                    property bool clicking: false
                    function clicked(index) {
                        currentIndex = index
                        byKeys = false
                        clicking = true
                        forceActiveFocus(Qt.MouseFocusReason)
                        clicking = false
                    }
                    // The keys start from the place on screen.
                    onActiveFocusChanged: {
                        if (!activeFocus)
                            return
                        byKeys = !clicking
                        if (!clicking && !content.searching)
                            currentIndex = Math.max(0, Tools.places.indexOf(content.nav.place))
                    }
                    Keys.onPressed: function(event) {
                        byKeys = true
                        event.accepted = false
                    }
                    Keys.onReturnPressed: content.openRow(currentIndex)
                    Keys.onEnterPressed: content.openRow(currentIndex)
                    Keys.onSpacePressed: content.openRow(currentIndex)
                    model: content.searching
                           ? (content.matches.length > 0 ? content.matches : ["No Results"])
                           : Tools.places
                    delegate: ItemDelegate {
                        id: row
                        required property string modelData
                        readonly property bool isResult: content.searching && content.matches.length > 0
                        readonly property bool isNothing: content.searching && content.matches.length === 0
                        readonly property bool selected: !content.searching && content.nav.place === modelData
                        // The row the keys are on, while the list has the keys.
                        readonly property bool keyed: ListView.isCurrentItem && ListView.view.activeFocus
                                                      && ListView.view.byKeys
                        required property int index
                        objectName: "sidebar:" + modelData
                        width: ListView.view.width
                        height: 30
                        enabled: !isNothing
                        // The list takes the keys, so a click then Down moves on from the clicked row.
                        focusPolicy: Qt.NoFocus
                        Accessible.name: modelData
                        Accessible.role: Accessible.ListItem
                        Accessible.selected: selected
                        onClicked: {
                            ListView.view.clicked(index)
                            if (isResult)
                                content.chooseTool(modelData)
                            else
                                content.choosePlace(modelData)
                        }
                        background: Rectangle {
                            radius: 6
                            color: row.selected ? Qt.rgba(Colors.brand.r, Colors.brand.g, Colors.brand.b, 0.22)
                                                : (row.hovered ? Colors.separator : "transparent")
                            border.width: row.keyed ? 2 : 0
                            border.color: palette.highlight
                        }
                        contentItem: RowLayout {
                            spacing: 8
                            Symbol {
                                visible: !row.isNothing
                                name: row.isResult ? Tools.icon(row.modelData) : (content.placeSymbols[row.modelData] || "")
                                color: Colors.brand
                                size: 16
                            }
                            Label {
                                text: row.modelData
                                color: row.isNothing ? Colors.secondary : Colors.primary
                                elide: Text.ElideRight
                                Layout.fillWidth: true
                            }
                        }
                    }
                }

                CheckForUpdatesCommand {
                    Layout.fillWidth: true
                }
                ItemDelegate {
                    id: settingsRow
                    objectName: "openSettings"
                    Layout.fillWidth: true
                    height: 30
                    focusPolicy: Qt.StrongFocus
                    Accessible.name: "Settings"
                    onClicked: Scenes.open("settings")
                    Keys.onReturnPressed: Scenes.open("settings")
                    Keys.onEnterPressed: Scenes.open("settings")
                    background: Rectangle {
                        radius: 6
                        color: settingsRow.hovered ? Colors.separator : "transparent"
                        border.width: settingsRow.visualFocus ? 2 : 0
                        border.color: palette.highlight
                    }
                    contentItem: RowLayout {
                        spacing: 8
                        Symbol { name: "gearshape"; color: Colors.secondary; size: 16 }
                        Label { text: "Settings\u2026"; Layout.fillWidth: true; elide: Text.ElideRight }
                    }
                }
            }
        }

        StackView {
            id: stack
            objectName: "stack"
            property Navigator navigator: content.nav
            function goBack() { content.nav.back() }
            SplitView.fillWidth: true
            clip: true
        }
    }

    // What a control of the pages could not do, in one line.
    Notice {}

    AccessView {
        id: welcome
        objectName: "welcome"
        mode: "firstLaunch"
        parent: content.Overlay.overlay
        onClosed: Defaults.setBool("welcomed", true)
    }
}
