import QtQuick
import Kelvo

// A card payment dialog: the header, the view of the current step, and the offline strip over
// the bottom of the step area. Every decision lives in the state (PaymentDialogState).
Rectangle {
    id: dialog
    required property PaymentDialogState screenState
    readonly property paymentDialogLayout layout: screenState.layoutFor(width, height)

    color: Theme.background

    PaymentHeader {
        id: header
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        screenState: dialog.screenState
        layout: dialog.layout
    }

    Item {
        id: stepArea
        objectName: "paymentStepArea"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: header.bottom
        anchors.bottom: parent.bottom
        clip: true

        // One view per step, swapped without a transition.
        PaymentStepView {
            objectName: "paymentConnectingView"
            anchors.fill: parent
            visible: dialog.screenState.step === PaymentDialogState.Connecting
            screenState: dialog.screenState
            layout: dialog.layout
            iconName: "pos_terminal"
            discColor: Theme.indigoSoft
        }
        PaymentStepView {
            objectName: "paymentWaitingView"
            anchors.fill: parent
            visible: dialog.screenState.step === PaymentDialogState.Waiting
            screenState: dialog.screenState
            layout: dialog.layout
            iconName: "send"
            discColor: Qt.rgba(Theme.brand.r, Theme.brand.g, Theme.brand.b, 0.1)
        }
        PaymentPresentingView {
            objectName: "paymentPresentingView"
            anchors.fill: parent
            visible: dialog.screenState.step === PaymentDialogState.Presenting
            screenState: dialog.screenState
            layout: dialog.layout
        }
        PaymentStepView {
            objectName: "paymentProcessingView"
            anchors.fill: parent
            visible: dialog.screenState.step === PaymentDialogState.Processing
            screenState: dialog.screenState
            layout: dialog.layout
            iconName: "credit_card"
            discColor: Qt.rgba(Theme.brand.r, Theme.brand.g, Theme.brand.b, 0.1)
            spinning: true
        }
        Loader {
            objectName: "paymentSuccessLoader"
            anchors.fill: parent
            // Built when the step is reached, so that the pop-in runs then, once.
            active: dialog.screenState.step === PaymentDialogState.Success
            sourceComponent: PaymentSuccessView {
                screenState: dialog.screenState
                layout: dialog.layout
            }
        }
        PaymentFailedView {
            objectName: "paymentFailedView"
            anchors.fill: parent
            visible: dialog.screenState.step === PaymentDialogState.Failed
            screenState: dialog.screenState
            layout: dialog.layout
        }

        PaymentOfflineStrip {
            objectName: "paymentOfflineStrip"
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            visible: dialog.screenState.offline
            text: dialog.screenState.offlineText
            layout: dialog.layout
        }
    }
}
