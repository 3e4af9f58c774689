import QtQuick
import Kelvo

// The staff PIN sheet. Everything it decides lives in ControlPanelPinDialogState (screenState);
// the PIN is entered only on the numeric pad below the form.
SheetFrame {
    id: sheet
    objectName: "pinSheet"
    required property ControlPanelPinDialogState screenState
    property string kioskName

    readonly property color darkRed: Theme.dangerDark
    readonly property color brand: screenState.brandColor

    // A tap outside or a drag down closes the sheet with no result. The form scrolls above the
    // sheet's own numeric pad, which runs the full width of the panel.
    showHandle: false
    avoidKeyboard: false
    cornerRadius: Theme.sheetRadius
    padding: 0
    contentTopMargin: Theme.spacingLarge
    bottomPadding: 0
    spacing: Theme.spacingLarge
    panelHeight: Math.min(sheet.height * 0.95, form.implicitHeight + 48 + keyboard.implicitHeight)

    Flickable {
        id: formArea
        width: parent.width
        height: sheet.panel.height - sheet.contentTop - sheet.spacing - keyboard.height
        contentHeight: form.implicitHeight
        clip: true

        Column {
            id: form
            x: 24
            width: formArea.width - 48
            spacing: 14

            Text {
                objectName: "pinTitle"
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                text: sheet.screenState.title
                color: sheet.brand
                font: Theme.type.title
            }
            Text {
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                text: sheet.screenState.subtitle
                color: Theme.text.secondary
                font: Theme.type.hint
            }

            // Role toggle.
            Rectangle {
                visible: !(sheet.screenState && sheet.screenState.adminOnly)
                anchors.horizontalCenter: parent.horizontalCenter
                width: Math.min(parent.width, 360)
                height: 52
                radius: 14
                border.color: Theme.border
                color: Theme.surface
                Row {
                    anchors.fill: parent
                    anchors.margins: 4
                    Repeater {
                        model: [{ key: "admin", label: "Admin", icon: "shield" },
                                { key: "staff", label: "Staff", icon: "people" }]
                        delegate: Rectangle {
                            required property var modelData
                            readonly property bool selected: sheet.screenState.role === modelData.key
                            objectName: "role_" + modelData.key
                            Accessible.role: Accessible.RadioButton
                            Accessible.name: modelData.label
                            Accessible.checked: selected
                            Accessible.onPressAction: sheet.screenState.selectRole(modelData.key)
                            width: (parent.width) / 2
                            height: parent.height
                            radius: 10
                            color: selected ? sheet.darkRed : "transparent"
                            Row {
                                anchors.centerIn: parent
                                spacing: 8
                                Icon {
                                    anchors.verticalCenter: parent.verticalCenter
                                    name: parent.parent.modelData.icon
                                    color: parent.parent.selected ? Theme.text.onBrand : Theme.text.primary
                                    size: 20
                                }
                                Text {
                                    anchors.verticalCenter: parent.verticalCenter
                                    text: parent.parent.modelData.label
                                    color: parent.parent.selected ? Theme.text.onBrand : Theme.text.primary
                                    font: Theme.type.bodyBold
                                }
                            }
                            MouseArea {
                                anchors.fill: parent
                                onClicked: sheet.screenState.selectRole(parent.modelData.key)
                            }
                        }
                    }
                }
            }

            Text {
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                text: "Enter the 4 digit code"
                color: sheet.brand
                font: Theme.type.heading
            }
            Text {
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                text: "Use your 4 digit PIN to continue"
                color: Theme.text.secondary
                font: Theme.type.hint
            }

            // The four PIN boxes.
            Row {
                anchors.horizontalCenter: parent.horizontalCenter
                spacing: 14
                Repeater {
                    model: 4
                    delegate: Rectangle {
                        required property int index
                        readonly property int entered: sheet.screenState.pin.length
                        readonly property bool active: index === entered
                        objectName: "pinBox" + index
                        width: 56
                        height: 64
                        radius: 12
                        color: Theme.background
                        border.width: active ? 2.5 : 1
                        border.color: active ? sheet.darkRed : Theme.divider
                        Text {
                            anchors.centerIn: parent
                            visible: parent.index < parent.entered
                            text: "*"
                            color: Theme.text.primary
                            font: Theme.type.titleLargeBold
                        }
                        // The blinking caret of the active box: one fade in and out per second.
                        Rectangle {
                            id: caret
                            anchors.centerIn: parent
                            visible: parent.active
                            width: 2
                            height: 24
                            color: sheet.darkRed
                            SequentialAnimation on opacity {
                                running: caret.visible
                                loops: Animation.Infinite
                                NumberAnimation { from: 0; to: 1; duration: 500; easing.type: Easing.InOutQuad }
                                NumberAnimation { from: 1; to: 0; duration: 500; easing.type: Easing.InOutQuad }
                            }
                        }
                    }
                }
            }

            // The error line.
            Rectangle {
                objectName: "pinError"
                visible: sheet.screenState.errorMessage !== ""
                width: parent.width
                height: errorText.implicitHeight + 24
                radius: 10
                color: Theme.dangerSoft
                Row {
                    x: 12
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: 8
                    Icon { name: "warning"; color: sheet.darkRed; size: 20 }
                    Text {
                        id: errorText
                        width: sheet.panel.width - 48 - 24 - 30
                        wrapMode: Text.Wrap
                        text: sheet.screenState.errorMessage
                        color: sheet.darkRed
                        font: Theme.type.hint
                    }
                }
            }

            KioskButton {
                objectName: "submitButton"
                width: parent.width
                tint: sheet.darkRed
                fontSize: Theme.fontLead
                readonly property bool loading: sheet.screenState.isLoading
                text: loading ? "" : "Submit"
                accessibleName: "Submit"
                onClicked: sheet.screenState.submit()
                // A small progress ring in the label's colour while a check runs.
                Rectangle {
                    id: ring
                    anchors.centerIn: parent
                    visible: parent.loading
                    width: 22; height: 22; radius: 11
                    color: "transparent"
                    border.color: Theme.text.onBrand
                    border.width: 3
                    Rectangle { width: 8; height: 8; radius: 4; color: sheet.darkRed; x: 7; y: -3 }
                    RotationAnimation on rotation { running: ring.visible; loops: Animation.Infinite; from: 0; to: 360; duration: 900 }
                }
            }
            KioskButton {
                objectName: "cancelButton"
                width: parent.width
                tint: Theme.text.body
                fontSize: Theme.fontLead
                text: "Cancel"
                onClicked: sheet.screenState.cancel()
            }
        }
    }

    VirtualKeyboard {
        id: keyboard
        objectName: "pinKeyboard"
        width: parent.width
        height: implicitHeight
        numericOnly: true
        controller: sheet.screenState.pinController
    }
}
