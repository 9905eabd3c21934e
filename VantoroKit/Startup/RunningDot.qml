import QtQuick
import QtQuick.Controls
import Vantoro

// Whether an item runs now: a green dot, or an empty circle.
Symbol {
    id: dot
    property bool running: false

    objectName: "runningDot"
    name: running ? "circle.fill" : "circle"
    color: running ? Colors.green : Colors.secondary
    size: Math.round(Fonts.base * 0.7)

    HoverHandler { id: hover }
    ToolTip.visible: hover.hovered
    ToolTip.text: running ? "Running now" : "Not running"
}
