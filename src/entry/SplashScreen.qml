import QtQuick
import Kelvo

// The splash: a white page with the Kelvo logo in its centre, fading in and growing to its size
// (with a slight overshoot) while SplashScreenState chooses the first screen.
Rectangle {
    id: root
    required property SplashScreenState screenState

    readonly property int animationMs: screenState.logoAnimationMs
    readonly property real logoSize: Math.max(120, Math.min(width * 0.42, 240))

    color: Theme.background

    Column {
        id: logo
        objectName: "splashLogo"
        anchors.centerIn: parent
        spacing: root.logoSize * 0.1
        opacity: 0
        scale: 0.82

        Rectangle {
            anchors.horizontalCenter: parent.horizontalCenter
            width: root.logoSize * 0.62
            height: width
            radius: width * 0.26
            color: Theme.accent

            Text {
                anchors.centerIn: parent
                text: "K"
                color: Theme.text.onBrand
                                font.weight: Font.Black
                font.pixelSize: parent.height * 0.62
            }
        }
        Text {
            anchors.horizontalCenter: parent.horizontalCenter
            text: "Kelvo"
            color: Theme.text.primary
                        font.weight: Font.ExtraBold
            font.letterSpacing: 2
            font.pixelSize: root.logoSize * 0.2
        }
    }

    ParallelAnimation {
        running: true
        NumberAnimation {
            target: logo; property: "opacity"; from: 0; to: 1
            duration: root.animationMs; easing.type: Easing.InQuad
        }
        NumberAnimation {
            target: logo; property: "scale"; from: 0.82; to: 1
            duration: root.animationMs; easing.type: Easing.OutBack
        }
    }
}
