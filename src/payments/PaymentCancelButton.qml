import QtQuick
import Kelvo

// "Cancel Payment": red, or grey "Cancelling..." that ignores taps once the cancel runs.
KioskButton {
    id: button
    required property PaymentDialogState screenState
    required property paymentDialogLayout layout

    objectName: "paymentCancelButton"
    visible: screenState.showCancelButton
    enabled: !screenState.isCancelling
    implicitWidth: Math.min(labelMetrics.advanceWidth + 4 * Theme.spacing, 420)
    radius: Theme.radius
    tint: screenState.isCancelling ? Theme.text.muted : Theme.danger
    // Grey rather than faded while cancelling: the grey already tells the tap is taken.
    opacity: pressed && !screenState.isCancelling ? 0.8 : 1
    text: screenState.cancelButtonText
    fontSize: layout.bodySize + 2
    onClicked: screenState.cancelPayment()

    TextMetrics {
        id: labelMetrics
        text: button.text
        font.pixelSize: button.fontSize
        font.weight: button.fontWeight
    }
}
