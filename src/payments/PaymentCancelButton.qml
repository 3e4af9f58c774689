import QtQuick
import Kelvo

// "Cancel Payment": red, or grey "Cancelling..." that ignores taps once the cancel runs.
Rectangle {
    id: button
    required property PaymentDialogState screenState
    required property paymentDialogLayout layout

    objectName: "paymentCancelButton"
    visible: screenState.showCancelButton
    implicitWidth: Math.min(label.implicitWidth + 4 * Theme.spacing, 420)
    implicitHeight: Theme.buttonHeight
    radius: Theme.radius
    color: screenState.isCancelling ? Theme.textMuted : Theme.danger
    opacity: area.pressed && !screenState.isCancelling ? 0.8 : 1

    Text {
        id: label
        anchors.centerIn: parent
        text: button.screenState.cancelButtonText
        color: Theme.brandText
        font.family: Theme.fontFamily
        font.bold: true
        font.pixelSize: button.layout.bodySize + 2
    }
    MouseArea {
        id: area
        anchors.fill: parent
        enabled: !button.screenState.isCancelling
        onClicked: button.screenState.cancelPayment()
    }
}
