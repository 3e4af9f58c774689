import QtQuick
import Kelvo

// An icon in a filled circle that pulses between 0.88 and 1.12, one second each way.
Item {
    id: root
    required property string iconName
    required property color iconColor
    required property color discColor
    required property int pulseMs
    // The icon's size as a share of the circle's.
    property real iconFraction: 0.45

    Rectangle {
        id: disc
        objectName: "paymentStepDisc"
        anchors.fill: parent
        radius: width / 2
        color: root.discColor
        SequentialAnimation on scale {
            running: root.visible
            loops: Animation.Infinite
            NumberAnimation { from: 0.88; to: 1.12; duration: root.pulseMs; easing.type: Easing.InOutQuad }
            NumberAnimation { from: 1.12; to: 0.88; duration: root.pulseMs; easing.type: Easing.InOutQuad }
        }
        Icon {
            objectName: "paymentStepIcon"
            anchors.centerIn: parent
            name: root.iconName
            color: root.iconColor
            size: parent.width * root.iconFraction
        }
    }
}
