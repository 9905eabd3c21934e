import QtQuick
import QtQuick.Window
import Vantoro

// The window of the tray extra's panel: frameless, above other windows and
// without a taskbar entry. It leaves the screen when it loses the focus;
// its host tells the monitor while it is on screen.
Window {
    id: window
    objectName: "menuBarPanel"
    property alias monitor: content.m
    signal openMainClicked()
    signal quitClicked()

    title: "Vantoro"
    flags: Qt.Tool | Qt.FramelessWindowHint | Qt.WindowStaysOnTopHint
    width: content.implicitWidth
    height: content.implicitHeight
    color: content.palette.window

    onActiveChanged: if (!active && visible) hide()

    MenuBarContent {
        id: content
        anchors.fill: parent
        focus: true
        Keys.onEscapePressed: window.hide()
        onOpenMain: { window.hide(); window.openMainClicked() }
        onQuitApp: window.quitClicked()
    }
}
