import QtQuick
import Kelvo

// "Payment Failed": the reason, the return countdown, and "Cancel" beside "Try Again" or
// "Go to Settings" (whichever the state offers).
Item {
    id: view
    required property WorldpayPaymentDialogState screenState
    required property paymentDialogLayout layout

    Column {
        anchors.centerIn: parent
        width: parent.width - 2 * view.layout.margin
        spacing: Theme.spacingLarge

        Rectangle {
            anchors.horizontalCenter: parent.horizontalCenter
            width: view.layout.iconSize * 0.6
            height: width
            radius: width / 2
            color: Theme.dangerDisc
            Icon { anchors.centerIn: parent; name: "error"; color: Theme.danger; size: parent.width * 0.5 }
        }
        Text {
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            text: "Payment Failed"
            color: Theme.danger
            font.bold: true
            font.pixelSize: view.layout.titleSize
        }
        Text {
            objectName: "worldpayErrorMessage"
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            text: view.screenState.failedText
            color: Theme.text.secondary
            font.pixelSize: view.layout.bodySize
        }
        Text {
            objectName: "worldpayCountdown"
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            text: view.screenState.countdownText
            color: Theme.text.muted
            font.pixelSize: view.layout.bodySize
        }
        Row {
            width: parent.width
            spacing: Theme.spacing
            readonly property bool second: view.screenState.canTryAgain || view.screenState.settingsMode
            KioskButton {
                objectName: "worldpayCancelButton"
                width: parent.second ? (parent.width - parent.spacing) / 2 : parent.width
                radius: Theme.radius
                variant: "outlined"
                color: Theme.background
                tint: Theme.danger
                borderWidth: 2
                text: "Cancel"
                fontSize: view.layout.bodySize + 2
                onClicked: view.screenState.cancelFailed()
            }
            KioskButton {
                objectName: view.screenState.settingsMode ? "worldpaySettingsButton" : "worldpayTryAgainButton"
                visible: parent.second
                width: (parent.width - parent.spacing) / 2
                radius: Theme.radius
                tint: view.screenState.settingsMode ? view.screenState.settingsIndigo : Theme.worldpayBlue
                icon: view.screenState.settingsMode ? "gear" : ""
                iconSize: 20
                text: view.screenState.settingsMode ? "Go to Settings" : "Try Again"
                fontSize: view.layout.bodySize + 2
                onClicked: view.screenState.settingsMode ? view.screenState.goToSettings()
                                                         : view.screenState.tryAgain()
            }
        }
    }
}
