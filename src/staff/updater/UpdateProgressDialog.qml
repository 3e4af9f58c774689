import QtQuick
import Kelvo

// The download's progress: a bar (endless until a share is known), the stage, and Cancel while
// the download runs. A tap outside does not close it.
Item {
    id: dialog
    property int requestId
    required property UpdateProgressState screenState

    Rectangle {
        anchors.fill: parent
        color: Theme.scrim
        MouseArea { anchors.fill: parent }
    }

    Rectangle {
        anchors.centerIn: parent
        width: 340
        height: content.implicitHeight + 56
        radius: 20
        color: Theme.background

        Column {
            id: content
            x: 28
            y: 28
            width: parent.width - 56
            Text {
                text: "Downloading Update"
                color: Theme.text.strong
                font: Theme.type.leadBold
            }
            Item { width: 1; height: 24 }
            Rectangle {
                id: track
                width: parent.width
                height: 8
                radius: 4
                color: Theme.progressTrack
                clip: true
                Rectangle {
                    visible: dialog.screenState.progress > 0
                    width: track.width * Math.min(1, dialog.screenState.progress)
                    height: track.height
                    radius: 4
                    color: dialog.screenState.accentColor
                }
                Rectangle {
                    id: sweep
                    visible: dialog.screenState.progress <= 0
                    width: track.width / 3
                    height: track.height
                    radius: 4
                    color: dialog.screenState.accentColor
                    NumberAnimation on x {
                        running: sweep.visible
                        from: -sweep.width
                        to: track.width
                        duration: 1200
                        loops: Animation.Infinite
                    }
                }
            }
            Item { width: 1; height: 12 }
            Text {
                objectName: "updateStatusLine"
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                text: dialog.screenState.statusLine
                color: Theme.text.quiet
                font: Theme.type.detail
            }
            Item { width: 1; height: 20; visible: dialog.screenState.cancellable }
            KioskButton {
                objectName: "updateCancelButton"
                visible: dialog.screenState.cancellable
                anchors.horizontalCenter: parent.horizontalCenter
                width: 160
                size: "small"
                height: 48
                pill: true
                tint: Theme.controlDark
                text: "Cancel"
                onClicked: dialog.screenState.cancel()
            }
        }
    }
}
