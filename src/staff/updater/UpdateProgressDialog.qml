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
        color: "white"

        Column {
            id: content
            x: 28
            y: 28
            width: parent.width - 56
            Text {
                text: "Downloading Update"
                color: "black"
                font.family: Theme.fontFamily
                font.weight: Font.Bold
                font.pixelSize: 18
            }
            Item { width: 1; height: 24 }
            Rectangle {
                id: track
                width: parent.width
                height: 8
                radius: 4
                color: "#EEEEEE"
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
                color: Theme.textDim
                font.family: Theme.fontFamily
                font.pixelSize: 13
            }
            Item { width: 1; height: 20; visible: dialog.screenState.cancellable }
            Rectangle {
                objectName: "updateCancelButton"
                visible: dialog.screenState.cancellable
                anchors.horizontalCenter: parent.horizontalCenter
                width: 160
                height: 48
                radius: 24
                color: Theme.neutralDark
                Text {
                    anchors.centerIn: parent
                    text: "Cancel"
                    color: "white"
                    font.family: Theme.fontFamily
                    font.weight: Font.Bold
                    font.pixelSize: 16
                }
                MouseArea { anchors.fill: parent; onClicked: dialog.screenState.cancel() }
            }
        }
    }
}
