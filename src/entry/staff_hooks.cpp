#include "entry/staff_hooks.h"

#include <QDebug>

namespace kelvo {

namespace {

EntryStaffHooks &hooks()
{
    static EntryStaffHooks installed;
    return installed;
}

} // namespace

void EntryStaffHooks::install(EntryStaffHooks newHooks)
{
    hooks() = std::move(newHooks);
}

const EntryStaffHooks &EntryStaffHooks::installed()
{
    return hooks();
}

// Takes its arguments by value: the caller's temporaries may be gone while the sheet is open.
QCoro::Task<bool> EntryStaffHooks::askPinFor(QString kioskName, bool adminOnly)
{
    // A copy: a hook may install others while the sheet is open.
    const auto askPin = hooks().askPin;
    if (!askPin) {
        qWarning().noquote() << "[Staff] A staff login was asked for, but no PIN sheet is set";
        co_return false;
    }
    co_return co_await askPin(kioskName, adminOnly);
}

} // namespace kelvo
