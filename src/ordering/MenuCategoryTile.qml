import QtQuick
import Kelvo

// One category of the sidebar or the category bar: its picture (or its keyword icon) over its
// name. The selected tile has a border in the brand colour and a bold name.
Rectangle {
    id: tile
    property string name
    property string image
    property string icon
    property bool selected: false
    property real imageSize: 64
    property real labelSize: Theme.fontFine
    // The category bar shows the name on one line.
    property bool singleLine: false
    signal tapped()

    readonly property real imageRadius: 8
    readonly property real cornerCover: 4

    implicitHeight: content.implicitHeight + 16
    radius: 12
    color: Theme.background
    border.width: 2
    border.color: selected ? Theme.brand : "transparent"
    Behavior on border.color { ColorAnimation { duration: 180 } }

    Accessible.role: Accessible.Button
    Accessible.name: name
    Accessible.checked: selected
    Accessible.onPressAction: tapped()

    Column {
        id: content
        anchors.horizontalCenter: parent.horizontalCenter
        y: 8
        width: parent.width - 12
        spacing: 6

        Item {
            anchors.horizontalCenter: parent.horizontalCenter
            width: tile.imageSize
            height: tile.imageSize
            clip: true

            NetworkImage {
                id: picture
                anchors.fill: parent
                url: tile.image
                fillMode: Image.PreserveAspectCrop
                decodeWidth: Math.ceil(tile.imageSize * 2)
            }
            // No picture, or it failed: the keyword icon.
            Icon {
                objectName: "categoryIcon"
                anchors.centerIn: parent
                visible: !picture.ready
                name: tile.icon
                size: tile.imageSize * 0.47
                color: tile.selected ? Theme.brand : Theme.text.muted
            }
            Rectangle {
                anchors.fill: parent
                anchors.margins: -tile.cornerCover
                visible: picture.ready
                radius: tile.imageRadius + tile.cornerCover
                color: "transparent"
                border.width: tile.cornerCover
                border.color: tile.color
            }
        }

        Text {
            width: parent.width
            text: tile.name
            horizontalAlignment: Text.AlignHCenter
            wrapMode: tile.singleLine ? Text.NoWrap : Text.Wrap
            elide: tile.singleLine ? Text.ElideRight : Text.ElideNone
            maximumLineCount: tile.singleLine ? 1 : 3
            color: Theme.text.primary
            font.weight: tile.selected ? Font.Bold : Font.Medium
            font.pixelSize: tile.labelSize
        }
    }

    MouseArea {
        anchors.fill: parent
        onClicked: tile.tapped()
    }
}
