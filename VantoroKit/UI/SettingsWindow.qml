import QtQuick
import QtQuick.Controls
import Vantoro

// The settings window (identifier "settings"), as tall as its tab's content.
ApplicationWindow {
    id: window
    objectName: "settings"
    title: "Settings"
    width: 500
    height: view.implicitHeight
    minimumWidth: 500
    maximumWidth: 500
    minimumHeight: view.implicitHeight
    palette.highlight: Colors.brand

    Shortcut {
        sequence: "Ctrl+W"
        onActivated: window.close()
    }
    // A window opened again starts on General.
    onVisibleChanged: if (visible) view.currentIndex = 0

    // Escape closes it as it closes a dialog; an open list closes first.
    SettingsView {
        id: view
        anchors.fill: parent
        focus: true
        Keys.onEscapePressed: window.close()
    }
}
