import QtQuick
import Kelvo

// The connecting, waiting and processing steps: a pulsing icon (processing: with a spinning
// ring around it), the title and the cancel button.
Item {
    id: view
    required property PaymentDialogState screenState
    required property paymentDialogLayout layout
    required property string iconName
    required property color discColor
    property bool spinning: false

    Column {
        anchors.centerIn: parent
        width: parent.width - 2 * view.layout.margin
        spacing: Theme.spacingLarge

        Item {
            anchors.horizontalCenter: parent.horizontalCenter
            width: view.layout.iconSize
            height: view.layout.iconSize

            PaymentPulsingIcon {
                anchors.fill: parent
                anchors.margins: view.spinning ? parent.width * 0.1 : 0
                iconName: view.iconName
                iconColor: view.screenState.brandColor
                discColor: view.discColor
                pulseMs: view.screenState.pulseMs
            }
            Rectangle {
                anchors.fill: parent
                visible: view.spinning
                radius: width / 2
                color: "transparent"
                border.width: 6
                border.color: Qt.rgba(view.screenState.brandColor.r, view.screenState.brandColor.g,
                                      view.screenState.brandColor.b, 0.12)
            }
            ProgressRing {
                anchors.fill: parent
                visible: view.spinning
                color: view.screenState.brandColor
                lineWidth: 6
            }
        }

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

        PaymentCancelButton {
            anchors.horizontalCenter: parent.horizontalCenter
            screenState: view.screenState
            layout: view.layout
        }
    }
}
