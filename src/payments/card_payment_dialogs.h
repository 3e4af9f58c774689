#pragma once

// How checkout opens a provider's card payment dialog without knowing the provider: each provider
// describes itself (CardProviderDescriptor: its name, dialog route, preparer and what its capture
// and result carry of its own), and the app registers the descriptors where it is composed. A
// provider joins by handing every capture to onCapture the moment the terminal reports it,
// whether or not its dialog is still shown; a payment whose outcome it cannot confirm goes to
// onOutcomeUnknown.

#include "core/kiosk_error.h"
#include "payments/card_amount.h"
#include "payments/card_payment_offer.h"
#include "payments/payment_journal.h"

#include <QHash>
#include <QString>
#include <QVariantMap>

#include <QCoroTask>

#include <functional>
#include <optional>

namespace kelvo {

struct CardPaymentStart
{
    CardAmount amount;
    // Money was taken: the order must follow. Called at most once; may outlive the dialog.
    std::function<QCoro::Task<>(CardCapture)> onCapture;
    // The payment may or may not have been taken (the provider could not confirm it): staff must
    // check. amountMinor and currencyCode as charged, reference as far as known.
    std::function<void(CardCapture)> onOutcomeUnknown;
    // For the payment's journal record (see PaymentJournal).
    JournalTicket journal;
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

// What checkout needs to know of one card provider, in one typed place: each provider's dialog
// state gives its own (DojoPaymentDialogState::cardProvider(), ...), and the app registers them
// where it is composed, so that checkout reaches each provider through this and nothing else.
struct CardProviderDescriptor
{
    // Builds the dialog, pushes it on the running navigator and returns its route id; 0 when it
    // could not be opened. Throws KioskError with a text for the customer when the provider
    // cannot take this payment.
    using Presenter = std::function<int(const CardPaymentStart &start)>;
    // What a provider must settle before the payment is recorded as initiated (Teya: its access
    // token): returns the presenter to use for this payment. Throws CardPaymentRefused when the
    // provider is not set up for it, a network error when the provider could not be reached.
    using Preparer = std::function<QCoro::Task<Presenter>(CardAmount amount)>;

    CardProvider provider = CardProvider::None;
    QString name;        // "Dojo", "Teya", "Worldpay": as captures and the watchdog name it
    QString dialogRoute; // the route name of its payment dialog
    // Whether the hand-off watches the dialog for 30 s ("no_response"). Dojo's flow has its own
    // bounds.
    bool watched = true;
    Preparer preparer;
    // The customer's receipt that goes with a capture on the printed receipt (Worldpay: the
    // terminal's); none by default.
    std::function<std::optional<QString>(const CardCapture &capture)> captureReceipt;
    // What a failed payment's record keeps of the dialog's extras (Worldpay: the terminal's
    // customer receipt, present even when empty); none by default.
    std::function<std::optional<QString>(const QVariantMap &extras)> failureReceipt;
    // The dialog asked for the control panel (Worldpay's "Go to Settings").
    std::function<bool(const QVariantMap &extras)> opensControlPanel;

    // A preparer that has nothing to settle.
    static Preparer presentAtOnce(Presenter presenter);
};

// The card providers of one composed app: the app creates the table, registers each provider's
// descriptor and installs it for the run.
class CardProviderTable
{
public:
    CardProviderTable() = default;
    ~CardProviderTable();
    CardProviderTable(const CardProviderTable &) = delete;
    CardProviderTable &operator=(const CardProviderTable &) = delete;

    // A second descriptor for the same provider replaces the first.
    void add(CardProviderDescriptor descriptor);
    std::optional<CardProviderDescriptor> find(CardProvider provider) const;

    // The table checkout reaches the providers through; nullptr uninstalls. A table uninstalls
    // itself when it goes.
    static void install(const CardProviderTable *table);

private:
    QHash<int, CardProviderDescriptor> m_descriptors;
};

class CardPaymentDialogs
{
public:
    CardPaymentDialogs() = delete;

    // The provider registered in the installed table (a copy: it stays whole across a payment);
    // none when there is none.
    static std::optional<CardProviderDescriptor> find(CardProvider provider);
};

} // namespace kelvo
