import QtQuick
import QtQuick.Controls
import Vantoro

// The "Cleaning History" window (identifier "history"): the history page in
// a window of its own, opened by the application's scenes.
ApplicationWindow {
    id: window
    objectName: "history"
    title: "Cleaning History"
    width: 760
    height: 560
    minimumWidth: 640
    minimumHeight: 480
    palette.highlight: Colors.brand

    Shortcut {
        sequence: "Ctrl+W"
        onActivated: window.close()
    }

    // Escape closes it, as it closes the settings window.
    HistoryView {
        objectName: "historyWindowView"
        anchors.fill: parent
        focus: true
        Keys.onEscapePressed: window.close()
    }
    Notice {}
}
