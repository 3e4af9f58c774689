import QtQuick
import Kelvo

// A tile of a size, spice level or crust option: picture (or its placeholder), name and surcharge.
// The chosen tile has a brand-colour border and text.
Rectangle {
    id: tile
    property string name
    property string image
    property string priceText
    property bool chosen: false
    property string placeholderIcon: "plate"
    property string placeholderText: ""
    // A full-colour picture of the placeholder text (an emoji), drawn instead of the text itself
    property url placeholderPicture: ""
    signal tapped()

    implicitHeight: column.implicitHeight + 16
    radius: Theme.radius
    color: Theme.background
    border.width: chosen ? 2.5 : 1
    border.color: chosen ? Theme.brand : Theme.border
    Behavior on border.color { ColorAnimation { duration: 150 } }

    Accessible.role: Accessible.RadioButton
    Accessible.name: priceText !== "" ? name + ", " + priceText : name
    Accessible.checked: chosen
    Accessible.onPressAction: tile.tapped()

    Column {
        id: column
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.margins: 8
        spacing: 6

        Item {
            width: Math.min(parent.width, 72)
            height: width
            anchors.horizontalCenter: parent.horizontalCenter
            NetworkImage {
                anchors.fill: parent
                url: tile.image
                decodeWidth: 400
                fillMode: Image.PreserveAspectCrop
                placeholder: Component {
                    Item {
                        Icon {
                            anchors.centerIn: parent
                            visible: tile.placeholderText === ""
                            name: tile.placeholderIcon
                            color: Theme.text.muted
                            size: parent.width * 0.6
                        }
                        Text {
                            anchors.centerIn: parent
                            visible: tile.placeholderText !== "" && tile.placeholderPicture.toString() === ""
                            text: tile.placeholderText
                            font.pixelSize: parent.width * 0.5
                        }
                        Image {
                            objectName: "optionPlaceholderPicture"
                            anchors.centerIn: parent
                            visible: tile.placeholderPicture.toString() !== ""
                            source: tile.placeholderPicture
                            width: parent.width * 0.6
                            height: width
                            sourceSize.width: width
                            sourceSize.height: height
                            Accessible.role: Accessible.Graphic
                            Accessible.name: tile.placeholderText
                        }
                    }
                }
            }
        }
        Text {
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            text: tile.name
            maximumLineCount: 2
            elide: Text.ElideRight
            wrapMode: Text.Wrap
            color: tile.chosen ? Theme.brand : Theme.text.primary
            font: Theme.type.smallBold
        }
        Text {
            width: parent.width
            visible: tile.priceText !== ""
            horizontalAlignment: Text.AlignHCenter
            text: tile.priceText
            color: tile.chosen ? Theme.brand : Theme.text.secondary
            font: Theme.type.caption
        }
    }
    MouseArea { anchors.fill: parent; onClicked: tile.tapped() }
}
