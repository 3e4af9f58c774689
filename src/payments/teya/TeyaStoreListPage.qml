import QtQuick
import Kelvo

// The Teya store list: a card per store; a tap opens the store's terminals.
Rectangle {
    id: page
    required property TeyaStoreListPageState screenState
    readonly property bool wide: width >= 600

    color: Theme.surface

    TeyaPageHeader {
        id: header
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        accentColor: page.screenState.brandColor
        title: "Teya — Select a Store"
    }

    TeyaListBody {
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: header.bottom
        anchors.bottom: parent.bottom
        loading: page.screenState.isLoading
        failed: page.screenState.hasError
        empty: page.screenState.rows.length === 0
        loadingText: "Loading stores..."
        failedTitle: "Could not load stores"
        errorText: page.screenState.errorMessage
        emptyTitle: "No stores found"
        emptyText: "No stores are associated with this account."
        emptyIcon: "store"
        accentColor: page.screenState.brandColor
        onRetry: page.screenState.fetchStores()

        Column {
            anchors.fill: parent
            anchors.margins: Theme.spacing
            spacing: Theme.spacingSmall
            Text {
                objectName: "teyaStoreCount"
                text: page.screenState.countText
                color: Theme.text.secondary
                font: Theme.type.detail
            }
            ListView {
                objectName: "teyaStoreList"
                width: parent.width
                height: parent.height - y
                clip: true
                spacing: 12
                model: page.screenState.rows
                delegate: Rectangle {
                    id: card
                    required property var modelData
                    required property int index
                    objectName: "teyaStoreCard"
                    width: ListView.view.width
                    height: Math.max(90, rows.implicitHeight + 2 * Theme.spacing)
                    radius: Theme.radius
                    color: Theme.background
                    border.color: Theme.border
                    PaymentCardShadow {
                        objectName: "teyaStoreShadow"
                        anchors.fill: parent
                        z: -1
                        radius: card.radius
                        color: Theme.shadow
                        spread: 8
                        offsetY: 2
                    }
                    Row {
                        anchors.fill: parent
                        anchors.margins: page.wide ? 0 : Theme.spacing
                        spacing: Theme.spacing
                        Rectangle {
                            visible: page.wide
                            width: 90
                            height: 90
                            anchors.verticalCenter: parent.verticalCenter
                            radius: Theme.radius
                            color: Theme.infoSoft
                            Text {
                                anchors.centerIn: parent
                                text: "teya"
                                color: Theme.info
                                font.weight: Font.Black
                                font.letterSpacing: -0.5
                                font.pixelSize: 22 // Teya's word-mark, drawn at the size of its badge
                            }
                        }
                        Rectangle {
                            visible: page.wide
                            width: 1
                            height: 90
                            anchors.verticalCenter: parent.verticalCenter
                            color: Theme.border
                        }
                        Column {
                            id: rows
                            anchors.verticalCenter: parent.verticalCenter
                            width: parent.width - (page.wide ? 90 + 1 + 2 * Theme.spacing : 0) - 40
                            spacing: 8
                            TeyaInfoRow {
                                width: parent.width
                                icon: "store"
                                badgeColor: Theme.infoSoft
                                symbolColor: Theme.info
                                label: "Store:"
                                value: card.modelData.name
                            }
                            TeyaInfoRow {
                                width: parent.width
                                badgeText: "#"
                                label: "Store ID:"
                                value: card.modelData.storeId
                            }
                            TeyaInfoRow {
                                width: parent.width
                                icon: "pin"
                                badgeColor: Theme.focusSoft
                                symbolColor: Theme.focus
                                label: "Address:"
                                value: card.modelData.address
                            }
                            TeyaInfoRow {
                                width: parent.width
                                visible: card.modelData.status !== ""
                                dot: true
                                badgeColor: card.modelData.statusActive ? Theme.successSoft : Theme.surface
                                symbolColor: card.modelData.statusActive ? Theme.successBright : Theme.text.muted
                                label: "Status:"
                                value: card.modelData.status
                                valueColor: card.modelData.statusActive ? Theme.successBright : Theme.text.muted
                            }
                        }
                        Icon {
                            anchors.verticalCenter: parent.verticalCenter
                            name: "chevron_right"
                            color: Theme.text.muted
                            size: 24
                        }
                    }
                    MouseArea {
                        anchors.fill: parent
                        Accessible.role: Accessible.Button
                        Accessible.name: card.modelData.name
                        Accessible.onPressAction: page.screenState.openStore(card.index)
                        onClicked: page.screenState.openStore(card.index)
                    }
                }
            }
        }
    }
}
