pragma Singleton
import QtQuick

// The text styles pages name, scaled from the application's body font.
QtObject {
    readonly property font body: Qt.application.font
    readonly property real base: body.pixelSize > 0 ? body.pixelSize : body.pointSize * 4 / 3
    readonly property font title2: Qt.font({ family: body.family, pixelSize: Math.round(base * 1.4), weight: Font.Bold })
    readonly property font title3: Qt.font({ family: body.family, pixelSize: Math.round(base * 1.2), weight: Font.DemiBold })
    readonly property font headline: Qt.font({ family: body.family, pixelSize: Math.round(base), weight: Font.DemiBold })
    readonly property font callout: Qt.font({ family: body.family, pixelSize: Math.round(base * 0.93) })
    readonly property font caption: Qt.font({ family: body.family, pixelSize: Math.round(base * 0.82) })
    readonly property font caption2: Qt.font({ family: body.family, pixelSize: Math.round(base * 0.75) })
    readonly property font big: Qt.font({ family: body.family, pixelSize: Math.round(base * 1.3), weight: Font.DemiBold })
}
