import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vantoro

// Live progress of the scans under way, sampled four times a second while
// shown. `counters` holds the models' ScanCounterRef objects, usually one.
Item {
    id: progress
    property var counters: []

    ScanProgressSampler {
        id: sampler
        counters: progress.counters
    }
    Timer {
        interval: 250
        repeat: true
        running: progress.visible
        triggeredOnStart: true
        onTriggered: sampler.sample()
    }

    ColumnLayout {
        anchors.centerIn: parent
        spacing: 12

        BusyIndicator {
            objectName: "spinner"
            visible: !sampler.hasFraction
            running: visible
            Layout.alignment: Qt.AlignHCenter
        }
        ProgressBar {
            objectName: "bar"
            visible: sampler.hasFraction
            from: 0
            to: 1
            value: sampler.fraction
            Layout.preferredWidth: 280
            Layout.alignment: Qt.AlignHCenter
        }
        Label {
            objectName: "line"
            text: sampler.line
            Layout.alignment: Qt.AlignHCenter
        }
        Label {
            objectName: "detail"
            text: sampler.detail
            font: Fonts.callout
            color: Colors.secondary
            Layout.alignment: Qt.AlignHCenter
        }
    }
}
