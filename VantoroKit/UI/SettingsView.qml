import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vantoro

// The settings: every control writes its key the moment it changes and
// follows the key when it changes elsewhere (the tray item, the updates page).
Item {
    id: view
    objectName: "settingsView"
    property alias currentIndex: tabs.currentIndex
    implicitHeight: tabs.implicitHeight + pages.children[pages.currentIndex].implicitHeight + 24

    // Bumped on every write through Defaults, so the bindings read again.
    property int revision: 0
    Connections {
        target: Defaults
        function onChanged(key) { ++view.revision }
    }
    function flag(key, fallback) { revision; return Defaults.boolValue(key, fallback) }

    readonly property bool showInMenuBar: flag("showInMenuBar", false)
    readonly property string shows: { revision; return Defaults.stringValue("menuBarShows") || "icon" }
    readonly property bool warnDisk: flag("warnLowDisk", true)
    readonly property int warnGB: { revision; return Math.round(Math.min(Math.max(Defaults.numberValue("warnLowDiskGB", 10), 1), 500)) }
    readonly property bool backgroundChecks: flag("backgroundChecks", true)
    // The approval as this window last saw it.
    property bool adminOn: false

    readonly property var showsChoices: SettingsActions.showsChoices()

    Component.onCompleted: {
        adminOn = Access.approved
        SettingsActions.refreshAgentStatus()
    }

    TabBar {
        id: tabs
        objectName: "tabs"
        anchors { left: parent.left; right: parent.right; top: parent.top }
        Repeater {
            model: [["General", "gearshape"], ["Notifications", "bell.badge"], ["Advanced", "wrench.and.screwdriver"]]
            TabButton {
                required property var modelData
                objectName: "tab:" + modelData[0]
                contentItem: RowLayout {
                    spacing: 6
                    Item { Layout.fillWidth: true }
                    Symbol { name: modelData[1]; color: Colors.brand; size: 14 }
                    Label { text: modelData[0] }
                    Item { Layout.fillWidth: true }
                }
                // The style draws no focus on a tab: Space would switch tabs on a focus nobody sees.
                FocusRing {
                    anchors.margins: 2
                    visible: parent.visualFocus
                }
            }
        }
    }

    StackLayout {
        id: pages
        anchors { left: parent.left; right: parent.right; top: tabs.bottom; bottom: parent.bottom; margins: 12 }
        currentIndex: tabs.currentIndex

        // General
        ColumnLayout {
            objectName: "general"
            spacing: 18
            FormSection {
                header: Words.say("Menu bar")
                footer: Words.say("Shows CPU, memory and network in the menu bar. While it's off, closing the window quits Vantoro.")
                FormRow {
                    title: Words.say("Show in menu bar")
                    Switch {
                        objectName: "showInMenuBar"
                        checked: view.showInMenuBar
                        onToggled: Defaults.setBool("showInMenuBar", checked)
                    }
                }
                FormRow {
                    title: "Shows"
                    enabled: view.showInMenuBar
                    ComboBox {
                        objectName: "shows"
                        model: view.showsChoices
                        textRole: "title"
                        valueRole: "raw"
                        implicitContentWidthPolicy: ComboBox.WidestText
                        // A stored text that is none of the choices shows no entry.
                        currentIndex: view.showsChoices.findIndex(c => c.raw === view.shows)
                        displayText: currentIndex < 0 ? "" : currentText
                        onActivated: index => Defaults.setString("menuBarShows", view.showsChoices[index].raw)
                    }
                }
            }
            FormSection {
                objectName: "background"
                header: "Background"
                footer: SettingsActions.agentBlocked
                        ? Words.say("Switched off in System Settings \u2192 General \u2192 Login Items. Allow Vantoro there to turn them back on.")
                        : "Once an hour Vantoro checks what's due: the daily battery reading, the alerts, Auto Clean and the weekly update check. Each check takes a few seconds; nothing stays running."
                FormRow {
                    title: "Background checks"
                    Switch {
                        objectName: "backgroundChecks"
                        checked: view.backgroundChecks
                        onToggled: {
                            Defaults.setBool("backgroundChecks", checked)
                            SettingsActions.applyAgent()
                        }
                    }
                }
            }
            FormSection {
                header: "Cleaning History"
                FormRow {
                    title: ""
                    Button {
                        objectName: "showHistory"
                        text: "Show Cleaning History\u2026"
                        onClicked: Scenes.open("history")
                    }
                }
            }
        }

        // Notifications: inert while the background checks are off.
        ColumnLayout {
            objectName: "notifications"
            spacing: 18
            enabled: view.backgroundChecks
            FormSection {
                FormRow {
                    title: "Low free space"
                    Switch {
                        objectName: "warnLowDisk"
                        checked: view.warnDisk
                        onToggled: Defaults.setBool("warnLowDisk", checked)
                    }
                }
                FormRow {
                    objectName: "warnBelow"
                    title: "Warn below " + view.warnGB + " GB"
                    enabled: view.warnDisk
                    Stepper {
                        objectName: "warnLowDiskGB"
                        from: 1
                        to: 500
                        value: view.warnGB
                        stepSize: value < 20 ? 1 : 10
                        onValueModified: Defaults.setInteger("warnLowDiskGB", value)
                    }
                }
            }
            FormSection {
                footer: Words.say("Checked once an hour by the background checks; Mac busy is checked while the menu-bar item is on.")
                Repeater {
                    model: [["Battery worn (under 80%)", "warnBatteryWorn", false],
                            ["Disk reports a problem", "warnDiskHealth", false],
                            ["Mac busy for 5 minutes", "warnBusyCPU", false],
                            ["App updates, weekly", "checkUpdatesWeekly", false],
                            ["A removed app left files behind", "warnLeftovers", true],
                            ["Something new starts with your Mac", "warnLoginItems", true]]
                    FormRow {
                        required property var modelData
                        title: Words.say(modelData[0])
                        Switch {
                            objectName: modelData[1]
                            checked: view.flag(modelData[1], modelData[2])
                            onToggled: Defaults.setBool(modelData[1], checked)
                        }
                    }
                }
            }
        }

        // Advanced
        ColumnLayout {
            id: advanced
            objectName: "advanced"
            spacing: 18
            // Each time the tab comes on screen: read the approval again.
            onVisibleChanged: if (visible) Access.refresh()
            Connections {
                target: Access
                enabled: advanced.visible
                function onRefreshed() { view.adminOn = Access.approved }
                function onApprovedChanged() { view.adminOn = Access.approved }
            }
            Connections {
                target: SettingsActions
                function onHelperRemoved() { view.adminOn = Access.approved }
            }
            FormSection {
                footer: view.adminOn
                        ? "Lets Vantoro clean system files and other accounts, with no password. Remove turns it off; the next thing that needs it asks again."
                        : Words.say("Lets Vantoro clean system files and other accounts. Approve its helper once in Login Items; it never asks for a password after that.")
                FormRow {
                    objectName: "adminRow"
                    title: "Admin access"
                    subtitle: view.adminOn ? "On" : "Off"
                    // How the last request ended, when it did not approve.
                    note: view.adminOn ? "" : Access.approvalNote
                    noteColor: Colors.orange
                    BusyIndicator {
                        visible: !view.adminOn && Access.asking
                        running: visible
                        Layout.preferredWidth: 20
                        Layout.preferredHeight: 20
                    }
                    Button {
                        objectName: "adminButton"
                        text: view.adminOn ? "Remove" : "Allow\u2026"
                        enabled: view.adminOn || !Access.asking
                        onClicked: view.adminOn ? SettingsActions.removeHelper() : Access.requestAccess()
                    }
                }
            }
        }
    }
}
