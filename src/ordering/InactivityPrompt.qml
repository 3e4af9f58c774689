import QtQuick
import QtQuick.Shapes
import Kelvo

// "Are you still Ordering?": a modal prompt over a dark backdrop with a ring that counts down the
// time left. All decisions live in InactivityPromptState (screenState); a tap on the backdrop does
// nothing.
Item {
    id: prompt
    property int requestId
    required property InactivityPromptState screenState

    readonly property real ringSize: 170
    readonly property real stroke: 10

    Rectangle {
        objectName: "inactivityBackdrop"
        anchors.fill: parent
        color: Theme.scrim
        // Swallows touches: the prompt is closed only by its buttons.
        MouseArea { anchors.fill: parent }
    }

    Rectangle {
        id: panel
        objectName: "inactivityPrompt"
        anchors.centerIn: parent
        width: Math.min(prompt.width - 48, 440)
        height: content.implicitHeight + 56
        radius: Theme.radiusLarge
        color: Theme.background
        MouseArea { anchors.fill: parent }

        Column {
            id: content
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.top: parent.top
            anchors.margins: 28
            spacing: 24

            // The ring: a full grey track and, over it, the time left as an arc that ends at
            // 12 o'clock.
            Item {
                anchors.horizontalCenter: parent.horizontalCenter
                width: prompt.ringSize
                height: prompt.ringSize
                id: ring
                objectName: "inactivityRing"
                readonly property real radius: width / 2 - 8
                readonly property color trackColor: Theme.ringTrack
                readonly property real strokeWidth: prompt.stroke

                Shape {
                    anchors.fill: parent
                    ShapePath {
                        strokeColor: ring.trackColor
                        strokeWidth: prompt.stroke
                        fillColor: "transparent"
                        PathAngleArc {
                            centerX: prompt.ringSize / 2
                            centerY: prompt.ringSize / 2
                            radiusX: prompt.ringSize / 2 - 8
                            radiusY: prompt.ringSize / 2 - 8
                            startAngle: 0
                            sweepAngle: 360
                        }
                    }
                    ShapePath {
                        strokeColor: prompt.screenState.progress > 0 ? Theme.brand : "transparent"
                        strokeWidth: prompt.stroke
                        fillColor: "transparent"
                        capStyle: ShapePath.RoundCap
                        // Angles run clockwise from 3 o'clock; 12 o'clock is -90.
                        PathAngleArc {
                            centerX: prompt.ringSize / 2
                            centerY: prompt.ringSize / 2
                            radiusX: prompt.ringSize / 2 - 8
                            radiusY: prompt.ringSize / 2 - 8
                            startAngle: -90 + (1 - prompt.screenState.progress) * 360
                            sweepAngle: prompt.screenState.progress * 360
                        }
                    }
                }
                Text {
                    objectName: "inactivityTime"
                    anchors.centerIn: parent
                    text: prompt.screenState.timeText
                    color: Theme.text.primary
                    font.bold: true
                    font.pixelSize: Theme.fontHeadline
                }
            }

            Text {
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.WordWrap
                text: "Are you still Ordering?"
                color: Theme.text.primary
                font: Theme.type.title
            }

            Row {
                width: parent.width
                spacing: 16
                KioskButton {
                    objectName: "inactivityNo"
                    width: (parent.width - parent.spacing) / 2
                    radius: Theme.radius
                    text: "No"
                    tint: Theme.controlEndSession
                    onClicked: prompt.screenState.endSession()
                }
                KioskButton {
                    objectName: "inactivityYes"
                    width: (parent.width - parent.spacing) / 2
                    radius: Theme.radius
                    text: "Yes"
                    onClicked: prompt.screenState.continueOrder()
                }
            }
        }
    }
}
