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
            font.family: Theme.fontFamily
            font.bold: true
            font.pixelSize: view.layout.titleSize
        }
        Text {
            objectName: "worldpayErrorMessage"
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            text: view.screenState.failedText
            color: Theme.textSecondary
            font.family: Theme.fontFamily
            font.pixelSize: view.layout.bodySize
        }
        Text {
            objectName: "worldpayCountdown"
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            text: view.screenState.countdownText
            color: Theme.textMuted
            font.family: Theme.fontFamily
            font.pixelSize: view.layout.bodySize
        }
        Row {
            width: parent.width
            spacing: Theme.spacing
            readonly property bool second: view.screenState.canTryAgain || view.screenState.settingsMode
            Rectangle {
                objectName: "worldpayCancelButton"
                width: parent.second ? (parent.width - parent.spacing) / 2 : parent.width
                height: Theme.buttonHeight
                radius: Theme.radius
                color: Theme.background
                border.width: 2
                border.color: Theme.danger
                Text {
                    anchors.centerIn: parent
                    text: "Cancel"
                    color: Theme.danger
                    font.family: Theme.fontFamily
                    font.bold: true
                    font.pixelSize: view.layout.bodySize + 2
                }
                MouseArea { anchors.fill: parent; onClicked: view.screenState.cancelFailed() }
            }
            Rectangle {
                objectName: view.screenState.settingsMode ? "worldpaySettingsButton" : "worldpayTryAgainButton"
                visible: parent.second
                width: (parent.width - parent.spacing) / 2
                height: Theme.buttonHeight
                radius: Theme.radius
                color: view.screenState.settingsMode ? view.screenState.settingsIndigo : Theme.worldpayBlue
                Row {
                    anchors.centerIn: parent
                    spacing: Theme.spacingSmall
                    Icon {
                        anchors.verticalCenter: parent.verticalCenter
                        visible: view.screenState.settingsMode
                        name: "gear"
                        color: Theme.brandText
                        size: 20
                    }
                    Text {
                        anchors.verticalCenter: parent.verticalCenter
                        text: view.screenState.settingsMode ? "Go to Settings" : "Try Again"
                        color: Theme.brandText
                        font.family: Theme.fontFamily
                        font.bold: true
                        font.pixelSize: view.layout.bodySize + 2
                    }
                }
                MouseArea {
                    anchors.fill: parent
                    onClicked: view.screenState.settingsMode ? view.screenState.goToSettings()
                                                             : view.screenState.tryAgain()
                }
            }
        }
    }
}
