import QtQuick
import Kelvo

// "Place Your Card": on a light blue backdrop, a drawn card approaching a drawn terminal once per
// ripple cycle, three chevrons lighting up in turn, the cancel button and, until the terminal
// sends its first message, the hint how to pay.
Rectangle {
    id: view
    required property PaymentDialogState screenState
    required property paymentDialogLayout layout
    property real ripple: 0

    color: Theme.drawing.backdrop

    NumberAnimation on ripple {
        running: view.visible
        from: 0
        to: 1
        duration: view.screenState.rippleMs
        loops: Animation.Infinite
    }

    // Ease in and out over one cycle: far, close, far.
    readonly property real approach: 0.5 - 0.5 * Math.cos(ripple * 2 * Math.PI)
    readonly property real gap: 82 - (82 - 10) * approach

    function chevronOpacity(index) {
        const t = (ripple + index * 0.28) % 1
        return 0.25 + 0.75 * (1 - Math.abs(2 * t - 1))
    }

    Column {
        anchors.centerIn: parent
        width: parent.width - 2 * view.layout.margin
        spacing: Theme.spacingLarge

        Text {
            objectName: "paymentStepTitle"
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            text: view.screenState.title
            color: Theme.text.primary
            font.bold: true
            font.pixelSize: view.layout.titleSize
        }

        Item {
            id: drawing
            anchors.horizontalCenter: parent.horizontalCenter
            width: view.layout.iconSize * 1.6
            height: view.layout.iconSize * 1.2

            PaymentTerminalDrawing {
                id: terminal
                width: drawing.width * 0.42
                height: drawing.height
                anchors.right: parent.right
            }
            PaymentCardDrawing {
                width: drawing.width * 0.5
                height: width * 0.63
                anchors.verticalCenter: parent.verticalCenter
                x: terminal.x - width - view.gap + width * 0.5
                rotation: -0.22 * 180 / Math.PI
            }
        }

        Row {
            anchors.horizontalCenter: parent.horizontalCenter
            spacing: 0
            Repeater {
                model: 3
                Icon {
                    required property int index
                    name: "chevron_right"
                    color: Theme.accent
                    size: 36
                    opacity: view.chevronOpacity(index)
                }
            }
        }

        PaymentCancelButton {
            anchors.horizontalCenter: parent.horizontalCenter
            screenState: view.screenState
            layout: view.layout
        }

        Text {
            objectName: "paymentPresentingHint"
            width: parent.width
            visible: text !== ""
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            text: view.screenState.presentingHint
            color: Theme.text.secondary
            font.pixelSize: view.layout.bodySize
        }
    }
}
