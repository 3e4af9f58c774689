import QtQuick
import Kelvo

// "Selection Required": the missing choice, and "OK", which closes only this sheet.
Item {
    id: sheet
    property int requestId
    property string title
    property string message

    OrderingSheetFrame {
        anchors.fill: parent
        requestId: sheet.requestId
        contentHeight: column.implicitHeight + 24

        Column {
            id: column
            x: Math.max(20, Math.min(32, sheet.width * 0.07))
            width: parent.width - 2 * x
            spacing: 16
            Text {
                objectName: "selectionTitle"
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                text: sheet.title
                color: Theme.text.primary
                font: Theme.type.titleHeavy
            }
            Text {
                objectName: "selectionMessage"
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                text: sheet.message
                color: Theme.text.secondary
                font: Theme.type.body
            }
            SheetButton {
                objectName: "selectionOk"
                width: parent.width
                text: "OK"
                onClicked: Presenter.answer(sheet.requestId, 0)
            }
        }
    }
}
