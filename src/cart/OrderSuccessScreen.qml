import QtQuick
import Kelvo

// The last screen of an order: logo, order number, how to pay and the amount, a thank-you card
// and the countdown line. OrderSuccessScreenState (screenState) supplies every text and time.
Item {
    id: root
    required property OrderSuccessScreenState screenState

    readonly property color green: Theme.successEmphasis
    readonly property color greenSoft: Theme.successSoft
    readonly property color orange: Theme.accent

    Rectangle {
        id: page
        width: root.width
        height: root.height
        color: Theme.background
        x: root.screenState.slidOut ? -root.width : 0
        Behavior on x { NumberAnimation { duration: root.screenState.slideMs; easing.type: Easing.InQuad } }

        Flickable {
            anchors.fill: parent
            contentHeight: column.implicitHeight + 64
            clip: true

            Column {
                id: column
                x: 24
                y: 32
                width: parent.width - 48
                spacing: 24

                Item {
                    width: parent.width
                    height: 56
                    LogoTouchReporter {
                        anchors.centerIn: parent
                        visible: root.screenState.logo !== ""
                        longPressAction: function() { root.screenState.showControlPanelPin() }
                        Image {
                            height: 56
                            fillMode: Image.PreserveAspectFit
                            source: root.screenState.logo
                            MouseArea {
                                anchors.fill: parent
                                onPressAndHold: root.screenState.showControlPanelPin()
                            }
                        }
                    }
                }

                // The order number card.
                Rectangle {
                    width: parent.width
                    height: numberColumn.implicitHeight + 48
                    radius: 20
                    color: Theme.surface
                    border.color: Theme.border
                    Column {
                        id: numberColumn
                        anchors.centerIn: parent
                        spacing: 8
                        Row {
                            anchors.horizontalCenter: parent.horizontalCenter
                            spacing: 8
                            Icon { name: "receipt"; color: root.orange; size: 24 }
                            Text {
                                text: "ORDER NUMBER"
                                color: Theme.text.secondary
                                font.bold: true
                                font.letterSpacing: 2
                                font.pixelSize: Theme.fontLead
                            }
                        }
                        Row {
                            anchors.horizontalCenter: parent.horizontalCenter
                            spacing: 16
                            Column {
                                anchors.verticalCenter: parent.verticalCenter
                                spacing: 8
                                Repeater {
                                    model: [-30, 0, 30]
                                    delegate: Rectangle { required property var modelData; width: 18; height: 4; radius: 2; color: root.orange; rotation: modelData }
                                }
                            }
                            Text {
                                objectName: "orderNumber"
                                text: root.screenState.orderNumber
                                color: Theme.text.primary
                                font.weight: Font.Black
                                font.pixelSize: Theme.fontFigure
                            }
                            Column {
                                anchors.verticalCenter: parent.verticalCenter
                                spacing: 8
                                Repeater {
                                    model: [30, 0, -30]
                                    delegate: Rectangle { required property var modelData; width: 18; height: 4; radius: 2; color: root.orange; rotation: modelData }
                                }
                            }
                        }
                    }
                }

                // The payment card.
                Rectangle {
                    width: parent.width
                    height: paymentColumn.implicitHeight + 40
                    radius: 20
                    color: Theme.background
                    border.color: Theme.border
                    Column {
                        id: paymentColumn
                        x: 20
                        y: 20
                        width: parent.width - 40
                        spacing: 16
                        Row {
                            spacing: 10
                            Icon { name: "credit_card"; color: root.orange; size: 26 }
                            Text {
                                objectName: "paymentHeader"
                                text: root.screenState.paymentHeader
                                color: Theme.text.primary
                                font: Theme.type.heading
                            }
                        }
                        Row {
                            width: parent.width
                            spacing: 6
                            Repeater {
                                model: Math.max(0, Math.floor(paymentColumn.width / 12))
                                delegate: Rectangle { width: 6; height: 2; color: Theme.divider }
                            }
                        }
                        Rectangle {
                            width: parent.width
                            height: 96
                            radius: 16
                            color: root.green
                            Row {
                                anchors.centerIn: parent
                                spacing: 16
                                Rectangle {
                                    width: 56; height: 56; radius: 28
                                    color: Theme.background
                                    Text {
                                        anchors.centerIn: parent
                                        text: root.screenState.currencySymbol
                                        color: root.green
                                        font: Theme.type.titleLargeBold
                                    }
                                }
                                Column {
                                    anchors.verticalCenter: parent.verticalCenter
                                    Text {
                                        objectName: "amount"
                                        text: root.screenState.amountText
                                        color: Theme.text.onBrand
                                        font.weight: Font.Black
                                        font.pixelSize: Theme.fontHeadline
                                    }
                                    Text {
                                        text: "Total Amount Due"
                                        color: Theme.text.onBrand
                                        font: Theme.type.body
                                    }
                                }
                            }
                        }
                    }
                }

                // The thank-you card, its check badge on the top edge.
                Item {
                    width: parent.width
                    height: thanks.height + 28
                    Rectangle {
                        id: thanks
                        y: 28
                        width: parent.width
                        height: thanksColumn.implicitHeight + 64
                        radius: 20
                        color: root.greenSoft
                        Column {
                            id: thanksColumn
                            anchors.centerIn: parent
                            width: parent.width - 40
                            spacing: 8
                            Text {
                                width: parent.width
                                horizontalAlignment: Text.AlignHCenter
                                text: "Order Placed Successfully!"
                                color: root.green
                                font.weight: Font.Black
                                font.pixelSize: Theme.fontTitleLarge
                            }
                            Text {
                                width: parent.width
                                horizontalAlignment: Text.AlignHCenter
                                text: "Thank you for your order"
                                color: Theme.text.body
                                font: Theme.type.lead
                            }
                            Row {
                                anchors.horizontalCenter: parent.horizontalCenter
                                spacing: 8
                                Icon { name: "receipt"; color: root.orange; size: 20 }
                                Column {
                                    Text { text: "Please collect your receipt"; color: Theme.text.primary; font.bold: true; font.pixelSize: Theme.fontBody }
                                    Text { text: "Have a great day!"; color: Theme.text.secondary; font.pixelSize: Theme.fontBody }
                                }
                            }
                        }
                    }
                    Rectangle {
                        anchors.horizontalCenter: parent.horizontalCenter
                        width: 56; height: 56; radius: 28
                        color: root.green
                        Icon { anchors.centerIn: parent; name: "check"; color: Theme.text.onBrand; size: 32 }
                    }
                }

                Text {
                    objectName: "countdownLine"
                    anchors.horizontalCenter: parent.horizontalCenter
                    text: root.screenState.countdownText
                    color: Theme.text.muted
                    font.underline: true
                    font.pixelSize: Theme.fontBody
                    MouseArea {
                        Accessible.role: Accessible.Button
                        Accessible.name: root.screenState.countdownText
                        Accessible.onPressAction: root.screenState.complete()
                        anchors.fill: parent
                        onClicked: root.screenState.complete()
                    }
                }
            }
        }
    }
}
