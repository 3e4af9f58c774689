import QtQuick
import Kelvo

// The frame of the ordering sheets: a white panel with round top corners and a drag handle over a
// dimmed backdrop. A tap on the backdrop or a drag down closes the sheet with no answer. The panel
// is heightFraction of the screen tall, or as tall as its content (contentHeight) when that is 0.
Item {
    id: frame
    property int requestId
    property real heightFraction: 0
    property real contentHeight: 0
    default property alias content: body.data
    readonly property alias body: body

    Rectangle {
        anchors.fill: parent
        color: Theme.sheetScrim
        MouseArea {
            anchors.fill: parent
            onClicked: Presenter.answer(frame.requestId, -1)
        }
    }

    Rectangle {
        id: panel
        objectName: "sheetPanel"
        anchors.left: parent.left
        anchors.right: parent.right
        y: frame.height - height
        height: frame.heightFraction > 0 ? frame.height * frame.heightFraction
                                         : Math.min(frame.height * 0.95, frame.contentHeight + handle.height + 32)
        radius: Theme.sheetRadius
        color: Theme.background

        // Square lower corners: only the top ones are round.
        Rectangle {
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            height: parent.radius
            color: Theme.background
        }

        // Swallows taps on the panel, and a drag down far enough closes the sheet.
        MouseArea {
            anchors.fill: parent
            drag.target: panel
            drag.axis: Drag.YAxis
            drag.minimumY: frame.height - panel.height
            drag.filterChildren: false
            onReleased: {
                if (panel.y > frame.height - panel.height * 0.6)
                    Presenter.answer(frame.requestId, -1)
                else
                    panel.y = Qt.binding(() => frame.height - panel.height)
            }
        }

        Rectangle {
            id: handle
            anchors.top: parent.top
            anchors.topMargin: 10
            anchors.horizontalCenter: parent.horizontalCenter
            width: 48
            height: 5
            radius: 3
            color: Theme.divider
        }

        Item {
            id: body
            anchors.top: handle.bottom
            anchors.topMargin: 12
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom
        }
    }
}
