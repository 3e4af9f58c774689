import QtQuick
import Kelvo

// The cart's lines as the menu screen holds them, until the cart screen exists. All it does lives
// in CartPreviewState (screenState).
Rectangle {
    id: page
    required property CartPreviewState screenState
    color: Theme.background

    Item {
        id: top
        width: parent.width
        height: 72
        Item {
            objectName: "cartBackButton"
            anchors.left: parent.left
            anchors.leftMargin: 12
            anchors.verticalCenter: parent.verticalCenter
            width: backRow.width + 8
            height: Theme.touchTarget
            Row {
                id: backRow
                anchors.verticalCenter: parent.verticalCenter
                spacing: 2
                Icon { anchors.verticalCenter: parent.verticalCenter; name: "back"; size: 28; color: Theme.brand }
                Text {
                    anchors.verticalCenter: parent.verticalCenter
                    text: "BACK"
                    color: Theme.textStrong
                    font.family: Theme.fontFamily
                    font.bold: true
                    font.letterSpacing: 1.1
                    font.pixelSize: Theme.fontBody
                }
            }
            MouseArea { anchors.fill: parent; onClicked: page.screenState.back() }
        }
        Text {
            anchors.centerIn: parent
            text: "Your Cart"
            color: Theme.textStrong
            font.family: Theme.fontFamily
            font.bold: true
            font.pixelSize: Theme.fontTitle
        }
        Rectangle { anchors.bottom: parent.bottom; width: parent.width; height: 1; color: Theme.border }
    }

    ListView {
        id: lines
        objectName: "cartLines"
        anchors.top: top.bottom
        anchors.bottom: footer.top
        width: parent.width
        clip: true
        model: page.screenState.cart
        delegate: Item {
            required property string name
            required property int quantity
            required property double total
            width: lines.width
            height: 64
            Text {
                anchors.left: parent.left
                anchors.leftMargin: Theme.spacing
                anchors.right: amount.left
                anchors.verticalCenter: parent.verticalCenter
                text: quantity + " \u00D7 " + name
                elide: Text.ElideRight
                color: Theme.textStrong
                font.family: Theme.fontFamily
                font.pixelSize: Theme.fontBody
            }
            Text {
                id: amount
                anchors.right: parent.right
                anchors.rightMargin: Theme.spacing
                anchors.verticalCenter: parent.verticalCenter
                text: page.screenState.moneyText(total)
                color: Theme.textStrong
                font.family: Theme.fontFamily
                font.bold: true
                font.pixelSize: Theme.fontBody
            }
            Rectangle { anchors.bottom: parent.bottom; width: parent.width; height: 1; color: Theme.surfaceMuted }
        }
    }
    Text {
        anchors.centerIn: lines
        visible: lines.count === 0
        text: "Your cart is empty"
        color: Theme.textMuted
        font.family: Theme.fontFamily
        font.pixelSize: Theme.fontBody
    }

    Item {
        id: footer
        anchors.bottom: parent.bottom
        width: parent.width
        height: 80
        Rectangle { width: parent.width; height: 1; color: Theme.border }
        Text {
            anchors.left: parent.left
            anchors.leftMargin: Theme.spacing
            anchors.verticalCenter: parent.verticalCenter
            text: "Subtotal"
            color: Theme.textSecondary
            font.family: Theme.fontFamily
            font.pixelSize: Theme.fontLarge
        }
        Text {
            objectName: "cartSubtotal"
            anchors.right: parent.right
            anchors.rightMargin: Theme.spacing
            anchors.verticalCenter: parent.verticalCenter
            text: page.screenState.subtotalText
            color: Theme.textStrong
            font.family: Theme.fontFamily
            font.bold: true
            font.pixelSize: Theme.fontLarge
        }
    }
}
