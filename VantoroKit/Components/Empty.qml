import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vantoro

// The placeholder a page shows while it has nothing to list, or is loading.
Item {
    id: empty
    property string icon
    property bool busy: false
    property string text
    property string detail

    ColumnLayout {
        anchors.centerIn: parent
        width: Math.min(implicitWidth, empty.width - 40)
        spacing: empty.busy ? 12 : 6

        BusyIndicator {
            visible: empty.busy
            running: visible
            Layout.alignment: Qt.AlignHCenter
        }
        Symbol {
            visible: !empty.busy && empty.icon !== ""
            name: empty.icon
            size: 44
            color: Colors.secondary
            Layout.alignment: Qt.AlignHCenter
            Layout.bottomMargin: 6
        }
        Label {
            objectName: "emptyText"
            text: empty.text
            font: empty.busy ? Fonts.body : Fonts.title3
            color: empty.busy ? Colors.secondary : Colors.primary
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            Layout.fillWidth: true
        }
        Label {
            objectName: "emptyDetail"
            visible: !empty.busy && empty.detail !== ""
            text: empty.detail
            color: Colors.secondary
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            Layout.fillWidth: true
            Layout.maximumWidth: 420
        }
    }
}
