import QtQuick
import QtQuick.Shapes
import Kelvo

// The reports chart, drawn with Qt Quick Shapes over ReportChartModel: cash (orange) and card
// (blue) stacked per loaded day, the span of days, and a ring with the summary's cash share.
Rectangle {
    id: chart
    property ReportChartModel model
    readonly property color cashColor: Theme.accent
    readonly property color cardColor: Theme.info
    radius: 16
    color: Theme.background
    implicitHeight: 220

    Text {
        id: span
        objectName: "chartSpan"
        x: 16
        y: 12
        text: chart.model ? chart.model.spanText : ""
        color: Theme.text.secondary
        font: Theme.type.label
    }

    Item {
        id: plot
        x: 16
        anchors.top: span.bottom
        anchors.topMargin: 10
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 12
        width: parent.width - 32 - (ring.visible ? ring.width + 16 : 0)
        readonly property real barArea: height - 20
        readonly property int bars: chart.model ? chart.model.count : 0
        readonly property real slot: bars > 0 ? width / bars : width

        Rectangle { y: plot.barArea; width: plot.width; height: 1; color: Theme.border }

        Repeater {
            model: chart.model
            delegate: Item {
                id: bar
                required property int index
                required property string label
                required property real cashFraction
                required property real cardFraction
                x: index * plot.slot
                width: plot.slot
                height: plot.height
                readonly property real barWidth: Math.max(2, Math.min(28, plot.slot * 0.6))
                readonly property real barLeft: (width - barWidth) / 2
                readonly property real cashTop: plot.barArea - cashFraction * plot.barArea
                readonly property real cardTop: cashTop - cardFraction * plot.barArea

                Shape {
                    anchors.fill: parent
                    ShapePath {
                        strokeWidth: 0
                        strokeColor: "transparent"
                        fillColor: chart.cashColor
                        startX: bar.barLeft; startY: plot.barArea
                        PathLine { x: bar.barLeft + bar.barWidth; y: plot.barArea }
                        PathLine { x: bar.barLeft + bar.barWidth; y: bar.cashTop }
                        PathLine { x: bar.barLeft; y: bar.cashTop }
                        PathLine { x: bar.barLeft; y: plot.barArea }
                    }
                    ShapePath {
                        strokeWidth: 0
                        strokeColor: "transparent"
                        fillColor: chart.cardColor
                        startX: bar.barLeft; startY: bar.cashTop
                        PathLine { x: bar.barLeft + bar.barWidth; y: bar.cashTop }
                        PathLine { x: bar.barLeft + bar.barWidth; y: bar.cardTop }
                        PathLine { x: bar.barLeft; y: bar.cardTop }
                        PathLine { x: bar.barLeft; y: bar.cashTop }
                    }
                }
                Text {
                    visible: plot.slot >= 34
                    anchors.horizontalCenter: parent.horizontalCenter
                    y: plot.barArea + 4
                    text: bar.label
                    color: Theme.text.secondary
                    font.pixelSize: 10 // a bar's label must fit under the narrowest bar
                }
            }
        }
    }

    Item {
        id: ring
        visible: chart.model ? chart.model.hasShare : false
        anchors.right: parent.right
        anchors.rightMargin: 16
        anchors.verticalCenter: plot.verticalCenter
        width: 110
        height: 150
        readonly property real r: 40
        Shape {
            width: 110
            height: 110
            ShapePath {
                strokeColor: chart.cardColor
                strokeWidth: 14
                fillColor: "transparent"
                capStyle: ShapePath.FlatCap
                PathAngleArc { centerX: 55; centerY: 55; radiusX: ring.r; radiusY: ring.r; startAngle: 0; sweepAngle: 360 }
            }
            ShapePath {
                strokeColor: chart.cashColor
                strokeWidth: 14
                fillColor: "transparent"
                capStyle: ShapePath.FlatCap
                PathAngleArc {
                    centerX: 55; centerY: 55; radiusX: ring.r; radiusY: ring.r
                    startAngle: -90
                    sweepAngle: chart.model ? 360 * chart.model.cashShare : 0
                }
            }
        }
        Column {
            y: 114
            width: parent.width
            Text {
                objectName: "cashShare"
                text: "Cash " + (chart.model ? chart.model.cashShareText : "")
                color: chart.cashColor
                font: Theme.type.label
            }
            Text {
                text: "Card " + (chart.model ? chart.model.cardShareText : "")
                color: chart.cardColor
                font: Theme.type.label
            }
        }
    }
}
