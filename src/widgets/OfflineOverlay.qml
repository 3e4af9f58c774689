import QtQuick

// Placeholder until offline handling draws its overlay here.
Item {
    visible: false
}
