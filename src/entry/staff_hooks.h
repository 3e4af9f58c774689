#pragma once

#include <QString>

#include <QCoroTask>

#include <functional>

namespace kelvo {

// What the start-up screens need of the staff feature, which lies above them: the PIN sheet
// (the activation screen's settings, the splash's payment set-up), whether the login may set up
// payment, and the notice that card payment is withheld. Installed where the app is composed
// (app/feature_hooks.cpp), so that entry never includes a staff header.
struct EntryStaffHooks
{
    // true after a successful login; adminOnly: only the admin role may log in.
    std::function<QCoro::Task<bool>(const QString &kioskName, bool adminOnly)> askPin;
    std::function<bool()> maySetUpPayment;
    std::function<void()> showCardPaymentWithheldNotice;

    static void install(EntryStaffHooks hooks);
    static const EntryStaffHooks &installed();

    // The PIN sheet through the installed hook; without one nobody gets in (false).
    static QCoro::Task<bool> askPinFor(QString kioskName, bool adminOnly = false);
};

} // namespace kelvo
