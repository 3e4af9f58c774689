import QtQuick
import Kelvo

// The Teya setup page: a card with the title, an error box, and either the connecting step
// (spinner or "Retry") or the device step (QR code, user code, countdown, "Cancel").
Rectangle {
    id: page
    required property TeyaSetupPageState screenState
    readonly property real screenWidth: Window.width > 0 ? Window.width : width

    color: Theme.surface

    TeyaPageHeader {
        id: header
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        accentColor: page.screenState.brandColor
    }

    Rectangle {
        id: card
        anchors.centerIn: body
        width: Math.min(500, page.width - 2 * Theme.spacing)
        height: content.implicitHeight + 2 * Theme.spacingLarge
        radius: Theme.radiusLarge
        color: Theme.background
        border.color: Theme.border
        PaymentCardShadow {
            objectName: "teyaSetupShadow"
            anchors.fill: parent
            z: -1
            radius: card.radius
            color: Theme.shadow
            spread: 12
            offsetY: 4
        }

        Column {
            id: content
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.top: parent.top
            anchors.margins: Theme.spacingLarge
            spacing: Theme.spacing

            Text {
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                text: "Teya POSLink Setup"
                color: Theme.text.primary
                font: Theme.type.title
            }

            Rectangle {
                objectName: "teyaSetupError"
                visible: page.screenState.errorMessage !== ""
                width: parent.width
                height: Math.min(180, errorText.implicitHeight + 2 * Theme.spacingSmall)
                radius: Theme.radiusSmall
                color: Theme.dangerSoft
                border.color: Theme.dangerBorder
                clip: true
                Flickable {
                    anchors.fill: parent
                    anchors.margins: Theme.spacingSmall
                    contentHeight: errorText.implicitHeight
                    Text {
                        id: errorText
                        width: parent.width
                        wrapMode: Text.Wrap
                        text: page.screenState.errorMessage
                        color: Theme.danger
                        font: Theme.type.detail
                    }
                }
            }

            // The connecting step.
            Column {
                visible: page.screenState.step === "auth"
                width: parent.width
                spacing: Theme.spacing
                ProgressRing {
                    anchors.horizontalCenter: parent.horizontalCenter
                    visible: page.screenState.isLoading
                    width: 36
                    height: 36
                    color: page.screenState.brandColor
                    lineWidth: 4
                }
                Text {
                    visible: page.screenState.isLoading
                    width: parent.width
                    horizontalAlignment: Text.AlignHCenter
                    text: "Connecting to Teya..."
                    color: Theme.text.secondary
                    font.pixelSize: Theme.fontBody
                }
                KioskButton {
                    objectName: "teyaRetry"
                    visible: !page.screenState.isLoading
                    anchors.horizontalCenter: parent.horizontalCenter
                    width: 180
                    height: 52
                    size: "small"
                    radius: Theme.radius
                    tint: page.screenState.brandColor
                    text: "Retry"
                    onClicked: page.screenState.authenticate()
                }
            }

            // The device step.
            Column {
                visible: page.screenState.step === "device_auth"
                width: parent.width
                spacing: Theme.spacing
                Text {
                    width: parent.width
                    horizontalAlignment: Text.AlignHCenter
                    text: "Scan with your phone to authorise"
                    color: Theme.text.primary
                    font.pixelSize: Theme.fontBody
                }
                Rectangle {
                    anchors.horizontalCenter: parent.horizontalCenter
                    visible: qr.status === Image.Ready
                    width: qr.implicitWidth + 16
                    height: qr.implicitHeight + 16
                    radius: Theme.radiusSmall
                    color: Theme.background
                    border.color: Theme.border
                    Image {
                        id: qr
                        objectName: "teyaQrImage"
                        anchors.centerIn: parent
                        source: page.screenState.qrImageSource
                        smooth: false
                    }
                }
                Text {
                    objectName: "teyaUserCode"
                    visible: page.screenState.userCode !== ""
                    width: parent.width
                    horizontalAlignment: Text.AlignHCenter
                    text: "Code: " + page.screenState.userCode
                    color: Theme.text.primary
                    font.weight: Font.ExtraBold
                    font.letterSpacing: 4
                    font.pixelSize: Theme.fontLead
                }
                Text {
                    objectName: "teyaCountdown"
                    width: parent.width
                    horizontalAlignment: Text.AlignHCenter
                    text: "Expires In: " + page.screenState.countdownText
                    color: Theme.danger
                    font.bold: true
                    font.pixelSize: Theme.fontBody
                }
                Row {
                    anchors.horizontalCenter: parent.horizontalCenter
                    spacing: Theme.spacingSmall
                    Text {
                        anchors.verticalCenter: parent.verticalCenter
                        text: "Waiting for approval..."
                        color: Theme.text.secondary
                        font.pixelSize: Theme.fontSmall
                    }
                    ProgressRing {
                        anchors.verticalCenter: parent.verticalCenter
                        width: 24
                        height: 24
                        color: page.screenState.brandColor
                        lineWidth: 3
                    }
                }
                KioskButton {
                    objectName: "teyaCancel"
                    anchors.horizontalCenter: parent.horizontalCenter
                    width: 160
                    height: 48
                    radius: Theme.radius
                    variant: "outlined"
                    color: Theme.background
                    borderColor: Theme.control
                    borderWidth: 1
                    textColor: Theme.text.primary
                    fontWeight: Font.Normal
                    fontSize: Math.max(Theme.fontCaption, Math.min(Theme.fontBody, page.screenWidth * 0.022))
                    text: "Cancel"
                    onClicked: page.screenState.cancel()
                }
            }
        }
    }

    Item {
        id: body
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: header.bottom
        anchors.bottom: parent.bottom
    }
}
