import QtQuick
import Kelvo

// The failed Teya payment: a red cross and "Payment Failed", or, for a cancelled payment, an
// orange cancel sign and "Payment Cancelled"; the reason, the return countdown, "Close" and
// "Try Again".
Item {
    id: view
    required property TeyaPaymentDialogState screenState
    required property paymentDialogLayout layout
    readonly property bool cancelled: screenState.failedAsCancelled
    readonly property color tone: cancelled ? Theme.accent : Theme.danger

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
            color: view.cancelled ? Theme.accentSoft : Theme.dangerDisc
            Rectangle {
                anchors.centerIn: parent
                visible: view.cancelled
                width: parent.width * 0.55
                height: width
                radius: width / 2
                color: "transparent"
                border.width: 5
                border.color: view.tone
            }
            Icon {
                anchors.centerIn: parent
                name: "close"
                color: view.tone
                size: parent.width * (view.cancelled ? 0.3 : 0.5)
            }
        }
        Text {
            objectName: "paymentFailedTitle"
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            text: view.screenState.title
            color: view.tone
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
        Row {
            width: parent.width
            spacing: Theme.spacing
            KioskButton {
                objectName: "paymentCloseButton"
                width: view.screenState.canTryAgain ? (parent.width - parent.spacing) / 2 : parent.width
                radius: Theme.radius
                variant: "outlined"
                color: Theme.slate.fill
                borderColor: Theme.slate.border
                borderWidth: 1
                textColor: Theme.slate.textStrong
                opacity: pressed ? 0.8 : 1
                text: "Close"
                fontSize: view.layout.bodySize + 2
                onClicked: view.screenState.closeDialog()
            }
            KioskButton {
                objectName: "paymentTryAgainButton"
                visible: view.screenState.canTryAgain
                width: (parent.width - parent.spacing) / 2
                radius: Theme.radius
                tint: view.screenState.brandColor
                opacity: pressed ? 0.8 : 1
                text: "Try Again"
                fontSize: view.layout.bodySize + 2
                onClicked: view.screenState.tryAgain()
            }
        }
    }
}
