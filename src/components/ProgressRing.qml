import QtQuick

// An indeterminate progress ring: a three-quarter arc turning once a second.
Item {
    id: ring
    property color color: "white"
    property real lineWidth: Math.max(2, width / 10)
    implicitWidth: 28
    implicitHeight: 28

    Canvas {
        id: canvas
        anchors.fill: parent
        onPaint: {
            const ctx = getContext("2d")
            ctx.reset()
            ctx.strokeStyle = ring.color
            ctx.lineWidth = ring.lineWidth
            ctx.lineCap = "round"
            ctx.beginPath()
            const r = Math.min(width, height) / 2 - ring.lineWidth
            ctx.arc(width / 2, height / 2, Math.max(r, 1), 0, Math.PI * 1.5)
            ctx.stroke()
        }
        Connections {
            target: ring
            function onColorChanged() { canvas.requestPaint() }
        }
        RotationAnimation on rotation {
            running: ring.visible
            from: 0
            to: 360
            duration: 1000
            loops: Animation.Infinite
        }
    }
}
