import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vantoro

// The Startup page: login items and launch jobs by section with their
// running state and tags, narrowed to those worth a look on request;
// switching jobs, removing leftovers, showing files, and the way to the
// system's Login Items settings. Every action goes through the model.
Page {
    id: view
    objectName: "startupView"
    title: "Startup"

    property var m: AppStore.background
    settled: !m.loading
    property bool worthOnly: false
    readonly property string settingsURL: "x-apple.systempreferences:com.apple.LoginItems-Settings.extension"

    readonly property string summary: {
        if (m.loading)
            return ""
        let text = (m.itemCount + m.loginCount) + " items \u00B7 " + m.worthALook + " worth a look"
        // Where nothing lists login items (Linux: autostart entries are jobs here), nothing is missing.
        if (!m.loginKnown && m.loginItemsListable)
            text += Access.approved ? " \u00B7 Login items couldn't be read"
                                    : " \u00B7 Listing login items needs admin access"
        return text
    }

    property StartupRows rows: StartupRows {
        model: view.m
        worthOnly: view.worthOnly
    }

    Component.onCompleted: if (m.itemCount === 0 && m.loginCount === 0) m.load()

    controls: [
        RowLayout {
            spacing: 0
            ButtonGroup { id: showGroup }
            Button {
                objectName: "showAll"
                text: "All"
                checkable: true
                checked: !view.worthOnly
                ButtonGroup.group: showGroup
                onClicked: view.worthOnly = false
            }
            Button {
                objectName: "showWorth"
                text: "Worth a look"
                checkable: true
                checked: view.worthOnly
                ButtonGroup.group: showGroup
                onClicked: view.worthOnly = true
            }
        },
        Button {
            objectName: "loginItems"
            // Only where the desktop has a settings page for what starts at login.
            visible: Words.canOpenSettings(view.settingsURL)
            text: Words.say("Login Items\u2026")
            onClicked: Words.openSettings(view.settingsURL)
        },
        ScanButton {
            label: "Refresh"
            busy: view.m.loading
            onRun: view.m.load()
        }
    ]

    bar: ActionBar {
        summary: view.m.status !== "" ? view.m.status : view.summary
        action: ""
        enabled: false
    }

    Item {
        Empty {
            anchors.fill: parent
            visible: view.rows.count === 0
            icon: "power"
            busy: view.m.loading
            text: view.m.loading ? "Loading\u2026" : (view.worthOnly ? "Nothing Needs a Look" : "Nothing Here")
        }

        ListView {
            id: list
            objectName: "startupList"
            ShownOrder {}  // Tab reaches rows in the order they are shown
            anchors { fill: parent; leftMargin: 16; rightMargin: 16 }
            visible: view.rows.count > 0
            clip: true
            model: view.rows
            // A new filter or a reload hands the rows on screen to delegates already made.
            reuseItems: true
            ScrollBar.vertical: ScrollBar {}

            section.property: "section"
            section.delegate: Item {
                required property string section
                objectName: "section:" + section
                width: ListView.view.width
                implicitHeight: header.implicitHeight + 18
                SectionHeader {
                    id: header
                    anchors { left: parent.left; right: parent.right; bottom: parent.bottom; bottomMargin: 4 }
                    title: parent.section
                    note: view.rows.noteOf(parent.section)
                }
            }

            delegate: Item {
                id: cell
                required property var model
                width: ListView.view.width
                implicitHeight: loader.item ? loader.item.implicitHeight : 0
                Loader {
                    id: loader
                    width: parent.width
                    sourceComponent: cell.model.login ? loginRow : jobRow
                }
                Component {
                    id: jobRow
                    BackgroundRow { m: view.m; item: cell.model }
                }
                Component {
                    id: loginRow
                    LoginRow { item: cell.model; settingsURL: view.settingsURL }
                }
                Rectangle {
                    anchors { left: parent.left; right: parent.right; bottom: parent.bottom; leftMargin: 30 }
                    height: 1
                    color: Colors.separator
                }
            }
        }
    }
}
