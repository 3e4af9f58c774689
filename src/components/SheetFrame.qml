import QtQuick
import Kelvo

// The frame of the small bottom sheets drawn for the Presenter: a dimmed background and, at the
// full width of the screen, a white panel with rounded top corners, a drag handle and the content
// centred below it. A tap on the dimmed area or a drag down closes a dismissible sheet with no
// answer. The panel keeps clear of an on-screen keyboard.
Item {
    id: frame
    property int requestId
    property bool dismissible: true
    default property alias content: body.data
    readonly property real padding: Math.max(20, Math.min(40, width * 0.05))
    readonly property real keyboardHeight: Qt.inputMethod.visible ? Qt.inputMethod.keyboardRectangle.height : 0

    function close(answer) { Presenter.answer(frame.requestId, answer) }

    Rectangle {
        anchors.fill: parent
        color: Theme.sheetScrim
        MouseArea {
            anchors.fill: parent
            onClicked: if (frame.dismissible) frame.close(-1)
        }
    }

    Rectangle {
        id: panel
        objectName: "sheetPanel"
        anchors.left: parent.left
        anchors.right: parent.right
        y: frame.height - frame.keyboardHeight - height
        height: handle.height + body.implicitHeight + frame.padding * 2 + Theme.spacing
        radius: Theme.radiusLarge
        color: Theme.background

        // Square lower corners: only the top ones are round.
        Rectangle {
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            height: parent.radius
            color: parent.color
        }

        MouseArea {
            anchors.fill: parent
            drag.target: frame.dismissible ? panel : null
            drag.axis: Drag.YAxis
            drag.minimumY: frame.height - frame.keyboardHeight - panel.height
            onReleased: {
                if (panel.y > frame.height - frame.keyboardHeight - panel.height * 0.6)
                    frame.close(-1)
                else
                    panel.y = Qt.binding(() => frame.height - frame.keyboardHeight - panel.height)
            }
        }

        Rectangle {
            id: handle
            anchors.horizontalCenter: parent.horizontalCenter
            anchors.top: parent.top
            anchors.topMargin: Theme.spacingSmall + 4
            width: 48
            height: 5
            radius: 3
            color: Theme.divider
        }

        Column {
            id: body
            anchors.top: handle.bottom
            anchors.topMargin: frame.padding
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.leftMargin: frame.padding
            anchors.rightMargin: frame.padding
            spacing: Theme.spacing
        }
    }
}
