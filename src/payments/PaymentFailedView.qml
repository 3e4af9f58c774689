import QtQuick
import Kelvo

// The failed payment: a red cross, "Payment Failed", the reason, the return countdown and "Close".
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
            color: Theme.dangerDisc
            Icon {
                objectName: "paymentStepIcon"
                anchors.centerIn: parent
                name: "close"
                color: Theme.danger
                size: parent.width * 0.5
            }
        }
        Text {
            objectName: "paymentFailedTitle"
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            text: view.screenState.title
            color: Theme.danger
            font.bold: true
            font.pixelSize: view.layout.titleSize
        }
        Text {
            objectName: "paymentErrorMessage"
            width: parent.width
            visible: text !== ""
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            text: view.screenState.errorMessage
            color: Theme.text.secondary
            font.pixelSize: view.layout.bodySize
        }
        Text {
            objectName: "paymentCountdown"
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            text: view.screenState.countdownText
            color: Theme.text.muted
            font.pixelSize: view.layout.bodySize
        }
        KioskButton {
            objectName: "paymentCloseButton"
            width: parent.width
            radius: Theme.radius
            tint: Theme.danger
            opacity: pressed ? 0.8 : 1
            text: "Close"
            fontSize: view.layout.bodySize + 2
            onClicked: view.screenState.closeDialog()
        }
    }
}
