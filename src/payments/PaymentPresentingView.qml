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

    // A triangle wave over the whole range, each chevron 0.28 of a cycle after the one on its
    // left, so that the light runs towards the terminal.
    function chevronOpacity(index) {
        const t = ((ripple - index * 0.28) % 1 + 1) % 1
        return 1 - Math.abs(2 * t - 1)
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

        // The card beside the terminal, never over it: only the gap between them moves.
        Item {
            anchors.horizontalCenter: parent.horizontalCenter
            width: view.layout.iconSize * (0.8 + 0.67) + 82
            height: view.layout.iconSize * 1.2

            Row {
                objectName: "paymentDrawingRow"
                anchors.centerIn: parent
                spacing: view.gap
                PaymentCardDrawing {
                    objectName: "paymentCardDrawing"
                    anchors.verticalCenter: parent.verticalCenter
                    width: view.layout.iconSize * 0.8
                    height: width * 0.63
                    rotation: -0.22 * 180 / Math.PI
                }
                PaymentTerminalDrawing {
                    objectName: "paymentTerminalDrawing"
                    width: view.layout.iconSize * 0.67
                    height: view.layout.iconSize * 1.2
                }
            }
        }

        Row {
            anchors.horizontalCenter: parent.horizontalCenter
            spacing: 0
            Repeater {
                model: 3
                Icon {
                    required property int index
                    objectName: "paymentChevron"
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
