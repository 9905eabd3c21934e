import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vantoro

// The frame of every tool page: a toolbar with the title (and the action
// bar's summary as subtitle), the page's controls and the bar's actions,
// and the content filling the rest. Content items are stretched to fill.
Item {
    id: page
    property string title
    property ActionBar bar: null
    property alias controls: controlsRow.data
    default property alias content: body.data

    readonly property string subtitle: bar ? bar.summary : ""
    // The main window's navigator, for pages that open other tools.
    readonly property var navigator: StackView.view ? StackView.view.navigator : null

    implicitWidth: 760
    implicitHeight: 560

    function attachBar() {
        if (!bar)
            return
        bar.leading.parent = leadingSlot
        bar.trailing.parent = trailingSlot
        bar.sheet.parent = page.Overlay.overlay
    }
    onBarChanged: attachBar()
    Component.onCompleted: attachBar()

    Rectangle {
        id: toolbar
        objectName: "toolbar"
        anchors { left: parent.left; right: parent.right; top: parent.top }
        height: 52
        color: palette.window

        RowLayout {
            anchors { fill: parent; leftMargin: 12; rightMargin: 12 }
            spacing: 8

            ToolButton {
                objectName: "back"
                visible: page.StackView.index > 0
                onClicked: page.StackView.view.goBack()
                contentItem: Symbol { name: "chevron.left"; size: 14 }
                ToolTip.visible: hovered
                ToolTip.text: "Back"
            }
            ColumnLayout {
                spacing: 0
                Layout.fillWidth: true
                Layout.minimumWidth: 120
                Label {
                    objectName: "title"
                    text: page.title
                    font: Fonts.title3
                    elide: Text.ElideRight
                    Layout.fillWidth: true
                }
                Label {
                    objectName: "subtitle"
                    visible: text !== ""
                    text: page.subtitle
                    font: Fonts.caption
                    color: Colors.secondary
                    elide: Text.ElideRight
                    Layout.fillWidth: true
                }
            }
            RowLayout { id: leadingSlot; spacing: 8 }
            RowLayout { id: controlsRow; spacing: 8 }
            RowLayout { id: trailingSlot; spacing: 8 }
        }
        Rectangle {
            anchors { left: parent.left; right: parent.right; bottom: parent.bottom }
            height: 1
            color: Colors.separator
        }
    }

    Item {
        id: body
        anchors { left: parent.left; right: parent.right; top: toolbar.bottom; bottom: parent.bottom }
        onChildrenChanged: {
            for (let i = 0; i < children.length; ++i)
                children[i].anchors.fill = body
        }
    }
}
