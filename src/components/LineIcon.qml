import QtQuick

// Small outlined icons drawn in code, so that they look the same on every machine whatever its
// fonts: "person", "restaurant", "shopping_bag", "delivery", "arrow_forward", "chevron_left".
Canvas {
    id: icon
    property string name
    property color color: "black"
    implicitWidth: 24
    implicitHeight: 24

    onNameChanged: requestPaint()
    onColorChanged: requestPaint()
    onWidthChanged: requestPaint()
    onHeightChanged: requestPaint()

    onPaint: {
        const ctx = getContext("2d")
        ctx.reset()
        const s = Math.min(width, height)
        ctx.save()
        ctx.translate((width - s) / 2, (height - s) / 2)
        ctx.scale(s / 24, s / 24)
        ctx.strokeStyle = icon.color
        ctx.fillStyle = icon.color
        ctx.lineWidth = 2
        ctx.lineCap = "round"
        ctx.lineJoin = "round"
        ctx.beginPath()
        switch (icon.name) {
        case "person":
            ctx.arc(12, 8, 4, 0, Math.PI * 2)
            ctx.moveTo(4, 21)
            ctx.bezierCurveTo(4, 15, 20, 15, 20, 21)
            break
        case "restaurant":
            // A fork and a knife.
            ctx.moveTo(6, 3); ctx.lineTo(6, 9)
            ctx.moveTo(9, 3); ctx.lineTo(9, 9)
            ctx.moveTo(12, 3); ctx.lineTo(12, 9)
            ctx.moveTo(6, 9); ctx.quadraticCurveTo(9, 12, 12, 9)
            ctx.moveTo(9, 11); ctx.lineTo(9, 21)
            ctx.moveTo(18, 21); ctx.lineTo(18, 3)
            ctx.quadraticCurveTo(14, 7, 15, 13); ctx.lineTo(18, 13)
            break
        case "shopping_bag":
            ctx.moveTo(5, 8); ctx.lineTo(19, 8); ctx.lineTo(20, 21); ctx.lineTo(4, 21); ctx.closePath()
            ctx.moveTo(9, 10); ctx.lineTo(9, 6)
            ctx.arc(12, 6, 3, Math.PI, 0)
            ctx.lineTo(15, 10)
            break
        case "delivery":
            // A rider on a scooter.
            ctx.arc(6, 17, 3, 0, Math.PI * 2)
            ctx.moveTo(21, 17)
            ctx.arc(18, 17, 3, 0, Math.PI * 2)
            ctx.moveTo(9, 17); ctx.lineTo(15, 17); ctx.lineTo(16, 10); ctx.lineTo(19, 10)
            ctx.moveTo(15, 14); ctx.lineTo(10, 14); ctx.lineTo(9, 11); ctx.lineTo(4, 11)
            ctx.moveTo(13, 5)
            ctx.arc(12, 5, 1.5, 0, Math.PI * 2)
            break
        case "arrow_forward":
            ctx.moveTo(4, 12); ctx.lineTo(20, 12)
            ctx.moveTo(14, 6); ctx.lineTo(20, 12); ctx.lineTo(14, 18)
            break
        case "chevron_left":
            ctx.moveTo(15, 5); ctx.lineTo(8, 12); ctx.lineTo(15, 19)
            break
        default:
            ctx.arc(12, 12, 3, 0, Math.PI * 2)
            ctx.fill()
            break
        }
        ctx.stroke()
        ctx.restore()
    }
}
