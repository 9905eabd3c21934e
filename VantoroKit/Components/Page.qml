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

    // False while the page's model is still taking its first reading; a
    // screenshot run waits for it (pages that read nothing on opening keep true).
    property bool settled: true
    readonly property string subtitle: bar ? bar.summary : ""
    // The main window's navigator, for pages that open other tools.
    readonly property var navigator: StackView.view ? StackView.view.navigator : null
    // The page is on screen: on top of its stack, in a window that is shown
    // and not minimised. What a page samples or animates stops without it.
    readonly property bool onScreen: visible && Window.visibility !== Window.Hidden
                                     && Window.visibility !== Window.Minimized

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
    Component.onCompleted: {
        attachBar()
        placeSlots()
    }

    // When the title, the page's controls and the bar's actions do not fit
    // side by side (a narrow window), the bar's actions take a second row,
    // so no control is pushed past the window's edge.
    readonly property bool twoRows: {
        const back = backButton.visible ? backButton.implicitWidth + firstRow.spacing : 0
        const slots = [leadingSlot, controlsRow, trailingSlot].reduce(
            (sum, slot) => sum + (slot.implicitWidth > 0 ? slot.implicitWidth + firstRow.spacing : 0), 0)
        return back + titleColumn.Layout.minimumWidth + slots + 24 > width
    }
    onTwoRowsChanged: placeSlots()
    function placeSlots() {
        // A layout orders its children as they were added: take all three out, then add them back in order.
        for (const slot of [leadingSlot, controlsRow, trailingSlot])
            slot.parent = null
        if (twoRows) {
            controlsRow.parent = firstRow
            leadingSlot.parent = secondRow
            trailingSlot.parent = secondRow
        } else {
            for (const slot of [leadingSlot, controlsRow, trailingSlot])
                slot.parent = firstRow
        }
    }

    Rectangle {
        id: toolbar
        objectName: "toolbar"
        anchors { left: parent.left; right: parent.right; top: parent.top }
        height: page.twoRows ? 96 : 52
        color: palette.window

        RowLayout {
            id: firstRow
            anchors { left: parent.left; right: parent.right; top: parent.top; leftMargin: 12; rightMargin: 12 }
            height: 52
            spacing: 8

            ToolButton {
                id: backButton
                objectName: "back"
                visible: page.StackView.index > 0
                onClicked: page.StackView.view.goBack()
                contentItem: Symbol { name: "chevron.left"; size: 14 }
                ToolTip.visible: hovered || visualFocus
                ToolTip.text: "Back"
                Accessible.name: "Back"
            }
            ColumnLayout {
                id: titleColumn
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
                // The summary, cut only between words when the toolbar is narrow.
                // In a holder whose size never follows the text: the cut follows
                // the room the row gives, and a text that told the row its new
                // size would have the row place it again and again.
                Item {
                    visible: page.subtitle !== ""
                    Layout.fillWidth: true
                    implicitHeight: subtitle.implicitHeight
                    Label {
                        id: subtitle
                        objectName: "subtitle"
                        width: parent.width
                        visible: page.subtitle !== ""
                        text: parent.width > 0 ? Format.elideWords(page.subtitle, font, parent.width) : page.subtitle
                        font: Fonts.caption
                        color: Colors.secondary
                    }
                }
            }
        }
        RowLayout {
            id: secondRow
            objectName: "secondRow"
            visible: page.twoRows
            anchors { left: parent.left; right: parent.right; top: firstRow.bottom; leftMargin: 12; rightMargin: 12 }
            height: 40
            spacing: 8
            Item { Layout.fillWidth: true }
        }
        // Placed in a row by placeSlots().
        RowLayout { id: leadingSlot; spacing: 8 }
        RowLayout { id: controlsRow; spacing: 8 }
        RowLayout { id: trailingSlot; spacing: 8 }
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
