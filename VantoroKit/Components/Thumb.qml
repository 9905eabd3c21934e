import QtQuick
import Vantoro

// A file's thumbnail in a 36-point box with rounded corners; the file's
// icon stands until the thumbnail has been made (image://thumb, on the
// thumbnail pool). Files that are not pictures keep their icon.
Item {
    id: thumb
    property string url
    property color backdrop: palette.base

    width: 36
    height: 36

    Image {
        anchors.fill: parent
        visible: picture.status !== Image.Ready
        source: thumb.url ? "image://fileicon/" + encodeURIComponent(thumb.url) : ""
        sourceSize: Qt.size(72, 72)
    }
    Image {
        id: picture
        anchors.fill: parent
        asynchronous: true
        fillMode: Image.PreserveAspectCrop
        sourceSize: Qt.size(72, 72)
        source: thumb.url ? "image://thumb/" + encodeURIComponent(thumb.url) : ""
        visible: status === Image.Ready
    }
    // Rounds the corners by painting the row's backdrop outside them.
    Canvas {
        anchors.fill: parent
        visible: picture.status === Image.Ready
        onPaint: {
            const ctx = getContext("2d")
            const r = 4, w = width, h = height
            ctx.reset()
            ctx.fillStyle = thumb.backdrop
            ctx.beginPath()
            ctx.rect(0, 0, w, h)
            ctx.moveTo(r, 0)
            ctx.arcTo(0, 0, 0, r, r)
            ctx.lineTo(0, h - r)
            ctx.arcTo(0, h, r, h, r)
            ctx.lineTo(w - r, h)
            ctx.arcTo(w, h, w, h - r, r)
            ctx.lineTo(w, r)
            ctx.arcTo(w, 0, w - r, 0, r)
            ctx.closePath()
            ctx.fill("evenodd")
        }
    }
}
