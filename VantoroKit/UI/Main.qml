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

    ContentView {
        objectName: "content"
        anchors.fill: parent
    }
}
