import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vantoro

// A question in a modal dialog centred over the window: its title, an
// optional explanation, Cancel and the answer's button, laid out with the
// desktop style's dialog margins. `answered` is emitted when the answer's
// button is clicked (or the dialog accepted); Cancel and Escape only close it.
// The default button, drawn as such and focused so Return presses it, is the
// answer's, or Cancel where the answer destroys something.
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
    // As wide as the longer text unwrapped, within 360 to 480 for reading.
    // Measured apart from the labels, whose implicit sizes follow their
    // wrapping and so the dialog's own width (a binding loop otherwise).
    width: Math.min(Math.max(360, Math.min(Math.max(titleWidth.advanceWidth, textWidth.advanceWidth), 480) + 2 * margin),
                    parent.width - 4 * margin)
    modal: true
    focus: true
    padding: margin
    topPadding: margin / 2
    bottomPadding: 0

    header: Label {
        objectName: "questionTitle"
        text: question.title
        textFormat: Text.PlainText  // names in questions come from files and tools
        font: Fonts.headline
        wrapMode: Text.Wrap
        padding: question.margin
        bottomPadding: question.text !== "" ? 0 : question.margin / 2
    }

    TextMetrics { id: titleWidth; font: Fonts.headline; text: question.title }
    TextMetrics { id: textWidth; font: explanation.font; text: question.text }

    // In a layout, so the explanation's height follows its wrapping at the
    // next polish, not inside the dialog's own size bindings.
    ColumnLayout {
        width: question.availableWidth
        Label {
            id: explanation
            objectName: "questionText"
            visible: question.text !== ""
            text: question.text
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            Layout.fillWidth: true
        }
    }

    footer: DialogButtonBox {
        padding: question.margin
        DefaultButton {
            id: cancelButton
            objectName: question.cancelName
            text: "Cancel"
            suggested: question.destructive
            DialogButtonBox.buttonRole: DialogButtonBox.RejectRole
        }
        DefaultButton {
            id: actionButton
            objectName: question.actionName
            text: question.action
            suggested: !question.destructive
            DialogButtonBox.buttonRole: question.destructive ? DialogButtonBox.DestructiveRole
                                                             : DialogButtonBox.AcceptRole
        }
    }
    onOpened: (destructive ? cancelButton : actionButton).forceActiveFocus(Qt.TabFocusReason)
    // The dialog closes itself on an accepting answer, not on a destructive one.
    onAccepted: answered()
    onDiscarded: {
        close()
        answered()
    }
}
