import QtQuick
import Kelvo

// The cart. Every decision lives in CartScreenState (screenState); the view lays out its lines,
// coupon entry and totals and passes taps on.
Rectangle {
    id: screen
    required property CartScreenState screenState
    readonly property var layout: screenState.layoutFor(width, height)
    color: Theme.background

    function keepCouponFieldInSight() {
        const top = field.mapToItem(body.contentItem, 0, 0).y
        const bottom = top + field.height + Theme.spacing
        if (bottom > body.contentY + body.height)
            body.contentY = Math.min(bottom - body.height, Math.max(0, body.contentHeight - body.height))
        else if (top < body.contentY)
            body.contentY = top
    }

    // ---- top bar ----
    Item {
        id: topBar
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.leftMargin: screen.layout.sideMargin
        anchors.rightMargin: screen.layout.sideMargin
        height: Math.max(screen.layout.logoHeight, Theme.touchTarget) + Theme.spacing

        Item {
            id: back
            objectName: "cartBack"
            anchors.left: parent.left
            anchors.verticalCenter: parent.verticalCenter
            width: backRow.width + Theme.spacingSmall
            height: Theme.touchTarget
            Row {
                id: backRow
                anchors.verticalCenter: parent.verticalCenter
                spacing: 4
                Icon { name: "back"; color: Theme.brand; size: 24; anchors.verticalCenter: parent.verticalCenter }
                Text {
                    text: "BACK"
                    color: Theme.text.primary
                    font.bold: true
                    font.pixelSize: Theme.fontBody
                    anchors.verticalCenter: parent.verticalCenter
                }
            }
            MouseArea { Accessible.role: Accessible.Button; Accessible.name: "Back"; anchors.fill: parent; Accessible.onPressAction: screen.screenState.close(); onClicked: screen.screenState.close() }
        }

        NetworkImage {
            id: logo
            objectName: "cartLogo"
            anchors.left: back.right
            anchors.leftMargin: Theme.spacing
            anchors.verticalCenter: parent.verticalCenter
            visible: url !== "" && !failed
            url: KioskConfig.logo
            height: screen.layout.logoHeight
            width: ready && pictureSize.height > 0
                   ? Math.min(topBar.width * 0.35, height * pictureSize.width / pictureSize.height) : height
            horizontalAlignment: Image.AlignLeft
            MouseArea {
                anchors.fill: parent
                onPressAndHold: screen.screenState.showControlPanelPin()
            }
        }

        Row {
            id: rightSide
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            spacing: Theme.spacingSmall
            Icon { name: "person"; color: Theme.text.primary; size: 20; anchors.verticalCenter: parent.verticalCenter }
            Text {
                width: Math.min(implicitWidth, topBar.width * 0.3)
                elide: Text.ElideRight
                text: KioskConfig.guestLoginText
                color: Theme.text.primary
                font.pixelSize: Theme.fontSmall
                anchors.verticalCenter: parent.verticalCenter
            }
            Rectangle {
                objectName: "cartBadge"
                width: badgeRow.width + Theme.spacing
                height: 36
                radius: 18
                color: Theme.background
                border.color: Theme.brand
                border.width: 2
                anchors.verticalCenter: parent.verticalCenter
                Row {
                    id: badgeRow
                    anchors.centerIn: parent
                    spacing: 4
                    Icon { name: "cart"; color: Theme.brand; size: 18; anchors.verticalCenter: parent.verticalCenter }
                    Text {
                        objectName: "cartBadgeCount"
                        text: screen.screenState.lineCount
                        color: Theme.brand
                        font.bold: true
                        font.pixelSize: Theme.fontSmall
                        anchors.verticalCenter: parent.verticalCenter
                    }
                }
            }
        }
    }

    Rectangle {
        id: topDivider
        anchors.top: topBar.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        height: 1
        color: Theme.border
    }

    // ---- empty cart ----
    Column {
        objectName: "emptyCart"
        visible: screen.screenState.isEmpty
        anchors.centerIn: body
        width: body.width - screen.layout.sideMargin * 2
        spacing: Theme.spacingLarge
        Icon {
            anchors.horizontalCenter: parent.horizontalCenter
            name: "cart"
            color: Theme.text.muted
            size: 96
        }
        Text {
            anchors.horizontalCenter: parent.horizontalCenter
            text: "Your cart is empty"
            color: Theme.text.secondary
            font.bold: true
            font.pixelSize: Theme.fontLarge
        }
        PillButton {
            objectName: "startNewOrder"
            width: parent.width
            text: "Start New Order"
            onClicked: screen.screenState.close()
        }
    }

    // ---- the cart: lines, coupon, totals and buttons, scrolling as a whole ----
    Flickable {
        id: body
        objectName: "cartContent"
        anchors.top: topDivider.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: keyboard.top
        visible: !screen.screenState.isEmpty
        clip: true
        contentHeight: content.implicitHeight + Theme.spacingLarge * 2
        boundsBehavior: Flickable.StopAtBounds

        Column {
            id: content
            x: screen.layout.sideMargin
            y: Theme.spacingLarge
            width: body.width - screen.layout.sideMargin * 2
            spacing: Theme.spacing

            Item {
                width: parent.width
                height: Math.max(title.implicitHeight, clearButton.height)
                Text {
                    id: title
                    anchors.left: parent.left
                    anchors.right: clearButton.left
                    anchors.rightMargin: Theme.spacing
                    anchors.verticalCenter: parent.verticalCenter
                    elide: Text.ElideRight
                    text: "Your Order"
                    color: Theme.text.primary
                    font.bold: true
                    font.pixelSize: Theme.fontTitle
                }
                Rectangle {
                    id: clearButton
                    objectName: "clearCart"
                    anchors.right: parent.right
                    anchors.verticalCenter: parent.verticalCenter
                    width: clearLabel.implicitWidth + Theme.spacingLarge
                    height: 40
                    radius: 20
                    color: Theme.background
                    border.color: Theme.danger
                    border.width: 1.5
                    Text {
                        id: clearLabel
                        anchors.centerIn: parent
                        text: "Clear Cart"
                        color: Theme.danger
                        font.bold: true
                        font.pixelSize: Theme.fontSmall
                    }
                    MouseArea { Accessible.role: Accessible.Button; Accessible.name: "Clear Cart"; anchors.fill: parent; Accessible.onPressAction: screen.screenState.requestClear(); onClicked: screen.screenState.requestClear() }
                }
            }

            Column {
                id: lineList
                width: parent.width
                spacing: Theme.spacingSmall
                Repeater {
                    model: screen.screenState.lines
                    delegate: Column {
                        id: entry
                        required property int index
                        required property var modelData
                        width: lineList.width
                        spacing: Theme.spacingSmall

                        Item {
                            id: line
                            objectName: "cartLine_" + entry.index
                            readonly property bool wide: screen.layout.wide
                            readonly property real imageSize: screen.layout.imageSize
                            readonly property real gap: Theme.spacing
                            width: parent.width
                            height: wide ? Math.max(imageSize, nameArea.height, controls.height)
                                         : Math.max(imageSize, nameArea.height + Theme.spacingSmall + controls.height)

                            Rectangle {
                                id: picture
                                width: line.imageSize
                                height: line.imageSize
                                radius: Theme.radius
                                color: Theme.surface
                                clip: true
                                NetworkImage {
                                    id: photo
                                    anchors.fill: parent
                                    url: entry.modelData.image
                                    fillMode: Image.PreserveAspectCrop
                                    visible: url !== "" && !failed
                                }
                                Text {
                                    anchors.centerIn: parent
                                    visible: !photo.visible
                                    text: "\u{1F37D}\u{FE0F}"
                                    font.pixelSize: Theme.fontPageTitle // an emoji standing in for the line's small picture
                                }
                                MouseArea { Accessible.role: Accessible.Button; Accessible.name: "Edit " + entry.modelData.name; anchors.fill: parent; Accessible.onPressAction: screen.screenState.edit(entry.index); onClicked: screen.screenState.edit(entry.index) }
                            }

                            Column {
                                id: nameArea
                                x: picture.width + line.gap
                                y: line.wide ? (line.height - height) / 2 : 0
                                width: line.wide ? line.width - x - controls.width - line.gap
                                                 : line.width - x
                                spacing: 2
                                Text {
                                    objectName: "lineName_" + entry.index
                                    width: parent.width
                                    maximumLineCount: screen.layout.nameMaxLines
                                    wrapMode: Text.Wrap
                                    elide: Text.ElideRight
                                    text: entry.modelData.name
                                    color: Theme.text.primary
                                    font.bold: true
                                    font.pixelSize: Theme.fontBody
                                }
                                Text {
                                    width: parent.width
                                    visible: text !== ""
                                    maximumLineCount: 2
                                    wrapMode: Text.Wrap
                                    elide: Text.ElideRight
                                    text: entry.modelData.summary
                                    color: Theme.text.secondary
                                    font.pixelSize: Theme.fontCaption
                                }
                                Row {
                                    objectName: "optionsLink_" + entry.index
                                    visible: entry.modelData.optionsLabel !== ""
                                    spacing: 2
                                    Text {
                                        text: entry.modelData.optionsLabel
                                        color: Theme.brand
                                        font.bold: true
                                        font.pixelSize: Theme.fontCaption
                                        anchors.verticalCenter: parent.verticalCenter
                                    }
                                    Icon { name: "chevron_down"; color: Theme.brand; size: 14; anchors.verticalCenter: parent.verticalCenter }
                                }
                            }
                            MouseArea {
                                Accessible.role: Accessible.Button
                                Accessible.name: "Edit " + entry.modelData.name
                                Accessible.onPressAction: screen.screenState.edit(entry.index)
                                // Over the whole name area: the name and the link both edit.
                                anchors.fill: nameArea
                                onClicked: screen.screenState.edit(entry.index)
                            }

                            Row {
                                id: controls
                                x: line.wide ? line.width - width : nameArea.x
                                y: line.wide ? (line.height - height) / 2 : nameArea.height + Theme.spacingSmall
                                spacing: Theme.spacingSmall
                                readonly property real fixedWidth: stepper.width + lineTotal.width + remove.width + spacing * 3

                                Row {
                                    id: stepper
                                    spacing: Theme.spacingSmall
                                    anchors.verticalCenter: parent.verticalCenter
                                    Rectangle {
                                        objectName: "minus_" + entry.index
                                        width: 36; height: 36; radius: 18
                                        color: Theme.surface
                                        Icon { anchors.centerIn: parent; name: "minus"; color: Theme.text.primary; size: 18 }
                                        MouseArea { Accessible.role: Accessible.Button; Accessible.name: "Remove one " + entry.modelData.name; anchors.fill: parent; Accessible.onPressAction: screen.screenState.decrement(entry.index); onClicked: screen.screenState.decrement(entry.index) }
                                    }
                                    Text {
                                        objectName: "quantity_" + entry.index
                                        width: 28
                                        horizontalAlignment: Text.AlignHCenter
                                        anchors.verticalCenter: parent.verticalCenter
                                        text: entry.modelData.quantity
                                        color: Theme.text.primary
                                        font.bold: true
                                        font.pixelSize: Theme.fontBody
                                    }
                                    Rectangle {
                                        objectName: "plus_" + entry.index
                                        width: 36; height: 36; radius: 18
                                        color: Theme.brand
                                        Icon { anchors.centerIn: parent; name: "plus"; color: Theme.text.onBrand; size: 18 }
                                        MouseArea { Accessible.role: Accessible.Button; Accessible.name: "Add one " + entry.modelData.name; anchors.fill: parent; Accessible.onPressAction: screen.screenState.increment(entry.index); onClicked: screen.screenState.increment(entry.index) }
                                    }
                                }
                                Item {
                                    // Free space between the stepper and the total on narrow screens.
                                    width: line.wide ? 0 : Math.max(0, nameArea.width - controls.fixedWidth)
                                    height: 1
                                }
                                Text {
                                    id: lineTotal
                                    objectName: "lineTotal_" + entry.index
                                    width: Math.max(implicitWidth, 72)
                                    horizontalAlignment: Text.AlignRight
                                    anchors.verticalCenter: parent.verticalCenter
                                    text: entry.modelData.totalText
                                    color: Theme.text.primary
                                    font.bold: true
                                    font.pixelSize: Theme.fontBody
                                }
                                Rectangle {
                                    id: remove
                                    objectName: "delete_" + entry.index
                                    width: 40; height: 40; radius: Theme.radiusSmall
                                    color: Theme.dangerSoft
                                    anchors.verticalCenter: parent.verticalCenter
                                    Icon { anchors.centerIn: parent; name: "trash"; color: Theme.danger; size: 20 }
                                    MouseArea { Accessible.role: Accessible.Button; Accessible.name: "Remove " + entry.modelData.name; anchors.fill: parent; Accessible.onPressAction: screen.screenState.requestRemove(entry.index); onClicked: screen.screenState.requestRemove(entry.index) }
                                }
                            }
                        }

                        Rectangle {
                            visible: entry.index < screen.screenState.lineCount - 1
                            width: parent.width
                            height: 1
                            color: Theme.border
                        }
                    }
                }
            }

            Rectangle { width: parent.width; height: 1; color: Theme.divider }

            // ---- coupon and totals, at most 420 wide, on the right ----
            Column {
                id: block
                anchors.right: parent.right
                width: screen.layout.blockWidth
                spacing: Theme.spacingSmall + 4

                Text {
                    text: "Coupon Code"
                    color: Theme.text.primary
                    font.bold: true
                    font.pixelSize: Theme.fontSmall
                }
                Rectangle {
                    id: field
                    objectName: "couponFrame"
                    readonly property string fieldState: screen.screenState.couponFieldState
                    width: parent.width
                    height: Theme.buttonHeight
                    radius: Theme.radius
                    color: fieldState === "applied" ? Theme.successSoft
                         : fieldState === "error" ? Theme.dangerSoft
                         : fieldState === "typing" ? Theme.focusSoft : Theme.surface
                    border.color: fieldState === "applied" ? Theme.success
                                : fieldState === "error" ? Theme.danger
                                : fieldState === "typing" ? Theme.brand : Theme.divider
                    border.width: fieldState === "idle" ? 1.2 : 1.6

                    // Typed on the kiosk's own keyboard only: a text that takes no system input,
                    // so that the operating system's touch keyboard never opens.
                    Item {
                        id: inputArea
                        objectName: "couponField"
                        anchors.left: parent.left
                        anchors.right: couponButton.left
                        anchors.leftMargin: Theme.spacing
                        anchors.rightMargin: Theme.spacingSmall
                        anchors.top: parent.top
                        anchors.bottom: parent.bottom
                        clip: true

                        Text {
                            id: input
                            objectName: "couponText"
                            anchors.verticalCenter: parent.verticalCenter
                            text: screen.screenState.couponInput.text
                            color: Theme.text.primary
                            font.pixelSize: Theme.fontBody
                        }
                        Text {
                            anchors.verticalCenter: parent.verticalCenter
                            visible: input.text === ""
                            text: "Enter coupon code"
                            color: Theme.text.muted
                            font.pixelSize: Theme.fontBody
                        }
                        // The caret, in the brand colour, while the keyboard types here.
                        Rectangle {
                            x: input.text === "" ? 0 : input.contentWidth + 1
                            anchors.verticalCenter: parent.verticalCenter
                            width: 2
                            height: Theme.fontBody * 1.3
                            color: Theme.brand
                            visible: screen.screenState.showKeyboard && couponBlink.on
                            Timer {
                                id: couponBlink
                                property bool on: true
                                interval: 500
                                repeat: true
                                running: screen.screenState.showKeyboard
                                onTriggered: on = !on
                                onRunningChanged: on = true
                            }
                        }
                        MouseArea {
                            anchors.fill: parent
                            Accessible.role: Accessible.EditableText
                            Accessible.name: "Coupon Code"
                            Accessible.onPressAction: screen.screenState.tapCouponField()
                            onClicked: screen.screenState.tapCouponField()
                        }
                    }
                    PillButton {
                        id: couponButton
                        objectName: "couponButton"
                        anchors.right: parent.right
                        anchors.rightMargin: 6
                        anchors.verticalCenter: parent.verticalCenter
                        height: parent.height - 12
                        fontSize: Theme.fontSmall
                        text: screen.screenState.couponApplied ? "Remove" : "Apply"
                        onClicked: screen.screenState.couponApplied ? screen.screenState.removeCoupon()
                                                                     : screen.screenState.applyCoupon()
                    }
                }

                Row {
                    objectName: "couponMessage"
                    visible: screen.screenState.couponMessage !== ""
                    width: parent.width
                    spacing: 6
                    Icon { id: errorIcon; name: "error"; color: Theme.danger; size: 18 }
                    Text {
                        width: parent.width - errorIcon.width - parent.spacing
                        wrapMode: Text.Wrap
                        text: screen.screenState.couponMessage
                        color: Theme.danger
                        font.pixelSize: Theme.fontSmall
                    }
                }
                Rectangle {
                    objectName: "couponSavings"
                    visible: screen.screenState.couponApplied
                    width: parent.width
                    height: savings.implicitHeight + Theme.spacing
                    radius: Theme.radiusSmall
                    color: Theme.successSoft
                    Row {
                        id: savings
                        anchors.verticalCenter: parent.verticalCenter
                        x: Theme.spacingSmall + 4
                        spacing: 6
                        Icon { name: "check"; color: Theme.success; size: 18; anchors.verticalCenter: parent.verticalCenter }
                        Text {
                            text: screen.screenState.couponSavingsText
                            color: Theme.success
                            font.bold: true
                            font.pixelSize: Theme.fontSmall
                            anchors.verticalCenter: parent.verticalCenter
                        }
                    }
                }
                Row {
                    objectName: "couponInfo"
                    visible: screen.screenState.couponMessage === "" && !screen.screenState.couponApplied
                             && screen.screenState.couponInfoText !== ""
                    spacing: 6
                    Icon { name: "tag"; color: Theme.brand; size: 18; anchors.verticalCenter: parent.verticalCenter }
                    Text {
                        text: screen.screenState.couponInfoText
                        color: Theme.text.secondary
                        font.pixelSize: Theme.fontSmall
                        anchors.verticalCenter: parent.verticalCenter
                    }
                }

                Item { width: 1; height: Theme.spacingSmall }
                Item {
                    width: parent.width
                    height: subTotalValue.implicitHeight
                    Text {
                        text: "Sub Total"
                        color: Theme.text.secondary
                        font.pixelSize: Theme.fontBody
                    }
                    Text {
                        id: subTotalValue
                        objectName: "subTotal"
                        anchors.right: parent.right
                        text: screen.screenState.subTotalText
                        color: Theme.text.primary
                        font.pixelSize: Theme.fontBody
                    }
                }
                Item {
                    objectName: "discountRow"
                    visible: screen.screenState.couponApplied
                    width: parent.width
                    height: discountValue.implicitHeight
                    Text {
                        text: "Discount"
                        color: Theme.success
                        font.pixelSize: Theme.fontBody
                    }
                    Text {
                        id: discountValue
                        objectName: "discount"
                        anchors.right: parent.right
                        text: screen.screenState.discountText
                        color: Theme.success
                        font.pixelSize: Theme.fontBody
                    }
                }
                Item {
                    width: parent.width
                    height: totalValue.implicitHeight
                    Text {
                        text: "Total"
                        color: Theme.text.primary
                        font.bold: true
                        font.pixelSize: Theme.fontLarge
                    }
                    Text {
                        id: totalValue
                        objectName: "total"
                        anchors.right: parent.right
                        text: screen.screenState.totalText
                        color: Theme.text.primary
                        font.bold: true
                        font.pixelSize: Theme.fontLarge
                    }
                }
            }

            Row {
                id: buttons
                anchors.right: parent.right
                width: screen.layout.blockWidth
                spacing: Theme.spacing
                readonly property real buttonWidth: (width - spacing) / 2
                PillButton {
                    objectName: "orderMore"
                    width: buttons.buttonWidth
                    text: "Order More"
                    fill: Theme.controlDark
                    onClicked: screen.screenState.close()
                }
                PillButton {
                    objectName: "payNow"
                    width: buttons.buttonWidth
                    text: "Pay Now"
                    onClicked: screen.screenState.payNow()
                }
            }
        }
    }

    // ---- the on-screen keyboard for the coupon field ----
    // Its keys are made in the background once the cart is on screen (or at once when it is
    // asked for sooner), not with the cart itself: they would hold up the cart's first frame, and
    // most carts never type a coupon. It shows when asked for and made.
    Loader {
        id: keyboard
        objectName: "cartKeyboard"
        property bool ahead: false
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        asynchronous: true
        active: ahead || screen.screenState.showKeyboard
        visible: screen.screenState.showKeyboard && status === Loader.Ready
        height: visible ? implicitHeight : 0
        sourceComponent: VirtualKeyboard {
            controller: screen.screenState.couponInput
            numericOnly: false
            onReturnPressed: screen.screenState.keyboardReturn()
        }
        // The field stays in sight above the keyboard.
        onVisibleChanged: visible ? Qt.callLater(screen.keepCouponFieldInSight) : Qt.callLater(body.returnToBounds)
        // Keys made when asked for are laid out after the keyboard first shows: it grows then.
        onHeightChanged: if (visible) Qt.callLater(screen.keepCouponFieldInSight)

        // After the page's entrance.
        Timer {
            interval: 400
            running: true
            onTriggered: keyboard.ahead = true
        }
    }

    // A touch anywhere but on the coupon field and the keyboard puts the keyboard away; the
    // touch still goes on to what it touched.
    Item {
        anchors.fill: parent
        z: 10
        PointHandler {
            id: outsideTouch
            onActiveChanged: {
                if (!active || !screen.screenState.showKeyboard)
                    return
                const p = outsideTouch.point.scenePosition
                const inside = item => {
                    if (!item.visible)
                        return false
                    const q = item.mapFromItem(null, p.x, p.y)
                    return q.x >= 0 && q.y >= 0 && q.x < item.width && q.y < item.height
                }
                if (!inside(field) && !inside(keyboard))
                    screen.screenState.dismissKeyboard()
            }
        }
    }
}
