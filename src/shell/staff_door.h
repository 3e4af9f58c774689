#pragma once

#include <QObject>
#include <QtQml/qqmlregistration.h>

#include <functional>

namespace kelvo {

// The one staff door behind every logo: a customer screen's long press (QML calls
//     StaffDoor.open(screenState)
// and C++ states call StaffDoor::openFor(this)) and the offline overlay's logo spot. What lies
// behind the door (the PIN sheet, then the control panel) is installed where the app is composed,
// so that the shell and the customer screens need not know the staff feature.
class StaffDoor : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    // context: the calling screen's state (nullptr: the page on top). Runs without waiting.
    using Door = std::function<void(QObject *context)>;

    explicit StaffDoor(QObject *parent = nullptr);

    static void install(Door door);
    static bool isInstalled();
    static void openFor(QObject *screenState);

    // screenState: the calling screen's state (nullptr: the page on top).
    Q_INVOKABLE void open(QObject *screenState = nullptr);
};

} // namespace kelvo
