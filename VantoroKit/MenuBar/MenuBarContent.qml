import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vantoro

// The tray extra's panel: the startup volume, processor, memory and battery
// with their gauges, a heat warning, the three busiest processes (each one a
// right click away from "Quit <name>"), and the buttons to open the main
// window or quit. `m` is the system monitor; the hosting window tells it
// when the panel is on screen.
Pane {
    id: panel
    objectName: "menuBarContent"
    property QtObject m: null
    property bool byMemory: false
    property var rows: []
    readonly property alias processMenu: processMenu
    signal openMain()
    signal quitApp()

    implicitWidth: 320
    width: 320
    padding: 0
    palette.highlight: Colors.brand

    function refresh() { rows = m ? m.top(byMemory, 3) : [] }
    onMChanged: refresh()
    onByMemoryChanged: refresh()
    Connections {
        target: panel.m
        ignoreUnknownSignals: true
        function onProcessesChanged() { panel.refresh() }
    }

    readonly property string thermal: m ? m.thermal : "nominal"
    readonly property var disk: m ? m.disk : ({ total: 0, free: 0 })
    readonly property var memory: m ? m.memory : ({ used: 0, total: 0, pressure: "normal" })
    readonly property var battery: m ? m.battery : undefined

    function fraction(part, whole) { return whole > 0 ? part / whole : 0 }
    function pressureWord(p) { return p === "critical" ? "Critical" : p === "warning" ? "High" : "Normal" }
    function batteryText(b) {
        return b.percent + "%" + (b.charging ? ", charging" : b.plugged ? ", plugged in" : "")
    }

    // One menu for every row: the rows are made anew with each process
    // reading, and a menu of their own would close under the user's pointer.
    Menu {
        id: processMenu
        objectName: "processMenu"
        property var process: ({ name: "" })
        MenuItem {
            objectName: "quitProcess"
            text: "Quit " + processMenu.process.name
            onTriggered: panel.m.quit(processMenu.process)
        }
    }

    component Reading: ColumnLayout {
        id: reading
        property string label
        property string value
        property real fraction
        Layout.fillWidth: true
        Layout.leftMargin: 12
        Layout.rightMargin: 12
        Layout.topMargin: 8
        Layout.bottomMargin: 8
        spacing: 6
        RowLayout {
            Layout.fillWidth: true
            Label { text: reading.label; Layout.fillWidth: true }
            Label { objectName: "value"; text: reading.value; color: Colors.secondary }
        }
        // A linear capacity gauge, the fraction clamped to 0-1.
        Rectangle {
            objectName: "gauge"
            readonly property real value: Math.max(0, Math.min(1, reading.fraction))
            Layout.fillWidth: true
            implicitHeight: 6
            radius: 3
            color: Colors.separator
            Rectangle {
                width: parent.width * parent.value
                height: parent.height
                radius: 3
                color: palette.highlight
            }
        }
    }

    ColumnLayout {
        width: parent.width
        spacing: 0

        ColumnLayout {
            Layout.fillWidth: true
            Layout.margins: 12
            spacing: 12

            RowLayout {
                objectName: "heat"
                visible: panel.thermal !== "nominal"
                Layout.fillWidth: true
                spacing: 6
                Symbol { name: "thermometer.high"; color: Colors.orange; size: 16 }
                Label {
                    objectName: "heatText"
                    text: Words.say(panel.thermal === "fair" ? "Your Mac is warm and may slow down a little"
                                                             : "Your Mac is hot and is slowing down to cool off")
                    wrapMode: Text.Wrap
                    Layout.fillWidth: true
                }
            }

            FormSection {
                objectName: "readings"
                Reading {
                    objectName: "diskReading"
                    label: Words.diskName
                    value: Format.fileSize(panel.disk.free) + " free"
                    fraction: panel.fraction(panel.disk.total - panel.disk.free, panel.disk.total)
                }
                Reading {
                    objectName: "cpuReading"
                    label: "CPU"
                    value: MenuBarText.percent(panel.m ? panel.m.cpu : 0)
                    fraction: panel.m ? panel.m.cpu : 0
                }
                Reading {
                    objectName: "memoryReading"
                    label: "Memory"
                    value: Format.memory(panel.memory.used) + " of " + Format.memory(panel.memory.total)
                           + " · " + panel.pressureWord(panel.memory.pressure)
                    fraction: panel.fraction(panel.memory.used, panel.memory.total)
                }
                Reading {
                    objectName: "batteryReading"
                    visible: !!panel.battery
                    label: "Battery"
                    value: panel.battery ? panel.batteryText(panel.battery) : ""
                    fraction: panel.battery ? panel.battery.percent / 100 : 0
                }
            }

            ColumnLayout {
                Layout.fillWidth: true
                spacing: 6

                RowLayout {
                    Layout.fillWidth: true
                    Layout.leftMargin: 4
                    Label {
                        text: "Using the most"
                        font: Fonts.headline
                        color: Colors.secondary
                        Layout.fillWidth: true
                    }
                    ButtonGroup { id: sortGroup }
                    Button {
                        objectName: "byCpu"
                        text: "CPU"
                        checkable: true
                        checked: !panel.byMemory
                        ButtonGroup.group: sortGroup
                        onClicked: panel.byMemory = false
                    }
                    Button {
                        objectName: "byMemory"
                        text: "Memory"
                        checkable: true
                        checked: panel.byMemory
                        ButtonGroup.group: sortGroup
                        onClicked: panel.byMemory = true
                    }
                }

                Rectangle {
                    Layout.fillWidth: true
                    implicitHeight: processList.implicitHeight
                    radius: 8
                    color: palette.base
                    border.color: Colors.separator

                    ColumnLayout {
                        id: processList
                        width: parent.width
                        spacing: 0

                        Label {
                            objectName: "measuring"
                            visible: panel.rows.length === 0
                            text: "Measuring…"
                            color: Colors.secondary
                            Layout.margins: 12
                        }
                        Repeater {
                            objectName: "processRows"
                            model: panel.rows
                            delegate: Item {
                                id: row
                                required property var modelData
                                required property int index
                                objectName: "process" + index
                                readonly property string value: panel.byMemory ? Format.memory(modelData.memory)
                                                                               : MenuBarText.share(modelData.cpu)
                                Layout.fillWidth: true
                                implicitHeight: rowLine.implicitHeight + 16
                                // A process the user may quit takes Tab; Return or the Menu key opens its menu.
                                activeFocusOnTab: modelData.canQuit
                                Accessible.role: Accessible.ListItem
                                Accessible.name: modelData.name + ", " + value
                                function openMenu() {
                                    if (!row.modelData.canQuit)
                                        return
                                    processMenu.process = row.modelData
                                    processMenu.popup(row, 12, row.height)
                                    processMenu.currentIndex = 0
                                }
                                Keys.onMenuPressed: openMenu()
                                Keys.onReturnPressed: openMenu()
                                Keys.onEnterPressed: openMenu()
                                FocusRing {}

                                Rectangle {
                                    visible: row.index > 0
                                    anchors { left: parent.left; right: parent.right; top: parent.top; leftMargin: 12 }
                                    height: 1
                                    color: Colors.separator
                                }
                                RowLayout {
                                    id: rowLine
                                    anchors { fill: parent; leftMargin: 12; rightMargin: 12 }
                                    Label {
                                        objectName: "name"
                                        text: row.modelData.name
                                        elide: Text.ElideRight
                                        maximumLineCount: 1
                                        Layout.fillWidth: true
                                    }
                                    Label { objectName: "value"; text: row.value; color: Colors.secondary }
                                }
                                MouseArea {
                                    anchors.fill: parent
                                    acceptedButtons: Qt.RightButton
                                    // A process the user may not quit has an empty menu: none opens.
                                    onClicked: {
                                        if (!row.modelData.canQuit)
                                            return
                                        processMenu.process = row.modelData
                                        processMenu.popup()
                                    }
                                }
                            }
                        }
                    }
                }
            }
        }

        RowLayout {
            Layout.fillWidth: true
            Layout.leftMargin: 16
            Layout.rightMargin: 16
            Layout.bottomMargin: 16
            Button {
                objectName: "openVantoro"
                text: "Open Vantoro"
                onClicked: panel.openMain()
            }
            Item { Layout.fillWidth: true }
            Button {
                objectName: "quitVantoro"
                text: "Quit Vantoro"
                onClicked: panel.quitApp()
            }
        }
    }
}
