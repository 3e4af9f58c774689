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
            font.family: Theme.fontFamily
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
            color: Theme.textSecondary
            font.family: Theme.fontFamily
            font.pixelSize: view.layout.bodySize
        }
        Text {
            objectName: "paymentCountdown"
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            text: view.screenState.countdownText
            color: Theme.textMuted
            font.family: Theme.fontFamily
            font.pixelSize: view.layout.bodySize
        }
        Row {
            width: parent.width
            spacing: Theme.spacing
            Rectangle {
                objectName: "paymentCloseButton"
                width: view.screenState.canTryAgain ? (parent.width - parent.spacing) / 2 : parent.width
                height: Theme.buttonHeight
                radius: Theme.radius
                color: Theme.slateSoft
                border.color: Theme.slateBorder
                border.width: 1
                opacity: closeArea.pressed ? 0.8 : 1
                Text {
                    anchors.centerIn: parent
                    text: "Close"
                    color: Theme.slateDark
                    font.family: Theme.fontFamily
                    font.bold: true
                    font.pixelSize: view.layout.bodySize + 2
                }
                MouseArea {
                    id: closeArea
                    anchors.fill: parent
                    onClicked: view.screenState.closeDialog()
                }
            }
            Rectangle {
                objectName: "paymentTryAgainButton"
                visible: view.screenState.canTryAgain
                width: (parent.width - parent.spacing) / 2
                height: Theme.buttonHeight
                radius: Theme.radius
                color: view.screenState.brandColor
                opacity: retryArea.pressed ? 0.8 : 1
                Text {
                    anchors.centerIn: parent
                    text: "Try Again"
                    color: Theme.brandText
                    font.family: Theme.fontFamily
                    font.bold: true
                    font.pixelSize: view.layout.bodySize + 2
                }
                MouseArea {
                    id: retryArea
                    anchors.fill: parent
                    onClicked: view.screenState.tryAgain()
                }
            }
        }
    }
}
