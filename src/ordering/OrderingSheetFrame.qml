import QtQuick
import Kelvo

// The ordering sheets' use of the sheet frame: edge to edge, heightFraction of the screen tall, or
// as tall as its content (contentHeight) when that is 0; the content fills the panel below the
// handle. Always dismissible; an on-screen keyboard does not move it.
SheetFrame {
    id: frame
    property real heightFraction: 0
    property real contentHeight: 0
    default property alias sheetContent: area.data

    cornerRadius: Theme.sheetRadius
    handleTopMargin: 10
    contentTopMargin: 12
    padding: 0
    bottomPadding: 0
    avoidKeyboard: false
    panelHeight: heightFraction > 0 ? height * heightFraction
                                    : Math.min(height * 0.95, contentHeight + 5 + 32)

    Item {
        id: area
        width: parent.width
        height: frame.panel.height - frame.contentTop
    }
}
