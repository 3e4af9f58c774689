import QtQuick
import Kelvo

// The Worldpay card payment dialog: the shared header, the view the state names (viewKind) and
// the offline strip over the bottom of the step area. Every decision lives in the state
// (WorldpayPaymentDialogState); the views only read it.
Rectangle {
    id: dialog
    required property WorldpayPaymentDialogState screenState
    readonly property paymentDialogLayout layout: screenState.layoutFor(width, height)
    readonly property worldpayDialogLayout wp: screenState.worldpayLayoutFor(width)
    readonly property string kind: screenState.viewKind

    color: Theme.background

    PaymentHeader {
        id: header
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        screenState: dialog.screenState
        layout: dialog.layout
        amountSize: dialog.wp.amountTextSize
        amountWeight: Font.ExtraBold
    }

    Item {
        id: stepArea
        objectName: "paymentStepArea"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: header.bottom
        anchors.bottom: parent.bottom
        clip: true

        WorldpayStepView {
            objectName: "worldpayStepView"
            anchors.fill: parent
            visible: dialog.kind === "refreshing" || dialog.kind === "connecting" || dialog.kind === "waiting"
                     || dialog.kind === "processing"
            screenState: dialog.screenState
            wp: dialog.wp
            layout: dialog.layout
            iconName: dialog.kind === "refreshing" ? "refresh"
                    : dialog.kind === "connecting" ? "pos_terminal"
                    : dialog.kind === "waiting" ? "send" : "sync"
            discColor: dialog.kind === "waiting"
                       ? Qt.rgba(Theme.worldpayBlue.r, Theme.worldpayBlue.g,
                                 Theme.worldpayBlue.b, 0.1)
                       : Theme.worldpayPaleBlue
        }
        WorldpayNotificationView {
            objectName: "worldpayNotificationView"
            anchors.fill: parent
            visible: dialog.kind === "notification"
            screenState: dialog.screenState
            wp: dialog.wp
            layout: dialog.layout
        }
        WorldpayPresentingView {
            objectName: "worldpayPresentingView"
            anchors.fill: parent
            visible: dialog.kind === "presenting"
            screenState: dialog.screenState
            wp: dialog.wp
            layout: dialog.layout
        }
        Loader {
            objectName: "worldpaySuccessLoader"
            anchors.fill: parent
            // Built when the step is reached, so that the pop-in runs then, once.
            active: dialog.kind === "success"
            sourceComponent: Item {
                Column {
                    anchors.centerIn: parent
                    width: parent.width - 2 * dialog.layout.margin
                    spacing: Theme.spacingLarge
                    Rectangle {
                        anchors.horizontalCenter: parent.horizontalCenter
                        width: dialog.layout.iconSize
                        height: width
                        radius: width / 2
                        color: Theme.successDisc
                        scale: 0
                        NumberAnimation on scale {
                            from: 0
                            to: 1
                            duration: dialog.screenState.successPopMs
                            easing.type: Easing.OutElastic
                        }
                        Icon { anchors.centerIn: parent; name: "check"; color: Theme.successStrong; size: parent.width * 0.5 }
                    }
                    Text {
                        objectName: "worldpaySuccessTitle"
                        width: parent.width
                        horizontalAlignment: Text.AlignHCenter
                        text: dialog.screenState.stepText
                        color: Theme.successStrong
                        font.bold: true
                        font.pixelSize: dialog.layout.titleSize
                    }
                    Text {
                        width: parent.width
                        horizontalAlignment: Text.AlignHCenter
                        text: "Placing your order..."
                        color: Theme.text.secondary
                        font.pixelSize: dialog.layout.bodySize
                    }
                }
            }
        }
        WorldpayFailedView {
            objectName: "worldpayFailedView"
            anchors.fill: parent
            visible: dialog.kind === "failed"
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
            textSize: dialog.wp.offlineTextSize
        }
    }
}
