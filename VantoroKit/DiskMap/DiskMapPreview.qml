import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vantoro

// The preview of one item over the window: a picture Qt can read, scaled
// to fit; the beginning of a text file; otherwise the item's icon, name and
// size. `item` is what DiskMapModel.preview() answered.
Dialog {
    id: panel
    property var item: null
    readonly property string kind: item ? item.kind : ""
    readonly property bool showsPicture: kind === "image" && picture.status === Image.Ready

    parent: Overlay.overlay
    x: Math.round((parent.width - width) / 2)
    y: Math.round((parent.height - height) / 2)
    width: Math.min(parent.width - 40, 760)
    height: Math.min(parent.height - 40, 580)
    modal: true
    title: item ? item.name : ""
    standardButtons: Dialog.Close

    Item {
        anchors.fill: parent

        Image {
            id: picture
            objectName: "previewPicture"
            anchors.fill: parent
            visible: panel.showsPicture
            asynchronous: true
            fillMode: Image.PreserveAspectFit
            // Decoded no larger than shown.
            sourceSize: Qt.size(1520, 1160)
            source: panel.kind === "image" ? panel.item.url : ""
        }

        ScrollView {
            anchors.fill: parent
            visible: panel.kind === "text"
            TextArea {
                objectName: "previewText"
                readOnly: true
                wrapMode: TextEdit.NoWrap
                font.family: "monospace"
                text: panel.kind === "text" ? panel.item.text : ""
            }
        }

        ColumnLayout {
            anchors.centerIn: parent
            visible: panel.item !== null && panel.kind !== "text" && !panel.showsPicture
            spacing: 8
            Image {
                source: panel.item ? "image://fileicon/" + encodeURIComponent(panel.item.path) : ""
                sourceSize: Qt.size(128, 128)
                Layout.preferredWidth: 64
                Layout.preferredHeight: 64
                Layout.alignment: Qt.AlignHCenter
            }
            Label {
                objectName: "previewName"
                text: panel.item ? panel.item.name : ""
                font: Fonts.headline
                Layout.alignment: Qt.AlignHCenter
            }
            Label {
                objectName: "previewSize"
                text: panel.item ? Format.fileSize(panel.item.size) : ""
                color: Colors.secondary
                Layout.alignment: Qt.AlignHCenter
            }
        }
    }
}
