import QtQuick
import Vantoro

// One labelled row: label at the leading side, value at the trailing side.
FormRow {
    property string label
    title: label
}
