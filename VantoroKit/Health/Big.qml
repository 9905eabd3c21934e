import QtQuick
import Vantoro

// One labelled row with a prominent value: the caption (first letter upper-cased) and the value.
FormRow {
    property string caption
    property color color: Colors.primary
    title: caption.length > 0 ? caption.charAt(0).toUpperCase() + caption.slice(1) : ""
    valueFont: Fonts.big
    valueColor: color
}
