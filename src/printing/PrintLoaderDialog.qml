import QtQuick
import Kelvo

// The progress dialog of a staff print (PrintLoader in staff_prints.h): a spinner and
// "Processing...". Neither a tap outside nor the back key closes it; the print closes it.
FocusScope {
    id: dialog
    property int requestId
    property string message: "Processing..."
    focus: true

    Keys.onBackPressed: (event) => { event.accepted = true }
    Keys.onEscapePressed: (event) => { event.accepted = true }

    Rectangle {
        anchors.fill: parent
        color: Theme.scrim
        // Takes every touch so that nothing under the dialog can be used.
        MouseArea { anchors.fill: parent }
    }

    Rectangle {
        objectName: "printLoaderPanel"
        anchors.centerIn: parent
        width: Math.min(parent.width * 0.7, 360)
        height: column.implicitHeight + 56
        radius: Theme.radiusLarge
        color: Theme.background

        Column {
            id: column
            anchors.centerIn: parent
            spacing: 24
            ProgressRing {
                anchors.horizontalCenter: parent.horizontalCenter
                width: 40
                height: 40
                color: Theme.brand
            }
            Text {
                objectName: "printLoaderText"
                anchors.horizontalCenter: parent.horizontalCenter
                text: dialog.message
                color: Theme.text.primary
                font: Theme.type.bodyStrong
            }
        }
    }
}
