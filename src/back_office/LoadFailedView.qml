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
        color: Theme.text.muted
        size: 56
    }
    Text {
        anchors.horizontalCenter: parent.horizontalCenter
        text: "Could not load"
        color: Theme.text.primary
        font: Theme.type.heading
    }
    Text {
        objectName: "loadFailedReason"
        width: view.width
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.Wrap
        text: view.reason
        color: Theme.text.secondary
        font: Theme.type.body
    }
    KioskButton {
        objectName: "retryButton"
        anchors.horizontalCenter: parent.horizontalCenter
        width: 140
        size: "small"
        height: 48
        radius: Theme.radius
        tint: view.accentColor
        fontSize: Theme.fontLead
        text: "Retry"
        onClicked: view.retry()
    }
}
