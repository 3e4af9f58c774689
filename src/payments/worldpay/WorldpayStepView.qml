import QtQuick
import Kelvo

// The refreshing, connecting, waiting and processing steps: a pulsing icon in a disc, one line of
// step text, and the cancel button while the payment can still be given up.
Item {
    id: view
    required property WorldpayPaymentDialogState screenState
    required property worldpayDialogLayout wp
    required property paymentDialogLayout layout
    required property string iconName
    required property color discColor

    Column {
        anchors.centerIn: parent
        width: parent.width - 2 * view.layout.margin
        spacing: Theme.spacingLarge

        PaymentPulsingIcon {
            anchors.horizontalCenter: parent.horizontalCenter
            width: view.wp.circle
            height: view.wp.circle
            iconName: view.iconName
            iconColor: Theme.worldpayBlue
            discColor: view.discColor
            pulseMs: view.screenState.pulseMs
            iconFraction: view.wp.iconFraction
        }
        Text {
            objectName: "worldpayStepText"
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            text: view.screenState.stepText
            color: Theme.text.primary
            font.weight: Font.Bold
            font.pixelSize: view.wp.stepTextSize
        }
        PaymentCancelButton {
            anchors.horizontalCenter: parent.horizontalCenter
            visible: view.screenState.showWorldpayCancel
            screenState: view.screenState
            layout: view.layout
        }
    }
}
