import QtQuick
import QtQuick.Controls
import Vantoro

// One photo of a group: its thumbnail filling a 150 x 110 frame (a faint
// rectangle until the thumbnail is made, and for good when the file is no
// readable picture), a tick box in the top-leading corner, the file name and
// the size below. A click on the picture flips the tick; the context menu
// (also the Menu key on the focused tick) shows the file in the file manager. The thumbnail is made again each time
// the tile is shown (image://thumb, no cache).
//
// `url` and `size` are the photo's; `picked` is its row (a delegate's
// `model`) whose `selected` the tick reads and writes in place.
Item {
    id: tile
    property string url
    property real size
    property var picked: null

    function current() { return tile.picked ? tile.picked.selected : false }
    function flip() { if (tile.picked) tile.picked.selected = !tile.picked.selected }

    implicitWidth: 150
    implicitHeight: column.implicitHeight

    MouseArea {
        anchors.fill: parent
        acceptedButtons: Qt.RightButton
        onClicked: menu.popup()
    }

    Column {
        id: column
        spacing: 4

        Item {
            objectName: "picture"
            width: 150
            height: 110
            clip: true

            Rectangle {
                objectName: "placeholder"
                anchors.fill: parent
                color: Colors.quaternary
                visible: image.status !== Image.Ready
            }
            Image {
                id: image
                objectName: "image"
                anchors.fill: parent
                fillMode: Image.PreserveAspectCrop
                asynchronous: true
                cache: false
                source: tile.url ? "image://thumb/" + encodeURIComponent(tile.url) : ""
                visible: status === Image.Ready
            }
            MouseArea {
                objectName: "pictureArea"
                anchors.fill: parent
                onClicked: tile.flip()
            }
            // The tick's focus is drawn around the whole photo: the style's
            // outline of the box is lost on a picture. Two tones, so it shows
            // on a dark photo and on a light one.
            FocusRing {
                objectName: "tickRing"
                target: tick
                visible: tick.visualFocus
                Rectangle {
                    anchors { fill: parent; margins: 2 }
                    radius: 2
                    color: "transparent"
                    border { width: 1; color: "white" }
                }
            }
            CheckBox {
                id: tick
                objectName: "tick"
                padding: 6
                Accessible.name: Files.fileName(tile.url)
                // The tile's menu from the keys: the Menu key or Shift+F10.
                Keys.onMenuPressed: {
                    menu.popup(tile, 0, 110)
                    menu.currentIndex = 0
                }
                checked: tile.current()
                onToggled: {
                    if (tile.picked) tile.picked.selected = checked
                    checked = Qt.binding(tile.current)
                }
            }
        }
        Label {
            objectName: "name"
            width: 150
            text: Files.fileName(tile.url)
            font: Fonts.caption
            elide: Text.ElideRight
            maximumLineCount: 1
        }
        Label {
            objectName: "size"
            text: Format.fileSize(tile.size)
            font: Fonts.caption2
            color: Colors.secondary
        }
    }

    Menu {
        id: menu
        objectName: "tileMenu"
        MenuItem {
            objectName: "showInFinder"
            text: Words.say("Show in Finder")
            onTriggered: Files.reveal(tile.url)
        }
    }
}
