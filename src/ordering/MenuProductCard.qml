import QtQuick
import Kelvo

// One product of the menu grid: picture, name, description, price and the struck price. A tap
// is handed to `tapped`; the card holds no rules.
Item {
    id: card
    property string name
    property string description
    property string priceText
    property string strikePriceText
    property string image
    property menuLayout layout
    signal tapped()

    readonly property real radius: 24
    readonly property real borderWidth: 1.5
    // Wide enough to hide the picture's square corners outside the rounded outline.
    readonly property real cornerCover: 11

    Accessible.role: Accessible.Button
    Accessible.name: name
    Accessible.onPressAction: tapped()

    // The card has no fill of its own: it lies on the menu's background, the colour it would
    // paint (the corner cover below relies on that too).

    // The texts come first, the picture and the outline after them; none of them overlaps
    // another, so the order shows nowhere, but in this order the scene graph draws each kind of
    // text and the outlines of all the cards in one call each. (In any order where a card's
    // outline or corner cover, which span the whole card, came between two cards' texts, every
    // text of every card would be a draw call of its own.)
    Column {
        // Below the picture.
        anchors.top: picture.bottom
        anchors.topMargin: 10
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.leftMargin: 12
        anchors.rightMargin: 12
        spacing: 4

        // 2. The name and 3. the description, each in a box two lines high.
        Text {
            width: parent.width
            height: Math.ceil(card.layout.cardName * 1.25) * 2
            text: card.name
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
            wrapMode: Text.Wrap
            maximumLineCount: 2
            elide: Text.ElideRight
            color: Theme.text.strong
            font.bold: true
            font.pixelSize: card.layout.cardName
            lineHeight: 1.1
        }
        Text {
            width: parent.width
            height: Math.ceil(card.layout.cardDescription * 1.25) * 2
            text: card.description
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
            wrapMode: Text.Wrap
            maximumLineCount: 2
            elide: Text.ElideRight
            color: Theme.text.secondary
            font.pixelSize: card.layout.cardDescription
        }
        // 4. The price and 5. the struck price.
        Text {
            objectName: "productPrice"
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            text: card.priceText
            color: Theme.brand
            font.weight: Font.ExtraBold
            font.pixelSize: card.layout.cardPrice
        }
        Text {
            objectName: "productStrikePrice"
            width: parent.width
            visible: card.strikePriceText !== ""
            horizontalAlignment: Text.AlignHCenter
            text: card.strikePriceText
            color: Theme.text.muted
            font.weight: Font.DemiBold
            font.strikeout: true
            font.pixelSize: card.layout.cardStrikePrice
        }
    }

    // 1. The square picture, or the plate emoji.
    Item {
        id: picture
        x: card.borderWidth
        y: card.borderWidth
        width: card.width - 2 * card.borderWidth
        height: width

        NetworkImage {
            id: photo
            objectName: "productImage"
            anchors.fill: parent
            url: card.image
            fillMode: Image.PreserveAspectCrop
            decodeWidth: Math.ceil(width)
            // Drawn at the size it is decoded at.
            mipmap: false
        }
        Text {
            anchors.centerIn: parent
            visible: !photo.ready
            text: "\u{1F37D}\uFE0F"
            font.pixelSize: Theme.fontEmoji
        }
    }

    // The picture's corners outside the card's rounded outline are painted over.
    Rectangle {
        anchors.fill: parent
        anchors.margins: -card.cornerCover
        radius: card.radius + card.cornerCover
        color: "transparent"
        border.width: card.cornerCover
        border.color: Theme.background
    }

    // The outline.
    Rectangle {
        anchors.fill: parent
        radius: card.radius
        color: "transparent"
        border.width: card.borderWidth
        border.color: Theme.border
    }

    MouseArea {
        anchors.fill: parent
        onClicked: card.tapped()
    }
}
