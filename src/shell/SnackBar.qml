import QtQuick
import Kelvo

Item {
    id: bar
    property int requestId
    property string message
    property color background: Theme.surfaceDark

    Rectangle {
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.margins: 16
        height: text.implicitHeight + 32
        radius: 8
        color: bar.background
        Text {
            id: text
            anchors.fill: parent
            anchors.margins: 16
            verticalAlignment: Text.AlignVCenter
            wrapMode: Text.Wrap
            text: bar.message
            color: Theme.text.onBrand
            font: Theme.type.lead
        }
    }
}
