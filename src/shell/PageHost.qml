import QtQuick
import Kelvo

// Shows the navigator's page routes: each page is created once, fades in over its route's
// duration, and stays below the pages pushed over it until it leaves the stack.
Item {
    id: host

    Repeater {
        id: pages
        model: Navigator.pages

        delegate: Loader {
            id: page
            required property int index
            required property int routeId
            required property string name
            required property string view
            required property var state
            required property int fadeMs
            required property var properties

            anchors.fill: parent
            z: index
            // The page under the top one stays drawn while the top one fades in.
            visible: index >= pages.count - 2
            opacity: 0

            Component.onCompleted: {
                // Only a page with a state declares one (typed, required).
                const initial = Object.assign(state ? { screenState: state } : {}, properties)
                setSource("qrc:/Kelvo/" + view + ".qml", initial)
                fade.duration = fadeMs > 0 ? fadeMs : 250
                fade.start()
            }

            NumberAnimation on opacity {
                id: fade
                running: false
                from: 0
                to: 1
                easing.type: Easing.InOutQuad
            }
        }
    }
}
