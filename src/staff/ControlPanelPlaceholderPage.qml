import QtQuick
import Kelvo

// A staff page that this kiosk does not have yet: the shared header (BACK returns) and its title.
Rectangle {
    id: page
    property string title
    property color accentColor: Theme.accent
    color: Theme.surface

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
        color: Theme.text.primary
        font.weight: Font.ExtraBold
        font.pixelSize: Theme.fontPageTitle
    }
}
