#pragma once

#include <QObject>
#include <QtQml/qqmlregistration.h>

namespace kelvo {

// The staff door for QML: a logo's long press on a customer screen calls
//     StaffDoor.open(screenState)
// which runs showControlPanelPin for that screen without waiting for it.
class StaffDoor : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    explicit StaffDoor(QObject *parent = nullptr);

    // screenState: the calling screen's state (nullptr: the page on top).
    Q_INVOKABLE void open(QObject *screenState = nullptr);
};

} // namespace kelvo
