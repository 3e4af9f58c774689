import QtQuick
import Kelvo

// The top of the Teya setup pages: the staff pages' header (its BACK closes this page) and, below
// a divider, the page's title strip with an optional sub-title.
Column {
    id: header
    property color accentColor: Theme.accent
    property string title: ""
    property string subtitle: ""
    readonly property real screenWidth: Window.width > 0 ? Window.width : width

    StaffPageHeaderSlot {
        objectName: "teyaStaffHeader"
        width: header.width
        // Above the title strip, so that the bar's shadow falls on it.
        z: 1
        accentColor: header.accentColor
    }
    Rectangle {
        visible: header.title !== ""
        width: header.width
        height: 1
        color: Theme.border
    }
    Rectangle {
        visible: header.title !== ""
        width: header.width
        height: titleColumn.implicitHeight + 2 * Theme.spacing
        color: Theme.background
        Column {
            id: titleColumn
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.margins: Theme.spacing
            anchors.verticalCenter: parent.verticalCenter
            spacing: 2
            Text {
                objectName: "teyaPageTitle"
                width: parent.width
                text: header.title
                elide: Text.ElideRight
                color: Theme.text.primary
                font.weight: Font.Black
                font.letterSpacing: -0.5
                font.pixelSize: Math.max(22, Math.min(38, header.screenWidth * 0.05)) // follows the screen between the staff heading and headline sizes
            }
            Text {
                visible: header.subtitle !== ""
                text: header.subtitle
                color: Theme.text.secondary
                font: Theme.type.detail
            }
        }
    }
}
