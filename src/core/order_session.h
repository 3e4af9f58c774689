#pragma once

class QObject;

namespace kelvo {

class Navigator;

// One customer's order, from the loyalty sign-in on the first screen to the return to it. What the
// sign-in stored for that customer (guest reference and coupons) belongs to the session and must
// not reach the next customer, however the session ends: the success screen finishing, the
// allergy warning's cancel, the idle prompt, or any navigation that leaves only the first route.
class OrderSession
{
public:
    OrderSession() = delete;

    // Forgets the stored guest reference, then the stored coupons.
    static void end();

    // Ends the session whenever the navigator's pages drop to the first one alone (from more than
    // one). Sheets and dialogs do not count, so the loyalty sheet over the first screen ends
    // nothing. Safe to call again for the same navigator.
    static void watch(Navigator *navigator);
};

} // namespace kelvo
