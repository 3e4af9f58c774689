import QtQuick
import Kelvo

// "TEST MODE ACTIVE": heads the Integrations list while test payments are on. It pulses: t runs
// from 0 to 1 in 700 ms and back, endlessly; the animation stops when the banner goes.
Rectangle {
    id: banner
    objectName: "testModeBanner"
    property real t: 0
    readonly property color amber: Theme.warningStrong
    readonly property color red: Theme.dangerBright

    function mix(a, b, k) { return Qt.rgba(a.r + (b.r - a.r) * k, a.g + (b.g - a.g) * k, a.b + (b.b - a.b) * k, 1) }

    implicitHeight: 48
    radius: 12
    color: Qt.rgba(Theme.warningSoft.r, Theme.warningSoft.g, Theme.warningSoft.b, 0.85 + 0.15 * t)
    border.width: 1.5
    border.color: Qt.rgba(amber.r, amber.g, amber.b, 0.5 + 0.5 * t)

    LayeredShadow {
        objectName: "testModeShadow"
        z: -1
        radius: banner.radius
        color: Qt.rgba(banner.amber.r, banner.amber.g, banner.amber.b, 0.08 + 0.12 * banner.t)
        blur: 12
        offsetY: 3
    }

    SequentialAnimation on t {
        running: banner.visible
        loops: Animation.Infinite
        NumberAnimation { from: 0; to: 1; duration: 700 }
        NumberAnimation { from: 1; to: 0; duration: 700 }
    }

    Row {
        anchors.left: parent.left
        anchors.leftMargin: 14
        anchors.verticalCenter: parent.verticalCenter
        spacing: 10
        Icon {
            anchors.verticalCenter: parent.verticalCenter
            name: "science"
            size: 20
            color: banner.mix(banner.amber, banner.red, banner.t)
        }
        Text {
            anchors.verticalCenter: parent.verticalCenter
            text: "TEST MODE ACTIVE"
            color: banner.mix(Theme.warningDeep, Theme.danger, banner.t)
            font.weight: Font.ExtraBold
            font.pixelSize: Theme.fontSmall
            font.letterSpacing: 1.2
        }
    }
    Rectangle {
        anchors.right: parent.right
        anchors.rightMargin: 14
        anchors.verticalCenter: parent.verticalCenter
        width: pill.implicitWidth + 16
        height: pill.implicitHeight + 6
        radius: height / 2
        color: Qt.rgba(banner.amber.r, banner.amber.g, banner.amber.b, 0.12 + 0.12 * banner.t)
        Text {
            id: pill
            anchors.centerIn: parent
            text: "TEST"
            color: banner.amber
            font.bold: true
            font.pixelSize: Theme.fontTag
            font.letterSpacing: 1.0
        }
    }
}
