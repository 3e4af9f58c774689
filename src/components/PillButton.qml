import QtQuick
import Kelvo

// A filled button with fully rounded ends: the kiosk button with its pill shape, under the name
// the views already use.
KioskButton {
    property alias fill: pillButton.tint
    id: pillButton
    pill: true
}
