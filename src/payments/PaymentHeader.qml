import QtQuick
import Kelvo

// The payment dialog's top bar: the logo (a long press opens the staff PIN dialog, also through
// the offline overlay's logo spot) and the amount in a pill tinted with the brand colour.
Rectangle {
    id: header
    required property PaymentDialogState screenState
    required property paymentDialogLayout layout
    // The amount's text: each dialog's own size and weight.
    property real amountSize: layout.bodySize + 2
    property int amountWeight: Font.Bold

    implicitHeight: layout.logoHeight + 2 * Theme.spacing
    height: implicitHeight
    color: Theme.background

    Rectangle {
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        height: 1
        color: Theme.border
    }

    LogoTouchReporter {
        id: logoSpot
        anchors.left: parent.left
        anchors.leftMargin: header.layout.margin
        anchors.verticalCenter: parent.verticalCenter
        width: logo.width
        height: header.layout.logoHeight
        longPressAction: function() { header.screenState.showControlPanelPin() }
        NetworkImage {
            id: logo
            objectName: "paymentLogo"
            url: header.screenState.logo
            height: header.layout.logoHeight
            // Without a logo the place stays empty.
            width: url === "" ? 0
                 : ready && pictureSize.height > 0
                   ? Math.min(header.width * 0.4, height * pictureSize.width / pictureSize.height)
                   : height * 2
            horizontalAlignment: Image.AlignLeft
            MouseArea {
                anchors.fill: parent
                // The staff door is a hidden long press, not a control to announce.
                Accessible.ignored: true
                onPressAndHold: header.screenState.showControlPanelPin()
            }
        }
    }

    Rectangle {
        objectName: "paymentAmountPill"
        anchors.right: parent.right
        anchors.rightMargin: header.layout.margin
        anchors.verticalCenter: parent.verticalCenter
        width: amount.implicitWidth + 2 * Theme.spacing
        height: amount.implicitHeight + Theme.spacingSmall * 1.5
        radius: height / 2
        color: Qt.rgba(header.screenState.brandColor.r, header.screenState.brandColor.g,
                       header.screenState.brandColor.b, 0.1)
        Text {
            id: amount
            objectName: "paymentAmount"
            anchors.centerIn: parent
            text: header.screenState.amountLabel
            color: header.screenState.brandColor
            font.weight: header.amountWeight
            font.pixelSize: header.amountSize
        }
    }
}
