import QtQuick
import Kelvo

// The captured payment: a green check that pops in once, and the title. No button: the cart
// moves on once it has placed the order.
Item {
    id: view
    required property PaymentDialogState screenState
    required property paymentDialogLayout layout

    Column {
        anchors.centerIn: parent
        width: parent.width - 2 * view.layout.margin
        spacing: Theme.spacingLarge

        Rectangle {
            anchors.horizontalCenter: parent.horizontalCenter
            width: view.layout.iconSize
            height: width
            objectName: "paymentStepDisc"
            radius: width / 2
            color: Theme.successDisc
            scale: 0
            NumberAnimation on scale {
                from: 0
                to: 1
                duration: view.screenState.successPopMs
                easing.type: Easing.OutElastic
            }
            Icon {
                objectName: "paymentStepIcon"
                anchors.centerIn: parent
                name: "check"
                color: Theme.successStrong
                size: parent.width * 0.5
            }
        }
        Text {
            objectName: "paymentSuccessTitle"
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            text: view.screenState.title
            color: Theme.successStrong
            font.bold: true
            font.pixelSize: view.layout.titleSize
        }
    }
}
