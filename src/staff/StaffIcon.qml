import QtQuick

// Line icons of the staff pages and the on-screen keyboard, drawn here so that they look the same
// on every machine whatever fonts it has. name: printer, receipt, flag, sync, inventory, bag, wifi,
// exit, gear, back, shield, people, card, lock, globe, backspace, shift, capslock, warning.
Canvas {
    id: icon
    property string name
    property color color: "black"
    property real size: 24

    implicitWidth: size
    implicitHeight: size
    width: size
    height: size
    antialiasing: true

    onNameChanged: requestPaint()
    onColorChanged: requestPaint()
    onSizeChanged: requestPaint()

    onPaint: {
        const ctx = getContext("2d")
        ctx.reset()
        ctx.clearRect(0, 0, width, height)
        ctx.save()
        ctx.scale(width, height)
        ctx.strokeStyle = icon.color
        ctx.fillStyle = icon.color
        ctx.lineWidth = 0.08
        ctx.lineCap = "round"
        ctx.lineJoin = "round"

        function line(x1, y1, x2, y2) { ctx.beginPath(); ctx.moveTo(x1, y1); ctx.lineTo(x2, y2); ctx.stroke() }
        function poly(points, close, fill) {
            ctx.beginPath()
            ctx.moveTo(points[0][0], points[0][1])
            for (let i = 1; i < points.length; ++i) ctx.lineTo(points[i][0], points[i][1])
            if (close) ctx.closePath()
            if (fill) ctx.fill(); else ctx.stroke()
        }
        function rect(x, y, w, h) { ctx.beginPath(); ctx.rect(x, y, w, h); ctx.stroke() }
        function circle(x, y, r, fill) {
            ctx.beginPath(); ctx.arc(x, y, r, 0, 2 * Math.PI)
            if (fill) ctx.fill(); else ctx.stroke()
        }
        function arc(x, y, r, from, to) { ctx.beginPath(); ctx.arc(x, y, r, from, to, false); ctx.stroke() }

        switch (icon.name) {
        case "printer":
            rect(0.1, 0.38, 0.8, 0.34)
            poly([[0.27, 0.38], [0.27, 0.1], [0.73, 0.1], [0.73, 0.38]], false)
            rect(0.27, 0.6, 0.46, 0.3)
            break
        case "receipt":
            poly([[0.25, 0.08], [0.75, 0.08], [0.75, 0.92], [0.67, 0.86], [0.58, 0.92], [0.5, 0.86],
                  [0.42, 0.92], [0.33, 0.86], [0.25, 0.92]], true)
            line(0.36, 0.3, 0.64, 0.3); line(0.36, 0.46, 0.64, 0.46); line(0.36, 0.62, 0.56, 0.62)
            break
        case "flag":
            line(0.22, 0.08, 0.22, 0.94)
            poly([[0.22, 0.12], [0.82, 0.12], [0.68, 0.32], [0.82, 0.52], [0.22, 0.52]], true)
            break
        case "sync":
            arc(0.5, 0.5, 0.32, Math.PI * 1.1, Math.PI * 1.9)
            poly([[0.72, 0.12], [0.8, 0.33], [0.58, 0.34]], false)
            arc(0.5, 0.5, 0.32, Math.PI * 0.1, Math.PI * 0.9)
            poly([[0.28, 0.88], [0.2, 0.67], [0.42, 0.66]], false)
            break
        case "inventory":
            rect(0.08, 0.14, 0.84, 0.18)
            poly([[0.14, 0.32], [0.14, 0.88], [0.86, 0.88], [0.86, 0.32]], false)
            line(0.4, 0.5, 0.6, 0.5)
            break
        case "bag":
            poly([[0.18, 0.32], [0.82, 0.32], [0.86, 0.9], [0.14, 0.9]], true)
            arc(0.5, 0.32, 0.17, Math.PI, Math.PI * 2)
            break
        case "wifi":
            arc(0.5, 0.84, 0.22, Math.PI * 1.25, Math.PI * 1.75)
            arc(0.5, 0.84, 0.44, Math.PI * 1.25, Math.PI * 1.75)
            arc(0.5, 0.84, 0.66, Math.PI * 1.25, Math.PI * 1.75)
            circle(0.5, 0.84, 0.06, true)
            break
        case "exit":
            poly([[0.56, 0.28], [0.56, 0.1], [0.12, 0.1], [0.12, 0.9], [0.56, 0.9], [0.56, 0.72]], false)
            line(0.36, 0.5, 0.92, 0.5)
            poly([[0.76, 0.34], [0.92, 0.5], [0.76, 0.66]], false)
            break
        case "gear":
            circle(0.5, 0.5, 0.14, false)
            circle(0.5, 0.5, 0.3, false)
            for (let k = 0; k < 8; ++k) {
                const a = k * Math.PI / 4
                line(0.5 + 0.3 * Math.cos(a), 0.5 + 0.3 * Math.sin(a), 0.5 + 0.43 * Math.cos(a), 0.5 + 0.43 * Math.sin(a))
            }
            break
        case "back":
            line(0.14, 0.5, 0.88, 0.5)
            poly([[0.44, 0.2], [0.14, 0.5], [0.44, 0.8]], false)
            break
        case "shield":
            ctx.beginPath()
            ctx.moveTo(0.5, 0.08); ctx.lineTo(0.86, 0.22); ctx.lineTo(0.82, 0.56)
            ctx.quadraticCurveTo(0.74, 0.8, 0.5, 0.92)
            ctx.quadraticCurveTo(0.26, 0.8, 0.18, 0.56)
            ctx.lineTo(0.14, 0.22); ctx.closePath(); ctx.stroke()
            break
        case "people":
            circle(0.36, 0.3, 0.13, false)
            arc(0.36, 0.88, 0.26, Math.PI, Math.PI * 2)
            circle(0.7, 0.34, 0.1, false)
            arc(0.72, 0.86, 0.2, Math.PI * 1.15, Math.PI * 2)
            break
        case "card":
            rect(0.08, 0.22, 0.84, 0.56)
            ctx.fillRect(0.08, 0.34, 0.84, 0.1)
            line(0.18, 0.64, 0.4, 0.64)
            break
        case "lock":
            rect(0.2, 0.45, 0.6, 0.45)
            poly([[0.32, 0.45], [0.32, 0.3]], false)
            poly([[0.68, 0.45], [0.68, 0.3]], false)
            arc(0.5, 0.3, 0.18, Math.PI, Math.PI * 2)
            circle(0.5, 0.66, 0.05, true)
            break
        case "globe":
            circle(0.5, 0.5, 0.4, false)
            line(0.1, 0.5, 0.9, 0.5)
            ctx.save(); ctx.translate(0.5, 0.5); ctx.scale(0.45, 1)
            ctx.beginPath(); ctx.arc(0, 0, 0.4, 0, 2 * Math.PI); ctx.restore(); ctx.stroke()
            break
        case "backspace":
            poly([[0.06, 0.5], [0.3, 0.2], [0.94, 0.2], [0.94, 0.8], [0.3, 0.8]], true)
            line(0.48, 0.36, 0.74, 0.64); line(0.74, 0.36, 0.48, 0.64)
            break
        case "shift":
        case "capslock":
            poly([[0.5, 0.08], [0.9, 0.5], [0.68, 0.5], [0.68, 0.78], [0.32, 0.78], [0.32, 0.5], [0.1, 0.5]], true,
                 icon.name === "capslock")
            if (icon.name === "capslock") line(0.32, 0.92, 0.68, 0.92)
            break
        case "warning":
            poly([[0.5, 0.08], [0.94, 0.88], [0.06, 0.88]], true)
            line(0.5, 0.36, 0.5, 0.62)
            circle(0.5, 0.75, 0.04, true)
            break
        default:
            circle(0.5, 0.5, 0.12, true)
        }
        ctx.restore()
    }
}
