import QtQuick
import QtQuick.Controls
import Kelvo

// Staff choose this kiosk's Dojo terminal: the account's terminals as cards, the one in use
// marked. All decisions live in DojoTerminalPageState (payments/dojo); the view is the control
// panel's page, with its shared header.
Rectangle {
    id: page
    required property DojoTerminalPageState screenState
    property color brandColor: Theme.brand
    readonly property real w: width > 0 ? width : 540
    color: Theme.surface

    Column {
        id: header
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        z: 1
        ControlPanelSharedHeader {
            width: parent.width
            height: implicitHeight
            accentColor: page.brandColor
            backLabel: "BACK"
        }
        Rectangle { width: parent.width; height: 1; color: Theme.border }
        Rectangle {
            width: parent.width
            height: title.implicitHeight + 24
            color: Theme.background
            Text {
                id: title
                x: 24
                anchors.verticalCenter: parent.verticalCenter
                text: "Dojo"
                color: Theme.text.primary
                font.weight: Font.Black
                font.pixelSize: Math.min(42, Math.max(Theme.fontPageTitle, page.w * 0.05)) // grows with the page up to its own largest size
            }
        }
    }

    Item {
        id: body
        anchors.top: header.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        readonly property var st: page.screenState
        readonly property string mode: !st ? "loading"
            : st.isLoading ? "loading"
            : st.hasError ? "error"
            : st.cards.length === 0 ? "empty" : "list"

        // Loading.
        Column {
            visible: body.mode === "loading"
            anchors.centerIn: parent
            spacing: 16
            ProgressRing { anchors.horizontalCenter: parent.horizontalCenter; color: page.brandColor; width: 40; height: 40 }
            Text {
                text: "Loading terminals..."
                color: Theme.text.secondary
                font: Theme.type.body
            }
        }

        // Error.
        Column {
            visible: body.mode === "error"
            anchors.centerIn: parent
            width: parent.width - 64
            spacing: 14
            Rectangle {
                anchors.horizontalCenter: parent.horizontalCenter
                width: 72; height: 72; radius: 36
                color: Theme.dangerDisc
                Icon { anchors.centerIn: parent; name: "error"; size: 36; color: Theme.danger }
            }
            Text {
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                text: "Could not load terminals"
                color: Theme.text.primary
                font: Theme.type.heading
            }
            Text {
                objectName: "dojoError"
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                lineHeight: 1.5
                text: body.st ? body.st.errorMessage : ""
                color: Theme.text.secondary
                font: Theme.type.hint
            }
            KioskButton {
                objectName: "dojoRetry"
                anchors.horizontalCenter: parent.horizontalCenter
                width: 180; height: 52; radius: 12
                size: "small"
                tint: page.brandColor
                icon: "refresh"
                text: "Retry"
                onClicked: body.st.fetchTerminals()
            }
        }

        // No terminals.
        Column {
            visible: body.mode === "empty"
            anchors.centerIn: parent
            width: parent.width - 64
            spacing: 12
            Icon { anchors.horizontalCenter: parent.horizontalCenter; name: "pos_terminal"; size: 72; color: Theme.text.muted }
            Text {
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                text: "No terminals found"
                color: Theme.text.primary
                font: Theme.type.heading
            }
            Text {
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                text: "No terminals are associated with this account."
                color: Theme.text.secondary
                font: Theme.type.hint
            }
            Row {
                objectName: "dojoRefresh"
                // A bare link under the message: kept as it is, told to assistive technology.
                Accessible.role: Accessible.Button
                Accessible.name: "Refresh"
                Accessible.onPressAction: body.st.fetchTerminals()
                anchors.horizontalCenter: parent.horizontalCenter
                spacing: 6
                Icon { name: "refresh"; size: 18; color: page.brandColor; anchors.verticalCenter: parent.verticalCenter }
                Text { text: "Refresh"; color: page.brandColor; font: Theme.type.bodyBold }
                TapHandler { onTapped: body.st.fetchTerminals() }
            }
        }

        // The list.
        Column {
            visible: body.mode === "list"
            x: 24
            y: 20
            width: parent.width - 48
            height: parent.height - 20
            spacing: 12

            Rectangle {
                visible: body.st && body.st.activeBannerText !== ""
                width: parent.width
                height: bannerText.implicitHeight + 24
                radius: 12
                color: Theme.successSoft
                border.color: Theme.successBright
                Row {
                    x: 14
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: 10
                    Icon { name: "check_circle"; size: 20; color: Theme.successBright; anchors.verticalCenter: parent.verticalCenter }
                    Text {
                        id: bannerText
                        objectName: "dojoActiveBanner"
                        text: body.st ? body.st.activeBannerText : ""
                        color: Theme.successDeep
                        font: Theme.type.smallBold
                    }
                }
            }
            Text {
                id: countLine
                objectName: "dojoCountLine"
                text: body.st ? body.st.countText : ""
                color: Theme.text.secondary
                font: Theme.type.fine
            }
            ListView {
                id: list
                width: parent.width
                height: parent.height - y
                clip: true
                spacing: 12
                model: body.st ? body.st.cards : []
                delegate: Rectangle {
                    id: card
                    required property var modelData
                    objectName: "dojoCard_" + modelData.index
                    Accessible.role: Accessible.RadioButton
                    Accessible.name: "Terminal " + (modelData.terminalId || "") + ", " + (modelData.status || "Unknown")
                    Accessible.checked: modelData.selected
                    Accessible.onPressAction: if (body.st && !body.st.isSelecting) body.st.selectCard(card.modelData.index)
                    width: list.width
                    height: cardRow.implicitHeight + 32
                    radius: 16
                    color: Theme.background
                    border.width: modelData.selected ? 2 : 1
                    border.color: modelData.selected ? Theme.successBright : Theme.border
                    Behavior on border.color { ColorAnimation { duration: 150 } }
                    // A faint shadow, or a soft green glow around the terminal in use.
                    PaymentCardShadow {
                        objectName: "dojoCardShadow"
                        anchors.fill: parent
                        z: -1
                        radius: card.radius
                        color: card.modelData.selected ? Theme.shadowGreen : Theme.shadowFaint
                        spread: card.modelData.selected ? 12 : 6
                        offsetY: card.modelData.selected ? 0 : 2
                        Behavior on color { ColorAnimation { duration: 150 } }
                        Behavior on spread { NumberAnimation { duration: 150 } }
                    }
                    MouseArea {
                        anchors.fill: parent
                        enabled: body.st && !body.st.isSelecting
                        onClicked: body.st.selectCard(card.modelData.index)
                    }
                    Row {
                        id: cardRow
                        x: 16
                        y: 16
                        spacing: 16
                        Rectangle {
                            visible: page.w >= 600
                            width: 90; height: 90; radius: 12
                            color: Theme.accentSoft
                            Row {
                                anchors.centerIn: parent
                                Text { text: "dojo"; color: Theme.text.primary; font.weight: Font.ExtraBold; font.pixelSize: Theme.fontTitle }
                                Text { text: "."; color: Theme.accent; font.weight: Font.Black; font.pixelSize: Theme.fontTitle }
                            }
                        }
                        Rectangle { visible: page.w >= 600; width: 1; height: 90; color: Theme.border }
                        Column {
                            spacing: 8
                            width: card.width - 32 - (page.w >= 600 ? 90 + 1 + 32 : 0)
                            Repeater {
                                model: [
                                    { icon: "desktop", label: "Terminal ID:", value: card.modelData.terminalId || "—", tone: Theme.accent },
                                    { icon: "#", label: "TID:", value: card.modelData.tid || "—", tone: Theme.text.secondary },
                                    { icon: "dot", label: "Status:", value: card.modelData.status || "Unknown",
                                      tone: card.modelData.active ? Theme.successBright : Theme.text.muted },
                                    { icon: "calendar", label: "Last Updated:", value: card.modelData.lastUpdated, tone: Theme.text.secondary }
                                ]
                                delegate: Row {
                                    required property var modelData
                                    visible: modelData.label !== "Last Updated:" || modelData.value !== ""
                                    spacing: 8
                                    width: parent.width
                                    Rectangle {
                                        width: 24; height: 24; radius: 12
                                        color: Qt.rgba(modelData.tone.r, modelData.tone.g, modelData.tone.b, 0.12)
                                        Text { visible: modelData.icon === "#"; anchors.centerIn: parent; text: "#"; color: modelData.tone; font: Theme.type.fineBold }
                                        Rectangle { visible: modelData.icon === "dot"; anchors.centerIn: parent; width: 8; height: 8; radius: 4; color: modelData.tone }
                                        Icon { visible: modelData.icon !== "#" && modelData.icon !== "dot"; anchors.centerIn: parent; name: visible ? modelData.icon : ""; size: 14; color: modelData.tone }
                                    }
                                    Text { anchors.verticalCenter: parent.verticalCenter; text: modelData.label; color: Theme.text.primary; font: Theme.type.fineBold }
                                    Text {
                                        anchors.verticalCenter: parent.verticalCenter
                                        width: parent.width - 24 - 110
                                        elide: Text.ElideRight
                                        text: modelData.value
                                        color: modelData.label === "Status:" ? modelData.tone : Theme.text.body
                                        font.weight: Font.Medium
                                        font.pixelSize: Theme.fontFine
                                    }
                                }
                            }
                        }
                    }
                }
            }
        }
    }
}
