import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vantoro

// The page of a place other than the overview: its tools, each with its
// symbol, title and one-line description; opening a row pushes that tool.
Page {
    id: page
    property string place
    title: place

    Form {
        FormSection {
            Repeater {
                model: Tools.tools(page.place)
                delegate: FormRow {
                    required property string modelData
                    objectName: "tool:" + modelData
                    icon: Tools.icon(modelData)
                    iconColor: Colors.brand
                    iconWidth: 22
                    title: modelData
                    subtitle: Tools.blurb(modelData)
                    clickable: true
                    onClicked: page.navigator.path = page.navigator.path.concat([modelData])
                    Symbol { name: "chevron.right"; color: Colors.secondary; size: 12 }
                }
            }
        }
    }
}
