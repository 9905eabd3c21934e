import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vantoro

// One labelled row of a form: a label (title, optional second and third
// lines, optional icon) at the leading side and its value or control at the
// trailing side. Rows below another shown row draw a separator above themselves.
Item {
    id: row
    property string title
    property string subtitle
    property string note
    property color noteColor: Colors.secondary
    property string icon
    property color iconColor: Colors.secondary
    property int iconWidth: 18
    property string value
    property font valueFont: Fonts.body
    property color valueColor: Colors.primary
    property font titleFont: Fonts.body
    property color titleColor: Colors.primary
    default property alias trailing: trailingSlot.data
    // A clickable row (a navigation link) reacts to the whole row.
    property bool clickable: false
    signal clicked()

    Layout.fillWidth: true
    implicitHeight: Math.max(labelColumn.implicitHeight, trailingSlot.implicitHeight, valueLabel.implicitHeight) + 18

    // A link is reached with Tab and followed with Return or Space, like a button.
    activeFocusOnTab: clickable
    Keys.onReturnPressed: row.clicked()
    Keys.onEnterPressed: row.clicked()
    Keys.onSpacePressed: row.clicked()
    Accessible.role: clickable ? Accessible.Button : Accessible.StaticText
    Accessible.name: title
    Accessible.description: subtitle
    Accessible.onPressAction: if (clickable) row.clicked()

    Rectangle {
        anchors.fill: parent
        visible: row.clickable && (area.containsMouse || area.pressed)
        color: Colors.separator
        radius: 6
    }
    Rectangle {
        objectName: "focusRing"
        anchors.fill: parent
        visible: row.clickable && row.activeFocus
        color: "transparent"
        border.width: 2
        border.color: palette.highlight
        radius: 6
    }
    MouseArea {
        id: area
        anchors.fill: parent
        enabled: row.clickable
        hoverEnabled: true
        cursorShape: row.clickable ? Qt.PointingHandCursor : Qt.ArrowCursor
        onClicked: row.clicked()
    }

    // The line sits under a shown row: hidden rows and a Repeater (no height)
    // before this one do not count, or it would draw over the card's top edge.
    readonly property bool followsARow: {
        const siblings = parent ? parent.children : []
        for (let i = 0; i < siblings.length && siblings[i] !== row; ++i)
            if (siblings[i].visible && siblings[i].height > 0)
                return true
        return false
    }

    Rectangle {
        objectName: "separator"
        visible: row.followsARow
        anchors { left: parent.left; right: parent.right; top: parent.top; leftMargin: 12 }
        height: 1
        color: Colors.separator
    }

    RowLayout {
        anchors { fill: parent; leftMargin: 12; rightMargin: 12 }
        spacing: 10

        Symbol {
            visible: row.icon !== ""
            name: row.icon
            color: row.iconColor
            size: row.iconWidth
            Layout.alignment: Qt.AlignVCenter
        }
        ColumnLayout {
            id: labelColumn
            spacing: 2
            Layout.fillWidth: true
            Layout.alignment: Qt.AlignVCenter
            Label {
                visible: row.title !== ""
                text: row.title
                font: row.titleFont
                color: row.titleColor
                wrapMode: Text.Wrap
                Layout.fillWidth: true
            }
            Label {
                visible: row.subtitle !== ""
                text: row.subtitle
                font: Fonts.callout
                color: Colors.secondary
                wrapMode: Text.Wrap
                Layout.fillWidth: true
            }
            Label {
                visible: row.note !== ""
                text: row.note
                font: Fonts.caption
                color: row.noteColor
                wrapMode: Text.Wrap
                Layout.fillWidth: true
            }
        }
        Label {
            id: valueLabel
            visible: row.value !== ""
            text: row.value
            font: row.valueFont
            color: row.valueColor
            horizontalAlignment: Text.AlignRight
            elide: Text.ElideRight
            Layout.alignment: Qt.AlignVCenter
            Layout.maximumWidth: Math.max(0, row.width * 0.6)
        }
        RowLayout {
            id: trailingSlot
            visible: children.length > 0
            spacing: 6
            Layout.alignment: Qt.AlignVCenter
        }
    }
}
