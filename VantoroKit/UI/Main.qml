import QtQuick
import QtQuick.Controls
import Vantoro

// The main window (identifier "main").
ApplicationWindow {
    id: main
    objectName: "main"
    title: "Vantoro"
    width: 1120
    height: 720
    minimumWidth: 960
    minimumHeight: 620
    visible: true
    palette.highlight: Colors.brand

    // Opened by the app's scenes, it takes the user's last size fitted to the
    // screen it opens on (Scenes.fit), and keeps a size the user gives it.

    // What Ctrl+Q does; a test puts a stand-in here.
    property var quit: function() { Qt.quit() }
    Shortcut {
        sequence: "Ctrl+Q"
        context: Qt.ApplicationShortcut
        onActivated: main.quit()
    }
    Shortcut {
        sequence: "Ctrl+W"
        onActivated: main.close()
    }

    ContentView {
        objectName: "content"
        anchors.fill: parent
    }
}
