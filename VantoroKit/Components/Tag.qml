import QtQuick
import QtQuick.Controls
import Vantoro

// A small coloured word on a list row ("New", "Not signed").
Label {
    font: Fonts.caption
}
