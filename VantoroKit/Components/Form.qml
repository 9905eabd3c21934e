import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vantoro

// A grouped form: sections stacked in a scrolling column of readable width.
ScrollView {
    id: form
    default property alias sections: column.data
    property int maximumWidth: 680

    contentWidth: availableWidth
    clip: true

    ColumnLayout {
        id: column
        width: Math.min(form.availableWidth - 48, form.maximumWidth)
        x: (form.availableWidth - width) / 2
        y: 20
        spacing: 18
    }
    // Room below the last section.
    contentHeight: column.implicitHeight + 40
}
