import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vantoro

// A question in a modal dialog centred over the window: its title, an
// optional explanation, Cancel and the answer's button, laid out with the
// desktop style's dialog margins. `answered` is emitted when the answer's
// button is clicked (or the dialog accepted); Cancel and Escape only close it.
Dialog {
    id: question
    property string text
    property string action
    property bool destructive: false
    property string actionName      // the answer button's objectName
    property string cancelName: ""   // Cancel's objectName
    signal answered()

    readonly property int margin: Metrics.dialogMargin

    parent: Overlay.overlay
    x: Math.round((parent.width - width) / 2)
    y: Math.round((parent.height - height) / 2)
    width: Math.min(Math.max(implicitWidth, 360), parent.width - 4 * margin)
    modal: true
    padding: margin
    topPadding: margin / 2
    bottomPadding: 0

    header: Label {
        objectName: "questionTitle"
        text: question.title
        font: Fonts.headline
        wrapMode: Text.Wrap
        padding: question.margin
        bottomPadding: question.text !== "" ? 0 : question.margin / 2
    }

    Label {
        objectName: "questionText"
        width: question.availableWidth
        visible: question.text !== ""
        text: question.text
        wrapMode: Text.Wrap
    }

    footer: DialogButtonBox {
        padding: question.margin
        Button {
            objectName: question.cancelName
            text: "Cancel"
            DialogButtonBox.buttonRole: DialogButtonBox.RejectRole
        }
        Button {
            objectName: question.actionName
            text: question.action
            DialogButtonBox.buttonRole: question.destructive ? DialogButtonBox.DestructiveRole
                                                             : DialogButtonBox.AcceptRole
        }
    }
    // The dialog closes itself on an accepting answer, not on a destructive one.
    onAccepted: answered()
    onDiscarded: {
        close()
        answered()
    }
}
