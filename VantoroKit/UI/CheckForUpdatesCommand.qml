import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vantoro

// "Check for Updates…": there only when the app has an updater, dimmed while
// a check runs; the updater's answer shows in a dialog of its own, with the
// newer version's download page one click away.
ItemDelegate {
    id: command
    objectName: "checkForUpdates"
    visible: UpdaterModel.available
    enabled: UpdaterModel.canCheck
    height: visible ? 30 : 0
    onClicked: UpdaterModel.check()
    contentItem: RowLayout {
        spacing: 8
        Symbol { name: "arrow.down.app"; color: Colors.secondary; size: 16 }
        Label { text: "Check for Updates\u2026"; Layout.fillWidth: true; elide: Text.ElideRight }
    }

    Connections {
        target: UpdaterModel
        function onAnswered(title, text, link) {
            answer.title = title
            answer.text = text
            answer.link = link
            answer.open()
        }
    }
    Question {
        id: answer
        objectName: "updateAnswer"
        property string link
        action: link !== "" ? "Download\u2026" : "OK"
        actionName: "updateAction"
        onAnswered: if (link !== "") Files.openUrl(link)
    }
}
