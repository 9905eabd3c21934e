import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vantoro

// One installed application: its icon, name and version.
Item {
    id: line
    property var app  // { id, url, name, version }

    objectName: "appLine:" + app.name
    implicitHeight: row.implicitHeight + 10

    RowLayout {
        id: row
        anchors { left: parent.left; right: parent.right; verticalCenter: parent.verticalCenter }
        spacing: 8
        Image {
            source: "image://fileicon/" + encodeURIComponent(line.app.url)
            sourceSize: Qt.size(36, 36)
            Layout.preferredWidth: 18
            Layout.preferredHeight: 18
        }
        Label {
            text: line.app.name
            elide: Text.ElideRight
            Layout.fillWidth: true
        }
        Label {
            objectName: "version"
            text: line.app.version
            font: Fonts.caption
            color: Colors.secondary
        }
    }
}
