import QtQuick
import Kelvo

// Blocks the customer screens while the kiosk is offline. Three layers: a dimmed area that takes
// every touch (a tap runs the screen's barrier action), a touchable spot over the logo of the
// screen on top (a long press opens the staff entry), and the "No Internet Connection" sheet.
Item {
    id: root
    objectName: "offlineOverlay"
    visible: ErrorHandler.offlineOverlayVisible

    // How long a press on the logo spot must be held.
    property int longPressMs: 500

    Rectangle {
        anchors.fill: parent
        objectName: "offlineDim"
        color: Theme.scrimOffline
    }

    MouseArea {
        objectName: "offlineBarrier"
        anchors.fill: parent
        acceptedButtons: Qt.AllButtons
        hoverEnabled: true
        preventStealing: true
        onClicked: ErrorHandler.tapBarrier()
        onWheel: (wheel) => { wheel.accepted = true }
    }

    MouseArea {
        id: logoSpot
        objectName: "offlineLogoSpot"
        // The published rectangle is in window coordinates.
        readonly property rect spot: ErrorHandler.hasLogoRect
                                     ? root.mapFromItem(null, ErrorHandler.logoRect)
                                     : Qt.rect(0, 0, 0, 0)
        visible: ErrorHandler.hasLogoRect
        x: spot.x
        y: spot.y
        width: spot.width
        height: spot.height
        preventStealing: true
        pressAndHoldInterval: root.longPressMs
        onPressAndHold: ErrorHandler.longPressLogoSpot()
    }

    NetworkNoticeSheet {
        objectName: "offlineSheet"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        height: implicitHeight
        iconColor: Theme.danger
        crossed: true
        title: "No Internet Connection"
        message: "The kiosk is currently offline.\nPlease inform a member of staff at the counter."
        boxColor: Theme.dangerSoft
        boxBorderColor: Theme.dangerBorder
        textColor: Theme.dangerDeep
    }
}
