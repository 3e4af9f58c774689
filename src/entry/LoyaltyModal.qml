import QtQuick
import Kelvo

// The loyalty question as a bottom sheet over the home screen. All decisions live in
// LoyaltyModalState (screenState); a tap on the barrier or a drag down closes it.
Item {
    id: sheet
    property int requestId
    required property LoyaltyModalState screenState

    Rectangle {
        anchors.fill: parent
        color: Qt.rgba(0, 0, 0, 0.5)
        MouseArea {
            anchors.fill: parent
            onClicked: Presenter.answer(sheet.requestId, -1)
        }
    }

    Rectangle {
        id: panel
        anchors.left: parent.left
        anchors.right: parent.right
        y: sheet.height - height
        height: content.implicitHeight + 56
        color: "white"
        radius: 28

        // Square bottom corners: only the top ones are round.
        Rectangle {
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            height: parent.radius
            color: "white"
        }

        MouseArea {
            anchors.fill: parent
            drag.target: panel
            drag.axis: Drag.YAxis
            drag.minimumY: sheet.height - panel.height
            onReleased: {
                if (panel.y > sheet.height - panel.height * 0.6)
                    Presenter.answer(sheet.requestId, -1)
                else
                    panel.y = Qt.binding(() => sheet.height - panel.height)
            }
        }

        Column {
            id: content
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.top: parent.top
            anchors.margins: 28
            spacing: 24

            Rectangle {
                anchors.horizontalCenter: parent.horizontalCenter
                width: 48
                height: 5
                radius: 3
                color: Theme.textOnDarkMuted
            }
            Text {
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.WordWrap
                text: sheet.screenState.question
                color: "black"
                font.family: Theme.fontFamily
                font.weight: Font.Black
                font.pixelSize: Math.max(22, Math.min(34, sheet.width * 0.045))
            }
            Row {
                id: buttons
                width: parent.width
                spacing: 16
                readonly property real buttonWidth: (width - spacing) / 2

                Rectangle {
                    objectName: "loyaltyNo"
                    width: buttons.buttonWidth
                    height: 64
                    radius: 16
                    color: Theme.textGraphite
                    readonly property bool busy: sheet.screenState.isRegistering
                    Text {
                        anchors.centerIn: parent
                        visible: !parent.busy
                        text: "No"
                        color: "white"
                        font.family: Theme.fontFamily
                        font.bold: true
                        font.pixelSize: 22
                    }
                    ProgressRing {
                        anchors.centerIn: parent
                        visible: parent.busy
                        width: 24
                        height: 24
                    }
                    MouseArea {
                        anchors.fill: parent
                        onClicked: sheet.screenState.no()
                    }
                }
                Rectangle {
                    objectName: "loyaltyYes"
                    width: buttons.buttonWidth
                    height: 64
                    radius: 16
                    color: KioskConfig.brandColor
                    Text {
                        anchors.centerIn: parent
                        text: "Yes"
                        color: "white"
                        font.family: Theme.fontFamily
                        font.bold: true
                        font.pixelSize: 22
                    }
                    MouseArea {
                        anchors.fill: parent
                        onClicked: sheet.screenState.yes()
                    }
                }
            }
        }
    }
}
