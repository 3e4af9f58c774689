import QtQuick
import QtQuick.Controls
import Kelvo

// The control panel: header, title block, the permitted cards, the Integrations section and the
// deactivate button; offline only "Wi-Fi Settings" and "Exit Kiosk". All decisions live in
// ControlPanelScreenState.
Rectangle {
    id: screen
    // Guarded: a view kept after its panel closed (its state deleted) must not fail its bindings.
    required property ControlPanelScreenState screenState
    color: Theme.surface
    focus: true

    readonly property real w: width > 0 ? width : 540
    readonly property color brand: screenState ? screenState.brandColor : Theme.accent
    readonly property real labelSize: Math.min(Theme.fontLead, Math.max(Theme.fontFine, w * 0.022))
    readonly property real titleSize: Math.min(Theme.fontHeadline, Math.max(Theme.fontSubtitle, w * 0.038))
    readonly property real badge: Math.min(58, Math.max(40, w * 0.065))

    onWidthChanged: if (screenState) screenState.screenWidth = width
    Component.onCompleted: if (screenState) screenState.screenWidth = w

    // A system back request never pops the panel by itself: it runs the back rule.
    Keys.onBackPressed: (event) => { event.accepted = true; if (screenState) screenState.handleBack() }
    Keys.onEscapePressed: (event) => { event.accepted = true; if (screenState) screenState.handleBack() }

    ControlPanelSharedHeader {
        id: header
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        height: implicitHeight
        z: 1
        accentColor: screen.brand
        backLabel: "BACK"
        backAction: function() { if (screen.screenState) screen.screenState.handleBack() }
    }

    Flickable {
        id: scroller
        anchors.top: header.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        contentHeight: body.implicitHeight + 40
        clip: true

        Column {
            id: body
            x: 24
            y: 20
            width: scroller.width - 48
            spacing: 0

            // Title block.
            Text {
                objectName: "kioskLabel"
                width: parent.width
                wrapMode: Text.Wrap
                text: screen.screenState ? screen.screenState.kioskLabel : ""
                color: Theme.text.primary
                font.weight: Font.ExtraBold
                font.pixelSize: screen.titleSize
            }
            Text {
                text: "App Version: " + (screen.screenState ? screen.screenState.appVersion : "")
                color: Theme.text.muted
                font.weight: Font.Medium
                font.pixelSize: screen.labelSize
            }
            Item { width: 1; height: 4; visible: vendorLine.visible }
            Text {
                id: vendorLine
                visible: screen.screenState && screen.screenState.vendorName !== ""
                text: "Vendor: " + (screen.screenState ? screen.screenState.vendorName : "")
                color: Theme.text.muted
                font.weight: Font.Medium
                font.pixelSize: screen.labelSize
            }
            Item { width: 1; height: 4; visible: branchLine.visible }
            Text {
                id: branchLine
                visible: screen.screenState && screen.screenState.branchName !== ""
                text: "Branch: " + (screen.screenState ? screen.screenState.branchName : "")
                color: Theme.text.muted
                font.weight: Font.Medium
                font.pixelSize: screen.labelSize
            }
            Item { width: 1; height: 24 }

            // The card grid: rows of equal columns; every card of a row as tall as the tallest.
            Column {
                id: grid
                objectName: "cardGrid"
                width: parent.width
                spacing: 12
                Repeater {
                    model: screen.screenState ? screen.screenState.cardRows : []
                    delegate: Row {
                        id: cardRow
                        required property var modelData
                        property real tallest: 0
                        width: grid.width
                        spacing: 12
                        Repeater {
                            model: cardRow.modelData
                            delegate: Item {
                                id: cellItem
                                required property var modelData
                                readonly property real cellWidth: (cardRow.width - 12 * (cardRow.modelData.length - 1)) / cardRow.modelData.length
                                width: cellWidth
                                height: cardRow.tallest
                                Rectangle {
                                    id: card
                                    objectName: cellItem.modelData.empty ? "" : "card_" + cellItem.modelData.key
                                    Accessible.role: Accessible.Button
                                    Accessible.name: cellItem.modelData.label || ""
                                    Accessible.ignored: cellItem.modelData.empty
                                    Accessible.onPressAction: screen.screenState.activate(cellItem.modelData.key)
                                    visible: !cellItem.modelData.empty
                                    anchors.fill: parent
                                    radius: 16
                                    color: Theme.background
                                    LayeredShadow {
                                        z: -1
                                        radius: card.radius
                                        color: Theme.cardShadow
                                        blur: 10
                                        offsetY: 3
                                    }
                                    readonly property real contentHeight: 16 + screen.badge + 14 + label.implicitHeight + 16
                                    onContentHeightChanged: if (visible && contentHeight > cardRow.tallest) cardRow.tallest = contentHeight
                                    Component.onCompleted: if (visible && contentHeight > cardRow.tallest) cardRow.tallest = contentHeight

                                    Rectangle {
                                        id: badge
                                        x: 14
                                        y: 16
                                        width: screen.badge
                                        height: width
                                        radius: width / 2
                                        color: Qt.rgba(screen.brand.r, screen.brand.g, screen.brand.b, 0.1)
                                        Icon {
                                            anchors.centerIn: parent
                                            name: cellItem.modelData.icon || ""
                                            color: screen.brand
                                            size: screen.badge / 2
                                        }
                                    }
                                    ToggleSwitch {
                                        objectName: "printerSwitch"
                                        onColor: screen.brand
                                        visible: cellItem.modelData.key === "printer_setup"
                                        anchors.right: parent.right
                                        anchors.rightMargin: 8
                                        anchors.verticalCenter: badge.verticalCenter
                                        checked: screen.screenState ? screen.screenState.printerEnabled : false
                                        onToggled: {
                                            const wanted = checked
                                            checked = Qt.binding(() => screen.screenState ? screen.screenState.printerEnabled : false)
                                            screen.screenState.setPrinterSwitch(wanted)
                                        }
                                        z: 1
                                    }
                                    Text {
                                        id: label
                                        x: 14
                                        anchors.top: badge.bottom
                                        anchors.topMargin: 14
                                        width: parent.width - 28
                                        text: cellItem.modelData.label || ""
                                        maximumLineCount: 3
                                        elide: Text.ElideRight
                                        wrapMode: Text.Wrap
                                        lineHeight: 1.35
                                        color: Theme.text.primary
                                        font.weight: Font.DemiBold
                                        font.pixelSize: screen.labelSize
                                    }
                                    MouseArea {
                                        anchors.fill: parent
                                        onClicked: screen.screenState.activate(cellItem.modelData.key)
                                    }
                                }
                            }
                        }
                    }
                }
            }

            // Integrations: the card providers on offer, one set up at a time.
            Item { width: 1; height: 28; visible: integrations.visible }
            Column {
                id: integrations
                objectName: "integrationsSection"
                visible: screen.screenState ? screen.screenState.showIntegrations : false
                width: parent.width
                spacing: 12
                Text {
                    text: "Integrations"
                    color: Theme.text.secondary
                    font.weight: Font.Bold
                    font.letterSpacing: 1.1
                    font.pixelSize: screen.labelSize
                }
                Column {
                    width: parent.width
                    TestModeBanner {
                        id: banner
                        visible: screen.screenState ? screen.screenState.showTestModeBanner : false
                        width: parent.width
                    }
                    Item { width: 1; height: 14; visible: banner.visible }
                    Column {
                        width: parent.width
                        spacing: 10
                        Repeater {
                            model: screen.screenState ? screen.screenState.integrationRows : []
                            delegate: IntegrationRow {
                                width: integrations.width
                                panel: screen.screenState
                                brand: screen.brand
                                screenWidth: screen.w
                            }
                        }
                    }
                }
            }

            // Payments: card payments still waiting for an order, until staff settle them.
            Item { width: 1; height: 28; visible: payments.visible }
            Column {
                id: payments
                objectName: "paymentsSection"
                visible: screen.screenState ? screen.screenState.showPayments : false
                width: parent.width
                spacing: 12
                Text {
                    text: "Payments"
                    color: Theme.text.secondary
                    font.weight: Font.Bold
                    font.letterSpacing: 1.1
                    font.pixelSize: screen.labelSize
                }
                Repeater {
                    model: screen.screenState ? screen.screenState.paymentRows : []
                    delegate: Rectangle {
                        id: paymentRow
                        required property var modelData
                        objectName: "paymentRow"
                        width: payments.width
                        height: paymentColumn.implicitHeight + 28
                        radius: 14
                        color: Theme.surface
                        border.width: 1
                        border.color: paymentRow.modelData.state === "placing" ? Theme.outlineFaint : Theme.danger
                        Column {
                            id: paymentColumn
                            x: 16
                            y: 14
                            width: parent.width - 32
                            spacing: 6
                            Text {
                                width: parent.width
                                text: paymentRow.modelData.provider + "  " + paymentRow.modelData.amount + "  " + paymentRow.modelData.time
                                color: Theme.text.primary
                                font.weight: Font.Bold
                                font.pixelSize: Math.min(Theme.fontLead, Math.max(Theme.fontSmall, screen.w * 0.022))
                                wrapMode: Text.Wrap
                            }
                            Text {
                                width: parent.width
                                text: paymentRow.modelData.reference
                                visible: text.length > 0
                                color: Theme.text.secondary
                                font.pixelSize: Math.min(Theme.fontHint, Math.max(Theme.fontCaption, screen.w * 0.018))
                                wrapMode: Text.WrapAnywhere
                            }
                            Text {
                                objectName: "paymentState"
                                width: parent.width
                                text: paymentRow.modelData.stateText
                                color: paymentRow.modelData.state === "placing" ? Theme.text.secondary : Theme.danger
                                font.pixelSize: Math.min(Theme.fontHint, Math.max(Theme.fontCaption, screen.w * 0.018))
                                wrapMode: Text.Wrap
                            }
                            Row {
                                visible: screen.screenState ? screen.screenState.mayResolvePayments : false
                                spacing: 10
                                Repeater {
                                    model: (paymentRow.modelData.canPlaceAgain ? ["again"] : []).concat(paymentRow.modelData.canResolve ? ["resolve"] : [])
                                    delegate: KioskButton {
                                        id: actionButton
                                        required property string modelData
                                        objectName: actionButton.modelData === "again" ? "placeAgainButton" : "markResolvedButton"
                                        // The label and 16 on either side.
                                        width: implicitWidth - 2 * Theme.spacingLarge + 32
                                        size: "small"
                                        radius: 10
                                        tint: actionButton.modelData === "again" ? screen.brand : Theme.dangerSoft
                                        textColor: actionButton.modelData === "again" ? Theme.surface : Theme.danger
                                        fontSize: Math.min(Theme.fontBody, Math.max(Theme.fontFine, screen.w * 0.02))
                                        text: actionButton.modelData === "again" ? "Place order again" : "Mark as resolved"
                                        onClicked: actionButton.modelData === "again"
                                                   ? screen.screenState.placePaymentAgain(paymentRow.modelData.id)
                                                   : screen.screenState.resolvePayment(paymentRow.modelData.id)
                                    }
                                }
                            }
                        }
                    }
                }
            }

            Item { width: 1; height: 32; visible: deactivate.visible }
            KioskButton {
                id: deactivate
                objectName: "deactivateButton"
                readonly property bool busy: screen.screenState ? screen.screenState.isDeactivating : false
                visible: screen.screenState ? screen.screenState.showDeactivate : false
                width: parent.width
                height: Math.min(60, Math.max(46, screen.height * 0.07))
                tint: Theme.dangerSoft
                textColor: Theme.danger
                border.width: 1
                border.color: Qt.rgba(Theme.danger.r, Theme.danger.g, Theme.danger.b, 0.3)
                // While it runs the label gives way to the spinner; the button keeps its look.
                text: busy ? "" : "Deactivate Kiosk"
                accessibleName: "Deactivate Kiosk"
                icon: busy ? "" : "power"
                iconSize: Math.min(22, Math.max(16, screen.w * 0.026))
                fontSize: Math.min(Theme.fontLead, Math.max(Theme.fontSmall, screen.w * 0.022))
                onClicked: if (!busy) screen.screenState.confirmDeactivate()
                ProgressRing {
                    objectName: "deactivateSpinner"
                    visible: deactivate.busy
                    anchors.centerIn: parent
                    width: 22
                    height: 22
                    lineWidth: 2
                    color: Theme.danger
                }
            }
            Item { width: 1; height: 32 }
        }
    }
}
