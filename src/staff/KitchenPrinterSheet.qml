import QtQuick
import QtQuick.Controls
import Kelvo

// The kitchen printer setup sheet (KitchenPrinterSheetState): IP address and port on the
// on-screen keyboard, the sheet's switch, Connect / Check Printer Status / Print Test Page and
// the banner. A tap outside or the red close button closes it.
SheetFrame {
    id: sheet
    required property KitchenPrinterSheetState screenState
    readonly property KitchenPrinterSheetState s: screenState
    readonly property real pad: Math.max(20, Math.min(36, width * 0.045))
    readonly property real maxHeight: height * 0.92

    // The state closes the sheet; a tap outside or a drag down asks it to.
    answersPresenter: false
    onDismissed: if (sheet.s) sheet.s.close()
    showHandle: false
    padding: 0
    contentTopMargin: 0
    bottomPadding: 0
    spacing: 0
    avoidKeyboard: false
    panelHeight: sheet.s && sheet.s.keyboardShown
                 ? sheet.maxHeight
                 : Math.min(sheet.maxHeight, header.height + form.implicitHeight + sheet.pad * 3)

    panelOverlay: [
        Rectangle {
            objectName: "kitchenPrinterClose"
            anchors.horizontalCenter: parent.horizontalCenter
            y: -height / 2
            z: 2
            width: 48
            height: 48
            radius: 24
            color: Theme.danger
            Icon { anchors.centerIn: parent; name: "close"; color: Theme.text.onBrand; size: 24 }
            Accessible.role: Accessible.Button
            Accessible.name: "Close"
            Accessible.onPressAction: sheet.s.close()
            MouseArea { Accessible.role: Accessible.Button; Accessible.name: "Close"; anchors.fill: parent; onClicked: sheet.s.close() }
        }
    ]

    Item {
        objectName: "kitchenPrinterPanel"
        width: sheet.body.width
        height: sheet.panel.height

        Item {
            id: header
            x: sheet.pad
            y: sheet.pad
            width: parent.width - 2 * sheet.pad
            height: 56
            Text {
                anchors.verticalCenter: parent.verticalCenter
                text: "Kitchen Printer Setup"
                color: Theme.text.primary
                font: Theme.type.title
            }
            ToggleSwitch {
                objectName: "kitchenPrinterSheetSwitch"
                onColor: Theme.success
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                checked: sheet.s ? sheet.s.sheetEnabled : false
                onToggled: {
                    const wanted = checked
                    checked = Qt.binding(() => sheet.s ? sheet.s.sheetEnabled : false)
                    sheet.s.sheetEnabled = wanted
                }
            }
        }

        Flickable {
            id: scroller
            anchors.top: header.bottom
            anchors.topMargin: sheet.pad / 2
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: keyboard.visible ? keyboard.top : parent.bottom
            contentHeight: form.implicitHeight + sheet.pad
            clip: true

            Column {
                id: form
                objectName: "kitchenPrinterForm"
                x: sheet.pad
                width: scroller.width - 2 * sheet.pad
                spacing: 16
                // Kept in place (its space stays) but neither shown nor touchable while off.
                opacity: sheet.s && sheet.s.sheetEnabled ? 1 : 0
                enabled: sheet.s ? sheet.s.sheetEnabled : false

                Repeater {
                    model: [
                        { key: "ip", label: "IP Address", hint: "192.168.1.100" },
                        { key: "port", label: "Port", hint: "9100" }
                    ]
                    delegate: Column {
                        id: field
                        required property var modelData
                        // Guarded: the view may outlive its state for a moment after closing.
                        readonly property TextController controller:
                            !sheet.s ? null : modelData.key === "ip" ? sheet.s.ipField : sheet.s.portField
                        readonly property string typed: controller ? controller.text : ""
                        readonly property bool active: sheet.s && sheet.s.activeField === modelData.key
                        width: form.width
                        spacing: 6
                        Text {
                            text: field.modelData.label
                            color: Theme.text.body
                            font: Theme.type.bodyStrong
                        }
                        Rectangle {
                            objectName: "kitchenPrinterField_" + field.modelData.key
                            width: parent.width
                            height: 56
                            radius: 12
                            color: Theme.surface
                            border.width: 2
                            border.color: field.active && sheet.s ? sheet.s.brandColor : Theme.border
                            Text {
                                id: value
                                anchors.verticalCenter: parent.verticalCenter
                                x: 16
                                text: field.typed !== "" ? field.typed : field.modelData.hint
                                color: field.typed !== "" ? Theme.text.primary : Theme.text.muted
                                font.pixelSize: Theme.fontLarge
                            }
                            Rectangle {
                                // The caret stays at the end of the text while the field is edited.
                                visible: field.active
                                x: 16 + (field.typed !== "" ? value.implicitWidth : 0) + 1
                                anchors.verticalCenter: parent.verticalCenter
                                width: 2
                                height: 26
                                color: sheet.s ? sheet.s.brandColor : Theme.brand
                            }
                            MouseArea {
                                Accessible.role: Accessible.Button
                                Accessible.name: field.typed !== "" ? field.typed : field.modelData.hint
                                Accessible.onPressAction: sheet.s.focusField(field.modelData.key)
                                anchors.fill: parent
                                onClicked: sheet.s.focusField(field.modelData.key)
                            }
                        }
                    }
                }

                Rectangle {
                    objectName: "kitchenPrinterBanner"
                    visible: sheet.s ? sheet.s.hasStatus : false
                    width: parent.width
                    height: visible ? bannerText.implicitHeight + 28 : 0
                    radius: 12
                    color: sheet.s && sheet.s.statusIsError ? Theme.dangerSoft : Theme.successSoft
                    border.color: sheet.s && sheet.s.statusIsError ? Theme.dangerBorder : Theme.success
                    Icon {
                        id: bannerIcon
                        x: 14
                        y: 14
                        name: sheet.s && sheet.s.statusIsError ? "error" : "check_circle"
                        color: sheet.s && sheet.s.statusIsError ? Theme.danger : Theme.success
                        size: 22
                    }
                    Text {
                        id: bannerText
                        objectName: "kitchenPrinterBannerText"
                        anchors.left: bannerIcon.right
                        anchors.leftMargin: 10
                        anchors.right: parent.right
                        anchors.rightMargin: 14
                        y: 14
                        wrapMode: Text.Wrap
                        text: sheet.s ? sheet.s.statusMessage : ""
                        color: sheet.s && sheet.s.statusIsError ? Theme.dangerDeep : Theme.text.primary
                        font: Theme.type.body
                    }
                }

                Repeater {
                    model: [
                        { key: "connect", label: "Connect", color: Theme.accent },
                        { key: "status", label: "Check Printer Status", color: Theme.control },
                        { key: "test", label: "Print Test Page", color: Theme.success }
                    ]
                    delegate: Rectangle {
                        id: action
                        required property var modelData
                        readonly property bool loading: !sheet.s ? false
                            : modelData.key === "connect" ? sheet.s.isConnecting
                            : modelData.key === "status" ? sheet.s.isCheckingStatus
                            : sheet.s.isPrintingTest
                        objectName: "kitchenPrinterButton_" + modelData.key
                        width: form.width
                        height: 56
                        radius: 14
                        color: modelData.color
                        opacity: loading ? 0.6 : (area.pressed ? 0.8 : 1)
                        Text {
                            anchors.centerIn: parent
                            visible: !action.loading
                            text: action.modelData.label
                            color: Theme.text.onBrand
                            font: Theme.type.leadBold
                        }
                        ProgressRing {
                            anchors.centerIn: parent
                            visible: action.loading
                            width: 26
                            height: 26
                        }
                        MouseArea {
                            Accessible.role: Accessible.Button
                            Accessible.name: action.modelData.label
                            id: area
                            anchors.fill: parent
                            enabled: !action.loading
                            onClicked: {
                                if (action.modelData.key === "connect") sheet.s.connectPrinter()
                                else if (action.modelData.key === "status") sheet.s.checkStatus()
                                else sheet.s.printTestPage()
                            }
                        }
                    }
                }
            }

            Text {
                objectName: "kitchenPrinterDisabledHint"
                visible: sheet.s ? !sheet.s.sheetEnabled : false
                x: sheet.pad
                y: 24
                width: scroller.width - 2 * sheet.pad
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                text: "Enable the toggle to configure your kitchen printer."
                color: Theme.text.secondary
                font: Theme.type.lead
            }
        }

        VirtualKeyboard {
            id: keyboard
            objectName: "kitchenPrinterKeyboard"
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            height: implicitHeight
            visible: sheet.s ? sheet.s.keyboardShown : false
            controller: sheet.s && sheet.s.activeField === "port" ? sheet.s.portField : (sheet.s ? sheet.s.ipField : null)
            numericOnly: false
            onReturnPressed: sheet.s.dismissKeyboard()
        }
    }
}
