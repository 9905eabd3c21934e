import QtQuick
import QtQuick.Controls
import Vantoro

// A borderless button of one symbol with its help text, for the rows of a
// long list: lighter to make than a styled ToolButton. It takes Tab and
// answers Space and Return; its help text is its accessible name.
AbstractButton {
    id: button
    property string symbol
    property string help

    implicitWidth: 26
    implicitHeight: 26
    padding: 0
    focusPolicy: Qt.StrongFocus
    Accessible.name: help
    Accessible.role: Accessible.Button

    background: Rectangle {
        radius: 4
        color: button.hovered || button.pressed ? Colors.separator : "transparent"
        border.width: button.visualFocus ? 2 : 0
        border.color: palette.highlight
    }
    contentItem: Item {
        Symbol {
            anchors.centerIn: parent
            name: button.symbol
            size: 14
            color: Colors.secondary
        }
    }
    ToolTip.visible: (hovered || visualFocus) && help !== ""
    ToolTip.text: help
}
