import QtQuick
import Vantoro

// A form section headed by a symbol and a title, holding rows.
FormSection {
    property string title
    property string icon
    header: title
    headerIcon: icon
}
