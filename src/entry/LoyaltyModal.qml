import QtQuick
import Kelvo

// The loyalty question as a bottom sheet over the home screen. All decisions live in
// LoyaltyModalState (screenState); a tap on the barrier or a drag down closes it.
SheetFrame {
    id: sheet
    required property LoyaltyModalState screenState

    scrimColor: Theme.scrimHalf // lighter than the standard scrim: the home screen stays readable
    cornerRadius: 28
    handleColor: Theme.text.onDarkMuted
    handleTopMargin: 28
    padding: 28
    contentTopMargin: 24
    bottomPadding: 28
    spacing: 24

    Text {
        width: parent.width
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.WordWrap
        objectName: "loyaltyQuestion"
        text: sheet.screenState.question
        color: Theme.text.strong
        font.weight: Font.Black
        font.pixelSize: Math.max(Theme.fontSubtitle, Math.min(34, sheet.width * 0.045)) // grows with the screen up to its own largest size
    }
    Row {
        id: buttons
        width: parent.width
        spacing: 16
        readonly property real buttonWidth: (width - spacing) / 2

        KioskButton {
            id: noButton
            objectName: "loyaltyNo"
            readonly property bool busy: sheet.screenState.isRegistering
            width: buttons.buttonWidth
            size: "large"
            radius: 16
            tint: Theme.controlAnswer
            text: busy ? "" : "No"
            accessibleName: "No"
            fontSize: Theme.fontSubtitle
            onClicked: sheet.screenState.no()
            ProgressRing {
                anchors.centerIn: parent
                visible: noButton.busy
                width: 24
                height: 24
            }
        }
        KioskButton {
            objectName: "loyaltyYes"
            width: buttons.buttonWidth
            size: "large"
            radius: 16
            tint: KioskConfig.brandColor
            text: "Yes"
            fontSize: Theme.fontSubtitle
            onClicked: sheet.screenState.yes()
        }
    }
}
