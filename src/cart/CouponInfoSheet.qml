import QtQuick
import Kelvo

// "Coupon Information": which cart items a coupon discounts and which it leaves out. Closed by
// "Okay" (answer 0), a tap outside or a drag down.
SheetFrame {
    id: sheet
    property string message
    property var eligibleNames: []
    property var excludedNames: []

    component NameGroup: Column {
        id: group
        property string heading
        property string icon
        property color tint
        property var names: []
        width: parent ? parent.width : 0
        spacing: Theme.spacingSmall
        visible: names.length > 0
        Row {
            spacing: Theme.spacingSmall
            Icon { name: group.icon; color: group.tint; size: 20; anchors.verticalCenter: parent.verticalCenter }
            Text {
                text: group.heading
                color: Theme.text.primary
                font: Theme.type.bodyBold
                anchors.verticalCenter: parent.verticalCenter
            }
        }
        Repeater {
            model: group.names
            delegate: Row {
                required property string modelData
                spacing: Theme.spacingSmall + 2
                leftPadding: Theme.spacingSmall
                Rectangle {
                    width: 8; height: 8; radius: 4
                    color: group.tint
                    anchors.verticalCenter: parent.verticalCenter
                }
                Text {
                    text: modelData
                    color: Theme.text.primary
                    font.pixelSize: Theme.fontSmall + 1
                }
            }
        }
    }

    Text {
        width: parent.width
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.Wrap
        text: "Coupon Information"
        color: Theme.text.primary
        font: Theme.type.title
    }
    Text {
        width: parent.width
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.Wrap
        text: sheet.message
        color: Theme.text.secondary
        font: Theme.type.body
    }
    Flickable {
        width: parent.width
        height: Math.min(contentHeight, sheet.height * 0.4)
        contentHeight: groups.implicitHeight
        clip: true
        interactive: contentHeight > height
        Column {
            id: groups
            width: parent.width
            spacing: Theme.spacing
            NameGroup {
                objectName: "eligibleNames"
                heading: "Eligible Items (Discount Applied):"
                icon: "check"
                tint: Theme.success
                names: sheet.eligibleNames
            }
            NameGroup {
                objectName: "excludedNames"
                heading: "Excluded Items (No Discount):"
                icon: "close"
                tint: Theme.danger
                names: sheet.excludedNames
            }
        }
    }
    PillButton {
        objectName: "couponInfoOkay"
        width: parent.width
        text: "Okay"
        onClicked: sheet.close(0)
    }
}
