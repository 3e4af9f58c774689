import QtQuick
import QtQuick.Controls
import Kelvo

// The back office date picker: a month grid in a light scheme whose primary colour is the brand
// colour; days outside the allowed range cannot be chosen. "OK" answers 0, "Cancel" or a tap
// outside answers nothing.
SheetFrame {
    id: sheet
    required property DatePickerState screenState
    property int monthIndex: screenState ? screenState.selectedMonthIndex : 0

    centered: true
    // At most 460 wide, and never closer than 24 to the screen's edges.
    centeredInset: Math.max(24, (width - 460) / 2)
    cornerRadius: Theme.sheetRadius
    padding: Theme.spacing
    spacing: 10

    Rectangle {
        width: parent.width
        height: 72
        radius: 16
        color: sheet.screenState ? sheet.screenState.accent : Theme.accent
        Text {
            anchors.verticalCenter: parent.verticalCenter
            x: 18
            text: sheet.screenState ? sheet.screenState.selectedText : ""
            color: Theme.text.onBrand
            font: Theme.type.titleLargeBold
        }
    }

    Item {
        width: parent.width
        height: 44
        Text {
            anchors.centerIn: parent
            text: Qt.locale("en_GB").standaloneMonthName(sheet.monthIndex % 12) + " " + Math.floor(sheet.monthIndex / 12)
            color: Theme.text.primary
            font: Theme.type.leadStrong
        }
        Rectangle {
            objectName: "previousMonth"
            width: 44; height: 44; radius: 22
            visible: sheet.screenState && sheet.monthIndex > sheet.screenState.firstMonthIndex
            color: "transparent"
            Icon { anchors.centerIn: parent; name: "arrow_back"; color: Theme.text.primary; size: 22 }
            MouseArea { Accessible.role: Accessible.Button; Accessible.name: "Previous month"; anchors.fill: parent; Accessible.onPressAction: sheet.monthIndex -= 1; onClicked: sheet.monthIndex -= 1 }
        }
        Rectangle {
            objectName: "nextMonth"
            anchors.right: parent.right
            width: 44; height: 44; radius: 22
            visible: sheet.screenState && sheet.monthIndex < sheet.screenState.lastMonthIndex
            color: "transparent"
            Icon { anchors.centerIn: parent; name: "arrow_forward"; color: Theme.text.primary; size: 22 }
            MouseArea { Accessible.role: Accessible.Button; Accessible.name: "Next month"; anchors.fill: parent; Accessible.onPressAction: sheet.monthIndex += 1; onClicked: sheet.monthIndex += 1 }
        }
    }

    DayOfWeekRow {
        width: parent.width
        locale: Qt.locale("en_GB")
        delegate: Text {
            required property string shortName
            text: shortName
            horizontalAlignment: Text.AlignHCenter
            color: Theme.text.secondary
            font.pixelSize: Theme.fontSmall
        }
    }

    MonthGrid {
        id: grid
        objectName: "monthGrid"
        width: parent.width
        height: width * 0.8
        locale: Qt.locale("en_GB")
        month: sheet.monthIndex % 12
        year: Math.floor(sheet.monthIndex / 12)
        delegate: Item {
            id: day
            required property var model
            Accessible.role: Accessible.Button
            Accessible.name: day.inMonth ? day.model.date.toLocaleDateString(Qt.locale("en_GB"), "d MMMM yyyy") : ""
            Accessible.ignored: !day.inMonth
            Accessible.onPressAction: if (day.allowed) sheet.screenState.select(day.model.date)
            readonly property bool inMonth: model.month === grid.month
            readonly property bool allowed: inMonth && sheet.screenState && sheet.screenState.selectable(model.date)
            readonly property bool chosen: inMonth && sheet.screenState
                                           && sheet.screenState.selectedMonthIndex >= 0
                                           && sheet.screenState.isSelected(model.date)
            Rectangle {
                anchors.centerIn: parent
                width: Math.min(parent.width, parent.height) - 4
                height: width
                radius: width / 2
                visible: day.chosen
                color: sheet.screenState ? sheet.screenState.accent : Theme.accent
            }
            Text {
                anchors.centerIn: parent
                text: day.inMonth ? day.model.day : ""
                color: day.chosen ? Theme.text.onBrand : (day.allowed ? Theme.text.primary : Theme.divider)
                font: Theme.type.body
            }
        }
        onClicked: (date) => { if (sheet.screenState) sheet.screenState.select(date) }
    }

    Row {
        anchors.right: parent.right
        spacing: 8
        KioskButton {
            objectName: "datePickerCancel"
            width: 110
            height: 48
            radius: Theme.radius
            variant: "text"
            tint: sheet.screenState ? sheet.screenState.accent : Theme.accent
            fontSize: Theme.fontLead
            fontWeight: Font.DemiBold
            text: "Cancel"
            onClicked: sheet.close(-1)
        }
        KioskButton {
            objectName: "datePickerOk"
            width: 110
            height: 48
            radius: Theme.radius
            tint: sheet.screenState ? sheet.screenState.accent : Theme.accent
            fontSize: Theme.fontLead
            text: "OK"
            onClicked: sheet.close(0)
        }
    }
}
