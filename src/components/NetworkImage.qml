import QtQuick
import Kelvo

// A picture from the network, through the kiosk's image cache (disk cache and decoded-image
// cap, see NetworkImages). While it loads and when it fails, the placeholder is shown instead.
//
//   NetworkImage { url: KioskConfig.logo; height: 80; width: 160 }
Item {
    id: root
    property string url
    // Decoded at this width (0: the picture's own); logos and pictures use 400 px.
    property int decodeWidth: 400
    property int fillMode: Image.PreserveAspectFit
    // Smooths pictures drawn well below the decoded size (logos). A picture decoded at the size it
    // is drawn gains nothing from it and loses the texture atlas: every one becomes a texture and a
    // draw call of its own, and its mipmaps are built on each load.
    property bool mipmap: true
    // Shown while the picture is not there (loading, failed, no URL).
    property Component placeholder: null
    property alias horizontalAlignment: image.horizontalAlignment
    property alias verticalAlignment: image.verticalAlignment

    // A failed picture arrives as an empty one (see NetworkImages.isFailed): never an Image error.
    readonly property bool failed: url !== "" && (image.source == "" || image.status === Image.Error
                                   || (image.status === Image.Ready && NetworkImages.isFailed(url, NetworkImages.failures)))
    readonly property bool ready: image.status === Image.Ready && !failed
    readonly property size pictureSize: image.implicitWidth > 0
                                        ? Qt.size(image.implicitWidth, image.implicitHeight) : Qt.size(0, 0)

    Image {
        id: image
        anchors.fill: parent
        asynchronous: true
        // The decoded picture is kept by NetworkImages' capped cache, not by Qt's pixmap cache.
        cache: false
        smooth: true
        mipmap: root.mipmap
        fillMode: root.fillMode
        sourceSize.width: root.decodeWidth
        source: root.url !== "" ? NetworkImages.source(root.url, NetworkImages.generation) : ""
    }

    Loader {
        anchors.fill: parent
        active: root.placeholder !== null && !root.ready
        sourceComponent: root.placeholder
    }
}
