import QtQuick
import Kelvo

// Wraps a screen's logo: shows it unchanged and publishes where it is on the screen, so that the
// offline overlay keeps a staff entry over it.
//
//   LogoTouchReporter { Image { source: KioskConfig.logo } }
//   LogoTouchReporter { longPressAction: function() { state.openSettings() }; PowerIcon {} }
Item {
    id: root
    default property alias content: holder.data
    // Run by a long press on the logo spot of the offline overlay; null: the staff PIN dialog.
    property var longPressAction: null
    // The navigator route of the screen; 0: the route on top when the logo appears.
    property alias routeId: publisher.routeId

    implicitWidth: holder.childrenRect.width
    implicitHeight: holder.childrenRect.height

    Item {
        id: holder
        anchors.fill: parent
    }

    LogoTouchPublisher {
        id: publisher
        action: root.longPressAction
        onMeasureRequested: {
            const shown = root.visible && root.Window.window !== null
            publisher.report(root.mapToItem(null, 0, 0, root.width, root.height), shown)
        }
    }

    onXChanged: publisher.requestReport()
    onYChanged: publisher.requestReport()
    onWidthChanged: publisher.requestReport()
    onHeightChanged: publisher.requestReport()
    onVisibleChanged: publisher.requestReport()
    onLongPressActionChanged: publisher.requestReport()

    Component.onCompleted: publisher.start()
    Component.onDestruction: publisher.dispose()
}
