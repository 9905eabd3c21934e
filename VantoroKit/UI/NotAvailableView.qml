import QtQuick
import QtQuick.Controls
import Vantoro

// The page of a tool whose page is not part of this build yet.
Page {
    id: page
    property string tool
    title: tool

    Empty {
        icon: Tools.icon(page.tool)
        text: "Not Available Yet"
        detail: "The " + page.tool + " page is not part of this version of Vantoro yet."
    }
}
