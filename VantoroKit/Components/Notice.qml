import QtQuick
import QtQuick.Controls
import Vantoro

// One line at the foot of a window that says why a control could not do its
// job (no file manager to show a file): shown when `Files` reports it for a
// control of this window, gone after a few seconds or at the next click.
// Where the asking window is not known, the active window says it, or every
// window when none is active.
Rectangle {
    id: notice
    objectName: "notice"
    property alias text: line.text

    function show(text) {
        line.text = text
        visible = true
        hide.restart()
    }

    visible: false
    z: 1000
    anchors { horizontalCenter: parent.horizontalCenter; bottom: parent.bottom; bottomMargin: 16 }
    width: Math.min(line.implicitWidth + 28, parent.width - 32)
    height: line.implicitHeight + 14
    radius: 8
    color: palette.toolTipBase
    border.color: Colors.separator

    Label {
        id: line
        objectName: "noticeText"
        anchors.centerIn: parent
        width: parent.width - 28
        horizontalAlignment: Text.AlignHCenter
        // A narrow window (the widget) shows the line on a few rows.
        wrapMode: Text.Wrap
        maximumLineCount: 4
        elide: Text.ElideRight
        color: palette.toolTipText
    }
    // Gone with the next click anywhere in it.
    TapHandler { onTapped: notice.visible = false }
    Timer {
        id: hide
        interval: 6000
        onTriggered: notice.visible = false
    }
    Connections {
        target: Files
        function onFailed(text, window) {
            const mine = window ? window === notice.Window.window
                                : notice.Window.active || Qt.application.state !== Qt.ApplicationActive
            if (mine)
                notice.show(text)
        }
    }
}
