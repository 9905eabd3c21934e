import QtQuick
import QtQuick.Controls
import Vantoro

// The widget on the desktop: a small frameless window kept below the others
// and out of the task bar, drawing the timeline's entry in one size.
Window {
    id: window

    // "small" or "medium".
    property string family: "small"
    property alias timeline: timeline

    readonly property bool small: family === "small"

    title: "Vantoro"
    flags: Qt.Tool | Qt.FramelessWindowHint | Qt.WindowStaysOnBottomHint
    width: small ? 170 : 364
    height: 170
    minimumWidth: width
    maximumWidth: width
    minimumHeight: height
    maximumHeight: height
    color: palette.window
    visible: true

    SystemPalette { id: palette }
    // Renewed only while the widget is on screen.
    WidgetTimeline {
        id: timeline
        active: window.visible && window.visibility !== Window.Minimized
    }

    // No title bar to hold: the widget moves when dragged anywhere.
    DragHandler {
        target: null
        onActiveChanged: if (active) window.startSystemMove()
    }

    StatusView {
        objectName: "status"
        anchors.fill: parent
        anchors.margins: 16
        family: window.family
        entry: timeline.entry
        onOpen: url => Files.openUrl(url)
    }
    // What Open could not do, said here: the widget has no other window.
    Notice {}
}
