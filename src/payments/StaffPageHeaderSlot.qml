import QtQuick
import Kelvo

// Where a payments page that staff use shows the staff pages' top bar, as the app installs it
// (StaffPageHeaderHook): as wide as the slot, as high as the bar. Its BACK closes the page.
Item {
    id: slot
    property color accentColor: Theme.accent
    property string backLabel: "BACK"

    implicitHeight: bar.implicitHeight

    Loader {
        id: bar
        width: slot.width
        sourceComponent: StaffPageHeaderHook.header
        onLoaded: {
            const header = item as StaffPageHeader
            header.accentColor = Qt.binding(() => slot.accentColor)
            header.backLabel = Qt.binding(() => slot.backLabel)
        }
    }
}
