import QtQuick

// The "Internet Connection Restored" notice, shown through the presenter for a few seconds. Only
// the sheet at the bottom edge takes touches: nothing is dimmed and the screen stays usable
// around it.
Item {
    id: notice
    // Set by the presenter layer for every custom view.
    property int requestId

    NetworkNoticeSheet {
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        height: implicitHeight

        iconColor: Theme.success
        crossed: false
        title: "Internet Connection Restored"
        message: "The kiosk is back online.\nYou can now continue using the system."
        boxColor: Theme.successSoft
        boxBorderColor: Theme.successBorder
        textColor: Theme.successText
    }
}
