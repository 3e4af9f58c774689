import QtQuick
import Kelvo

// A staff page that this kiosk does not have yet: the shared header (BACK returns) and its title.
Rectangle {
    id: page
    property var screenState
    property string title
    property color accentColor: "#F97316"
    color: "#F5F6FA"

    ControlPanelSharedHeader {
        id: header
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        height: implicitHeight
        accentColor: page.accentColor
        z: 1
    }

    Text {
        anchors.centerIn: parent
        width: parent.width - 48
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.Wrap
        text: page.title
        color: "#1A1A2E"
        font.family: "Montserrat"
        font.weight: Font.ExtraBold
        font.pixelSize: 26
    }
}
