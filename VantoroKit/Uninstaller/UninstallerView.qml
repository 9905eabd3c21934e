import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vantoro

// The Uninstaller page: the installed apps in a searchable list on the left;
// for the selected app, its header and the files it keeps, each with a tick
// box, on the right; Uninstall moves the app and the ticked files to the
// Trash after a question. Everything shown is the model's state.
Page {
    id: view
    objectName: "uninstallerView"
    title: "Uninstaller"

    property var m: AppStore.apps
    settled: !m.loading
    property bool confirm: false

    function size(bytes) { return Format.fileSize(bytes) }
    // An AppImage's own picture where its entry names one, else the desktop's icon of the file.
    function iconOf(app) {
        if (!app)
            return ""
        if (app.iconFile)
            return app.iconFile
        return app.icon ? "image://fileicon/" + encodeURIComponent(app.icon) : ""
    }
    // The identifier, and what kind of Linux app it is ("Flatpak · user", "AppImage").
    function kindLine(app) {
        if (!app)
            return ""
        if (app.kind === "Flatpak")
            return app.bundleID + " · Flatpak · " + app.installation
        if (app.kind === "AppImage")
            return app.bundleID + " · AppImage"
        if (app.kind === "AppImage link")
            return app.bundleID + " · link to an AppImage"
        return app.bundleID
    }
    function appear() { if (m.appCount === 0) m.load() }
    function summary() {
        if (m.hasStatus)
            return m.status
        if (!m.selected)
            return Format.counted(m.appCount, "app", "apps")
        if (m.findingFiles)
            return "Finding leftovers…"
        return size(m.total) + " selected"
    }

    Component.onCompleted: appear()
    StackView.onActivated: appear()

    controls: [
        ScanButton {
            label: "Refresh"
            busy: view.m.loading
            onRun: view.m.load()
        }
    ]

    bar: ActionBar {
        summary: view.summary()
        action: "Uninstall"
        enabled: !!view.m.selected && !view.m.findingFiles && !view.m.uninstalling
        selectAll: view.m.files
        onRun: view.confirm = true
    }

    RowLayout {
        spacing: 0

        // The app list, with its search field above it.
        ColumnLayout {
            spacing: 0
            Layout.preferredWidth: 320
            Layout.maximumWidth: 320
            Layout.fillHeight: true

            TextField {
                id: searchField
                objectName: "search"
                placeholderText: "Search"
                text: view.m.search
                onTextEdited: view.m.search = text
                // Down goes on to the apps found.
                Keys.onDownPressed: {
                    appList.forceActiveFocus(Qt.TabFocusReason)
                    appList.selectRow(Math.max(appList.currentIndex, 0))
                }
                Layout.fillWidth: true
                Layout.margins: 8
            }
            ListView {
                id: appList
                objectName: "appList"
                ShownOrder {}  // Tab reaches rows in the order they are shown
                model: view.m.filtered
                clip: true
                boundsBehavior: Flickable.StopAtBounds
                Layout.fillWidth: true
                Layout.fillHeight: true
                ScrollBar.vertical: ScrollBar {}
                currentIndex: {
                    const s = view.m.selected
                    view.m.filtered.count, view.m.search  // read again when the rows change
                    return s ? view.m.filtered.rowOf(s.id) : -1
                }
                highlightFollowsCurrentItem: false
                // The keys move the selection itself: Up and Down select the next app,
                // Return or Space the first when none is.
                activeFocusOnTab: true
                keyNavigationEnabled: false
                Accessible.role: Accessible.List
                Accessible.name: "Apps"
                function selectRow(row) {
                    if (row < 0 || row >= count)
                        return
                    view.m.select(view.m.filtered.get(row).id)
                    positionViewAtIndex(row, ListView.Contain)
                }
                Keys.onUpPressed: selectRow(currentIndex - 1)
                Keys.onDownPressed: selectRow(currentIndex + 1)
                Keys.onReturnPressed: selectRow(Math.max(currentIndex, 0))
                Keys.onEnterPressed: selectRow(Math.max(currentIndex, 0))
                Keys.onSpacePressed: selectRow(Math.max(currentIndex, 0))
                Keys.onPressed: event => {
                    if (event.key === Qt.Key_Home || event.key === Qt.Key_End) {
                        selectRow(event.key === Qt.Key_Home ? 0 : count - 1)
                        event.accepted = true
                    }
                }
                // With nothing selected, the list itself shows that it has the keys.
                FocusRing { visible: appList.activeFocus && appList.currentIndex < 0 }

                delegate: ItemDelegate {
                    id: appRow
                    required property var model
                    required property int index
                    objectName: "app:" + model.name
                    width: ListView.view.width
                    highlighted: ListView.isCurrentItem
                    // The list takes the keys; the row is drawn as focused while it has them.
                    focusPolicy: Qt.NoFocus
                    Accessible.name: model.name
                    Accessible.role: Accessible.ListItem
                    Accessible.selected: highlighted
                    FocusRing { visible: appRow.highlighted && appRow.ListView.view.activeFocus }
                    // A click selects the row; Ctrl+click on the selected row clears the selection.
                    MouseArea {
                        anchors.fill: parent
                        onClicked: mouse => {
                            const clearing = (mouse.modifiers & Qt.ControlModifier) && appRow.highlighted
                            view.m.select(clearing ? "" : appRow.model.id)
                        }
                    }
                    contentItem: RowLayout {
                        spacing: 10
                        Image {
                            source: view.iconOf(appRow.model)
                            sourceSize: Qt.size(48, 48)
                            Layout.preferredWidth: 24
                            Layout.preferredHeight: 24
                            Layout.alignment: Qt.AlignVCenter
                        }
                        Label {
                            objectName: "appName"
                            text: appRow.model.name
                            elide: Text.ElideRight
                            maximumLineCount: 1
                            Layout.fillWidth: true
                            Layout.alignment: Qt.AlignVCenter
                        }
                        Label {
                            objectName: "appSize"
                            text: view.size(appRow.model.size)
                            color: Colors.secondary
                            Layout.alignment: Qt.AlignVCenter
                        }
                    }
                }
            }
            Label {
                objectName: "packagesNote"
                text: "System packages are removed with the package manager."
                font: Fonts.caption
                color: Colors.secondary
                wrapMode: Text.WordWrap
                Layout.fillWidth: true
                Layout.margins: 8
            }
        }

        Rectangle {
            color: palette.mid
            Layout.preferredWidth: 1
            Layout.fillHeight: true
        }

        // The detail: the selected app and its files, or the placeholder.
        Item {
            Layout.fillWidth: true
            Layout.fillHeight: true

            ListView {
                id: fileList
                objectName: "fileList"
                ShownOrder {}  // Tab reaches rows in the order they are shown
                anchors.fill: parent
                visible: !!view.m.selected
                model: view.m.files
                clip: true
                boundsBehavior: Flickable.StopAtBounds
                ScrollBar.vertical: ScrollBar {}
                leftMargin: 16
                rightMargin: 16
                spacing: 2

                header: ColumnLayout {
                    width: ListView.view.width - 32
                    spacing: 0
                    RowLayout {
                        spacing: 12
                        Layout.fillWidth: true
                        Layout.topMargin: 16
                        Layout.bottomMargin: 4
                        Image {
                            source: view.iconOf(view.m.selected)
                            sourceSize: Qt.size(80, 80)
                            Layout.preferredWidth: 40
                            Layout.preferredHeight: 40
                            Layout.alignment: Qt.AlignVCenter
                        }
                        ColumnLayout {
                            spacing: 2
                            Layout.fillWidth: true
                            Layout.alignment: Qt.AlignVCenter
                            Label {
                                objectName: "selectedName"
                                text: view.m.selected ? view.m.selected.name : ""
                                font: Fonts.headline
                                elide: Text.ElideRight
                                Layout.fillWidth: true
                            }
                            Label {
                                objectName: "selectedBundleID"
                                text: view.kindLine(view.m.selected)
                                font: Fonts.caption
                                color: Colors.secondary
                                elide: Text.ElideRight
                                Layout.fillWidth: true
                            }
                        }
                        Label {
                            objectName: "selectedSize"
                            text: view.m.selected ? view.size(view.m.selected.size) : ""
                            Layout.alignment: Qt.AlignVCenter
                        }
                    }
                    Label {
                        objectName: "leftoversHeader"
                        text: "Leftovers · " + view.m.files.count
                        font: Fonts.headline
                        color: Colors.secondary
                        topPadding: 14
                        bottomPadding: 4
                    }
                }

                delegate: FileRow {
                    required property var model
                    objectName: "file:" + model.name
                    width: ListView.view.width - 32
                    item: model
                    showThumb: false
                    showDate: false
                }
            }

            Empty {
                objectName: "placeholder"
                anchors.fill: parent
                visible: !view.m.selected
                icon: "shippingbox"
                busy: view.m.loading
                text: view.m.loading ? "Loading…" : "No App Selected"
                detail: view.m.loading ? "" : Words.say("Select an app to see what it left on this Mac.")
            }
        }
    }

    Question {
        objectName: "uninstallDialog"
        visible: view.confirm
        title: "Uninstall " + (view.m.selected ? view.m.selected.name : "") + "?"
        text: view.m.selected && view.m.selected.kind === "Flatpak"
              ? "Flatpak removes the app; the selected leftovers go to the Trash."
              : "The app and selected leftovers go to the Trash."
        action: "Uninstall"
        destructive: true
        actionName: "confirmUninstall"
        cancelName: "cancelUninstall"
        onAnswered: view.m.uninstall()
        onClosed: view.confirm = false
    }
}
