import QtQuick
import QtQuick.Controls
import Vantoro

// The button Return presses in a sheet, a question or a page's bar, drawn
// as the desktop draws its suggested action: filled with the accent colour
// while `suggested`. The desktop style draws Qt's own "highlighted" with the
// outline of a focused button, which told the keys' place wrongly; the focus
// outline here stays the focused button's alone.
Button {
    id: button
    property bool suggested: true

    SystemPalette { id: plain; colorGroup: SystemPalette.Active }
    palette.button: suggested && enabled ? Colors.brand : plain.button
    palette.buttonText: suggested && enabled ? "white" : plain.buttonText

    // On the accent colour the style's focus outline hardly shows: a ring around the button says it.
    Rectangle {
        anchors.fill: parent
        anchors.margins: -3
        radius: 4
        color: "transparent"
        border.width: 2
        border.color: Qt.rgba(Colors.brand.r, Colors.brand.g, Colors.brand.b, 0.6)
        visible: button.suggested && button.visualFocus
    }
}
