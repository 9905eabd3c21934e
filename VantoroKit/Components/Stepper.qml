import QtQuick
import QtQuick.Controls

// A stepper: the up and down arrows of a number whose value the row's label
// shows. Presses stay within from...to (a step past a bound stops at the bound).
SpinBox {
    id: stepper
    editable: false
    contentItem: Item {}
    leftPadding: 0
    rightPadding: 0
    implicitWidth: Math.max(up.indicator ? up.indicator.implicitWidth : 0,
                            down.indicator ? down.indicator.implicitWidth : 0) + 2
}
