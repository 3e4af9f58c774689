import QtQuick
import Kelvo

// Draws what the presenter was asked to show, newest on top.
Item {
    id: layer

    Repeater {
        model: Presenter.requests
        delegate: Loader {
            required property int index
            required property int requestId
            required property string kind
            required property string title
            required property string message
            required property string icon
            required property var accent
            required property var background
            required property var buttons
            required property bool dismissible
            required property string view
            required property var state
            required property var properties

            anchors.fill: parent
            z: index
            Component.onCompleted: {
                const common = { requestId: requestId }
                if (view !== "") {
                    // Only a view with a state declares one (typed, required).
                    if (state)
                        common.screenState = state
                    setSource("qrc:/Kelvo/" + view + ".qml", Object.assign(common, properties))
                } else if (kind === "snackbar") {
                    const p = Object.assign(common, { message: message, icon: icon }, properties)
                    if (background && background.valid) p.background = background
                    setSource("qrc:/Kelvo/SnackBar.qml", p)
                } else {
                    const p = Object.assign(common, { title: title, message: message, icon: icon,
                                                      buttons: buttons, dismissible: dismissible })
                    if (accent && accent.valid) p.accent = accent
                    setSource("qrc:/Kelvo/BottomSheet.qml", p)
                }
            }
        }
    }
}
