import QtQuick
import Kelvo

// A load that failed: "Could not load", the reason, and Retry.
Column {
    id: view
    property string reason
    property color accentColor: Theme.accent
    signal retry()
    spacing: 12

    Icon {
        anchors.horizontalCenter: parent.horizontalCenter
        name: "wifi_off"
        color: Theme.textFaint
        size: 56
    }
    Text {
        anchors.horizontalCenter: parent.horizontalCenter
        text: "Could not load"
        color: Theme.textPrimary
        font.family: Theme.fontFamily
        font.weight: Font.Bold
        font.pixelSize: 20
    }
    Text {
        objectName: "loadFailedReason"
        width: view.width
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.Wrap
        text: view.reason
        color: Theme.textSecondary
        font.family: Theme.fontFamily
        font.pixelSize: 15
    }
    Rectangle {
        objectName: "retryButton"
        anchors.horizontalCenter: parent.horizontalCenter
        width: 140
        height: 48
        radius: 12
        color: view.accentColor
        Text {
            anchors.centerIn: parent
            text: "Retry"
            color: "white"
            font.family: Theme.fontFamily
            font.weight: Font.Bold
            font.pixelSize: 17
        }
        MouseArea {
            anchors.fill: parent
            onClicked: view.retry()
        }
    }
}
