import QtQuick
import Kelvo

// The green "added to cart" notice, floating above the sticky cart bar while the cart has lines.
Item {
    id: bar
    property int requestId
    property string message
    property int bottomMargin: 28

    Rectangle {
        objectName: "addedToCart"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.leftMargin: 24
        anchors.rightMargin: 24
        anchors.bottomMargin: bar.bottomMargin
        height: row.implicitHeight + 28
        radius: 14
        color: Theme.successEmphasis
        Row {
            id: row
            x: 16
            anchors.verticalCenter: parent.verticalCenter
            width: parent.width - 32
            spacing: 12
            Icon { objectName: "addedToCartIcon"; name: "check_circle"; color: Theme.text.onBrand; size: 24; anchors.verticalCenter: parent.verticalCenter }
            Text {
                objectName: "addedToCartText"
                width: parent.width - 36
                anchors.verticalCenter: parent.verticalCenter
                wrapMode: Text.Wrap
                text: bar.message
                color: Theme.text.onBrand
                font.pixelSize: Theme.fontSnackAdded
                font.weight: Font.DemiBold
            }
        }
    }
}
