import QtQuick
import Kelvo

// One provider row of the Integrations list, drawn from the map ControlPanelScreenState builds
// (integrationRows). A tap on the row opens the provider's set-up; the Worldpay row adds its
// "Refresh Token" and "Disconnect" buttons while registered.
Rectangle {
    id: row
    required property var modelData
    required property var panel
    property color brand: Theme.brand
    property real screenWidth: 540

    readonly property bool setUp: modelData.setUp
    readonly property bool expired: modelData.expired
    readonly property color tone: expired ? Theme.danger : (setUp ? Theme.successStrong : brand)
    readonly property real tile: Math.min(46, Math.max(34, screenWidth * 0.052))
    readonly property real titleSize: Math.min(Theme.fontLarge, Math.max(Theme.fontSmall, screenWidth * 0.024))
    readonly property real statusSize: Math.min(Theme.fontBody, Math.max(Theme.fontCaption, screenWidth * 0.019))
    readonly property real chevron: Math.min(22, Math.max(16, screenWidth * 0.026))

    objectName: "integration_" + modelData.provider
    implicitHeight: content.implicitHeight + 32
    radius: 16
    color: Theme.background
    border.width: expired || setUp ? 2 : 0
    border.color: expired ? Theme.dangerBright : (setUp ? Theme.successBright : "transparent")
    Behavior on border.color { ColorAnimation { duration: 180 } }

    // The shadow follows the row's state with its border: tinted green while set up, red for an
    // expired session, a plain soft shadow otherwise.
    LayeredShadow {
        objectName: "integrationShadow"
        z: -1
        radius: row.radius
        color: row.expired ? Qt.rgba(Theme.dangerBright.r, Theme.dangerBright.g, Theme.dangerBright.b, 0.15)
             : row.setUp ? Qt.rgba(Theme.successBright.r, Theme.successBright.g, Theme.successBright.b, 0.15)
             : Theme.shadow
        blur: row.setUp || row.expired ? 14 : 10
        offsetY: row.setUp || row.expired ? 4 : 3
        Behavior on color { ColorAnimation { duration: 180 } }
    }

    Accessible.role: Accessible.Button
    Accessible.name: modelData.title + ", " + modelData.status
    // The section hides for staff without the right to set up payment: no press reaches it then.
    Accessible.onPressAction: if (row.visible) row.panel.openIntegration(row.modelData.provider)

    MouseArea {
        anchors.fill: parent
        onClicked: row.panel.openIntegration(row.modelData.provider)
    }

    Column {
        id: content
        x: 16
        y: 16
        width: parent.width - 32
        spacing: 12

        Item {
            width: parent.width
            height: Math.max(row.tile, texts.implicitHeight)
            Rectangle {
                id: tileBox
                width: row.tile
                height: row.tile
                radius: 10
                anchors.verticalCenter: parent.verticalCenter
                color: Qt.rgba(row.tone.r, row.tone.g, row.tone.b, 0.12)
                Icon {
                    anchors.centerIn: parent
                    name: row.modelData.icon
                    size: row.tile / 2
                    color: row.tone
                }
            }
            Column {
                id: texts
                anchors.left: tileBox.right
                anchors.leftMargin: 12
                anchors.right: trailing.left
                anchors.rightMargin: 8
                anchors.verticalCenter: parent.verticalCenter
                spacing: 2
                Text {
                    text: row.modelData.title
                    color: Theme.text.primary
                    font.weight: Font.Bold
                    font.pixelSize: row.titleSize
                }
                Text {
                    objectName: "integrationStatus_" + row.modelData.provider
                    width: parent.width
                    elide: Text.ElideRight
                    text: row.modelData.status
                    color: row.modelData.statusTone === "green" ? Theme.successStrong
                         : row.modelData.statusTone === "red" ? Theme.danger : Theme.text.secondary
                    font.weight: Font.Medium
                    font.pixelSize: row.statusSize
                }
                Text {
                    objectName: "notReported_" + row.modelData.provider
                    visible: row.modelData.notReported
                    text: "Not reported"
                    color: Theme.danger
                    font.weight: Font.Bold
                    font.pixelSize: row.statusSize
                }
            }
            Item {
                id: trailing
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                width: row.modelData.pill !== "" ? pill.width : row.chevron
                height: row.modelData.pill !== "" ? pill.height : row.chevron
                Icon {
                    visible: row.modelData.pill === ""
                    name: "chevron_right"
                    size: row.chevron
                    color: Theme.text.muted
                }
                Rectangle {
                    id: pill
                    visible: row.modelData.pill !== ""
                    width: pillRow.implicitWidth + 20
                    height: pillRow.implicitHeight + 8
                    radius: height / 2
                    color: Qt.rgba(row.tone.r, row.tone.g, row.tone.b, 0.12)
                    Row {
                        id: pillRow
                        anchors.centerIn: parent
                        spacing: 6
                        Rectangle { width: 8; height: 8; radius: 4; color: row.tone; anchors.verticalCenter: parent.verticalCenter }
                        Text {
                            objectName: "integrationPill_" + row.modelData.provider
                            text: row.modelData.pill
                            color: row.tone
                            font.weight: Font.Bold
                            font.pixelSize: Theme.fontCaption
                        }
                    }
                }
            }
        }

        // The details of a provider that is set up.
        Rectangle {
            visible: row.setUp
            width: parent.width
            height: details.implicitHeight + 24
            radius: 12
            color: row.expired ? Theme.dangerSoft : Theme.successSoft
            Column {
                id: details
                x: 12
                y: 12
                width: parent.width - 24
                spacing: 8
                Repeater {
                    model: row.modelData.details
                    delegate: Text {
                        required property var modelData
                        width: details.width
                        elide: Text.ElideRight
                        text: modelData.label + modelData.value
                        color: Theme.text.body
                        font: Theme.type.fine
                    }
                }
                Text {
                    objectName: "licenseLine_" + row.modelData.provider
                    visible: row.modelData.licenseLine !== ""
                    width: details.width
                    elide: Text.ElideRight
                    text: "License Key: " + row.modelData.licenseLine
                    color: Theme.text.body
                    font: Theme.type.fine
                }
                Row {
                    visible: row.modelData.tokenLine.text !== undefined
                    spacing: 6
                    Icon {
                        name: row.modelData.tokenLine.expired ? "error" : "clock"
                        size: 13
                        color: row.modelData.tokenLine.expired ? Theme.danger : Theme.text.secondary
                    }
                    Text {
                        objectName: "tokenLine_" + row.modelData.provider
                        text: row.modelData.tokenLine.text || ""
                        color: row.modelData.tokenLine.expired ? Theme.danger : Theme.text.secondary
                        font.pixelSize: Theme.fontBadge
                    }
                }
                Row {
                    visible: row.modelData.worldpayButtons
                    width: details.width
                    spacing: 10
                    topPadding: 4
                    KioskButton {
                        objectName: "refreshTokenButton_" + row.modelData.provider
                        width: (details.width - 10) / 2
                        size: "small"
                        radius: 10
                        tint: row.brand
                        icon: "sync"
                        iconSize: 16
                        fontSize: Theme.fontSmall
                        text: "Refresh Token"
                        onClicked: row.panel.refreshWorldpayToken()
                    }
                    KioskButton {
                        objectName: "disconnectButton_" + row.modelData.provider
                        width: (details.width - 10) / 2
                        size: "small"
                        radius: 10
                        tint: Theme.dangerSoft
                        textColor: Theme.danger
                        border.width: 1
                        border.color: Theme.danger
                        icon: "link_off"
                        iconSize: 16
                        fontSize: Theme.fontSmall
                        text: "Disconnect"
                        onClicked: row.panel.disconnectWorldpay()
                    }
                }
            }
        }
    }
}
