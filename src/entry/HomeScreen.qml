import QtQuick
import QtQuick.Window
import Kelvo

// The attract screen. All decisions live in HomeScreenState (screenState).
Item {
    id: screen
    required property HomeScreenState screenState

    readonly property color brand: KioskConfig.brandColor
    readonly property real pullThreshold: 80
    readonly property homeLayout layout: screenState.layoutFor(width, height)

    // The photo's shades and the light text over it take their colour from the Theme at the
    // strength each layer needs.
    function shade(alpha) { return Qt.rgba(Theme.mediaBackdrop.r, Theme.mediaBackdrop.g, Theme.mediaBackdrop.b, alpha) }
    function light(alpha) { return Qt.rgba(Theme.text.onDark.r, Theme.text.onDark.g, Theme.text.onDark.b, alpha) }

    Binding {
        target: screen.screenState
        property: "windowSize"
        value: Qt.size(screen.width, screen.height)
        when: screen.width > 0 && screen.height > 0
    }

    // Everything under the screensaver, which covers it whole: not drawn while it shows, so that
    // each video frame redraws the video alone.
    Item {
        anchors.fill: parent
        visible: !screensaver.visible

        // 1. Black page and 2. the background picture, fitted whole.
        Rectangle {
            anchors.fill: parent
            color: Theme.mediaBackdrop
        }
        NetworkImage {
            objectName: "homeBackground"
            anchors.fill: parent
            // Asked for once the page has its size: decoded at the window's width (in device pixels),
            // not at the 400 px of logos, since it fills the screen.
            url: screen.screenState && screen.width > 0 ? screen.screenState.backgroundUrl : ""
            fillMode: Image.PreserveAspectFit
            decodeWidth: Math.round(screen.width * Screen.devicePixelRatio)
        }

        // 3. The gradient.
        Rectangle {
            anchors.fill: parent
            gradient: Gradient {
                GradientStop { position: 0.0; color: screen.shade(0.55) }
                GradientStop { position: 0.2; color: screen.shade(0.15) }
                GradientStop { position: 0.55; color: screen.shade(0.15) }
                GradientStop { position: 0.78; color: screen.shade(0.80) }
                GradientStop { position: 1.0; color: screen.shade(0.96) }
            }
        }

        // 4. The content: one page that can always be pulled down to refresh.
        Flickable {
            id: flick
            anchors.fill: parent
            contentWidth: width
            contentHeight: height
            boundsBehavior: Flickable.DragOverBounds
            flickableDirection: Flickable.VerticalFlick
            property bool armed: false
            onContentYChanged: if (dragging && contentY < -screen.pullThreshold) armed = true
            onDraggingChanged: {
                if (!dragging && armed) {
                    armed = false
                    screen.screenState.refresh()
                }
            }

            Item {
                id: content
                x: screen.layout.contentX
                y: screen.layout.contentY
                width: screen.layout.contentWidth
                height: screen.layout.contentHeight

                // Entry animation: 1200 ms.
                property real fade: 0
                property real slide: 1
                property real buttonScale: 0.8
                ParallelAnimation {
                    running: true
                    NumberAnimation { target: content; property: "fade"; from: 0; to: 1; duration: 720; easing.type: Easing.OutCubic }
                    SequentialAnimation {
                        PauseAnimation { duration: 240 }
                        NumberAnimation { target: content; property: "slide"; from: 1; to: 0; duration: 720; easing.type: Easing.OutCubic }
                    }
                    SequentialAnimation {
                        PauseAnimation { duration: 600 }
                        NumberAnimation { target: content; property: "buttonScale"; from: 0.8; to: 1; duration: 600; easing.type: Easing.OutElastic }
                    }
                }

                // The logo, at the top. A long press is the staff door; a tap does nothing.
                LogoTouchReporter {
                    id: logoSpot
                    anchors.top: parent.top
                    anchors.horizontalCenter: parent.horizontalCenter
                    opacity: content.fade
                    transform: Translate { y: content.slide * logoSpot.height * 0.08 }
                    readonly property real logoHeight: screen.layout.logoHeight
                    width: logo.width
                    height: logoHeight

                    NetworkImage {
                        id: logo
                        objectName: "homeLogo"
                        url: KioskConfig.logo
                        height: logoSpot.logoHeight
                        width: ready && pictureSize.height > 0
                               ? Math.min(content.width, height * pictureSize.width / pictureSize.height)
                               : height * 2
                        MouseArea {
                            anchors.fill: parent
                            onPressAndHold: screen.screenState.showControlPanelPin()
                        }
                    }
                }

                Column {
                    anchors.left: parent.left
                    anchors.right: parent.right
                    anchors.bottom: parent.bottom
                    spacing: 0

                    // The tagline: its lines, the second in the brand colour, and the prompt.
                    Column {
                        id: tagline
                        width: parent.width
                        visible: screen.screenState.homePageContent !== ""
                        opacity: content.fade
                        transform: Translate { y: content.slide * tagline.height * 0.08 }
                        spacing: 4
                        Repeater {
                            model: screen.screenState.taglineLines
                            delegate: Text {
                                required property int index
                                required property string modelData
                                width: tagline.width
                                horizontalAlignment: Text.AlignHCenter
                                wrapMode: Text.WordWrap
                                text: modelData
                                color: index === 1 ? screen.brand : Theme.text.onDark
                                font.weight: Font.Black
                                font.pixelSize: screen.layout.taglineFont
                            }
                        }
                        Item { width: 1; height: 8 }
                        Text {
                            width: tagline.width
                            horizontalAlignment: Text.AlignHCenter
                            wrapMode: Text.WordWrap
                            text: "Tap below to start your order"
                            color: screen.light(0.65)
                            font.pixelSize: screen.layout.promptFont
                        }
                    }
                    Item { width: 1; height: screen.layout.buttonGap }

                    // The Order Now button.
                    Item {
                        id: orderNow
                        objectName: "orderNowButton"
                        width: parent.width
                        height: screen.layout.buttonHeight
                        scale: content.buttonScale
                        readonly property bool hovered: orderNowArea.containsMouse
                        readonly property bool busy: screen.screenState.isRegisteringGuest
                        // Kept custom for its glow and gradient; it still tells assistive
                        // technology what it is.
                        Accessible.role: Accessible.Button
                        Accessible.name: "Order Now"
                        Accessible.onPressAction: if (screen.screenState.orderNowEnabled) screen.screenState.orderNow()

                        // The glow.
                        Repeater {
                            model: 3
                            delegate: Rectangle {
                                required property int index
                                anchors.centerIn: parent
                                width: orderNow.width + (index + 1) * (orderNow.hovered ? 10 : 6)
                                height: orderNow.height + (index + 1) * (orderNow.hovered ? 10 : 6)
                                radius: height / 2
                                color: Qt.rgba(screen.brand.r, screen.brand.g, screen.brand.b,
                                               (orderNow.hovered ? 0.16 : 0.10) / (index + 1))
                                Behavior on width { NumberAnimation { duration: 180 } }
                            }
                        }
                        Rectangle {
                            anchors.fill: parent
                            radius: height / 2
                            gradient: Gradient {
                                orientation: Gradient.Horizontal
                                GradientStop {
                                    position: 0
                                    color: orderNow.hovered ? Qt.rgba(screen.brand.r, screen.brand.g, screen.brand.b, 0.85) : screen.brand
                                    Behavior on color { ColorAnimation { duration: 180 } }
                                }
                                GradientStop {
                                    position: 1
                                    color: orderNow.hovered ? Theme.danger : Theme.dangerBright
                                    Behavior on color { ColorAnimation { duration: 180 } }
                                }
                            }
                        }
                        Row {
                            anchors.centerIn: parent
                            spacing: 14
                            visible: !orderNow.busy
                            Rectangle {
                                readonly property real d: screen.layout.buttonBadge
                                width: d
                                height: d
                                radius: d / 2
                                color: screen.light(0.22)
                                anchors.verticalCenter: parent.verticalCenter
                                Icon {
                                    anchors.centerIn: parent
                                    name: "arrow_forward"
                                    color: Theme.text.onBrand
                                    size: parent.d * 0.55
                                }
                            }
                            Text {
                                anchors.verticalCenter: parent.verticalCenter
                                text: "Order Now"
                                color: Theme.text.onBrand
                                font.bold: true
                                font.pixelSize: screen.layout.buttonFont
                            }
                        }
                        ProgressRing {
                            anchors.centerIn: parent
                            visible: orderNow.busy
                            width: orderNow.height * 0.45
                            height: width
                        }
                        MouseArea {
                            id: orderNowArea
                            anchors.fill: parent
                            hoverEnabled: true
                            enabled: screen.screenState.orderNowEnabled
                            onClicked: screen.screenState.orderNow()
                        }
                    }
                    Item { width: 1; height: screen.layout.bottomGap }
                }
            }
        }

        // The pull-to-refresh indicator, in the brand colour on translucent black.
        Rectangle {
            id: pullIndicator
            readonly property bool shown: flick.contentY < -4 || (screen.screenState.isRefreshing)
            visible: shown
            width: 44
            height: 44
            radius: 22
            color: Theme.scrim
            anchors.horizontalCenter: parent.horizontalCenter
            y: screen.screenState.isRefreshing
               ? 24 : Math.min(-flick.contentY, screen.pullThreshold + 24) - height
            ProgressRing {
                anchors.centerIn: parent
                width: 26
                height: 26
                color: screen.brand
            }
        }
    }

    // 5. The screensaver. The touch that ends it goes nowhere else.
    Rectangle {
        id: screensaver
        objectName: "screensaverOverlay"
        anchors.fill: parent
        // The video draws its own black around the picture.
        color: video.visible && video.status === Loader.Ready ? "transparent" : Theme.mediaBackdrop
        visible: screen.screenState.screensaverActive
        readonly property bool isImage: screen.screenState.screensaverIsImage

        NetworkImage {
            anchors.fill: parent
            visible: screensaver.isImage
            url: screensaver.visible && screensaver.isImage ? screen.screenState.screensaverUrl : ""
            fillMode: Image.PreserveAspectCrop
        }
        // Made once the first video plays and kept, like the player.
        Loader {
            id: video
            anchors.fill: parent
            visible: !screensaver.isImage
            active: screen.screenState.player !== null
            sourceComponent: MpvVideoItem {
                objectName: "screensaverVideo"
                player: screen.screenState.player
            }
        }
        MouseArea {
            anchors.fill: parent
            onReleased: screen.screenState.resetInactivityTimer()
            onCanceled: screen.screenState.resetInactivityTimer()
        }
    }

    // 6. The menu wait.
    Rectangle {
        objectName: "menuWaitOverlay"
        anchors.fill: parent
        color: screen.shade(0.75)
        visible: screen.screenState.isLoadingMenu
        MouseArea { anchors.fill: parent }
        Column {
            anchors.centerIn: parent
            spacing: Theme.spacing
            ProgressRing {
                anchors.horizontalCenter: parent.horizontalCenter
                width: 48
                height: 48
            }
            Text {
                anchors.horizontalCenter: parent.horizontalCenter
                text: "Please wait\u2026"
                color: Theme.text.onDark
                font: Theme.type.title
            }
            Text {
                anchors.horizontalCenter: parent.horizontalCenter
                text: "Loading menu, this will only take a moment."
                color: screen.light(0.7)
                font: Theme.type.body
            }
        }
    }
}
