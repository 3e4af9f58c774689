import QtQuick
import Kelvo

// The meal question: "Continue without a Meal" answers 0, "Make a Meal" answers 1; closing the
// sheet any other way gives no answer.
Item {
    id: sheet
    property int requestId
    property string title
    property string withoutMealText
    property string makeMealText

    OrderingSheetFrame {
        anchors.fill: parent
        requestId: sheet.requestId
        contentHeight: column.implicitHeight + 24

        Column {
            id: column
            x: 24
            width: parent.width - 48
            spacing: 16
            Text {
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                text: sheet.title
                color: Theme.text.primary
                font: Theme.type.titleHeavy
            }
            Item { width: 1; height: 4 }
            SheetButton {
                objectName: "mealWithoutMeal"
                width: parent.width
                outlined: true
                text: sheet.withoutMealText
                onClicked: Presenter.answer(sheet.requestId, 0)
            }
            SheetButton {
                objectName: "mealMakeMeal"
                width: parent.width
                text: sheet.makeMealText
                onClicked: Presenter.answer(sheet.requestId, 1)
            }
        }
    }
}
