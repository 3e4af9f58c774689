import QtQuick
import Kelvo

// The body of a Teya list page: loading, failed (with "Retry"), empty (with "Refresh"), or the
// list given as `listContent`.
Item {
    id: body
    property bool loading: false
    property bool failed: false
    property bool empty: false
    property string loadingText: ""
    property string failedTitle: ""
    property string errorText: ""
    property string emptyTitle: ""
    property string emptyText: ""
    property string emptyIcon: "store"
    property color accentColor: Theme.accent
    default property alias listContent: listArea.data
    signal retry()

    Column {
        anchors.centerIn: parent
        visible: body.loading
        spacing: Theme.spacing
        ProgressRing {
            anchors.horizontalCenter: parent.horizontalCenter
            width: 40
            height: 40
            color: body.accentColor
            lineWidth: 4
        }
        Text {
            text: body.loadingText
            color: Theme.text.secondary
            font.pixelSize: Theme.fontSmall
        }
    }

    Column {
        objectName: "teyaListFailed"
        anchors.centerIn: parent
        width: parent.width - 2 * Theme.spacingLarge
        visible: !body.loading && body.failed
        spacing: Theme.spacing
        Rectangle {
            anchors.horizontalCenter: parent.horizontalCenter
            width: 72
            height: 72
            radius: 36
            color: Theme.dangerDisc
            Icon {
                anchors.centerIn: parent
                name: "error"
                color: Theme.danger
                size: 36
            }
        }
        Text {
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            text: body.failedTitle
            color: Theme.text.primary
            font: Theme.type.leadBold
        }
        Text {
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            lineHeight: 1.5
            text: body.errorText
            color: Theme.text.secondary
            font: Theme.type.detail
        }
        KioskButton {
            objectName: "teyaListRetry"
            anchors.horizontalCenter: parent.horizontalCenter
            width: 180
            height: 52
            size: "small"
            radius: Theme.radius
            tint: body.accentColor
            icon: "refresh"
            text: "Retry"
            onClicked: body.retry()
        }
    }

    Column {
        objectName: "teyaListEmpty"
        anchors.centerIn: parent
        width: parent.width - 2 * Theme.spacingLarge
        visible: !body.loading && !body.failed && body.empty
        spacing: Theme.spacing
        Icon {
            anchors.horizontalCenter: parent.horizontalCenter
            name: body.emptyIcon
            color: Theme.text.muted
            size: 72
        }
        Text {
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            text: body.emptyTitle
            color: Theme.text.primary
            font: Theme.type.leadBold
        }
        Text {
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            text: body.emptyText
            color: Theme.text.secondary
            font: Theme.type.small
        }
        KioskButton {
            objectName: "teyaListRefresh"
            anchors.horizontalCenter: parent.horizontalCenter
            height: Theme.touchTarget
            size: "small"
            variant: "text"
            tint: body.accentColor
            icon: "refresh"
            text: "Refresh"
            onClicked: body.retry()
        }
    }

    Item {
        id: listArea
        anchors.fill: parent
        visible: !body.loading && !body.failed && !body.empty
    }
}
