import QtQuick
import Kelvo

// Minus, count, plus. The sheet's state decides what each tap does; the stepper only shows
// whether each side is enabled. Object names: <name>Minus, <name>Plus.
Row {
    id: stepper
    property string name: "stepper"
    property int count: 0
    property bool minusEnabled: count > 0
    property bool plusEnabled: true
    property color plusColor: plusEnabled ? Theme.brand : Theme.disabledFill
    property color minusColor: minusEnabled ? Theme.buttonDark : Theme.disabledFill
    property real buttonSize: 40
    signal minus()
    signal plus()

    spacing: 10

    Rectangle {
        objectName: stepper.name + "Minus"
        width: stepper.buttonSize
        height: stepper.buttonSize
        radius: width / 2
        color: stepper.minusColor
        Icon { anchors.centerIn: parent; name: "minus"; color: Theme.brandText; size: stepper.buttonSize * 0.5 }
        MouseArea { anchors.fill: parent; onClicked: stepper.minus() }
    }
    Text {
        anchors.verticalCenter: parent.verticalCenter
        width: Math.max(implicitWidth, stepper.buttonSize * 0.7)
        horizontalAlignment: Text.AlignHCenter
        text: stepper.count
        color: Theme.textStrong
        font.family: Theme.fontFamily
        font.pixelSize: Theme.fontLarge
        font.bold: true
    }
    Rectangle {
        objectName: stepper.name + "Plus"
        width: stepper.buttonSize
        height: stepper.buttonSize
        radius: width / 2
        color: stepper.plusColor
        Icon { anchors.centerIn: parent; name: "plus"; color: stepper.plusEnabled ? Theme.brandText : Theme.textMuted; size: stepper.buttonSize * 0.5 }
        MouseArea { anchors.fill: parent; onClicked: stepper.plus() }
    }
}
