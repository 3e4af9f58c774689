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
        color: "white"
        border.color: Theme.border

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
                color: Theme.textStrong
                font.family: Theme.fontFamily
                font.bold: true
                font.pixelSize: 24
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
                        font.family: Theme.fontFamily
                        font.pixelSize: 13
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
                    color: Theme.textSecondary
                    font.family: Theme.fontFamily
                    font.pixelSize: Theme.fontBody
                }
                Rectangle {
                    objectName: "teyaRetry"
                    visible: !page.screenState.isLoading
                    anchors.horizontalCenter: parent.horizontalCenter
                    width: 180
                    height: 52
                    radius: Theme.radius
                    color: page.screenState.brandColor
                    Text {
                        anchors.centerIn: parent
                        text: "Retry"
                        color: Theme.brandText
                        font.family: Theme.fontFamily
                        font.bold: true
                        font.pixelSize: Theme.fontBody
                    }
                    MouseArea {
                        anchors.fill: parent
                        onClicked: page.screenState.authenticate()
                    }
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
                    color: Theme.textPrimary
                    font.family: Theme.fontFamily
                    font.pixelSize: Theme.fontBody
                }
                Rectangle {
                    anchors.horizontalCenter: parent.horizontalCenter
                    visible: qr.status === Image.Ready
                    width: qr.implicitWidth + 16
                    height: qr.implicitHeight + 16
                    radius: Theme.radiusSmall
                    color: "white"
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
                    color: Theme.textStrong
                    font.family: Theme.fontFamily
                    font.weight: Font.ExtraBold
                    font.letterSpacing: 4
                    font.pixelSize: 18
                }
                Text {
                    objectName: "teyaCountdown"
                    width: parent.width
                    horizontalAlignment: Text.AlignHCenter
                    text: "Expires In: " + page.screenState.countdownText
                    color: Theme.danger
                    font.family: Theme.fontFamily
                    font.bold: true
                    font.pixelSize: Theme.fontBody
                }
                Row {
                    anchors.horizontalCenter: parent.horizontalCenter
                    spacing: Theme.spacingSmall
                    Text {
                        anchors.verticalCenter: parent.verticalCenter
                        text: "Waiting for approval..."
                        color: Theme.textSecondary
                        font.family: Theme.fontFamily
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
                Rectangle {
                    objectName: "teyaCancel"
                    anchors.horizontalCenter: parent.horizontalCenter
                    width: 160
                    height: 48
                    radius: Theme.radius
                    color: "white"
                    border.color: Theme.borderDark
                    Text {
                        anchors.centerIn: parent
                        text: "Cancel"
                        color: Theme.textPrimary
                        font.family: Theme.fontFamily
                        font.pixelSize: Math.max(12, Math.min(16, page.screenWidth * 0.022))
                    }
                    MouseArea {
                        anchors.fill: parent
                        onClicked: page.screenState.cancel()
                    }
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
