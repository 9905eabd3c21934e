import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vantoro

// The App Updates page: what the last check found (updates, unreachable
// apps, up-to-date apps and apps that cannot be checked), checking,
// installing one update or all, and the weekly background check.
Page {
    id: view
    objectName: "updatesView"
    title: "App Updates"

    property var m: AppStore.updates
    settled: m.done && !m.checking
    property bool weekly: Defaults.boolValue("checkUpdatesWeekly", false)
    property bool showAll: false
    property bool showFailed: false
    property bool showCantCheck: false

    readonly property bool checkedOnce: !!m.lastCheck && !isNaN(m.lastCheck.getTime())
    readonly property string summary: {
        if (!m.done)
            return ""
        const n = m.updates.count
        return n + " update" + (n === 1 ? "" : "s") + (checkedOnce ? " \u00B7 checked " + Format.shortTime(m.lastCheck) : "")
    }

    // The package manager's updates are counted, never installed here.
    function packagesLine(n) {
        return (n === 1 ? "1 Debian package can" : n + " Debian packages can")
                + " be upgraded · the system's software updater installs them"
    }

    Component.onCompleted: if (!m.done && !m.checking) m.check()

    controls: [
        ScanButton {
            label: "Check for Updates"
            busy: view.m.checking
            onRun: view.m.check()
        }
    ]

    bar: ActionBar {
        summary: view.m.status !== "" ? view.m.status : view.summary
        action: "Update All"
        enabled: view.m.updates.count > 0 && view.m.installing.length === 0
        onRun: view.m.installAll()
    }

    // A group that opens and closes under its label.
    component Group: ColumnLayout {
        id: group
        property string label
        property bool open: false
        default property alias content: body.data
        Layout.fillWidth: true
        spacing: 2

        ItemDelegate {
            objectName: "group:" + group.label
            Layout.fillWidth: true
            padding: 6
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
                    font: Fonts.headline
                    color: Colors.secondary
                    Layout.fillWidth: true
                }
            }
        }
        ColumnLayout {
            id: body
            visible: group.open
            spacing: 0
            Layout.fillWidth: true
            Layout.leftMargin: 22
        }
    }

    Item {
        Empty {
            anchors.fill: parent
            visible: !view.m.done
            icon: "arrow.down.app"
            busy: view.m.checking
            text: view.m.checking ? "Checking\u2026" : "Not Checked Yet"
            detail: view.m.checking ? "" : "Click Check for Updates to see which apps have a newer version."
        }

        Form {
            objectName: "updatesList"
            anchors.fill: parent
            visible: view.m.done
            maximumWidth: 760

            ColumnLayout {
                Layout.fillWidth: true
                spacing: 6
                Label {
                    objectName: "systemPackagesNote"
                    visible: view.m.systemPackages >= 0
                    text: view.packagesLine(view.m.systemPackages)
                    font: Fonts.caption
                    color: Colors.secondary
                    wrapMode: Text.WordWrap
                    Layout.fillWidth: true
                    Layout.leftMargin: 4
                }
                SectionHeader {
                    objectName: "updatesHeader"
                    title: "Updates \u00B7 " + view.m.updates.count
                    note: Words.say("From the developer's own feed, the App Store or Homebrew")
                    Layout.fillWidth: true
                    Layout.leftMargin: 4
                }
                Rectangle {
                    Layout.fillWidth: true
                    implicitHeight: updateRows.implicitHeight + 8
                    radius: 8
                    color: palette.base
                    border.color: Colors.separator
                    ColumnLayout {
                        id: updateRows
                        anchors { left: parent.left; right: parent.right; top: parent.top; margins: 4; leftMargin: 12; rightMargin: 12 }
                        spacing: 0
                        Label {
                            objectName: "allCurrent"
                            visible: view.m.updates.count === 0
                            text: "Every app that can be checked is up to date"
                            color: Colors.secondary
                            topPadding: 8
                            bottomPadding: 8
                        }
                        Repeater {
                            model: view.m.updates
                            delegate: UpdateRow {
                                required property var model
                                u: model
                                m: view.m
                                Layout.fillWidth: true
                            }
                        }
                    }
                }
            }

            Group {
                objectName: "unreachable"
                visible: view.m.failed.count > 0
                label: view.m.failed.count + " couldn't be reached right now"
                open: view.showFailed
                onOpenChanged: view.showFailed = open
                Repeater {
                    model: view.m.failed
                    delegate: AppLine { required property var model; app: model; Layout.fillWidth: true }
                }
            }

            ColumnLayout {
                Layout.fillWidth: true
                spacing: 2
                Group {
                    objectName: "upToDate"
                    label: "Up to date \u00B7 " + view.m.upToDate.count
                    open: view.showAll
                    onOpenChanged: view.showAll = open
                    Repeater {
                        model: view.m.upToDate
                        delegate: AppLine { required property var model; app: model; Layout.fillWidth: true }
                    }
                }
                Group {
                    objectName: "cantCheck"
                    label: "Can't check \u00B7 " + view.m.cantCheck.count
                    open: view.showCantCheck
                    onOpenChanged: view.showCantCheck = open
                    Label {
                        text: "These apps don't publish their versions in a form Vantoro can read, so they're not guessed. Many update themselves."
                        font: Fonts.caption
                        color: Colors.secondary
                        wrapMode: Text.Wrap
                        Layout.fillWidth: true
                        bottomPadding: 4
                    }
                    Repeater {
                        model: view.m.cantCheck
                        delegate: AppLine { required property var model; app: model; Layout.fillWidth: true }
                    }
                }
            }

            FormSection {
                footer: "Runs in the background checks, even with Vantoro closed."
                FormRow {
                    title: "Check once a week and tell me"
                    Switch {
                        objectName: "weekly"
                        checked: view.weekly
                        onToggled: {
                            view.weekly = checked
                            Defaults.setBool("checkUpdatesWeekly", checked)
                        }
                    }
                }
            }
        }
    }
}
