import QtQuick
import Vantoro

// A system symbol drawn from the icon table, in one colour.
Item {
    id: symbol
    property string name
    property color color: Colors.primary
    property int size: 16

    implicitWidth: size
    implicitHeight: size

    Image {
        anchors.fill: parent
        sourceSize: Qt.size(symbol.size * 2, symbol.size * 2)
        fillMode: Image.PreserveAspectFit
        smooth: true
        source: symbol.name ? "image://symbol/" + symbol.name + "@" + symbol.color.toString().slice(1) : ""
    }
}
