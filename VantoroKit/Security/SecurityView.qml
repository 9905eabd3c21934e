import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vantoro

// The Security page: what the last security scan found, section by section.
// It checks nothing itself: it starts the model's scan, asks the model to
// remove an adware finding (no question asked), and otherwise only opens
// settings, shows files or opens the Startup tool.
Page {
    id: view
    objectName: "securityView"
    title: "Security"

    property var m: AppStore.security
    settled: m.done && !m.scanning
    property var startup: AppStore.background
    property var nav: navigator

    readonly property string summary: {
        if (!m.done)
            return ""
        return m.findings === 0 ? "Nothing needs your attention" : m.findings + " worth a look"
    }

    // "1 file", "2 files".
    function counted(n, noun) { return n + " " + noun + (n === 1 ? "" : "s") }

    Component.onCompleted: if (!m.done && !m.scanning) m.scan(view.startup)

    controls: [
        ScanButton {
            busy: view.m.scanning
            label: view.m.done ? "Rescan" : "Scan"
            onRun: view.m.scan(view.startup)
        }
    ]

    bar: ActionBar {
        summary: view.m.status !== "" ? view.m.status : view.summary
        action: ""
        enabled: false
    }

    // A row of a section: a symbol, a line and a smaller line beneath it.
    component Row: RowLayout {
        id: row
        property string symbol
        property color tint: Colors.secondary
        property string first
        property string second
        property string third
        property int firstElide: Text.ElideRight
        // A second line too important to cut short wraps instead.
        property bool secondWraps: false
        default property alias trailing: ends.data
        spacing: 8
        Layout.fillWidth: true
        Layout.topMargin: 6
        Layout.bottomMargin: 6
        Symbol {
            name: row.symbol
            color: row.tint
            Layout.preferredWidth: 20
        }
        ColumnLayout {
            spacing: 1
            Layout.fillWidth: true
            Label {
                objectName: "first"
                text: row.first
                elide: row.firstElide
                Layout.fillWidth: true
            }
            Label {
                objectName: "second"
                visible: text !== ""
                text: row.second
                font: Fonts.caption
                color: Colors.secondary
                elide: row.secondWraps ? Text.ElideNone : Text.ElideRight
                wrapMode: row.secondWraps ? Text.Wrap : Text.NoWrap
                Layout.fillWidth: true
            }
            Label {
                objectName: "third"
                visible: text !== ""
                text: row.third
                font: Fonts.caption
                color: Colors.tertiary
                elide: Text.ElideMiddle
                Layout.fillWidth: true
            }
        }
        RowLayout {
            id: ends
            spacing: 4
        }
    }

    // A line standing for a whole list ("No browser extensions found").
    component Note: Label {
        color: Colors.secondary
        wrapMode: Text.Wrap
        topPadding: 8
        bottomPadding: 8
        Layout.fillWidth: true
    }

    Item {
        Empty {
            objectName: "placeholder"
            anchors.fill: parent
            visible: !view.m.done
            icon: "lock.shield"
            busy: view.m.scanning
            text: view.m.scanning ? "Checking\u2026" : "No Scan Yet"
            detail: view.m.scanning ? "" : Words.say("Click Scan to check this Mac's protection.")
        }

        Form {
            objectName: "securityList"
            anchors.fill: parent
            visible: view.m.done
            maximumWidth: 760

            ListSection {
                objectName: "adwareSection"
                visible: view.m.adware.length > 0
                title: "Known adware \u00B7 " + view.m.adware.length
                note: "Software that shows ads or changes your browser"

                Repeater {
                    model: view.m.adware
                    delegate: Row {
                        required property var modelData
                        objectName: "adware:" + modelData.name
                        symbol: "exclamationmark.triangle.fill"
                        tint: Colors.orange
                        first: modelData.name
                        second: modelData.family + " \u00B7 " + view.counted(modelData.files.length, "file")

                        BusyIndicator {
                            objectName: "spinner"
                            visible: view.m.removing
                            running: visible
                            Layout.preferredWidth: 18
                            Layout.preferredHeight: 18
                        }
                        Button {
                            objectName: "remove"
                            text: "Remove"
                            enabled: !view.m.removing
                            onClicked: view.m.remove(modelData.id, view.startup)
                        }
                        IconButton {
                            objectName: "reveal"
                            symbol: "magnifyingglass"
                            help: Words.say("Show in Finder")
                            onClicked: if (modelData.files.length > 0) Files.reveal(modelData.files[0])
                        }
                    }
                }
            }

            ListSection {
                objectName: "settingsSection"
                title: Words.say("Mac settings")
                note: Words.say("What keeps this Mac safe")

                Repeater {
                    model: view.m.settings
                    delegate: SettingRow {
                        required property var modelData
                        s: modelData
                        onOpenPane: pane => view.m.openPane(pane)
                    }
                }
            }

            ListSection {
                objectName: "startupSection"
                title: "What starts by itself"
                note: "Apps and helpers that run at login"

                ItemDelegate {
                    objectName: "startupRow"
                    Layout.fillWidth: true
                    padding: 6
                    leftPadding: 0
                    rightPadding: 0
                    onClicked: if (view.nav) view.nav.open("Startup")
                    contentItem: RowLayout {
                        spacing: 8
                        Symbol { name: "power"; color: Colors.brand; Layout.preferredWidth: 20 }
                        Label { text: "Startup"; Layout.fillWidth: true }
                        Label {
                            objectName: "startupCount"
                            readonly property int count: view.startup ? view.startup.worthALook : 0
                            text: count === 0 ? "Nothing that needs a look" : count + " worth a look"
                            color: Colors.secondary
                        }
                        Symbol { name: "chevron.right"; size: 12; color: Colors.tertiary }
                    }
                }
            }

            ListSection {
                objectName: "permissionsSection"
                // Without the lists (Linux without Flatpak) there is nothing to ask access for.
                visible: view.m.permissionsKnown || Words.has("fullDiskAccess")
                title: Words.say("Privacy permissions")
                note: Words.say("Apps you allowed, Apple's own not shown")

                RowLayout {
                    objectName: "needsFullDiskAccess"
                    visible: !view.m.permissionsKnown
                    spacing: 8
                    Layout.fillWidth: true
                    Note {
                        text: "Vantoro needs Full Disk Access to read these lists"
                    }
                    Button {
                        objectName: "openFullDiskAccess"
                        text: "Open Settings"
                        onClicked: Access.openFullDiskAccessSettings()
                    }
                }
                Note {
                    objectName: "noPermissions"
                    visible: view.m.permissionsKnown && view.m.permissionCount === 0
                    text: "No other app has been given these permissions"
                }
                Repeater {
                    model: view.m.permissionKinds
                    delegate: PermissionRow {
                        required property var modelData
                        kind: modelData
                        onOpenPane: pane => view.m.openPane(pane)
                    }
                }
            }

            ListSection {
                objectName: "extensionsSection"
                title: "Browser extensions \u00B7 " + view.m.extensions.length
                note: "Can read the pages you visit; remove ones you don't use in the browser"

                Note {
                    objectName: "noExtensions"
                    visible: view.m.extensions.length === 0
                    text: "No browser extensions found"
                }
                Repeater {
                    model: view.m.extensions
                    delegate: Row {
                        required property var modelData
                        objectName: "extension:" + modelData.id
                        symbol: "puzzlepiece.extension"
                        first: modelData.name
                        second: [modelData.browser, modelData.profile, modelData.version]
                                .filter(part => part !== "").join(" \u00B7 ")

                        IconButton {
                            objectName: "reveal"
                            symbol: "magnifyingglass"
                            help: Words.say("Show in Finder")
                            onClicked: Files.reveal(modelData.folder)
                        }
                    }
                }
            }

            ListSection {
                objectName: "profilesSection"
                title: Words.say("Configuration profiles") + " \u00B7 " + view.m.profiles.length
                note: "Can change settings, add certificates or route traffic"

                RowLayout {
                    objectName: "managed"
                    visible: view.m.managed
                    spacing: 8
                    Layout.topMargin: 6
                    Layout.bottomMargin: 6
                    Symbol { name: "building.2"; color: Colors.secondary; Layout.preferredWidth: 20 }
                    Label { text: Words.say("This Mac is managed by an organisation (MDM)"); color: Colors.secondary }
                }
                NeedsAdminNote {
                    objectName: "profilesNeedAdmin"
                    visible: view.m.profiles.length === 0 && view.m.profilesNeedAdmin
                    text: "None for your account \u00B7 the whole Mac's need admin access"
                    Layout.fillWidth: true
                }
                Note {
                    objectName: "noProfiles"
                    visible: view.m.profiles.length === 0 && !view.m.profilesNeedAdmin
                    text: Words.say("No configuration profiles")
                }
                Repeater {
                    model: view.m.profiles
                    delegate: Row {
                        required property var modelData
                        objectName: "profile:" + modelData.id
                        symbol: "gearshape.2"
                        // What no package of the system placed is worth a look.
                        tint: modelData.finding ? Colors.orange : Colors.secondary
                        first: modelData.identifier
                        firstElide: Text.ElideMiddle
                        second: modelData.level
                        secondWraps: true
                        third: modelData.removal
                    }
                }
                Button {
                    objectName: "openProfiles"
                    visible: view.m.profiles.length > 0 && Words.canOpenSettings("com.apple.Profiles-Settings.extension")
                    text: "Open Profiles in System Settings"
                    Layout.topMargin: 4
                    Layout.bottomMargin: 6
                    onClicked: view.m.openPane("com.apple.Profiles-Settings.extension")
                }
            }
        }
    }
}
