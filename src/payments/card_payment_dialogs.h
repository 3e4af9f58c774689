#pragma once

// How checkout opens a provider's card payment dialog without knowing the provider: each provider
// installs a presenter (where the app is composed) that builds its dialog from the start below,
// pushes it and returns its route; a provider with something to settle first (Teya's access
// token) installs a preparer that yields the presenter. A provider joins with its dialog route
// and by handing every capture to onCapture the moment the terminal reports it, whether or not
// its dialog is still shown; a payment whose outcome it cannot confirm goes to onOutcomeUnknown.

#include "core/kiosk_error.h"
#include "payments/card_amount.h"
#include "payments/card_payment_offer.h"

#include <QString>

#include <QCoroTask>

#include <functional>

namespace kelvo {

struct CardPaymentStart
{
    CardAmount amount;
    // Money was taken: the order must follow. Called at most once; may outlive the dialog.
    std::function<QCoro::Task<>(CardCapture)> onCapture;
    // The payment may or may not have been taken (the provider could not confirm it): staff must
    // check. amountMinor and currencyCode as charged, reference as far as known.
    std::function<void(CardCapture)> onOutcomeUnknown;
};

// A provider that cannot take this payment as set up: the customer's snack bar text and how long
// it shows. Nothing was sent to the terminal.
class CardPaymentRefused : public KioskError
{
public:
    CardPaymentRefused(const QString &text, int snackBarMs)
        : KioskError(text)
        , m_snackBarMs(snackBarMs)
    {
    }
    int snackBarMs() const { return m_snackBarMs; }

private:
    int m_snackBarMs;
};

class CardPaymentDialogs
{
public:
    CardPaymentDialogs() = delete;

    // Builds the dialog, pushes it on the running navigator and returns its route id; 0 when it
    // could not be opened. Throws KioskError with a text for the customer when the provider
    // cannot take this payment.
    using Presenter = std::function<int(const CardPaymentStart &start)>;

    // What a provider must settle before the payment is recorded as initiated (Teya: its access
    // token): returns the presenter to use for this payment. Throws CardPaymentRefused when the
    // provider is not set up for it, a network error when the provider could not be reached.
    using Preparer = std::function<QCoro::Task<Presenter>(CardAmount amount)>;

    static void install(CardProvider provider, Presenter presenter);
    static void installPrepared(CardProvider provider, Preparer preparer);
    static bool isInstalled(CardProvider provider);
    // The presenter for one payment; an empty one when the provider is not installed.
    static QCoro::Task<Presenter> prepare(CardProvider provider, CardAmount amount);
    // Whether the provider's hand-off watches the dialog for 30 s ("no_response"). Dojo's flow has
    // its own bounds; the others are watched.
    static bool isWatched(CardProvider provider) { return provider != CardProvider::Dojo; }
};

} // namespace kelvo
