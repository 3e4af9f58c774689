import QtQuick

// Line icons of the start-up and status screens, drawn so that nothing is loaded at run time:
// "power", "warning", "store", "clock", "tablet", "building", "pin", "key", "shield", "error",
// "arrow".
Canvas {
    id: glyph
    property string name
    property color color: "#F97316"
    property real lineWidth: Math.max(1.5, width / 12)

    implicitWidth: 24
    implicitHeight: 24
    onNameChanged: requestPaint()
    onColorChanged: requestPaint()
    onWidthChanged: requestPaint()
    onHeightChanged: requestPaint()

    onPaint: {
        const ctx = getContext("2d")
        ctx.reset()
        const s = Math.min(width, height) / 24
        ctx.save()
        ctx.translate((width - 24 * s) / 2, (height - 24 * s) / 2)
        ctx.scale(s, s)
        ctx.strokeStyle = glyph.color
        ctx.fillStyle = glyph.color
        ctx.lineWidth = glyph.lineWidth / s
        ctx.lineCap = "round"
        ctx.lineJoin = "round"
        ctx.beginPath()
        switch (glyph.name) {
        case "power":
            ctx.arc(12, 13, 7.5, -Math.PI / 2 + 0.75, 3 * Math.PI / 2 - 0.75, false)
            ctx.moveTo(12, 3); ctx.lineTo(12, 11)
            ctx.stroke()
            break
        case "warning":
            ctx.moveTo(12, 3); ctx.lineTo(22, 20); ctx.lineTo(2, 20); ctx.closePath()
            ctx.moveTo(12, 9); ctx.lineTo(12, 14)
            ctx.stroke()
            ctx.beginPath(); ctx.arc(12, 17, 0.8, 0, 2 * Math.PI); ctx.fill()
            break
        case "error":
            ctx.arc(12, 12, 9, 0, 2 * Math.PI)
            ctx.moveTo(12, 7); ctx.lineTo(12, 13)
            ctx.stroke()
            ctx.beginPath(); ctx.arc(12, 16.5, 0.8, 0, 2 * Math.PI); ctx.fill()
            break
        case "store":
            ctx.moveTo(3, 9); ctx.lineTo(5, 4); ctx.lineTo(19, 4); ctx.lineTo(21, 9); ctx.closePath()
            ctx.moveTo(4, 9); ctx.lineTo(4, 20); ctx.lineTo(20, 20); ctx.lineTo(20, 9)
            ctx.moveTo(10, 20); ctx.lineTo(10, 14); ctx.lineTo(14, 14); ctx.lineTo(14, 20)
            ctx.stroke()
            break
        case "clock":
            ctx.arc(12, 12, 9, 0, 2 * Math.PI)
            ctx.moveTo(12, 7); ctx.lineTo(12, 12); ctx.lineTo(15.5, 14)
            ctx.stroke()
            break
        case "tablet":
            ctx.roundedRect(6, 2.5, 12, 19, 2, 2)
            ctx.moveTo(11, 18.5); ctx.lineTo(13, 18.5)
            ctx.stroke()
            break
        case "building":
            ctx.moveTo(4, 21); ctx.lineTo(4, 4); ctx.lineTo(14, 4); ctx.lineTo(14, 21)
            ctx.moveTo(14, 10); ctx.lineTo(20, 10); ctx.lineTo(20, 21)
            ctx.moveTo(2, 21); ctx.lineTo(22, 21)
            ctx.moveTo(7, 8); ctx.lineTo(11, 8); ctx.moveTo(7, 12); ctx.lineTo(11, 12); ctx.moveTo(7, 16); ctx.lineTo(11, 16)
            ctx.stroke()
            break
        case "pin":
            ctx.moveTo(12, 22)
            ctx.bezierCurveTo(12, 22, 19, 15, 19, 9.5)
            ctx.arc(12, 9.5, 7, 0, Math.PI, true)
            ctx.bezierCurveTo(5, 15, 12, 22, 12, 22)
            ctx.stroke()
            ctx.beginPath(); ctx.arc(12, 9.5, 2.5, 0, 2 * Math.PI); ctx.stroke()
            break
        case "key":
            ctx.arc(8, 15, 4.5, 0, 2 * Math.PI)
            ctx.moveTo(11.2, 11.8); ctx.lineTo(20, 3)
            ctx.moveTo(16.5, 6.5); ctx.lineTo(19, 9)
            ctx.moveTo(18.5, 4.5); ctx.lineTo(21, 7)
            ctx.stroke()
            break
        case "shield":
            ctx.moveTo(12, 2.5); ctx.lineTo(20, 5.5); ctx.lineTo(20, 11)
            ctx.bezierCurveTo(20, 16, 16.5, 19.5, 12, 21.5)
            ctx.bezierCurveTo(7.5, 19.5, 4, 16, 4, 11)
            ctx.lineTo(4, 5.5); ctx.closePath()
            ctx.moveTo(8.5, 12); ctx.lineTo(11, 14.5); ctx.lineTo(15.5, 9.5)
            ctx.stroke()
            break
        case "arrow":
            ctx.moveTo(6, 18); ctx.lineTo(18, 6)
            ctx.moveTo(9, 6); ctx.lineTo(18, 6); ctx.lineTo(18, 15)
            ctx.stroke()
            break
        default:
            ctx.arc(12, 12, 3, 0, 2 * Math.PI)
            ctx.fill()
        }
        ctx.restore()
    }
}
