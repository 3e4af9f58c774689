import QtQuick
import QtQuick.Shapes
import Kelvo

// The payment card of "present your card": a rounded card with a soft shadow, filled with a
// diagonal gradient from Worldpay blue at the top left to a lighter blue at the bottom right,
// with a gold chip at the top left and a translucent white stripe along the bottom.
Item {
    id: card
    required property worldpayCardShape shape
    readonly property real r: shape.radius

    implicitWidth: shape.width
    implicitHeight: shape.height

    Rectangle {
        x: card.width * 0.03
        y: card.width * 0.04
        width: card.width
        height: card.height
        radius: card.r
        color: Theme.worldpayShadow
    }

    // A rectangle's gradient runs only across or down: the diagonal one needs a path.
    Shape {
        objectName: "worldpayCardBody"
        anchors.fill: parent
        layer.enabled: true
        layer.samples: 4
        ShapePath {
            strokeColor: "transparent"
            strokeWidth: -1
            fillGradient: LinearGradient {
                x1: 0
                y1: 0
                x2: card.width
                y2: card.height
                GradientStop { position: 0; color: Theme.worldpayBlue }
                GradientStop { position: 1; color: Theme.worldpayCardLight }
            }
            startX: card.r
            startY: 0
            PathLine { x: card.width - card.r; y: 0 }
            PathArc { x: card.width; y: card.r; radiusX: card.r; radiusY: card.r }
            PathLine { x: card.width; y: card.height - card.r }
            PathArc { x: card.width - card.r; y: card.height; radiusX: card.r; radiusY: card.r }
            PathLine { x: card.r; y: card.height }
            PathArc { x: 0; y: card.height - card.r; radiusX: card.r; radiusY: card.r }
            PathLine { x: 0; y: card.r }
            PathArc { x: card.r; y: 0; radiusX: card.r; radiusY: card.r }
        }
    }

    Rectangle {
        objectName: "worldpayCardChip"
        x: card.shape.chip.x
        y: card.shape.chip.y
        width: card.shape.chip.width
        height: card.shape.chip.height
        radius: height * 0.2
        color: Theme.worldpayCardChip
    }
    Rectangle {
        objectName: "worldpayCardStripe"
        x: card.shape.stripe.x
        y: card.shape.stripe.y
        width: card.shape.stripe.width
        height: card.shape.stripe.height
        radius: height / 2
        color: Theme.worldpayCardStripe
    }
}
