import QtQuick
import Kelvo

// "Payment taken — please see a member of staff": a card payment whose order is not placed (or
// whose outcome is not known). It names each payment (provider, reference, amount, time) and has
// no button: staff close it by signing in through the staff door (a long press on the notice's
// staff spot).
Item {
    id: notice
    property int requestId
    property string title
    property var payments: []

    Rectangle {
        anchors.fill: parent
        color: Theme.scrim
        MouseArea { anchors.fill: parent }
    }
    Rectangle {
        anchors.centerIn: parent
        width: parent.width - 64
        height: column.implicitHeight + 64
        radius: 24
        color: Theme.background
        Column {
            id: column
            x: 32
            y: 32
            width: parent.width - 64
            spacing: 18
            Icon {
                objectName: "staffSpot"
                anchors.horizontalCenter: parent.horizontalCenter
                name: "warning"
                color: Theme.danger
                size: 64
                MouseArea {
                    anchors.fill: parent
                    onPressAndHold: StaffDoor.open(null)
                }
            }
            Text {
                objectName: "noticeTitle"
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                text: notice.title
                color: Theme.text.primary
                font: Theme.type.titleLarge
            }
            Repeater {
                model: notice.payments
                delegate: Rectangle {
                    required property var modelData
                    width: column.width
                    height: details.implicitHeight + 24
                    radius: 12
                    color: Theme.dangerSoft
                    border.color: Theme.dangerBorder
                    Column {
                        id: details
                        x: 16
                        y: 12
                        width: parent.width - 32
                        spacing: 4
                        Text { text: modelData.provider + " reference: " + modelData.reference; color: Theme.dangerDeep; font.bold: true; font.pixelSize: Theme.fontLead; wrapMode: Text.WrapAnywhere; width: parent.width }
                        Text { objectName: "paymentState"; text: modelData.state ?? ""; visible: text !== ""; color: Theme.dangerDeep; font.bold: true; font.pixelSize: Theme.fontLead }
                        Text { text: "Amount: " + modelData.amount; color: Theme.dangerDeep; font.pixelSize: Theme.fontLead }
                        Text { text: "Time: " + modelData.time; color: Theme.dangerDeep; font.pixelSize: Theme.fontLead }
                    }
                }
            }
        }
    }
}
