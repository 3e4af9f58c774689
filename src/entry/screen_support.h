#pragma once

#include "core/navigator.h"

#include <QObject>
#include <QString>

#include <QCoroTask>

#include <functional>

namespace kelvo {

// Whether a screen's state is still on the navigator's stack: what "the screen is still shown"
// means for a screen that wants to navigate after a wait. A page's state outlives its route for a
// moment (it is deleted from the event loop while the view fades out), so a QPointer to it says
// only that the object exists, not that the screen is still there.
bool isOnNavigator(const QObject *screenState);

// Waits for task, but at most limitMs (before TimeScale). When the limit runs out first, the task
// goes on in the background and its end is no longer waited for.
QCoro::Task<> awaitAtMost(QCoro::Task<> task, int limitMs);

} // namespace kelvo
