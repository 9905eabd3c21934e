import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vantoro

// The cleaning history: the week's and the month's freed totals, then one
// section per cleaning session, newest first, with each item's state and the
// buttons that put items back. Every instance has a model of its own, so the
// window and the tool page each keep their own open sessions, message and
// busy flag.
Page {
    id: view
    objectName: "historyView"
    title: "History"

    property HistoryModel m: HistoryModel {}
    readonly property int maximumListWidth: 900
    // The restore buttons form one column of one width, wide enough for the longest title.
    FontMetrics { id: calloutText; font: Fonts.callout }
    readonly property int buttonWidth: Math.max(130, Math.ceil(calloutText.advanceWidth(Words.say("Restore in Finder"))) + 24)

    bar: ActionBar {
        summary: view.m.summary
        action: ""
        enabled: false
    }

    // What came back may be an app: the other lists learn of it.
    Connections {
        target: view.m
        function onRestoreFinished() { AppStore.itemsRestored() }
    }

    // The states read the disk: read them again when the app comes back to the front.
    Connections {
        target: Qt.application
        function onStateChanged() {
            if (Qt.application.state === Qt.ApplicationActive && !view.m.busy)
                view.m.refresh()
        }
    }

    component Stat: ColumnLayout {
        id: stat
        property string label
        property string value
        spacing: 2
        Label {
            text: stat.label
            font: Fonts.caption
            color: Colors.secondary
        }
        Label {
            objectName: "stat:" + stat.label
            text: stat.value
            font: Fonts.title3
        }
    }

    Item {
        Empty {
            objectName: "nothingCleaned"
            anchors.fill: parent
            visible: view.m.empty
            icon: "clock.arrow.circlepath"
            busy: false
            text: "Nothing Cleaned Yet"
        }

        ColumnLayout {
            // Readable width on a wide screen, centred like the place pages' forms.
            anchors { top: parent.top; bottom: parent.bottom; horizontalCenter: parent.horizontalCenter }
            width: Math.min(parent.width, view.maximumListWidth)
            spacing: 0
            visible: !view.m.empty

            RowLayout {
                objectName: "totals"
                spacing: 28
                Layout.fillWidth: true
                Layout.leftMargin: 20
                Layout.rightMargin: 20
                Layout.topMargin: 12
                Layout.bottomMargin: 12
                Stat { label: "This week"; value: view.m.weekFreed }
                Stat { label: "This month"; value: view.m.monthFreed }
                Item { Layout.fillWidth: true }
            }
            Rectangle {
                Layout.fillWidth: true
                implicitHeight: 1
                color: Colors.separator
            }
            ListView {
                id: list
                objectName: "historyList"
                ShownOrder {}  // Tab reaches rows in the order they are shown
                Layout.fillWidth: true
                Layout.fillHeight: true
                clip: true
                boundsBehavior: Flickable.StopAtBounds
                ScrollBar.vertical: ScrollBar {}
                model: view.m
                delegate: row
            }
        }
    }

    // One row of the list: a session's header, one of its items, or its
    // "Show all" link. The model gives every role on every row.
    Component {
        id: row
        Item {
            id: r
            required property string kind
            required property string sessionId
            required property string dateText
            required property string sourceText
            required property string countText
            required property string restoreTitle
            required property string entryId
            required property string name
            required property string place
            required property string iconPath
            required property string sizeText
            required property string status
            required property bool dimmed
            required property string moreText

            objectName: kind === "header" ? "session:" + sessionId
                      : kind === "item" ? "entry:" + name : "more"
            width: ListView.view.width
            implicitHeight: kind === "header" ? header.implicitHeight + 12
                          : kind === "item" ? cells.implicitHeight + 8 : more.implicitHeight + 8

            // Session header: date, source, count and size, and its restore button.
            Rectangle {
                anchors.fill: parent
                visible: r.kind === "header"
                color: palette.alternateBase
                RowLayout {
                    id: header
                    anchors { left: parent.left; right: parent.right; leftMargin: 16; rightMargin: 16
                              verticalCenter: parent.verticalCenter }
                    Label { text: r.dateText; font: Fonts.headline }
                    Label { visible: text !== ""; text: r.sourceText; font: Fonts.headline }
                    Label {
                        objectName: "count"
                        text: r.countText
                        color: Colors.secondary
                    }
                    Item { Layout.fillWidth: true }
                    Button {
                        objectName: "restoreSession"
                        Layout.preferredWidth: view.buttonWidth
                        visible: r.kind === "header" && r.restoreTitle !== ""
                        text: r.restoreTitle
                        enabled: !view.m.busy
                        font: Fonts.caption
                        padding: 4
                        onClicked: view.m.restoreSession(r.sessionId)
                    }
                }
            }

            // Item: icon, name and folder, size, and its state or restore button.
            RowLayout {
                id: cells
                visible: r.kind === "item"
                anchors { left: parent.left; right: parent.right; leftMargin: 16; rightMargin: 16
                          verticalCenter: parent.verticalCenter }
                spacing: 8
                Image {
                    source: r.kind === "item" ? "image://fileicon/" + encodeURIComponent(r.iconPath) : ""
                    sourceSize: Qt.size(36, 36)
                    opacity: r.dimmed ? 0.4 : 1
                    Layout.preferredWidth: 18
                    Layout.preferredHeight: 18
                }
                ColumnLayout {
                    spacing: 1
                    Layout.fillWidth: true
                    Label {
                        objectName: "name"
                        text: r.name
                        color: r.dimmed ? Colors.secondary : Colors.primary
                        elide: Text.ElideRight
                        maximumLineCount: 1
                        Layout.fillWidth: true
                    }
                    Label {
                        text: r.place
                        font: Fonts.caption
                        color: Colors.secondary
                        elide: Text.ElideMiddle
                        maximumLineCount: 1
                        Layout.fillWidth: true
                    }
                }
                Label {
                    text: r.sizeText
                    color: Colors.secondary
                    horizontalAlignment: Text.AlignRight
                    Layout.preferredWidth: 80
                }
                Item {
                    Layout.preferredWidth: view.buttonWidth
                    implicitHeight: Math.max(restoreButton.implicitHeight, finderButton.implicitHeight)
                    Button {
                        id: restoreButton
                        objectName: "restore"
                        width: parent.width
                        anchors { right: parent.right; verticalCenter: parent.verticalCenter }
                        visible: r.kind === "item" && r.status === "restorable"
                        text: "Restore"
                        font: Fonts.callout
                        enabled: !view.m.busy
                        onClicked: view.m.restoreEntry(r.entryId)
                    }
                    Button {
                        id: finderButton
                        objectName: "restoreInFinder"
                        width: parent.width
                        anchors { right: parent.right; verticalCenter: parent.verticalCenter }
                        visible: r.kind === "item" && r.status === "unverified"
                        text: Words.say("Restore in Finder")
                        font: Fonts.callout
                        onClicked: {
                            const place = view.m.placeInTrash(r.entryId)
                            if (place.folder)
                                Files.openFolder(place.path)
                            else if (place.path)
                                Files.reveal(place.path)
                        }
                        ToolTip.visible: hovered
                        ToolTip.text: "Shows it in the Trash: use Put Back there"
                    }
                    Label {
                        objectName: "stateText"
                        anchors { right: parent.right; verticalCenter: parent.verticalCenter }
                        visible: r.kind === "item" && (r.status === "gone" || r.status === "restored")
                        text: r.status === "gone" ? "Trash emptied" : "Restored"
                        font: Fonts.callout
                        color: Colors.secondary
                        opacity: r.status === "gone" ? 0.6 : 1  // the tertiary style
                    }
                }
            }

            // "Show all <n>": opens the session for good.
            Label {
                id: more
                objectName: "showAll"
                visible: r.kind === "more"
                anchors { left: parent.left; leftMargin: 16 + 28; verticalCenter: parent.verticalCenter }
                text: r.moreText
                color: Colors.brand
                // A link that takes Tab and answers Return and Space.
                activeFocusOnTab: visible
                Accessible.role: Accessible.Link
                Accessible.name: text
                Keys.onReturnPressed: view.m.expand(r.sessionId)
                Keys.onEnterPressed: view.m.expand(r.sessionId)
                Keys.onSpacePressed: view.m.expand(r.sessionId)
                FocusRing { anchors.margins: -3 }
                MouseArea {
                    anchors.fill: parent
                    cursorShape: Qt.PointingHandCursor
                    onClicked: view.m.expand(r.sessionId)
                }
            }
        }
    }
}
