import QtQuick
import Kelvo

// The Teya card payment dialog: the shared header and step views, cross-fading by step, the top
// "Cancel" pill, and the failed view with "Close" and "Try Again". Every decision lives in the
// state (TeyaPaymentDialogState).
Rectangle {
    id: dialog
    required property TeyaPaymentDialogState screenState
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

    component Fading: Item {
        property bool shown: false
        anchors.fill: parent
        opacity: shown ? 1 : 0
        visible: opacity > 0
        Behavior on opacity { NumberAnimation { duration: dialog.screenState.crossFadeMs } }
    }

    Item {
        id: stepArea
        objectName: "paymentStepArea"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: header.bottom
        anchors.bottom: parent.bottom
        clip: true

        Fading {
            shown: dialog.screenState.step === PaymentDialogState.Connecting
            PaymentStepView {
                objectName: "paymentConnectingView"
                anchors.fill: parent
                screenState: dialog.screenState
                layout: dialog.layout
                iconName: "pos_terminal"
                discColor: Theme.indigoSoft
            }
        }
        Fading {
            shown: dialog.screenState.step === PaymentDialogState.Waiting
            PaymentStepView {
                objectName: "paymentWaitingView"
                anchors.fill: parent
                screenState: dialog.screenState
                layout: dialog.layout
                iconName: "send"
                discColor: Qt.rgba(Theme.brand.r, Theme.brand.g, Theme.brand.b, 0.1)
            }
        }
        Fading {
            shown: dialog.screenState.step === PaymentDialogState.Presenting
            PaymentPresentingView {
                objectName: "paymentPresentingView"
                anchors.fill: parent
                screenState: dialog.screenState
                layout: dialog.layout
            }
        }
        Fading {
            shown: dialog.screenState.step === PaymentDialogState.Processing
            PaymentStepView {
                objectName: "paymentProcessingView"
                anchors.fill: parent
                screenState: dialog.screenState
                layout: dialog.layout
                iconName: "credit_card"
                discColor: Qt.rgba(Theme.brand.r, Theme.brand.g, Theme.brand.b, 0.1)
                spinning: true
            }
        }
        Fading {
            shown: dialog.screenState.step === PaymentDialogState.Success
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
        }
        Fading {
            shown: dialog.screenState.step === PaymentDialogState.Failed
            TeyaFailedView {
                objectName: "paymentFailedView"
                anchors.fill: parent
                screenState: dialog.screenState
                layout: dialog.layout
            }
        }

        // The top "Cancel": on every step but success and failed; a spinner once pressed.
        Rectangle {
            objectName: "teyaTopCancel"
            anchors.top: parent.top
            anchors.topMargin: 12
            anchors.right: parent.right
            anchors.rightMargin: dialog.layout.cancelInset
            visible: dialog.screenState.showTopCancel
            width: Math.max(cancelLabel.implicitWidth, 24) + 2 * Theme.spacing
            height: 40
            radius: height / 2
            color: Theme.slate.fill
            Text {
                id: cancelLabel
                objectName: "teyaTopCancelLabel"
                anchors.centerIn: parent
                visible: !dialog.screenState.isClosing
                text: "Cancel"
                color: Theme.slate.text
                font.weight: Font.DemiBold
                font.pixelSize: Theme.fontSmall + 1
            }
            ProgressRing {
                anchors.centerIn: parent
                visible: dialog.screenState.isClosing
                width: 18
                height: 18
                color: Theme.slate.text
                lineWidth: 2
            }
            // Not a KioskButton: the label gives way to a spinner once pressed.
            MouseArea {
                anchors.fill: parent
                Accessible.role: Accessible.Button
                Accessible.name: "Cancel"
                Accessible.onPressAction: dialog.screenState.cancelFromTop()
                onClicked: dialog.screenState.cancelFromTop()
            }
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
