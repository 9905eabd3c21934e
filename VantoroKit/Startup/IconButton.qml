import QtQuick
import QtQuick.Controls
import Vantoro

// A borderless button of one symbol with its help text, for the rows of a
// long list: far lighter to make than a ToolButton.
Item {
    id: button
    property string symbol
    property string help
    signal clicked()

    implicitWidth: 26
    implicitHeight: 26

    Rectangle {
        anchors.fill: parent
        radius: 4
        color: Colors.separator
        visible: hover.hovered
    }
    Symbol {
        anchors.centerIn: parent
        name: button.symbol
        size: 14
        color: Colors.secondary
    }
    HoverHandler { id: hover }
    TapHandler { onTapped: button.clicked() }
    ToolTip.visible: hover.hovered && button.help !== ""
    ToolTip.text: button.help
}
