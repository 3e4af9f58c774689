import QtQuick
import QtQuick.Window
import Kelvo

Window {
    width: 540
    height: 960
    visible: true
    title: "Kelvo Kiosk"
    color: "black"
}
