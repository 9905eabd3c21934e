import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vantoro

// The Developer page: what Homebrew, Docker and the Xcode simulators keep,
// with their clean-ups, and a link to the package caches System Junk
// cleans. Every removal is asked first in the page's one question and done
// by the tool's own command.
Page {
    id: view
    objectName: "developerView"
    title: "Developer"

    property var m: AppStore.developer
    settled: m.loaded && !m.loading
    // The pending question: { id, title, message, action }, or null.
    property var confirm: null
    property bool showDeps: false
    property bool showSimulators: false
    property int asked: 0

    readonly property var requested: m.packages.filter(p => p.onRequest)
    readonly property var dependencies: m.packages.filter(p => !p.onRequest)
    readonly property var outdated: m.packages.filter(p => p.outdated)
    readonly property var gone: m.simulators.filter(s => !s.available)
    readonly property string summary: {
        if (!m.loaded)
            return ""
        if (m.cleanAllBytes <= 0)
            return "Nothing safe to clean in one go"
        return "About " + Format.fileSize(m.cleanAllBytes) + " safe to clean"
    }

    function busy(key) { return m.busy.indexOf(key) >= 0 }
    function total(list) { return list.reduce((sum, x) => sum + x.size, 0) }
    // "1 simulator", "2 simulators".
    function counted(n, noun, plural) { return n + " " + (n === 1 ? noun : plural) }
    function ask(title, message, action) {
        asked += 1
        confirm = { id: asked, title: title, message: message, action: action }
    }
    function dockerSymbol(type) {
        if (type === "Images") return "square.stack.3d.up"
        if (type === "Containers") return "shippingbox"
        if (type === "Local Volumes") return "externaldrive"
        return "hammer"
    }

    onConfirmChanged: if (confirm) {
        dialog.request = confirm
        dialog.open()
    }
    Component.onCompleted: if (!m.loaded && !m.loading) m.load()

    controls: [
        ScanButton {
            label: "Refresh"
            busy: view.m.loading
            onRun: view.m.load()
        }
    ]

    bar: ActionBar {
        summary: view.m.status !== "" ? view.m.status : view.summary
        action: "Clean All Safe"
        enabled: view.m.loaded && view.m.cleanAllBytes > 0 && !view.busy("all")
        onRun: {
            const m = view.m
            view.ask("Clean about " + Format.fileSize(m.cleanAllBytes) + "?",
                     "Homebrew's old versions and unneeded dependencies, stopped Docker containers and Docker's build cache, and simulators whose runtime is gone. These don't go to the Trash. Images in use and volumes are never touched.",
                     function() { m.cleanAll() })
        }
    }

    // A line standing for a whole section ("Homebrew isn't installed").
    component Note: Label {
        color: Colors.secondary
        wrapMode: Text.Wrap
        topPadding: 8
        bottomPadding: 8
        Layout.fillWidth: true
    }

    // A row of a tool section: a symbol, one or two lines, a spinner while
    // its action is `running`, and a button, disabled meanwhile unless `alwaysEnabled`.
    component ActionRow: RowLayout {
        id: actionRow
        property string symbol
        property color tint: Colors.secondary
        property string first
        property string second
        property bool running: false
        property string button
        property bool alwaysEnabled: false
        signal act()

        spacing: 10
        Layout.fillWidth: true
        Layout.topMargin: 6
        Layout.bottomMargin: 6
        Symbol {
            name: actionRow.symbol
            color: actionRow.tint
            Layout.preferredWidth: 20
        }
        ColumnLayout {
            spacing: 1
            Layout.fillWidth: true
            Label {
                objectName: "first"
                text: actionRow.first
                textFormat: Text.PlainText
                elide: Text.ElideRight
                Layout.fillWidth: true
            }
            Label {
                objectName: "second"
                visible: actionRow.second !== ""
                text: actionRow.second
                textFormat: Text.PlainText
                font: Fonts.caption
                color: Colors.secondary
                elide: Text.ElideRight
                maximumLineCount: 1
                Layout.fillWidth: true
            }
        }
        BusyIndicator {
            objectName: "spinner"
            visible: actionRow.running
            running: visible
            Layout.preferredWidth: 20
            Layout.preferredHeight: 20
        }
        Button {
            objectName: "button"
            visible: actionRow.button !== ""
            text: actionRow.button
            enabled: actionRow.alwaysEnabled || !actionRow.running
            onClicked: actionRow.act()
        }
    }

    // A group that opens and closes under its label.
    component Group: ColumnLayout {
        id: group
        property string label
        property bool open: false
        default property alias content: groupBody.data
        Layout.fillWidth: true
        spacing: 0
        ItemDelegate {
            objectName: "group:" + group.label
            Layout.fillWidth: true
            padding: 6
            leftPadding: 0
            onClicked: group.open = !group.open
            contentItem: RowLayout {
                spacing: 6
                Symbol {
                    name: "chevron.right"
                    size: 10
                    color: Colors.secondary
                    rotation: group.open ? 90 : 0
                }
                Label {
                    text: group.label
                    color: Colors.secondary
                    Layout.fillWidth: true
                }
            }
        }
        ColumnLayout {
            id: groupBody
            visible: group.open
            spacing: 0
            Layout.fillWidth: true
            Layout.leftMargin: 16
        }
    }

    Item {
        Empty {
            objectName: "placeholder"
            anchors.fill: parent
            visible: !view.m.loaded
            icon: "terminal"
            busy: true
            text: Words.say("Asking Homebrew, Docker and Xcode\u2026")
        }

        Form {
            objectName: "developerList"
            anchors.fill: parent
            visible: view.m.loaded
            maximumWidth: 760

            ListSection {
                objectName: "brewSection"
                title: view.m.brewInstalled
                       ? "Homebrew \u00B7 " + view.m.packages.length + " \u00B7 " + Format.fileSize(view.total(view.m.packages))
                       : "Homebrew"
                note: "Packages you installed, largest first"

                Note {
                    objectName: "brewMissing"
                    visible: !view.m.brewInstalled
                    text: "Homebrew isn't installed"
                }
                ActionRow {
                    objectName: "brewCleanup"
                    readonly property var unneeded: view.m.unneeded
                    visible: view.m.brewInstalled && (view.m.cleanup.count > 0 || unneeded.length > 0)
                    symbol: "sparkles"
                    tint: Colors.brand
                    first: "Old versions and downloads \u00B7 " + Format.fileSize(view.m.cleanup.bytes)
                    second: unneeded.length > 0
                            ? "Plus " + view.counted(unneeded.length, "dependency", "dependencies")
                              + " nothing needs any more: " + unneeded.slice(0, 4).join(", ")
                            : "Kept by Homebrew after updates"
                    running: view.busy("brew:cleanup")
                    button: "Clean Up"
                    onAct: {
                        const m = view.m
                        view.ask("Clean up Homebrew?",
                                 "Removes old versions, old downloads and dependencies nothing uses (brew cleanup and brew autoremove). Installed packages stay.",
                                 function() { m.cleanUpHomebrew() })
                    }
                }
                ActionRow {
                    objectName: "brewOutdated"
                    visible: view.m.brewInstalled && view.outdated.length > 0
                    symbol: "arrow.down.circle"
                    tint: Colors.brand
                    first: view.outdated.length + " out of date"
                    running: view.busy("brew:upgrade")
                    button: "Update All"
                    onAct: view.m.brew(["upgrade"], "brew:upgrade", "Homebrew packages updated")
                }
                Repeater {
                    model: view.m.brewInstalled ? view.requested : []
                    delegate: BrewRow {
                        required property var modelData
                        p: modelData
                        m: view.m
                        Layout.fillWidth: true
                        onAsk: (title, message, action) => view.ask(title, message, action)
                    }
                }
                Group {
                    objectName: "dependencies"
                    visible: view.m.brewInstalled && view.dependencies.length > 0
                    label: "Installed as dependencies \u00B7 " + view.dependencies.length + " \u00B7 "
                           + Format.fileSize(view.total(view.dependencies))
                    open: view.showDeps
                    onOpenChanged: view.showDeps = open
                    Repeater {
                        model: view.dependencies
                        delegate: BrewRow {
                            required property var modelData
                            p: modelData
                            m: view.m
                            Layout.fillWidth: true
                            onAsk: (title, message, action) => view.ask(title, message, action)
                        }
                    }
                }
            }

            ListSection {
                objectName: "dockerSection"
                title: "Docker"
                note: "Images, containers, volumes and build cache"

                Note {
                    objectName: "dockerMissing"
                    visible: !view.m.dockerInstalled
                    text: "Docker isn't installed"
                }
                RowLayout {
                    objectName: "dockerStopped"
                    visible: view.m.dockerInstalled && !view.m.dockerRunning
                    Layout.fillWidth: true
                    spacing: 10
                    Note {
                        text: "Docker isn't running. Start it to see what it keeps."
                    }
                    Button {
                        objectName: "dockerRefresh"
                        text: "Refresh"
                        onClicked: view.m.loadDocker()
                    }
                }
                Repeater {
                    model: view.m.dockerInstalled && view.m.dockerRunning ? view.m.docker : []
                    delegate: ActionRow {
                        required property var modelData
                        objectName: "docker:" + modelData.type
                        symbol: view.dockerSymbol(modelData.type)
                        first: modelData.type + " \u00B7 " + Format.fileSize(modelData.size)
                        second: modelData.count + " in all, " + modelData.active + " in use \u00B7 "
                                + Format.fileSize(modelData.reclaimable) + " can go"
                        running: view.busy("docker:" + modelData.type)
                        button: view.m.pruneMeaning(modelData.type) !== "" && modelData.reclaimable > 0 ? "Clear" : ""
                        onAct: {
                            const m = view.m, type = modelData.type
                            view.ask("Clear Docker " + type.toLowerCase() + "?",
                                     m.pruneMeaning(type) + " This doesn't go to the Trash.",
                                     function() { m.prune(type) })
                        }
                    }
                }
            }

            ListSection {
                objectName: "xcodeSection"
                // Only where Xcode is: elsewhere there are no simulators to speak of.
                visible: view.m.xcode
                title: "Xcode simulators"
                note: "Runtimes are the big part; each iOS version is several GB"

                Note {
                    objectName: "xcodeMissing"
                    visible: !view.m.xcode
                    text: "Xcode isn't installed"
                }
                Repeater {
                    model: view.m.xcode ? view.m.runtimes : []
                    delegate: ActionRow {
                        required property var modelData
                        objectName: "runtime:" + modelData.platform + " " + modelData.version
                        symbol: "iphone.gen3"
                        first: modelData.platform + " " + modelData.version + " runtime \u00B7 " + Format.fileSize(modelData.size)
                        second: modelData.lastUsed ? "Last used " + Format.abbreviatedDate(modelData.lastUsed) : "Never used"
                        running: view.busy(modelData.id)
                        button: modelData.deletable ? "Delete" : ""
                        onAct: {
                            const m = view.m, id = modelData.id
                            view.ask("Delete the " + modelData.platform + " " + modelData.version + " simulator runtime?",
                                     "Frees " + Format.fileSize(modelData.size)
                                     + ". Xcode downloads it again if a project needs it. Simulators that use it stop working until then.",
                                     function() { m.deleteRuntime(id) })
                        }
                    }
                }
                ActionRow {
                    objectName: "simulatorsGone"
                    visible: view.m.xcode && view.gone.length > 0
                    symbol: "exclamationmark.triangle"
                    tint: Colors.orange
                    first: view.counted(view.gone.length, "simulator", "simulators") + " whose runtime is gone \u00B7 "
                           + Format.fileSize(view.total(view.gone))
                    button: "Delete"
                    alwaysEnabled: true
                    onAct: {
                        // The simulators as the row showed them when pressed.
                        const m = view.m, udids = view.gone.map(s => s.udid)
                        view.ask("Delete " + view.counted(udids.length, "simulator", "simulators") + " that can't run?",
                                 "Their runtime is no longer installed. Their apps and data go for good.",
                                 function() { m.deleteSimulators(udids) })
                    }
                }
                Group {
                    objectName: "simulators"
                    visible: view.m.xcode
                    label: "Simulators \u00B7 " + view.m.simulators.length + " \u00B7 " + Format.fileSize(view.total(view.m.simulators))
                    open: view.showSimulators
                    onOpenChanged: view.showSimulators = open
                    Repeater {
                        model: view.m.simulators
                        delegate: RowLayout {
                            id: simRow
                            required property var modelData
                            objectName: "simulator:" + modelData.name
                            Layout.fillWidth: true
                            Layout.topMargin: 4
                            Layout.bottomMargin: 4
                            spacing: 10
                            ColumnLayout {
                                spacing: 1
                                Layout.fillWidth: true
                                RowLayout {
                                    spacing: 6
                                    Label {
                                        text: simRow.modelData.name
                                        textFormat: Text.PlainText
                                        elide: Text.ElideRight
                                        Layout.maximumWidth: implicitWidth
                                    }
                                    Tag {
                                        objectName: "goneTag"
                                        visible: !simRow.modelData.available
                                        text: "Runtime gone"
                                        color: Colors.orange
                                    }
                                    Item { Layout.fillWidth: true }
                                }
                                Label {
                                    text: simRow.modelData.runtime
                                    textFormat: Text.PlainText
                                    font: Fonts.caption
                                    color: Colors.secondary
                                }
                            }
                            Label {
                                text: Format.fileSize(simRow.modelData.size)
                                font: Fonts.caption
                                color: Colors.secondary
                            }
                            BusyIndicator {
                                objectName: "spinner"
                                visible: view.busy(simRow.modelData.udid)
                                running: visible
                                Layout.preferredWidth: 20
                                Layout.preferredHeight: 20
                            }
                            ToolButton {
                                objectName: "delete"
                                flat: true
                                contentItem: Symbol { name: "trash"; size: 14; color: Colors.secondary }
                                ToolTip.visible: hovered
                                ToolTip.text: "Delete this simulator"
                                onClicked: {
                                    const m = view.m, udid = simRow.modelData.udid
                                    view.ask("Delete the " + simRow.modelData.name + " simulator?",
                                             "Its apps and data go for good.",
                                             function() { m.deleteSimulator(udid) })
                                }
                            }
                        }
                    }
                }
            }

            ListSection {
                objectName: "cachesSection"
                title: "Caches"
                note: Words.say("npm, pip, Cargo, Gradle, DerivedData and the like")

                ItemDelegate {
                    objectName: "cachesLink"
                    Layout.fillWidth: true
                    leftPadding: 0
                    rightPadding: 0
                    onClicked: if (view.navigator) view.navigator.open("System Junk")
                    background: Item {}
                    contentItem: RowLayout {
                        spacing: 10
                        Symbol {
                            name: "shippingbox"
                            color: Colors.secondary
                            Layout.preferredWidth: 20
                        }
                        Label { text: "Package caches and build files" }
                        Item { Layout.fillWidth: true }
                        Label {
                            text: "In System Junk \u2192 Developer, restorable"
                            color: Colors.secondary
                        }
                        Symbol {
                            name: "chevron.right"
                            size: 10
                            color: Colors.tertiary
                        }
                    }
                }
            }
        }
    }

    // The page's one question: every removal is asked here, and only "Remove" answers.
    Question {
        id: dialog
        objectName: "confirmDialog"
        property var request: null
        title: request ? request.title : ""
        text: request ? request.message : ""
        action: "Remove"
        destructive: true
        actionName: "confirmRemove"
        cancelName: "cancelRemove"
        onAnswered: if (request) request.action()
        onClosed: view.confirm = null
    }
}
