import QtQuick
import QtQuick.Controls

// The page's scan button: disabled while a scan runs.
Button {
    id: button
    property bool busy: false
    property string label: "Scan"
    signal run()

    objectName: "scanButton"
    leftPadding: 12
    rightPadding: 12
    enabled: !busy
    text: busy ? (label === "Refresh" ? "Loading…" : "Scanning…") : label
    onClicked: run()
}
