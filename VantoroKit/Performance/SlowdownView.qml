import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vantoro

// The Performance page: what slows the Mac down right now, most severe
// first, each with its fix. Checks by itself when shown and the last check
// is missing or more than a minute old, and two seconds after a quit.
Page {
    id: page
    property var m: AppStore.performance
    settled: !m.checking
    // The main window's navigator, for fixes that open another tool.
    property var nav: navigator
    // The application the user asked to quit ({ name, bundle, pids }) while the confirmation shows.
    property var quitting: null

    readonly property var causes: m.causes

    title: "Performance"
    controls: ScanButton {
        label: "Check Again"
        busy: page.m.checking
        onRun: page.m.check()
    }

    function appear() {
        if (!m.checked || (Date.now() - m.checked.getTime()) > 60000)
            m.check()
    }
    Component.onCompleted: appear()
    StackView.onActivated: appear()

    function fixTitle(fix) {
        switch (fix.kind) {
        case "quit": return "Quit…"
        case "tool": return fix.tool === "System Junk" ? "Free Up Space…" : "Open " + fix.tool + "…"
        // Only where the desktop has a settings page for it.
        case "settings": return Words.canOpenSettings(fix.link) ? "Open Settings…" : ""
        default: return ""
        }
    }
    // The fix buttons share one width, that of the widest title.
    FontMetrics { id: buttonText }
    readonly property real fixTextWidth: {
        let w = 0
        for (const c of causes)
            w = Math.max(w, buttonText.advanceWidth(fixTitle(c.fix)))
        return Math.ceil(w)
    }
    function runFix(fix) {
        switch (fix.kind) {
        case "quit":
            quitting = { name: fix.name, bundle: fix.bundle, pids: fix.pids }
            confirm.open()
            break
        case "tool":
            if (nav)
                nav.open(fix.tool)
            break
        case "settings":
            Words.openSettings(fix.link)
            break
        }
    }

    Empty {
        visible: page.causes.length === 0 && page.m.checking
        icon: "gauge.with.dots.needle.67percent"
        busy: true
        text: Words.say("Checking your Mac…")
    }
    Empty {
        objectName: "nothing"
        visible: page.causes.length === 0 && !page.m.checking
        icon: "checkmark.circle"
        text: page.m.checked ? Words.say("Nothing Is Slowing Your Mac") : "Not Checked Yet"
        detail: page.m.checked ? "The processor, memory, disk and temperature all look normal." : ""
    }

    Form {
        visible: page.causes.length > 0
        FormSection {
            objectName: "causes"
            footer: page.m.checked ? "Checked " + Format.shortTime(page.m.checked) : ""
            Repeater {
                model: page.causes
                delegate: FormRow {
                    required property var modelData
                    required property int index
                    objectName: "cause:" + modelData.title
                    icon: modelData.icon
                    iconWidth: 22
                    iconColor: modelData.severity === "high" ? Colors.orange : Colors.secondary
                    title: modelData.title
                    subtitle: modelData.detail
                    Button {
                        objectName: "fix"
                        visible: text !== ""
                        text: page.fixTitle(modelData.fix)
                        Layout.preferredWidth: Math.max(implicitWidth, page.fixTextWidth + leftPadding + rightPadding)
                        // Read from the list itself: a model's copy of an entry may lose nested lists.
                        onClicked: page.runFix(page.causes[index].fix)
                    }
                }
            }
        }
    }

    Question {
        id: confirm
        objectName: "confirmQuit"
        title: "Quit " + (page.quitting ? page.quitting.name : "") + "?"
        text: Words.say("It's asked to quit as from the Dock, so it can offer to save your work.")
        action: "Quit"
        actionName: "quit"
        onAnswered: {
            const q = page.quitting
            if (!q)
                return
            page.m.quit(q.bundle, q.pids)
            recheck.restart()
        }
        onClosed: page.quitting = null
    }
    // The check after a quit, once the application has had time to go.
    Timer {
        id: recheck
        objectName: "recheck"
        interval: 2000
        onTriggered: page.m.check()
    }
}
