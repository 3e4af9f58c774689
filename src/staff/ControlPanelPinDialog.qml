import QtQuick
import Kelvo

// The staff PIN sheet. Everything it decides lives in ControlPanelPinDialogState (screenState);
// the PIN is entered only on the numeric pad below the form.
Item {
    id: sheet
    property int requestId
    required property ControlPanelPinDialogState screenState
    property string kioskName

    readonly property color darkRed: Theme.dangerDark
    readonly property color brand: screenState.brandColor

    // A tap outside closes the sheet with no result.
    Rectangle {
        anchors.fill: parent
        color: Theme.scrim
        MouseArea {
            anchors.fill: parent
            onClicked: Presenter.answer(sheet.requestId, -1)
        }
    }

    Rectangle {
        id: panel
        objectName: "pinSheet"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        height: Math.min(sheet.height * 0.95, form.implicitHeight + 48 + keyboard.implicitHeight)
        radius: 24
        color: "white"
        Rectangle { anchors.left: parent.left; anchors.right: parent.right; anchors.bottom: parent.bottom; height: 24; color: "white" }

        // Dragging the sheet down closes it.
        MouseArea {
            anchors.fill: parent
            drag.target: panel
            drag.axis: Drag.YAxis
            drag.minimumY: sheet.height - panel.height
            onReleased: {
                if (panel.y > sheet.height - panel.height * 0.6)
                    Presenter.answer(sheet.requestId, -1)
                else
                    panel.y = Qt.binding(() => sheet.height - panel.height)
            }
        }

        Flickable {
            id: formArea
            anchors.top: parent.top
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: keyboard.top
            anchors.topMargin: 24
            anchors.bottomMargin: 24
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
                    font.family: Theme.fontFamily
                    font.bold: true
                    font.pixelSize: 24
                }
                Text {
                    width: parent.width
                    horizontalAlignment: Text.AlignHCenter
                    text: sheet.screenState.subtitle
                    color: Theme.textDim
                    font.family: Theme.fontFamily
                    font.pixelSize: 15
                }

                // Role toggle.
                Rectangle {
                    visible: !(sheet.screenState && sheet.screenState.adminOnly)
                    anchors.horizontalCenter: parent.horizontalCenter
                    width: Math.min(parent.width, 360)
                    height: 52
                    radius: 14
                    border.color: Theme.fieldBorder
                    color: Theme.fieldBackground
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
                                        color: parent.parent.selected ? "white" : Theme.textNearBlack
                                        size: 20
                                    }
                                    Text {
                                        anchors.verticalCenter: parent.verticalCenter
                                        text: parent.parent.modelData.label
                                        color: parent.parent.selected ? "white" : Theme.textNearBlack
                                        font.family: Theme.fontFamily
                                        font.bold: true
                                        font.pixelSize: 16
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
                    font.family: Theme.fontFamily
                    font.bold: true
                    font.pixelSize: 20
                }
                Text {
                    width: parent.width
                    horizontalAlignment: Text.AlignHCenter
                    text: "Use your 4 digit PIN to continue"
                    color: Theme.textDim
                    font.family: Theme.fontFamily
                    font.pixelSize: 15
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
                            color: "white"
                            border.width: active ? 2.5 : 1
                            border.color: active ? sheet.darkRed : Theme.pinBox
                            Text {
                                anchors.centerIn: parent
                                visible: parent.index < parent.entered
                                text: "*"
                                color: Theme.textNearBlack
                                font.family: Theme.fontFamily
                                font.bold: true
                                font.pixelSize: 28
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
                    color: Theme.dangerPale
                    Row {
                        x: 12
                        anchors.verticalCenter: parent.verticalCenter
                        spacing: 8
                        Icon { name: "warning"; color: sheet.darkRed; size: 20 }
                        Text {
                            id: errorText
                            width: panel.width - 48 - 24 - 30
                            wrapMode: Text.Wrap
                            text: sheet.screenState.errorMessage
                            color: sheet.darkRed
                            font.family: Theme.fontFamily
                            font.pixelSize: 15
                        }
                    }
                }

                Rectangle {
                    objectName: "submitButton"
                    width: parent.width
                    height: 56
                    radius: 14
                    color: sheet.darkRed
                    readonly property bool loading: sheet.screenState.isLoading
                    Text {
                        anchors.centerIn: parent
                        visible: !parent.loading
                        text: "Submit"
                        color: "white"
                        font.family: Theme.fontFamily
                        font.bold: true
                        font.pixelSize: 18
                    }
                    // A small white progress ring while a check runs.
                    Rectangle {
                        id: ring
                        anchors.centerIn: parent
                        visible: parent.loading
                        width: 22; height: 22; radius: 11
                        color: "transparent"
                        border.color: "white"
                        border.width: 3
                        Rectangle { width: 8; height: 8; radius: 4; color: sheet.darkRed; x: 7; y: -3 }
                        RotationAnimation on rotation { running: ring.visible; loops: Animation.Infinite; from: 0; to: 360; duration: 900 }
                    }
                    MouseArea { anchors.fill: parent; onClicked: sheet.screenState.submit() }
                }
                Rectangle {
                    objectName: "cancelButton"
                    width: parent.width
                    height: 56
                    radius: 14
                    color: Theme.textDeep
                    Text {
                        anchors.centerIn: parent
                        text: "Cancel"
                        color: "white"
                        font.family: Theme.fontFamily
                        font.bold: true
                        font.pixelSize: 18
                    }
                    MouseArea { anchors.fill: parent; onClicked: sheet.screenState.cancel() }
                }
            }
        }

        VirtualKeyboard {
            id: keyboard
            objectName: "pinKeyboard"
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            height: implicitHeight
            numericOnly: true
            controller: sheet.screenState.pinController
        }
    }
}
