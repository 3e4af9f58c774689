import QtQuick
import Kelvo

// A titled block of the product sheet; boxed ones sit in a light-grey box with a thin border.
Rectangle {
    id: section
    property string title
    property bool boxed: false
    default property alias sectionContent: body.data

    implicitHeight: column.implicitHeight + (boxed ? 32 : 0)
    radius: Theme.radius
    color: boxed ? Theme.surface : "transparent"
    border.width: boxed ? 1 : 0
    border.color: Theme.border

    Column {
        id: column
        x: section.boxed ? 16 : 0
        y: section.boxed ? 16 : 0
        width: section.width - (section.boxed ? 32 : 0)
        spacing: 12
        Text {
            width: parent.width
            objectName: "sectionTitle"
            text: section.title
            wrapMode: Text.Wrap
            color: Theme.text.strong
            font: Theme.type.heading
        }
        Item {
            id: body
            width: parent.width
            height: childrenRect.height
        }
    }
}
