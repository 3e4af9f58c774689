import QtQuick
import Kelvo

// A drawn card terminal: a blue body, a light screen and a pad of coloured keys.
Rectangle {
    id: body
    radius: width * 0.12
    color: Theme.drawing.terminalBody
    border.color: Theme.drawing.terminalBodyDark
    border.width: 3

    Rectangle {
        id: screen
        x: parent.width * 0.12
        y: parent.height * 0.08
        width: parent.width * 0.76
        height: parent.height * 0.3
        radius: 6
        color: Theme.drawing.terminalScreen
    }
    Grid {
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.top: screen.bottom
        anchors.topMargin: parent.height * 0.07
        columns: 3
        spacing: body.width * 0.06
        Repeater {
            model: 12
            Rectangle {
                required property int index
                width: body.width * 0.17
                height: body.height * 0.08
                radius: 3
                color: index === 9 ? Theme.dangerBright
                     : index === 10 ? Theme.drawing.terminalKeyClear
                     : index === 11 ? Theme.successBright : Theme.drawing.terminalKey
            }
        }
    }
}
