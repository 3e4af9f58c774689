import QtQuick
import QtQuick.Controls
import Kelvo

// A small pill switch: the track filled with onColor and the knob at the right when on, grey with
// the knob at the left when off; the change slides over 200 ms. It keeps the control's checked,
// toggled() and accessibility.
Switch {
    id: control
    property color onColor: Theme.brand
    property color offColor: Theme.divider

    padding: 4
    // Sized by the pill alone: the control has no text beside it.
    implicitWidth: indicator.implicitWidth + leftPadding + rightPadding
    implicitHeight: indicator.implicitHeight + topPadding + bottomPadding
    indicator: Rectangle {
        objectName: "switchTrack"
        implicitWidth: 48
        implicitHeight: 28
        x: control.leftPadding
        y: control.topPadding + (control.availableHeight - height) / 2
        radius: height / 2
        color: control.checked ? control.onColor : control.offColor
        Behavior on color { ColorAnimation { duration: 200 } }

        Rectangle {
            objectName: "switchKnob"
            width: parent.height - 6
            height: width
            radius: width / 2
            y: 3
            x: control.checked ? parent.width - width - 3 : 3
            color: Theme.background
            border.color: Theme.outline
            Behavior on x { NumberAnimation { duration: 200 } }
        }
    }
    contentItem: Item {}
}
