import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vantoro

// The sheet that asks for the app's two permissions. "firstLaunch" shows the
// welcome and both steps; "adminOnly" only the helper step. While open it
// follows the helper's approval as Access notices it (the answer to "Allow…",
// or the helper's socket unit switched on outside the app), without asking
// again and again. It closes through its button, Return or Escape; whoever
// presents it decides what closing means. Its buttons take Tab; the primary
// one has the keys when it opens.
Popup {
    id: sheet
    property string mode: "firstLaunch"
    property bool fda: false
    property bool admin: false

    readonly property bool firstLaunch: mode === "firstLaunch"

    // Both states as they are when the sheet comes up: it may have been made
    // long before (with its page). Linux has no full disk access to switch on.
    onAboutToShow: {
        fda = Access.hasFullDiskAccess()
        admin = Access.approved
        Access.refresh()
    }

    modal: true
    focus: true
    closePolicy: Popup.CloseOnEscape
    onOpened: primaryButton.forceActiveFocus(Qt.TabFocusReason)
    width: 520
    padding: 0
    x: parent ? Math.round((parent.width - width) / 2) : 0
    y: parent ? Math.max(0, Math.round((parent.height - height) / 2)) : 0

    // "Allow…" is disabled while its request runs, which takes the keys from
    // it: when the request ends they come back, to "Allow…" when it failed
    // (to try again) or to the primary button, drawn as focused when the
    // request was made from the keys.
    property bool askedFromKeys: false
    Connections {
        target: Access
        function onRefreshed() { sheet.admin = Access.approved }
        function onApprovedChanged() { sheet.admin = Access.approved }
        function onAskingChanged() {
            if (!Access.asking && sheet.opened)
                Qt.callLater(sheet.keysBack)  // once the buttons follow the answer
        }
    }
    function keysBack() {
        const reason = askedFromKeys ? Qt.TabFocusReason : Qt.OtherFocusReason
        const button = allowButton.visible && allowButton.enabled ? allowButton : primaryButton
        button.forceActiveFocus(reason)
        button.focusReason = reason  // also when it had the keys back already, without a reason
    }
    // Return presses the primary button, unless the focus is on another button, which it presses instead.
    Shortcut {
        sequences: ["Return", "Enter"]
        enabled: sheet.opened && !allowButton.activeFocus && !settingsButton.activeFocus
        onActivated: sheet.close()
    }

    Overlay.modal: Rectangle { color: Qt.rgba(0, 0, 0, 0.25) }
    background: Rectangle {
        color: palette.window
        radius: 10
        border.color: Colors.separator
    }

    contentItem: ColumnLayout {
        spacing: 0

        ColumnLayout {
            spacing: 16
            Layout.fillWidth: true
            Layout.margins: 20

            FormSection {
                FormRow {
                    implicitHeight: headerRow.implicitHeight + 24
                    RowLayout {
                        id: headerRow
                        spacing: 14
                        Image {
                            source: "qrc:/qt/qml/Vantoro/vantoro.svg"
                            sourceSize: Qt.size(96, 96)
                            Layout.preferredWidth: 48
                            Layout.preferredHeight: 48
                        }
                        ColumnLayout {
                            spacing: 4
                            Layout.preferredWidth: 380
                            Label {
                                objectName: "sheetTitle"
                                text: sheet.firstLaunch ? "Welcome to Vantoro" : "Admin access"
                                font: Fonts.title2
                            }
                            Label {
                                visible: sheet.firstLaunch
                                text: Words.has("fullDiskAccess") ? "Two permissions, asked for once. After this it never asks again."
                                                                  : "One permission, asked for once. After this it never asks again."
                                color: Colors.secondary
                                wrapMode: Text.Wrap
                                Layout.fillWidth: true
                            }
                        }
                    }
                }
            }

            FormSection {
                FormRow {
                    objectName: "fdaStep"
                    // Linux has no such switch: the app always has the access.
                    visible: sheet.firstLaunch && Words.has("fullDiskAccess")
                    title: "Full Disk Access"
                    subtitle: "So scans can see caches, logs and everything they should find. macOS asks you to switch it on yourself."
                    Symbol { visible: sheet.fda; name: "checkmark.circle.fill"; color: Colors.green; size: 20 }
                    Button {
                        id: settingsButton
                        visible: !sheet.fda
                        text: "Open Settings"
                        onClicked: Access.openFullDiskAccessSettings()
                    }
                }
                FormRow {
                    objectName: "adminStep"
                    title: "Admin access"
                    // How the last request ended, when it did not approve.
                    note: sheet.admin ? "" : Access.approvalNote
                    noteColor: Colors.orange
                    subtitle: Words.say("Lets Vantoro clean system files and other accounts. Approve its helper once in Login Items; it never asks for a password after that.")
                    Symbol { visible: sheet.admin; name: "checkmark.circle.fill"; color: Colors.green; size: 20 }
                    BusyIndicator {
                        visible: !sheet.admin && Access.asking
                        running: visible
                        Layout.preferredWidth: 20
                        Layout.preferredHeight: 20
                    }
                    Button {
                        id: allowButton
                        objectName: "allow"
                        visible: !sheet.admin
                        enabled: !Access.asking
                        text: "Allow…"
                        onClicked: {
                            sheet.askedFromKeys = visualFocus
                            Access.requestAccess()
                        }
                    }
                }
            }
        }

        Rectangle { Layout.fillWidth: true; height: 1; color: Colors.separator }

        RowLayout {
            Layout.fillWidth: true
            Layout.margins: 16
            Item { Layout.fillWidth: true }
            DefaultButton {
                id: primaryButton
                objectName: "primary"
                text: sheet.firstLaunch ? "Continue" : "Done"
                onClicked: sheet.close()
            }
        }
    }
}
