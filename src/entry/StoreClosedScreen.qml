import QtQuick
import Kelvo

// The page of a closed branch, all in the brand colour: a pulsing storefront, "KIOSK CLOSED",
// the message, the kiosk, vendor and branch names with the opening hours, and the branch's time.
// No controls; StoreClosedScreenState (screenState) supplies every text.
Rectangle {
    id: root
    required property StoreClosedScreenState screenState

    readonly property color brand: screenState.brandColor
    readonly property statusLayout layout: screenState.layoutFor(width)
    readonly property real titleSize: layout.titleFont
    readonly property real bodySize: layout.bodyFont

    function tint(alpha) { return Qt.rgba(brand.r, brand.g, brand.b, alpha) }

    color: Theme.background

    Flickable {
        id: scroller
        anchors.fill: parent
        contentHeight: Math.max(height, column.implicitHeight + 64)
        clip: true

        Column {
            id: column
            x: root.layout.sideMargin
            width: root.layout.contentWidth
            y: Math.max(32, (scroller.height - implicitHeight) / 2)
            spacing: 24

            // The pulsing storefront.
            Item {
                anchors.horizontalCenter: parent.horizontalCenter
                width: 150
                height: 150
                Rectangle {
                    id: pulse
                    anchors.centerIn: parent
                    width: 150
                    height: 150
                    radius: 75
                    color: root.tint(0.08)
                    SequentialAnimation on scale {
                        loops: Animation.Infinite
                        NumberAnimation { from: 0.9; to: 1.0; duration: root.screenState.pulseMs; easing.type: Easing.InOutQuad }
                        NumberAnimation { from: 1.0; to: 0.9; duration: root.screenState.pulseMs; easing.type: Easing.InOutQuad }
                    }
                    Rectangle {
                        anchors.centerIn: parent
                        width: 104
                        height: 104
                        radius: 52
                        color: root.tint(0.15)
                        Icon {
                            anchors.centerIn: parent
                            size: 52
                            name: "store"
                            color: root.brand
                        }
                    }
                }
            }

            Column {
                width: parent.width
                spacing: 6
                Text {
                    objectName: "closedTitle"
                    width: parent.width
                    horizontalAlignment: Text.AlignHCenter
                    text: "KIOSK\nCLOSED"
                    color: root.brand
                    lineHeight: 1.05
                    font.weight: Font.Black
                    font.letterSpacing: 6
                    font.pixelSize: root.titleSize
                }
                Text {
                    width: parent.width
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.Wrap
                    text: "ORDERING CURRENTLY UNAVAILABLE"
                    color: root.tint(0.6)
                    font.bold: true
                    font.letterSpacing: 2
                    font.pixelSize: root.bodySize * 0.85
                }
            }

            // Divider: a line fading in, a dot, a line fading out.
            Row {
                anchors.horizontalCenter: parent.horizontalCenter
                spacing: 8
                Rectangle {
                    anchors.verticalCenter: parent.verticalCenter
                    width: 70; height: 2
                    gradient: Gradient { orientation: Gradient.Horizontal
                        GradientStop { position: 0; color: "transparent" }
                        GradientStop { position: 1; color: root.brand } }
                }
                Rectangle { anchors.verticalCenter: parent.verticalCenter; width: 8; height: 8; radius: 4; color: root.brand }
                Rectangle {
                    anchors.verticalCenter: parent.verticalCenter
                    width: 70; height: 2
                    gradient: Gradient { orientation: Gradient.Horizontal
                        GradientStop { position: 0; color: root.brand }
                        GradientStop { position: 1; color: "transparent" } }
                }
            }

            // The message.
            Rectangle {
                width: parent.width
                height: messageText.implicitHeight + 36
                radius: 16
                color: root.tint(0.06)
                border.color: root.tint(0.2)
                Text {
                    id: messageText
                    anchors.centerIn: parent
                    width: parent.width - 36
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.Wrap
                    text: "The kiosk is currently unavailable.\nPlease contact a staff member for assistance."
                    color: root.brand
                    font.pixelSize: root.bodySize
                }
            }

            // The information card: one row per non-empty name, then the opening hours.
            Rectangle {
                objectName: "infoCard"
                width: parent.width
                height: card.implicitHeight + 40
                radius: 16
                color: Theme.background
                border.color: root.tint(0.2)

                Column {
                    id: card
                    x: 20
                    y: 20
                    width: parent.width - 40
                    spacing: 14

                    Repeater {
                        model: [
                            { icon: "tablet", text: root.screenState.kioskName },
                            { icon: "building", text: root.screenState.vendorName },
                            { icon: "pin", text: root.screenState.branchName }
                        ]
                        delegate: Row {
                            required property var modelData
                            visible: modelData.text.length > 0
                            width: card.width
                            spacing: 12
                            Icon {
                                anchors.verticalCenter: parent.verticalCenter
                                size: root.bodySize * 1.4
                                name: modelData.icon
                                color: root.brand
                            }
                            Text {
                                anchors.verticalCenter: parent.verticalCenter
                                width: card.width - root.bodySize * 1.4 - 12
                                elide: Text.ElideRight
                                text: modelData.text
                                color: root.brand
                                font.bold: true
                                font.pixelSize: root.bodySize
                            }
                        }
                    }

                    Rectangle {
                        visible: hours.text.length > 0
                        width: card.width
                        height: 1
                        color: root.tint(0.15)
                    }
                    Row {
                        visible: hours.text.length > 0
                        width: card.width
                        spacing: 12
                        Icon {
                            size: root.bodySize * 1.4
                            name: "clock"
                            color: root.brand
                        }
                        Column {
                            width: card.width - root.bodySize * 1.4 - 12
                            spacing: 6
                            Text {
                                text: "Opening Hours"
                                color: root.brand
                                font.bold: true
                                font.pixelSize: root.bodySize
                            }
                            Text {
                                id: hours
                                objectName: "openingHours"
                                width: parent.width
                                wrapMode: Text.Wrap
                                text: root.screenState.openingHours
                                color: root.tint(0.8)
                                lineHeight: 1.3
                                font.pixelSize: root.bodySize * 0.9
                            }
                        }
                    }
                }
            }

            // The branch's time.
            Rectangle {
                objectName: "timePill"
                anchors.horizontalCenter: parent.horizontalCenter
                visible: timeText.text.length > 0
                width: timeRow.implicitWidth + 36
                height: timeRow.implicitHeight + 18
                radius: height / 2
                color: root.tint(0.08)
                Row {
                    id: timeRow
                    anchors.centerIn: parent
                    spacing: 8
                    Icon {
                        anchors.verticalCenter: parent.verticalCenter
                        size: root.bodySize * 1.2
                        name: "clock"
                        color: root.brand
                    }
                    Text {
                        id: timeText
                        anchors.verticalCenter: parent.verticalCenter
                        text: root.screenState.currentTime
                        color: root.brand
                        font.bold: true
                        font.pixelSize: root.bodySize * 1.1
                    }
                }
            }
        }
    }
}
