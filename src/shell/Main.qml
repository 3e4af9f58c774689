import QtQuick
import QtQuick.Window
import Kelvo

Window {
    id: window
    width: 540
    height: 960
    visibility: Shell.fullScreen ? Window.FullScreen : Window.Windowed
    visible: true
    title: "Kelvo Kiosk"
    color: Theme.night

    Loader {
        anchors.fill: parent
        sourceComponent: Shell.startupFailed ? errorPage : app
    }

    Component {
        id: errorPage
        Rectangle {
            color: Theme.night
            Flickable {
                anchors.fill: parent
                anchors.margins: 16
                contentHeight: errorText.implicitHeight
                clip: true
                Text {
                    id: errorText
                    objectName: "startupErrorText"
                    width: parent.width
                    wrapMode: Text.Wrap
                    text: Shell.outOfServiceText
                    color: Theme.danger
                    font: Theme.type.lead
                }
            }
        }
    }

    Component {
        id: app
        Item {
            PageHost { anchors.fill: parent }
            PresenterLayer { anchors.fill: parent; z: 100 }
            OfflineOverlay { anchors.fill: parent; z: 1000 }
        }
    }
}
