import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vantoro

// The Auto Clean page: when it last ran and runs next, what a clean would
// take now (on request), the schedule, what to clean, and Run Now. Every
// setting is stored as soon as it changes; the work is the shared engine's.
Page {
    id: view
    objectName: "autoCleanView"
    title: "Auto Clean"

    readonly property var ac: AutoClean

    property bool enabled: Defaults.boolValue("autoClean.enabled", false)
    property string frequency: Defaults.stringValue("autoClean.frequency") || "weekly"
    property bool junk: Defaults.boolValue("autoClean.junk", true)
    property bool trash: Defaults.boolValue("autoClean.emptyTrash", false)
    property int trashDays: within(Defaults.numberValue("autoClean.emptyTrashDays", 30), 1, 365)
    property bool downloads: Defaults.boolValue("autoClean.downloads", false)
    property int downloadsDays: within(Defaults.numberValue("autoClean.downloadsDays", 90), 7, 730)
    // Re-read whenever the engine writes the schedule keys.
    readonly property real lastRun: { ac.revision; return Defaults.numberValue("autoClean.lastRun", 0) }
    readonly property bool ranOnce: { ac.revision; return Defaults.boolValue("autoClean.ranOnce", false) }
    readonly property real lastFreed: { ac.revision; return Defaults.numberValue("autoClean.lastFreed", 0) }
    readonly property var nextRun: { ac.revision; view.enabled; view.frequency; return ac.nextRunDate() }
    property bool confirm: false

    readonly property bool anything: junk || trash || downloads

    function within(v, low, high) { return Math.round(Math.min(Math.max(v, low), high)) }
    function capitalized(text) {
        return text.split(" ").map(w => w.charAt(0).toUpperCase() + w.slice(1).toLowerCase()).join(" ")
    }
    // A what-to-clean change makes a shown preview stale, unless one is being measured.
    function whatChanged() { if (!ac.previewing) ac.clearPreview() }
    onJunkChanged: whatChanged()
    onTrashChanged: whatChanged()
    onTrashDaysChanged: whatChanged()
    onDownloadsChanged: whatChanged()
    onDownloadsDaysChanged: whatChanged()

    bar: ActionBar {
        summary: view.ac.running ? "Cleaning…"
               : view.ac.message !== null && view.ac.message !== undefined ? view.ac.message
               : view.enabled ? "On \u00B7 " + view.capitalized(view.frequency)
               : "Off"
        action: "Run Now"
        enabled: !view.ac.running && view.anything
        onRun: view.confirm = true
    }

    Form {
        FormSection {
            objectName: "status"
            FormRow {
                objectName: "lastRun"
                title: "Last run"
                value: view.ranOnce ? Format.relative(new Date(view.lastRun * 1000)) + ", freed "
                                      + Format.fileSize(view.lastFreed)
                                    : "Never"
            }
            FormRow {
                objectName: "nextRun"
                title: "Next run"
                value: !view.enabled ? "Off" : view.nextRun ? Format.dateTime(view.nextRun) : "Soon"
            }
            FormRow {
                objectName: "willClean"
                title: "Will clean"
                BusyIndicator {
                    objectName: "previewBusy"
                    visible: view.ac.previewing
                    running: visible
                    implicitWidth: 20
                    implicitHeight: 20
                }
                Label {
                    objectName: "previewSize"
                    visible: !view.ac.previewing && view.ac.preview !== null && view.ac.preview !== undefined
                    text: visible ? "About " + Format.fileSize(view.ac.preview) : ""
                }
                Button {
                    objectName: "check"
                    text: view.ac.preview !== null && view.ac.preview !== undefined ? "Check Again" : "Check"
                    enabled: !view.ac.previewing && !view.ac.running && view.anything
                    onClicked: view.ac.computePreview()
                }
            }
        }

        FormSection {
            objectName: "schedule"
            footer: "Runs in the background checks, even with Vantoro closed."
            FormRow {
                title: "Clean automatically"
                Switch {
                    objectName: "enabled"
                    checked: view.enabled
                    onToggled: {
                        view.enabled = checked
                        Defaults.setBool("autoClean.enabled", checked)
                        if (checked)
                            view.ac.turnedOn()
                    }
                }
            }
            FormRow {
                title: "How often"
                ComboBox {
                    objectName: "frequency"
                    enabled: view.enabled
                    model: view.ac.frequencies.map(f => view.capitalized(f))
                    currentIndex: view.ac.frequencies.indexOf(view.frequency)
                    onActivated: index => {
                        view.frequency = view.ac.frequencies[index]
                        Defaults.setString("autoClean.frequency", view.frequency)
                    }
                }
            }
        }

        FormSection {
            objectName: "what"
            header: "What to clean"
            footer: "Everything moved to the Trash is listed in History, where it can be restored."
            FormRow {
                title: "System Junk"
                note: "What System Junk ticks by default, moved to the Trash. Never system files or other users' files."
                Switch {
                    objectName: "junk"
                    checked: view.junk
                    onToggled: {
                        view.junk = checked
                        Defaults.setBool("autoClean.junk", checked)
                    }
                }
            }
            FormRow {
                title: "Downloads not touched for a while"
                Switch {
                    objectName: "downloads"
                    checked: view.downloads
                    onToggled: {
                        view.downloads = checked
                        Defaults.setBool("autoClean.downloads", checked)
                    }
                }
            }
            FormRow {
                objectName: "downloadsDaysRow"
                title: "Older than " + Format.counted(view.downloadsDays, "day", "days") + ", moved to the Trash"
                enabled: view.downloads
                opacity: enabled ? 1 : 0.5
                Stepper {
                    objectName: "downloadsDays"
                    from: 7
                    to: 730
                    value: view.downloadsDays
                    stepSize: value < 30 ? 1 : 30
                    onValueChanged: if (value !== view.downloadsDays) {
                        view.downloadsDays = value
                        Defaults.setInteger("autoClean.downloadsDays", value)
                    }
                }
            }
            FormRow {
                title: "Empty old items from the Trash"
                Switch {
                    objectName: "trash"
                    checked: view.trash
                    onToggled: {
                        view.trash = checked
                        Defaults.setBool("autoClean.emptyTrash", checked)
                    }
                }
            }
            FormRow {
                objectName: "trashDaysRow"
                title: "In the Trash for more than " + Format.counted(view.trashDays, "day", "days")
                enabled: view.trash
                opacity: enabled ? 1 : 0.5
                Stepper {
                    objectName: "trashDays"
                    from: 1
                    to: 365
                    value: view.trashDays
                    stepSize: value < 14 ? 1 : 7
                    onValueChanged: if (value !== view.trashDays) {
                        view.trashDays = value
                        Defaults.setInteger("autoClean.emptyTrashDays", value)
                    }
                }
            }
            FormRow {
                objectName: "warning"
                visible: view.trash
                icon: "exclamationmark.triangle"
                iconColor: Colors.orange
                title: "These are deleted for good. This can't be undone."
                titleFont: Fonts.caption
                titleColor: Colors.orange
            }
        }
    }

    Question {
        id: dialog
        objectName: "runDialog"
        visible: view.confirm
        title: "Run Auto Clean now?"
        text: view.trash ? "Old items in the Trash will be deleted for good; everything else goes to the Trash."
                         : "Everything it cleans goes to the Trash."
        action: "Clean"
        destructive: view.trash
        actionName: "confirmRun"
        cancelName: "cancelRun"
        onAnswered: view.ac.run()
        onClosed: view.confirm = false
    }
}
