import QtQuick

// The "Internet Connection Restored" notice, shown through the presenter for a few seconds. It
// sits at the bottom edge without dimming the screen, so the screen stays usable around it.
NetworkNoticeSheet {
    width: parent ? parent.width : implicitWidth
    height: implicitHeight
    y: parent ? parent.height - height : 0

    iconColor: "#059669"
    crossed: false
    title: "Internet Connection Restored"
    message: "The kiosk is back online.\nYou can now continue using the system."
    boxColor: "#ECFDF5"
    boxBorderColor: "#A7F3D0"
    textColor: "#065F46"
}
