import QtQuick
import Kelvo

// The page of a kiosk that may not take orders, in two variants from OutOfOrderScreenState
// (screenState): light "KIOSK UNAVAILABLE" while a status is not 1, dark "OUT OF ORDER" while all
// three are (a kiosk switched off by the backend). No controls.
Rectangle {
    id: root
    required property OutOfOrderScreenState screenState

    readonly property bool unavailable: screenState.isUnavailable
    readonly property statusLayout layout: screenState.layoutFor(width)
    readonly property bool wide: layout.wide
    readonly property real titleSize: layout.titleFont
    readonly property real bodySize: layout.bodyFont

    readonly property color red: Theme.dangerBright
    readonly property color discRed: Theme.danger
    readonly property color grey: Theme.text.muted
    readonly property color messageBox: unavailable ? Theme.dayPanel : Theme.text.primary
    readonly property color messageText: unavailable ? Theme.dayPanelText : Theme.border
    readonly property color cardColor: unavailable ? Theme.background : Theme.nightCard
    readonly property color cardBorder: unavailable ? Theme.border : Theme.control
    readonly property color cardValue: unavailable ? Theme.dayCardValue : Theme.border
    readonly property color band: unavailable ? Theme.dayBand : Theme.nightBand

    function glow(alpha) { return Qt.rgba(Theme.warningGlow.r, Theme.warningGlow.g, Theme.warningGlow.b, alpha) }

    objectName: unavailable ? "outOfOrderUnavailable" : "outOfOrderDark"
    color: unavailable ? Theme.background : Theme.night

    // The background: two large, faint red circles and a band over the bottom quarter.
    Item {
        anchors.fill: parent
        clip: true
        Rectangle {
            x: -width * 0.35
            y: -height * 0.3
            width: root.width * 0.9
            height: width
            radius: width / 2
            color: root.glow(0.04)
        }
        Rectangle {
            x: root.width - width * 0.6
            y: root.height - height * 0.7
            width: root.width * 0.8
            height: width
            radius: width / 2
            color: root.glow(0.04)
        }
        Rectangle {
            objectName: "outOfOrderBand"
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            height: root.height / 4
            color: root.band
        }
    }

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
            spacing: 20

            // The pulsing warning sign.
            Item {
                anchors.horizontalCenter: parent.horizontalCenter
                width: 140
                height: 140 + (root.wide ? 40 : 28) - 20
                Rectangle {
                    anchors.horizontalCenter: parent.horizontalCenter
                    width: 140
                    height: 140
                    radius: 70
                    color: root.glow(0.08)
                    SequentialAnimation on scale {
                        loops: Animation.Infinite
                        NumberAnimation { from: 0.88; to: 1.0; duration: root.screenState.pulseMs; easing.type: Easing.InOutQuad }
                        NumberAnimation { from: 1.0; to: 0.88; duration: root.screenState.pulseMs; easing.type: Easing.InOutQuad }
                    }
                    Rectangle {
                        anchors.centerIn: parent
                        width: 96
                        height: 96
                        objectName: "outOfOrderInnerDisc"
                        radius: 48
                        color: root.glow(0.15)
                        Icon {
                            objectName: "outOfOrderIcon"
                            anchors.centerIn: parent
                            size: 50
                            name: "warning"
                            color: root.red
                        }
                    }
                }
            }

            Column {
                width: parent.width
                spacing: 6
                Text {
                    objectName: "outOfOrderTitle"
                    width: parent.width
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.Wrap
                    text: root.screenState.title
                    color: root.red
                    font.weight: Font.Black
                    font.letterSpacing: 4
                    font.pixelSize: root.titleSize
                }
                Text {
                    objectName: "outOfOrderSubtitle"
                    width: parent.width
                    horizontalAlignment: Text.AlignHCenter
                    text: "SERVICE UNAVAILABLE"
                    color: root.grey
                    font.bold: true
                    font.letterSpacing: 2
                    font.pixelSize: root.bodySize * 0.85
                }
            }

            // Divider: a red line fading in, a red dot, a line fading out.
            Row {
                anchors.horizontalCenter: parent.horizontalCenter
                spacing: 8
                Rectangle {
                    anchors.verticalCenter: parent.verticalCenter
                    width: 70; height: 2
                    gradient: Gradient { orientation: Gradient.Horizontal
                        GradientStop { position: 0; color: "transparent" }
                        GradientStop { position: 1; color: root.red } }
                }
                Rectangle { anchors.verticalCenter: parent.verticalCenter; width: 8; height: 8; radius: 4; color: root.red }
                Rectangle {
                    anchors.verticalCenter: parent.verticalCenter
                    width: 70; height: 2
                    gradient: Gradient { orientation: Gradient.Horizontal
                        GradientStop { position: 0; color: root.red }
                        GradientStop { position: 1; color: "transparent" } }
                }
            }

            Rectangle {
                objectName: "outOfOrderMessageBox"
                width: parent.width
                height: message.implicitHeight + 36
                radius: 16
                color: root.messageBox
                Text {
                    id: message
                    objectName: "outOfOrderMessage"
                    anchors.centerIn: parent
                    width: parent.width - 36
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.Wrap
                    text: root.screenState.message
                    color: root.messageText
                    font.pixelSize: root.bodySize
                }
            }

            // Kiosk, vendor and branch; left out when all three are empty.
            Rectangle {
                objectName: "infoCard"
                visible: root.screenState.hasInfo
                width: parent.width
                height: info.implicitHeight + 36
                radius: 16
                color: root.cardColor
                border.color: root.cardBorder

                Column {
                    id: info
                    x: 18
                    y: 18
                    width: parent.width - 36
                    spacing: 14
                    Repeater {
                        model: [
                            { label: "KIOSK", icon: "tablet", text: root.screenState.kioskName },
                            { label: "VENDOR", icon: "store", text: root.screenState.vendorName },
                            { label: "BRANCH", icon: "pin", text: root.screenState.branchName }
                        ]
                        delegate: Row {
                            required property var modelData
                            visible: modelData.text.length > 0
                            width: info.width
                            spacing: 12
                            Icon {
                                anchors.verticalCenter: parent.verticalCenter
                                size: root.bodySize * 1.4
                                name: modelData.icon
                                color: root.red
                            }
                            Column {
                                width: info.width - root.bodySize * 1.4 - 12
                                spacing: 2
                                Text {
                                    text: modelData.label
                                    color: root.grey
                                    font.bold: true
                                    font.letterSpacing: 1
                                    font.pixelSize: root.bodySize * 0.65
                                }
                                Text {
                                    objectName: "infoValue"
                                    width: parent.width
                                    elide: Text.ElideRight
                                    maximumLineCount: 1
                                    text: modelData.text
                                    color: root.cardValue
                                    font.bold: true
                                    font.pixelSize: root.bodySize
                                }
                            }
                        }
                    }
                }
            }

            Row {
                anchors.horizontalCenter: parent.horizontalCenter
                spacing: 10
                Rectangle { anchors.verticalCenter: parent.verticalCenter; width: 8; height: 8; radius: 4; color: root.red }
                Text {
                    objectName: "statusText"
                    anchors.verticalCenter: parent.verticalCenter
                    text: root.screenState.statusText
                    color: root.grey
                    font.pixelSize: root.bodySize * 0.9
                }
            }
        }
    }
}
