import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vantoro

// A page's actions and summary. It draws nothing in the page body: the
// summary becomes the page's subtitle and its items go to the toolbar
// ("Select All" first, then "Grant Access…" and the main action).
//
// `selectAll`, when given, is an object with `count` and `selectedCount`
// and a function `setAllSelected(bool)` (a list model of pickable rows).
// `alternatives` is a list of { title, enabled, run } objects.
QtObject {
    id: bar
    property string summary
    property string action
    property bool enabled: false
    property var selectAll: null
    property var alternatives: []
    signal run()
    property bool asking: false

    // "System items need admin access" asks for it too.
    readonly property bool offersAccess: summary.indexOf("needs admin access") >= 0
                                         || summary.indexOf("need admin access") >= 0
    readonly property bool showsSelectAll: !!selectAll && selectAll.count > 0
    readonly property bool hasMenu: alternatives && alternatives.length > 0

    onAskingChanged: if (asking) sheet.open()

    property AccessView sheet: AccessView {
        mode: "adminOnly"
        onClosed: bar.asking = false
    }

    property Item leading: CheckBox {
        id: selectAllBox
        objectName: "selectAll"
        text: "Select All"
        visible: bar.showsSelectAll
        tristate: true
        readonly property int picked: bar.selectAll ? bar.selectAll.selectedCount : 0
        readonly property bool allOn: bar.showsSelectAll && picked === bar.selectAll.count
        function shownState() {
            return picked === 0 ? Qt.Unchecked : (allOn ? Qt.Checked : Qt.PartiallyChecked)
        }
        checkState: shownState()
        nextCheckState: function() { return allOn ? Qt.Unchecked : Qt.Checked }
        onClicked: {
            // Every switch off when all are on, every switch on otherwise.
            bar.selectAll.setAllSelected(checkState === Qt.Checked)
            checkState = Qt.binding(shownState)
        }
    }

    property Item trailing: RowLayout {
        spacing: 8
        Button {
            objectName: "grantAccess"
            text: "Grant Access…"
            visible: bar.offersAccess
            onClicked: bar.asking = true
        }
        DefaultButton {
            objectName: "mainAction"
            visible: bar.action !== ""
            text: bar.action
            enabled: bar.enabled
            suggested: !bar.hasMenu
            onClicked: bar.run()
        }
        ToolButton {
            id: menuButton
            objectName: "alternativesMenu"
            visible: bar.action !== "" && bar.hasMenu
            enabled: bar.enabled
            contentItem: Symbol { name: "chevron.down"; size: 10; opacity: parent.enabled ? 1 : 0.4 }
            // The glyph alone says nothing: its name is what the menu offers.
            readonly property string title: "More actions: " + bar.alternatives.map(a => a.title).join(", ")
            Accessible.name: "More actions"
            Accessible.description: title
            Accessible.role: Accessible.ButtonMenu
            ToolTip.visible: hovered || visualFocus
            ToolTip.text: title
            onClicked: menu.popup(this, 0, height)
            property Menu menu: Menu {
                id: menu
                parent: menuButton
                Instantiator {
                    model: bar.alternatives
                    delegate: MenuItem {
                        required property int index
                        // Read from the list itself: a model's copy of an entry loses its function.
                        readonly property var alternative: bar.alternatives[index]
                        text: alternative.title
                        enabled: alternative.enabled
                        onTriggered: alternative.run()
                    }
                    onObjectAdded: (index, object) => menu.insertItem(index, object)
                    onObjectRemoved: (index, object) => menu.removeItem(object)
                }
            }
        }
    }
}
