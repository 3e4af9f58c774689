import QtQuick
import QtQuick.Shapes

// A Wi-Fi symbol drawn with shapes (no image files): three arcs over a dot, optionally struck
// through for "offline".
Item {
    id: root
    property color color: "#DC2626"
    property bool crossed: false
    property real size: 48

    implicitWidth: size
    implicitHeight: size

    readonly property real cx: width / 2
    readonly property real cy: height * 0.82
    readonly property real stroke: Math.max(2, width * 0.085)

    Shape {
        anchors.fill: parent
        layer.enabled: true
        layer.samples: 4

        ShapePath {
            strokeColor: root.color
            strokeWidth: root.stroke
            fillColor: "transparent"
            capStyle: ShapePath.RoundCap

            PathAngleArc {
                centerX: root.cx; centerY: root.cy
                radiusX: root.width * 0.2; radiusY: root.width * 0.2
                startAngle: -135; sweepAngle: 90
            }
            PathAngleArc {
                centerX: root.cx; centerY: root.cy
                radiusX: root.width * 0.38; radiusY: root.width * 0.38
                startAngle: -135; sweepAngle: 90
            }
            PathAngleArc {
                centerX: root.cx; centerY: root.cy
                radiusX: root.width * 0.56; radiusY: root.width * 0.56
                startAngle: -135; sweepAngle: 90
            }
        }

        ShapePath {
            strokeColor: root.crossed ? root.color : "transparent"
            strokeWidth: root.stroke
            fillColor: "transparent"
            capStyle: ShapePath.RoundCap
            startX: root.width * 0.12; startY: root.height * 0.08
            PathLine { x: root.width * 0.88; y: root.height * 0.92 }
        }
    }

    Rectangle {
        width: root.stroke * 1.6
        height: width
        radius: width / 2
        color: root.color
        x: root.cx - width / 2
        y: root.cy - height / 2
    }
}
