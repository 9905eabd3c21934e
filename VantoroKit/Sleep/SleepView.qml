import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vantoro

// The Sleep & Battery page: the last long sleep with its brief wakes, and
// what kept the Mac or its display awake during the last day. Reads the
// power log by itself when shown and the last reading is missing or more
// than five minutes old.
Page {
    id: page
    property var m: AppStore.sleep
    settled: !m.loading

    readonly property var night: m.night
    readonly property var holders: m.holders
    readonly property bool firstReading: m.loading && !m.loaded
    readonly property bool nothing: !night && holders.length === 0
    readonly property int wakeCount: night ? night.wakes.reduce((n, w) => n + w.count, 0) : 0

    title: "Sleep & Battery"
    controls: ScanButton {
        label: "Refresh"
        busy: page.m.loading
        onRun: page.m.load()
    }

    function appear() {
        if (!m.loaded || (Date.now() - m.loaded.getTime()) > 300000)
            m.load()
    }
    Component.onCompleted: appear()
    StackView.onActivated: appear()

    function times(n) { return n === 1 ? "Once" : n + " times" }
    function nightHeader(n) { return (n.end - n.start) / 1000 >= 14400 ? "Last Night" : "Last Sleep" }
    function asleepText(n) {
        return Format.shortTime(n.start) + " – " + Format.shortTime(n.end) + " · " + Format.duration((n.end - n.start) / 1000)
    }
    function present(v) { return v !== undefined && v !== null }
    function batteryText(n) {
        if (!n.onBattery || !present(n.chargeStart) || !present(n.chargeEnd))
            return "Plugged in"
        let t = n.chargeStart + "% → " + n.chargeEnd + "%"
        if (n.chargeEnd < n.chargeStart)
            t += " · used " + (n.chargeStart - n.chargeEnd) + "%"
        if (present(n.pluggedIn))
            t += " · plugged in at " + Format.shortTime(n.pluggedIn)
        return t
    }

    Empty {
        visible: page.firstReading
        icon: "moon.zzz"
        busy: true
        text: "Reading the power log…"
    }
    Empty {
        objectName: "nothing"
        visible: !page.firstReading && page.nothing
        icon: "moon.zzz"
        text: page.m.loaded ? "No Sleep to Show Yet" : "Not Read Yet"
        // Nothing recorded, or nothing this account may read: the journal says which.
        detail: !page.m.loaded ? "" : page.m.journalNote !== "" ? page.m.journalNote
                                                               : Words.say("Check again after your Mac has slept for an hour or more.")
    }

    Form {
        visible: !page.firstReading && !page.nothing

        Label {
            objectName: "journalNote"
            visible: page.m.journalNote !== ""
            text: page.m.journalNote
            font: Fonts.caption
            color: Colors.secondary
            wrapMode: Text.WordWrap
            Layout.fillWidth: true
        }

        FormSection {
            objectName: "night"
            visible: !!page.night
            header: page.night ? page.nightHeader(page.night) : ""
            footer: page.wakeCount > 1 ? "Most often woken by " + page.night.wakes[0].title
                                         + ". Each wake is short, but many of them add up on battery." : ""
            FormRow {
                objectName: "asleep"
                title: "Asleep"
                value: page.night ? page.asleepText(page.night) : ""
            }
            FormRow {
                objectName: "battery"
                title: "Battery"
                value: page.night ? page.batteryText(page.night) : ""
            }
            FormRow {
                objectName: "wokeUp"
                title: "Woke Up"
                value: page.wakeCount === 0 ? "Not once" : page.times(page.wakeCount)
            }
        }

        FormSection {
            objectName: "wakes"
            visible: !!page.night && page.night.wakes.length > 0
            header: "What Woke It"
            Repeater {
                model: page.night ? page.night.wakes : []
                delegate: FormRow {
                    required property var modelData
                    objectName: "wake:" + modelData.title
                    title: modelData.title
                    subtitle: modelData.detail
                    note: page.present(modelData.tip) ? modelData.tip : ""
                    value: page.times(modelData.count)
                }
            }
        }

        FormSection {
            objectName: "holders"
            visible: page.holders.length > 0
            header: "What Kept It Awake"
            footer: Words.say("In the last 24 hours. An app that keeps your Mac awake when you don't need it is worth quitting before you close the lid.")
            Repeater {
                model: page.holders
                delegate: FormRow {
                    required property var modelData
                    objectName: "holder:" + modelData.name
                    title: modelData.name
                    subtitle: modelData.screenOnly ? "Kept the screen on" : Words.say("Kept your Mac from sleeping")
                    value: Format.duration(modelData.seconds)
                }
            }
        }
    }
}
