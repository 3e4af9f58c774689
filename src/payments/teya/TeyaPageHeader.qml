import QtQuick
import Kelvo

// The top of the Teya setup pages: "BACK" (closes this page) and, below a divider, the page's
// title strip with an optional sub-title.
Column {
    id: header
    property color accentColor: Theme.accent
    property string title: ""
    property string subtitle: ""
    readonly property real screenWidth: Window.width > 0 ? Window.width : width

    Rectangle {
        width: header.width
        height: 64
        color: "white"
        Row {
            objectName: "teyaBack"
            anchors.left: parent.left
            anchors.leftMargin: Theme.spacing
            anchors.verticalCenter: parent.verticalCenter
            spacing: 6
            Icon {
                anchors.verticalCenter: parent.verticalCenter
                name: "arrow_back"
                color: header.accentColor
                size: 26
            }
            Text {
                anchors.verticalCenter: parent.verticalCenter
                text: "BACK"
                color: Theme.textPrimary
                font.family: Theme.fontFamily
                font.weight: Font.DemiBold
                font.pixelSize: Theme.fontBody
            }
        }
        MouseArea {
            width: 160
            height: parent.height
            onClicked: Navigator.popFromView()
        }
    }
    Rectangle {
        width: header.width
        height: 1
        color: Theme.border
    }
    Rectangle {
        visible: header.title !== ""
        width: header.width
        height: titleColumn.implicitHeight + 2 * Theme.spacing
        color: "white"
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
                color: Theme.textStrong
                font.family: Theme.fontFamily
                font.weight: Font.Black
                font.letterSpacing: -0.5
                font.pixelSize: Math.max(22, Math.min(38, header.screenWidth * 0.05))
            }
            Text {
                visible: header.subtitle !== ""
                text: header.subtitle
                color: Theme.textSecondary
                font.family: Theme.fontFamily
                font.pixelSize: 13
            }
        }
    }
}
