import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vantoro

// The form section that says full disk access is off, with a way to the
// settings; it notices within a second when access has been granted and
// then posts "vantoroAccessChanged" once. Access withdrawn meanwhile is not
// noticed. On Linux access is always granted, so it never shows.
FormSection {
    id: notice
    property bool granted: Access.hasFullDiskAccess()
    // Read once when created; the binding above must not follow later changes.
    Component.onCompleted: granted = granted

    // Linux has no such switch: the app always has the access.
    visible: !granted && Words.has("fullDiskAccess")

    // Only while the notice is on screen: never on Linux.
    Timer {
        objectName: "accessTick"
        interval: 1000
        repeat: true
        running: notice.visible
        onTriggered: {
            if (!notice.granted && Access.hasFullDiskAccess()) {
                notice.granted = true
                Notifications.post("vantoroAccessChanged")
            }
        }
    }

    FormRow {
        icon: "exclamationmark.triangle.fill"
        iconColor: Colors.yellow
        title: "Full Disk Access is off"
        subtitle: "Scans can't see everything until it's on."
        Button {
            text: "Open Settings"
            onClicked: Access.openFullDiskAccessSettings()
        }
    }
}
