import QtQuick
import Kelvo

// Enrolment: the activation code typed on the on-screen keyboard, the "Activate" button and the
// error line. Everything it decides lives in ActivationScreenState (screenState). The field is
// read-only: text arrives only from the on-screen keyboard, which shows while the field has focus.
Rectangle {
    id: root
    required property ActivationScreenState screenState

    readonly property color accent: screenState.accent
    readonly property color errorRed: screenState.errorColor
    readonly property bool focused: screenState.codeFieldFocused
    readonly property bool activating: screenState.isActivating
    readonly property bool hasError: screenState.hasError
    readonly property activationLayout layout: screenState.layoutFor(width)
    readonly property real iconSize: layout.iconSize
    readonly property real titleSize: layout.titleFont
    readonly property real bodySize: layout.bodyFont

    color: Theme.background

    function setFieldFocus(on) {
        screenState.codeFieldFocused = on
        if (on)
            codeInput.forceActiveFocus()
        else
            codeInput.focus = false
    }

    Flickable {
        id: scroller
        anchors.top: parent.top
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: keyboardHolder.top
        contentHeight: Math.max(height, content.implicitHeight + 48)
        clip: true

        Column {
            id: content
            x: root.layout.contentX
            width: root.layout.contentWidth
            y: Math.max(24, (scroller.height - implicitHeight) / 2) + slide
            spacing: 20
            opacity: 0
            property real slide: implicitHeight * 0.06

            // The power icon: a long press opens the system settings, also over the offline overlay.
            LogoTouchReporter {
                anchors.horizontalCenter: parent.horizontalCenter
                longPressAction: function() { root.screenState.openSettings() }

                Item {
                    width: root.iconSize * 1.3
                    height: width

                    Rectangle {
                        anchors.fill: parent
                        radius: width / 2
                        color: Qt.rgba(root.accent.r, root.accent.g, root.accent.b, 0.08)
                    }
                    Rectangle {
                        anchors.centerIn: parent
                        width: root.iconSize
                        height: width
                        radius: width / 2
                        color: Theme.background
                        border.color: Qt.rgba(root.accent.r, root.accent.g, root.accent.b, 0.25)
                        border.width: 3
                        Icon {
                            anchors.centerIn: parent
                            size: parent.width * 0.5
                            name: "power"
                            color: root.accent
                        }
                    }
                    MouseArea {
                        objectName: "powerIcon"
                        anchors.fill: parent
                        onPressAndHold: root.screenState.openSettings()
                    }
                }
            }

            Column {
                width: parent.width
                spacing: 8
                Text {
                    width: parent.width
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.Wrap
                    text: "Activate your account"
                    color: Theme.text.primary
                    font.bold: true
                    font.pixelSize: root.titleSize
                }
                Text {
                    width: parent.width
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.Wrap
                    text: "Enter the activation code to get started"
                    color: Theme.text.secondary
                    font.pixelSize: root.bodySize
                }
            }

            // The code field.
            Rectangle {
                id: field
                objectName: "codeField"
                Accessible.role: Accessible.EditableText
                Accessible.name: "Activation code"
                Accessible.onPressAction: if (!root.focused) root.setFieldFocus(true)
                width: parent.width
                height: root.layout.controlHeight
                radius: 14
                color: Theme.background
                border.color: root.hasError ? root.errorRed
                    : root.focused ? root.accent : Qt.rgba(root.accent.r, root.accent.g, root.accent.b, 0.5)
                border.width: root.hasError || root.focused ? 2 : 1.5
                Behavior on border.color { ColorAnimation { duration: 200 } }
                Behavior on border.width { NumberAnimation { duration: 200 } }

                Row {
                    id: fieldLead
                    anchors.left: parent.left
                    anchors.leftMargin: 16
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: 12
                    Icon {
                        anchors.verticalCenter: parent.verticalCenter
                        size: root.bodySize * 1.4
                        name: "key"
                        color: root.accent
                    }
                    Rectangle {
                        anchors.verticalCenter: parent.verticalCenter
                        width: 2
                        height: field.height * 0.45
                        color: Qt.rgba(root.accent.r, root.accent.g, root.accent.b, 0.6)
                    }
                }

                TextInput {
                    id: codeInput
                    objectName: "codeInput"
                    anchors.left: fieldLead.right
                    anchors.leftMargin: 12
                    anchors.right: parent.right
                    anchors.rightMargin: 16
                    anchors.verticalCenter: parent.verticalCenter
                    readOnly: true
                    cursorVisible: root.focused
                    text: root.screenState.codeController.text
                    onTextChanged: cursorPosition = text.length
                    color: Theme.text.primary
                    font.pixelSize: root.bodySize * 1.1
                    font.letterSpacing: 1.5
                    clip: true
                    Keys.onReturnPressed: root.screenState.activate()
                    Keys.onEnterPressed: root.screenState.activate()

                    Text {
                        anchors.verticalCenter: parent.verticalCenter
                        visible: codeInput.text.length === 0
                        text: "Enter Activation Code"
                        color: Theme.text.muted
                        font: codeInput.font
                    }
                }
                MouseArea {
                    anchors.fill: parent
                    onPressed: if (!root.focused) root.setFieldFocus(true)
                }
            }

            // The error line.
            Row {
                objectName: "errorLine"
                visible: root.hasError
                width: parent.width
                spacing: 8
                Icon {
                    size: root.bodySize * 1.2
                    name: "error"
                    color: root.errorRed
                }
                Text {
                    width: parent.width - root.bodySize * 1.2 - 8
                    wrapMode: Text.Wrap
                    text: root.screenState.activationError
                    color: root.errorRed
                    font.pixelSize: root.bodySize * 0.9
                }
            }

            // The "Activate" button.
            Rectangle {
                objectName: "activateButton"
                // Kept custom: its height follows the screen's layout and the arrow follows the label.
                Accessible.role: Accessible.Button
                Accessible.name: "Activate"
                Accessible.onPressAction: if (!root.activating) { root.setFieldFocus(false); root.screenState.activate() }
                width: parent.width
                height: root.layout.controlHeight
                radius: 14
                color: root.accent
                opacity: root.activating ? 0.6 : (buttonArea.pressed ? 0.85 : 1)

                Row {
                    anchors.centerIn: parent
                    spacing: 10
                    visible: !root.activating
                    Text {
                        anchors.verticalCenter: parent.verticalCenter
                        text: "Activate"
                        color: Theme.text.onBrand
                        font.bold: true
                        font.pixelSize: root.bodySize * 1.1
                    }
                    Icon {
                        anchors.verticalCenter: parent.verticalCenter
                        size: root.bodySize * 1.1
                        name: "arrow_outward"
                        color: Theme.text.onBrand
                    }
                }
                // The spinner in place of the label while the request runs.
                Canvas {
                    id: spinner
                    anchors.centerIn: parent
                    width: 26
                    height: 26
                    visible: root.activating
                    onPaint: {
                        const ctx = getContext("2d")
                        ctx.reset()
                        ctx.strokeStyle = Theme.text.onBrand.toString()
                        ctx.lineWidth = 3
                        ctx.lineCap = "round"
                        ctx.beginPath()
                        ctx.arc(13, 13, 10, 0, Math.PI * 1.4)
                        ctx.stroke()
                    }
                    RotationAnimator on rotation {
                        running: spinner.visible
                        from: 0; to: 360; duration: 900
                        loops: Animation.Infinite
                    }
                }
                MouseArea {
                    id: buttonArea
                    anchors.fill: parent
                    enabled: !root.activating
                    onClicked: {
                        root.setFieldFocus(false)
                        root.screenState.activate()
                    }
                }
            }

            Row {
                anchors.horizontalCenter: parent.horizontalCenter
                spacing: 8
                Icon {
                    anchors.verticalCenter: parent.verticalCenter
                    size: root.bodySize
                    name: "shield_check"
                    color: root.accent
                }
                Text {
                    anchors.verticalCenter: parent.verticalCenter
                    text: "Your code is safe & secure"
                    color: Theme.text.secondary
                    font.pixelSize: root.bodySize * 0.85
                }
            }

            ParallelAnimation {
                running: true
                NumberAnimation {
                    target: content; property: "opacity"; from: 0; to: 1
                    duration: root.screenState.animationMs; easing.type: Easing.OutCubic
                }
                NumberAnimation {
                    target: content; property: "slide"; to: 0
                    duration: root.screenState.animationMs; easing.type: Easing.OutCubic
                }
            }
        }
    }

    // The on-screen keyboard, while the field has focus. Taps on it keep the focus.
    Item {
        id: keyboardHolder
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        height: keyboardLoader.item ? keyboardLoader.item.implicitHeight : 0

        MouseArea {
            anchors.fill: parent
            onPressed: (mouse) => { mouse.accepted = true }
        }
        Loader {
            id: keyboardLoader
            objectName: "keyboardLoader"
            anchors.fill: parent
            active: root.focused
            sourceComponent: VirtualKeyboard {
                controller: root.screenState.codeController
                numericOnly: false
                onReturnPressed: root.screenState.activate()
            }
        }
    }

    // A tap anywhere outside the field and the keyboard takes the focus away, which hides the
    // keyboard (the "Activate" button counts as outside). It only watches: the press goes on to
    // whatever lies below.
    MouseArea {
        anchors.fill: parent
        z: 10
        function inside(item, mouse) {
            const p = item.mapFromItem(root, mouse.x, mouse.y)
            return p.x >= 0 && p.y >= 0 && p.x < item.width && p.y < item.height
        }
        onPressed: (mouse) => {
            if (root.focused && !inside(field, mouse) && !inside(keyboardHolder, mouse))
                root.setFieldFocus(false)
            mouse.accepted = false
        }
    }
}
