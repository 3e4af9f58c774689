import QtQuick
import Kelvo

// The choice of order type. All decisions live in GetStartedScreenState (screenState).
Rectangle {
    id: screen
    required property GetStartedScreenState screenState
    color: Theme.background

    readonly property color brand: KioskConfig.brandColor
    // Sizes by window size, computed and tested in C++.
    readonly property getStartedLayout layout: screenState.layoutFor(width, height)

    Item {
        id: page
        anchors.fill: parent
        // Entry animation: 500 ms, fading in and sliding up from 6 % of the height.
        property real progress: 0
        opacity: progress
        transform: Translate { y: (1 - page.progress) * page.height * 0.06 }
        NumberAnimation on progress { from: 0; to: 1; duration: 500; easing.type: Easing.OutCubic }

        // 1. Top bar: logo (left, at most two fifths) and guest greeting (right, three fifths).
        Item {
            id: topBar
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.top: parent.top
            anchors.margins: screen.layout.margin
            readonly property real logoHeight: screen.layout.logoHeight
            height: logoHeight

            LogoTouchReporter {
                id: logoSpot
                anchors.left: parent.left
                anchors.verticalCenter: parent.verticalCenter
                width: logo.width
                height: topBar.logoHeight
                NetworkImage {
                    id: logo
                    url: KioskConfig.logo
                    height: topBar.logoHeight
                    width: ready && pictureSize.height > 0
                           ? Math.min(topBar.width * 0.4, height * pictureSize.width / pictureSize.height)
                           : height * 2
                    horizontalAlignment: Image.AlignLeft
                    MouseArea {
                        anchors.fill: parent
                        onPressAndHold: screen.screenState.showControlPanelPin()
                    }
                }
            }

            Row {
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                width: Math.min(implicitWidth, topBar.width * 0.6)
                spacing: 6
                layoutDirection: Qt.RightToLeft
                Text {
                    id: greeting
                    width: Math.min(implicitWidth, topBar.width * 0.6 - 30)
                    elide: Text.ElideRight
                    text: KioskConfig.guestLoginText
                    color: Theme.text.primary
                    font.pixelSize: screen.layout.hintFont
                    anchors.verticalCenter: parent.verticalCenter
                }
                Icon {
                    name: "person"
                    color: Theme.text.primary
                    size: screen.layout.hintIcon
                    anchors.verticalCenter: parent.verticalCenter
                }
            }
        }

        // 2. The body, centred vertically in the remaining height.
        Item {
            id: body
            anchors.top: topBar.bottom
            anchors.bottom: back.top
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.leftMargin: screen.layout.margin
            anchors.rightMargin: anchors.leftMargin

            Column {
                anchors.verticalCenter: parent.verticalCenter
                width: parent.width
                spacing: 10

                Text {
                    width: parent.width
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.WordWrap
                    objectName: "welcomeTitle"
                    text: "Welcome! Let's get started"
                    color: Theme.text.strong
                    font.weight: Font.Black
                    font.pixelSize: screen.layout.titleFont
                }
                Text {
                    width: parent.width
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.WordWrap
                    objectName: "welcomeSubtitle"
                    text: "How would you like to enjoy your meal today?"
                    color: Theme.text.secondary
                    font.pixelSize: screen.layout.subtitleFont
                }
                Item { width: 1; height: screen.layout.gap }
                Text {
                    anchors.horizontalCenter: parent.horizontalCenter
                    objectName: "choosePrompt"
                    text: "Please Choose"
                    color: Theme.text.strong
                    font.bold: true
                    font.pixelSize: screen.layout.promptFont
                }
                Rectangle {
                    anchors.horizontalCenter: parent.horizontalCenter
                    width: 48
                    height: 4
                    radius: 2
                    color: screen.brand
                }
                Item { width: 1; height: 12 }

                Text {
                    width: parent.width
                    visible: cards.count === 0
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.WordWrap
                    text: "No order types are currently available."
                    color: Theme.text.faint
                    font.pixelSize: screen.layout.subtitleFont
                }

                Row {
                    id: cardRow
                    width: parent.width
                    spacing: 12
                    property int hoveredIndex: -1
                    Repeater {
                        id: cards
                        model: screen.screenState.cards
                        delegate: Rectangle {
                            id: card
                            required property int index
                            required property var modelData
                            readonly property bool hovered: cardRow.hoveredIndex === index
                            readonly property real iconSize: screen.layout.cardIcon
                            readonly property real margin: screen.layout.cardMargin
                            objectName: "card_" + modelData.key
                            width: (cardRow.width - cardRow.spacing * (cards.count - 1)) / Math.max(1, cards.count)
                            height: cardContent.implicitHeight + margin * 2
                            radius: 20
                            color: Theme.background
                            border.width: hovered ? 3 : 1
                            border.color: hovered ? screen.brand : Theme.border
                            Behavior on border.width { NumberAnimation { duration: 180 } }
                            Behavior on border.color { ColorAnimation { duration: 180 } }

                            Rectangle {
                                // The glow of the hovered card.
                                anchors.fill: parent
                                anchors.margins: -6
                                z: -1
                                radius: parent.radius + 6
                                color: Qt.rgba(screen.brand.r, screen.brand.g, screen.brand.b, card.hovered ? 0.15 : 0)
                                Behavior on color { ColorAnimation { duration: 180 } }
                            }

                            Column {
                                id: cardContent
                                anchors.horizontalCenter: parent.horizontalCenter
                                y: card.margin
                                width: parent.width - 16
                                spacing: 10

                                Item {
                                    anchors.horizontalCenter: parent.horizontalCenter
                                    width: card.iconSize
                                    height: card.iconSize
                                    readonly property bool hasImage: card.modelData.image !== ""
                                    NetworkImage {
                                        id: picture
                                        anchors.fill: parent
                                        visible: parent.hasImage && !failed
                                        url: parent.hasImage ? card.modelData.image : ""
                                    }
                                    Rectangle {
                                        // The fallback: the type's icon in a circle.
                                        anchors.fill: parent
                                        visible: !parent.hasImage || picture.failed
                                        radius: width / 2
                                        color: Qt.rgba(screen.brand.r, screen.brand.g, screen.brand.b, 0.08)
                                        Icon {
                                            anchors.centerIn: parent
                                            name: card.modelData.icon
                                            color: screen.brand
                                            size: card.iconSize / 2
                                        }
                                    }
                                }
                                Text {
                                    width: parent.width
                                    horizontalAlignment: Text.AlignHCenter
                                    objectName: "cardTitle"
                                    text: card.modelData.title
                                    color: Theme.text.strong
                                    font.weight: Font.Black
                                    font.pixelSize: screen.layout.cardTitleFont
                                    fontSizeMode: Text.HorizontalFit
                                    minimumPixelSize: 10
                                }
                                Text {
                                    width: parent.width
                                    horizontalAlignment: Text.AlignHCenter
                                    wrapMode: Text.WordWrap
                                    objectName: "cardSubtitle"
                                    text: card.modelData.subtitle
                                    color: Theme.text.cardSubtitle
                                    font.pixelSize: screen.layout.cardSubtitleFont
                                }
                            }

                            MouseArea {
                                Accessible.role: Accessible.Button
                                Accessible.name: card.modelData.title
                                Accessible.onPressAction: screen.screenState.goToMenu(card.modelData.code)
                                anchors.fill: parent
                                hoverEnabled: true
                                onEntered: cardRow.hoveredIndex = card.index
                                onExited: if (cardRow.hoveredIndex === card.index) cardRow.hoveredIndex = -1
                                onClicked: screen.screenState.goToMenu(card.modelData.code)
                            }
                        }
                    }
                }
            }
        }

        // 3. "BACK".
        Item {
            id: back
            objectName: "backButton"
            anchors.horizontalCenter: parent.horizontalCenter
            anchors.bottom: parent.bottom
            anchors.bottomMargin: screen.layout.bottomMargin
            width: backRow.width + 24
            height: backRow.height + 20
            Row {
                id: backRow
                anchors.centerIn: parent
                spacing: 6
                Icon {
                    name: "back"
                    color: screen.brand
                    size: 22
                    anchors.verticalCenter: parent.verticalCenter
                }
                Text {
                    text: "BACK"
                    color: Theme.text.strong
                    font: Theme.type.leadBold
                    anchors.verticalCenter: parent.verticalCenter
                }
            }
            Rectangle {
                anchors.horizontalCenter: parent.horizontalCenter
                anchors.top: backRow.bottom
                anchors.topMargin: 4
                width: 36
                height: 3
                radius: 2
                color: screen.brand
            }
            MouseArea {
                Accessible.role: Accessible.Button
                Accessible.name: "Back"
                Accessible.onPressAction: screen.screenState.back()
                anchors.fill: parent
                onClicked: screen.screenState.back()
            }
        }
    }
}
