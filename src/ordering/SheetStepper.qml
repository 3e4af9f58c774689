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
    property color minusColor: minusEnabled ? Theme.control : Theme.disabledFill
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
        Accessible.role: Accessible.Button
        Accessible.name: "Remove one"
        Accessible.onPressAction: stepper.minus()
        Icon { anchors.centerIn: parent; name: "minus"; color: Theme.text.onBrand; size: stepper.buttonSize * 0.5 }
        MouseArea { anchors.fill: parent; onClicked: stepper.minus() }
    }
    Text {
        anchors.verticalCenter: parent.verticalCenter
        width: Math.max(implicitWidth, stepper.buttonSize * 0.7)
        horizontalAlignment: Text.AlignHCenter
        text: stepper.count
        color: Theme.text.primary
        font: Theme.type.heading
    }
    Rectangle {
        objectName: stepper.name + "Plus"
        width: stepper.buttonSize
        height: stepper.buttonSize
        radius: width / 2
        color: stepper.plusColor
        Accessible.role: Accessible.Button
        Accessible.name: "Add one"
        Accessible.onPressAction: stepper.plus()
        Icon { anchors.centerIn: parent; name: "plus"; color: stepper.plusEnabled ? Theme.text.onBrand : Theme.text.muted; size: stepper.buttonSize * 0.5 }
        MouseArea { anchors.fill: parent; onClicked: stepper.plus() }
    }
}
