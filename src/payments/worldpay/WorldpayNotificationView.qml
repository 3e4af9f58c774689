import QtQuick
import Kelvo

// The terminal's latest text while the sale waits: an icon the state chooses (a lock with PIN
// dots filling in turn, a card, or a payment icon), the text, and three dots lighting up in turn.
// Each new text fades in from transparent.
Rectangle {
    id: view
    required property WorldpayPaymentDialogState screenState
    required property worldpayDialogLayout wp
    required property paymentDialogLayout layout
    property real ripple: 0

    color: Theme.background

    NumberAnimation on ripple {
        running: view.visible
        from: 0
        to: 1
        duration: view.screenState.rippleMs
        loops: Animation.Infinite
    }
    NumberAnimation {
        id: fade
        target: content
        property: "opacity"
        from: 0
        to: 1
        duration: view.screenState.notificationFadeMs
        easing.type: Easing.InQuad
    }
    property int serial: screenState.notificationSerial
    onSerialChanged: fade.restart()

    function wave(index, step) {
        const m = ((ripple - step * index) % 1 + 1) % 1
        return Math.max(0, Math.min(1, m < 0.5 ? 2 * m : 2 * (1 - m)))
    }

    Column {
        id: content
        anchors.centerIn: parent
        width: parent.width - 2 * view.layout.margin
        spacing: Theme.spacingLarge

        PaymentPulsingIcon {
            anchors.horizontalCenter: parent.horizontalCenter
            width: view.wp.circle
            height: view.wp.circle
            iconName: view.screenState.notificationIcon === "pin" ? "lock"
                    : view.screenState.notificationIcon === "card" ? "credit_card" : "card"
            iconColor: Theme.worldpayBlue
            discColor: Theme.worldpayPaleBlue
            pulseMs: view.screenState.pulseMs
            iconFraction: view.wp.iconFraction
        }
        Row {
            objectName: "worldpayPinDots"
            anchors.horizontalCenter: parent.horizontalCenter
            visible: view.screenState.notificationIcon === "pin"
            spacing: view.wp.pinDot / 2
            Repeater {
                model: 4
                Rectangle {
                    required property int index
                    width: view.wp.pinDot
                    height: width
                    radius: width / 2
                    border.width: 1.5
                    border.color: Theme.worldpayBlue
                    color: index < Math.floor(view.ripple * 4) % 5 ? Theme.worldpayBlue
                                                                    : Theme.worldpayPaleBlue
                }
            }
        }
        Text {
            objectName: "worldpayNotificationText"
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            lineHeight: 1.5
            text: view.screenState.notificationText
            color: Theme.worldpayBlue
            font.weight: Font.ExtraBold
            font.pixelSize: view.wp.notificationTextSize
        }
        Row {
            anchors.horizontalCenter: parent.horizontalCenter
            spacing: view.wp.dot
            Repeater {
                model: 3
                Rectangle {
                    required property int index
                    width: view.wp.dot
                    height: width
                    radius: width / 2
                    color: Theme.worldpayBlue
                    opacity: view.wave(index, 0.33)
                }
            }
        }
        PaymentCancelButton {
            anchors.horizontalCenter: parent.horizontalCenter
            visible: view.screenState.showWorldpayCancel
            screenState: view.screenState
            layout: view.layout
        }
    }
}
