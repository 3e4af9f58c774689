import QtQuick
import Kelvo

// The top bar of every staff page: the way back, the kiosk's logo (or its name) and, for an
// admin, a button that opens the system settings. Without a backAction the back control closes the current page.
Rectangle {
    id: header
    property color accentColor: Theme.accent
    // A function run by the back control; null pops the current route.
    property var backAction: null
    property string backLabel: "BACK"

    readonly property real screenWidth: Window.width > 0 ? Window.width : width
    readonly property real screenHeight: Window.height > 0 ? Window.height : 960
    readonly property var sizes: ControlPanelHeaderSupport.sizes(screenWidth, screenHeight)

    function goBack() {
        if (typeof header.backAction === "function")
            header.backAction()
        else
            Navigator.popFromView()
    }

    color: Theme.background
    implicitHeight: Math.max(sizes.logoHeight, sizes.settingsDiameter) + 24
    implicitWidth: 540

    // The soft shadow under the bar.
    Rectangle {
        objectName: "headerShadow"
        anchors.top: parent.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        height: 6
        gradient: Gradient {
            GradientStop { position: 0; color: Theme.shadow }
            GradientStop { position: 1; color: "transparent" }
        }
    }

    Item {
        id: row
        anchors.fill: parent
        anchors.leftMargin: 16
        anchors.rightMargin: 16

        Row {
            id: left
            anchors.verticalCenter: parent.verticalCenter
            width: Math.min(implicitWidth, row.width * 2 / 3)
            spacing: 16
            clip: true

            Item {
                id: back
                objectName: "headerBack"
                Accessible.role: Accessible.Button
                Accessible.name: header.backLabel
                Accessible.onPressAction: header.goBack()
                width: backRow.implicitWidth
                height: Math.max(header.sizes.arrow, backText.implicitHeight) + 8
                Row {
                    id: backRow
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: 6
                    Icon {
                        anchors.verticalCenter: parent.verticalCenter
                        name: "arrow_back"
                        color: header.accentColor
                        size: header.sizes.arrow
                    }
                    Text {
                        id: backText
                        anchors.verticalCenter: parent.verticalCenter
                        width: Math.min(implicitWidth, row.width / 3)
                        text: header.backLabel
                        elide: Text.ElideRight
                        color: Theme.text.primary
                        font.weight: Font.DemiBold
                        font.pixelSize: header.sizes.backText
                    }
                }
                MouseArea {
                    anchors.fill: parent
                    onClicked: header.goBack()
                }
            }

            Item {
                id: brand
                anchors.verticalCenter: parent.verticalCenter
                readonly property bool hasLogo: ControlPanelHeaderSupport.logoUrl !== ""
                width: hasLogo ? logo.width : Math.min(name.implicitWidth, row.width * 2 / 3 - back.width - 16)
                height: header.sizes.logoHeight
                Image {
                    id: logo
                    objectName: "headerLogo"
                    visible: brand.hasLogo
                    anchors.verticalCenter: parent.verticalCenter
                    height: header.sizes.logoHeight
                    width: status === Image.Ready && sourceSize.height > 0
                           ? sourceSize.width * height / sourceSize.height : 0
                    fillMode: Image.PreserveAspectFit
                    source: ControlPanelHeaderSupport.logoUrl
                }
                Text {
                    id: name
                    objectName: "headerKioskName"
                    visible: !brand.hasLogo
                    anchors.verticalCenter: parent.verticalCenter
                    width: brand.width
                    text: ControlPanelHeaderSupport.kioskLabel
                    elide: Text.ElideRight
                    color: Theme.text.primary
                    font.bold: true
                    font.pixelSize: header.sizes.nameText
                }
            }
        }

        Rectangle {
            id: settings
            objectName: "headerSettings"
            Accessible.role: Accessible.Button
            Accessible.name: "System settings"
            Accessible.onPressAction: ControlPanelHeaderSupport.openSystemSettings()
            visible: ControlPanelHeaderSupport.settingsAllowed
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            width: header.sizes.settingsDiameter
            height: width
            radius: width / 2
            color: Theme.background
            LayeredShadow {
                objectName: "headerSettingsShadow"
                z: -1
                radius: settings.radius
                color: Theme.shadow
                blur: 8
                offsetY: 2
            }
            Icon {
                anchors.centerIn: parent
                name: "gear"
                color: Theme.text.primary
                size: header.sizes.gear
            }
            MouseArea {
                anchors.fill: parent
                onClicked: ControlPanelHeaderSupport.openSystemSettings()
            }
        }
    }
}
