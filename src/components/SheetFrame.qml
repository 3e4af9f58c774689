import QtQuick
import Kelvo

// The one frame of every sheet: a dimmed background and, at the full width of the screen, a panel
// with rounded top corners, a drag handle and the content stacked below it. A tap on the dimmed
// area or a drag down far enough dismisses a dismissible sheet: it emits dismissed() and, for a
// sheet drawn for the Presenter, answers -1. A "centered" sheet is a card in the middle of the
// screen instead, which is not dragged. The panel keeps clear of an on-screen keyboard.
Item {
    id: frame
    property int requestId
    property bool dismissible: true
    // A sheet that is not a Presenter request (its state closes it) sets this to false and
    // handles dismissed().
    property bool answersPresenter: true
    property bool centered: false
    property real centeredInset: 32
    property bool avoidKeyboard: true

    property color scrimColor: Theme.scrim
    property color panelColor: Theme.background
    property real cornerRadius: Theme.radiusLarge
    property bool showHandle: !centered
    property color handleColor: Theme.divider
    property real handleTopMargin: Theme.spacingSmall + 4

    property real padding: Math.max(20, Math.min(40, width * 0.05))
    property real contentTopMargin: padding
    property real bottomPadding: padding
    property real spacing: Theme.spacing
    // A fixed height for the panel; 0 lets the content decide.
    property real panelHeight: 0

    default property alias content: body.data
    // Items drawn over the panel outside the stacked content, e.g. a close disc on its top edge.
    property alias panelOverlay: overlaySlot.data
    readonly property alias panel: panel
    readonly property alias body: body
    readonly property real keyboardHeight: avoidKeyboard && Qt.inputMethod.visible
                                           ? Qt.inputMethod.keyboardRectangle.height : 0
    readonly property real contentTop: showHandle ? handle.y + handle.height + contentTopMargin
                                                  : contentTopMargin
    readonly property real restingY: centered ? (height - keyboardHeight - panel.height) / 2
                                              : height - keyboardHeight - panel.height

    signal dismissed()

    function close(answer) { Presenter.answer(frame.requestId, answer) }
    function dismiss() {
        if (!frame.dismissible)
            return
        frame.dismissed()
        if (frame.answersPresenter)
            frame.close(-1)
    }

    Rectangle {
        objectName: "sheetScrim"
        anchors.fill: parent
        color: frame.scrimColor
        MouseArea {
            anchors.fill: parent
            onClicked: frame.dismiss()
            Accessible.role: Accessible.Button
            Accessible.name: "Close"
            Accessible.ignored: !frame.dismissible
            Accessible.onPressAction: frame.dismiss()
        }
    }

    Rectangle {
        id: panel
        objectName: "sheetPanel"
        x: frame.centered ? frame.centeredInset : 0
        width: frame.width - (frame.centered ? 2 * frame.centeredInset : 0)
        y: frame.restingY
        height: frame.panelHeight > 0 ? frame.panelHeight
                                      : frame.contentTop + body.implicitHeight + frame.bottomPadding
        radius: frame.cornerRadius
        color: frame.panelColor

        // Square lower corners: a bottom sheet is round only at the top.
        Rectangle {
            visible: !frame.centered
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            height: parent.radius
            color: parent.color
        }

        // Swallows taps on the panel; a drag down far enough dismisses the sheet.
        MouseArea {
            anchors.fill: parent
            drag.target: frame.dismissible && !frame.centered ? panel : null
            drag.axis: Drag.YAxis
            drag.minimumY: frame.restingY
            drag.filterChildren: false
            onReleased: {
                if (frame.centered)
                    return
                if (panel.y > frame.height - frame.keyboardHeight - panel.height * 0.6 && frame.dismissible)
                    frame.dismiss()
                else
                    panel.y = Qt.binding(() => frame.restingY)
            }
        }

        Rectangle {
            id: handle
            objectName: "sheetHandle"
            visible: frame.showHandle
            anchors.horizontalCenter: parent.horizontalCenter
            anchors.top: parent.top
            anchors.topMargin: frame.handleTopMargin
            width: 48
            height: 5
            radius: 3
            color: frame.handleColor
        }

        Item {
            id: overlaySlot
            anchors.fill: parent
            z: 2
        }

        Column {
            id: body
            y: frame.contentTop
            x: frame.padding
            width: parent.width - 2 * frame.padding
            spacing: frame.spacing
        }
    }
}
