import QtQuick
import Kelvo

// "Present Your Card": on pale blue, the drawn terminal with the drawn card to its right gliding
// towards it once per ripple cycle, three chevrons lighting up in turn from left to right, the
// cancel button and the hint.
Rectangle {
    id: view
    required property WorldpayPaymentDialogState screenState
    required property worldpayDialogLayout wp
    required property paymentDialogLayout layout
    property real ripple: 0

    color: Theme.worldpayPaleBlue

    NumberAnimation on ripple {
        running: view.visible
        from: 0
        to: 1
        duration: view.screenState.rippleMs
        loops: Animation.Infinite
    }
    readonly property real eased: ripple < 0.5 ? 2 * ripple * ripple : 1 - Math.pow(-2 * ripple + 2, 2) / 2

    function wave(index, step) {
        const m = ((ripple - step * index) % 1 + 1) % 1
        return Math.max(0, Math.min(1, m < 0.5 ? 2 * m : 2 * (1 - m)))
    }

    Column {
        anchors.centerIn: parent
        width: parent.width - 2 * view.layout.margin
        spacing: Theme.spacingLarge

        Text {
            objectName: "worldpayPresentingTitle"
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            text: view.screenState.stepText
            color: Theme.worldpayBlue
            font.bold: true
            font.pixelSize: view.layout.titleSize
        }
        // The terminal first, then the gap, then the card.
        Row {
            objectName: "worldpayDrawingRow"
            anchors.horizontalCenter: parent.horizontalCenter
            spacing: (1 - view.eased) * 72 + 10
            WorldpayTerminalDrawing {
                objectName: "worldpayTerminalDrawing"
                shape: view.wp.terminal
            }
            WorldpayCardDrawing {
                objectName: "worldpayCardDrawing"
                anchors.verticalCenter: parent.verticalCenter
                shape: view.wp.card
                rotation: -0.22 * 180 / Math.PI
            }
        }
        Row {
            anchors.horizontalCenter: parent.horizontalCenter
            Repeater {
                model: 3
                Icon {
                    required property int index
                    objectName: "worldpayChevron"
                    name: "chevron_right"
                    color: Theme.worldpayBlue
                    size: view.wp.chevron
                    opacity: view.wave(index, 0.28)
                }
            }
        }
        PaymentCancelButton {
            anchors.horizontalCenter: parent.horizontalCenter
            visible: view.screenState.showWorldpayCancel
            screenState: view.screenState
            layout: view.layout
        }
        Text {
            objectName: "worldpayPresentingHint"
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            text: "Tap, insert or swipe your card on the terminal"
            color: Theme.text.secondary
            font.pixelSize: view.layout.bodySize
        }
    }
}
