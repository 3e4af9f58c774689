#pragma once

#include "core/navigator.h"
#include "payments/card_amount.h"

#include <QColor>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace kelvo {

// The map a payment dialog's route closes with, read by the cart. "success" is always false when
// a dialog closes itself: a captured payment reaches the cart through the capture callback only.
struct PaymentResult
{
    bool success = false;
    bool networkError = false; // the payment never reached the terminal, the kiosk is offline
    bool autoHome = false;     // the failure countdown ran out: empty the cart, back to the start
    bool tryAgain = false;     // the customer asked to pay again
    bool hasError = false;     // "error" is present (possibly without a value)
    QString error;
    // The payment was given up without the provider saying how it ended: money may have been
    // taken ("outcomeUnknown"). The provider's unknown-outcome callback has the details.
    bool outcomeUnknown = false;
    // What one provider's dialog adds under keys of its own (Worldpay: "openControlPanel",
    // "worldpayCustomerReceipt"): read through that provider's CardProviderDescriptor only.
    QVariantMap extras;

    static PaymentResult closed() { return {}; }
    static PaymentResult withNetworkError();
    static PaymentResult withAutoHome();
    static PaymentResult withTryAgain();

    // Only the keys that are set (and "success" always); absent texts are null values.
    QVariantMap toMap() const;
    // A route result as the cart reads it; no map at all reads as a plain failure.
    static PaymentResult fromVariant(const QVariant &value);
};

// Sizes of the payment dialog that follow the screen, as a value the views bind to.
class PaymentDialogLayout
{
    Q_GADGET
    QML_VALUE_TYPE(paymentDialogLayout)
    Q_PROPERTY(qreal iconSize MEMBER iconSize CONSTANT)
    Q_PROPERTY(qreal titleSize MEMBER titleSize CONSTANT)
    Q_PROPERTY(qreal logoHeight MEMBER logoHeight CONSTANT)
    Q_PROPERTY(qreal bodySize MEMBER bodySize CONSTANT)
    Q_PROPERTY(qreal margin MEMBER margin CONSTANT)
    Q_PROPERTY(qreal cancelInset MEMBER cancelInset CONSTANT)

public:
    qreal iconSize = 0;   // 38% of the width, 140 to 220
    qreal titleSize = 0;  // 6.5% of the width, 24 to 38
    qreal logoHeight = 0; // 5% of the height, 28 to 46
    qreal bodySize = 0;   // 3.2% of the width, 14 to 20
    qreal margin = 0;     // 6% of the width, 16 to 48
    qreal cancelInset = 0; // the top "Cancel" pill from the right edge: 6% of the width, 20 to 48

    static PaymentDialogLayout forSize(qreal width, qreal height);
    bool operator==(const PaymentDialogLayout &) const = default;
};

// The frame that every card payment dialog shares (Dojo and Teya now, Worldpay later): the six
// steps and their texts, the customer's cancel, the failure view with its 60 s countdown (standing
// still while the kiosk is offline), the offline strip and the offline popup every 5 s, the result
// map and what removal releases. A provider subclass starts and follows the payment.
//
// The dialog is a full-screen page route (present()). "Still shown" means the route is on the
// navigator's stack; the route's removal, for whatever reason, runs onRemoved() once.
class PaymentDialogState : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Created by a card payment")
    Q_PROPERTY(Step step READ step NOTIFY changed)
    Q_PROPERTY(QString title READ title NOTIFY changed)
    Q_PROPERTY(QString statusText READ statusText NOTIFY changed)
    Q_PROPERTY(bool hasStatusText READ hasStatusText NOTIFY changed)
    Q_PROPERTY(QString errorMessage READ errorMessage NOTIFY changed)
    Q_PROPERTY(bool isCancelling READ isCancelling NOTIFY changed)
    Q_PROPERTY(bool isDone READ isDone NOTIFY changed)
    Q_PROPERTY(bool showCancelButton READ showCancelButton NOTIFY changed)
    Q_PROPERTY(QString cancelButtonText READ cancelButtonText NOTIFY changed)
    Q_PROPERTY(int autoHomeSeconds READ autoHomeSeconds NOTIFY changed)
    Q_PROPERTY(QString countdownText READ countdownText NOTIFY changed)
    Q_PROPERTY(bool offline READ offline NOTIFY changed)
    Q_PROPERTY(QString offlineText READ offlineText CONSTANT)
    Q_PROPERTY(QString presentingHint READ presentingHint NOTIFY changed)
    Q_PROPERTY(QString amountLabel READ amountLabel CONSTANT)
    Q_PROPERTY(QColor brandColor READ brandColor NOTIFY changed)
    Q_PROPERTY(QString logo READ logo NOTIFY changed)
    Q_PROPERTY(int pulseMs READ pulseMs CONSTANT)
    Q_PROPERTY(int successPopMs READ successPopMs CONSTANT)
    Q_PROPERTY(int rippleMs READ rippleMs CONSTANT)

public:
    enum class Step { Connecting, Waiting, Presenting, Processing, Success, Failed };
    Q_ENUM(Step)

    static constexpr int kAutoHomeSeconds = 60;
    static constexpr int kAutoHomeTickMs = 1000;
    static constexpr int kOfflinePopupTickMs = 5000;
    static constexpr int kEnterMs = 450;   // the route's slide up from the bottom edge
    // Animations of the views.
    static constexpr int kPulseMs = 1000;      // one direction of the pulse
    static constexpr int kSuccessPopMs = 700;  // the success mark's pop-in
    static constexpr int kRippleMs = 1600;     // one approach of the card to the terminal

    static constexpr const char *kView = "PaymentDialog";
    static constexpr const char *kCancelledText = "Payment was cancelled.";
    static constexpr const char *kFailedTitle = "Payment Failed";
    static constexpr const char *kPresentingHint = "Tap, insert or swipe your card on the terminal";

    PaymentDialogState(const CardAmount &amount, const QString &routeName, QObject *parent = nullptr);
    ~PaymentDialogState() override;

    // Pushes the dialog as a full-screen page route on the navigator, starts it and returns the
    // route id (the cart waits for Navigator::whenClosed of it). The navigator owns the state.
    int present(Navigator *navigator);
    int routeId() const { return m_routeId; }
    bool isShown() const;
    // The map the route closed with (tests); none while open or after a removal without one.
    std::optional<QVariantMap> closedWith() const { return m_closedWith; }

    Step step() const { return m_step; }
    virtual QString title() const;
    QString statusText() const { return m_statusText.value_or(QString()); }
    bool hasStatusText() const { return m_statusText.has_value(); }
    QString errorMessage() const { return m_errorMessage.value_or(QString()); }
    bool hasErrorMessage() const { return m_errorMessage.has_value(); }
    bool isCancelling() const { return m_isCancelling; }
    bool isDone() const { return m_isDone; }
    virtual bool showCancelButton() const { return m_step < Step::Success; }
    QString cancelButtonText() const;
    int autoHomeSeconds() const { return m_autoHomeSeconds; }
    QString countdownText() const;
    bool offline() const;
    virtual QString offlineText() const;
    virtual QString presentingHint() const;
    QString amountLabel() const { return m_amount.currencySymbol + m_amount.amountText; }
    CardAmount amount() const { return m_amount; }
    QColor brandColor() const;
    QString logo() const;
    int pulseMs() const { return kPulseMs; }
    int successPopMs() const { return kSuccessPopMs; }
    int rippleMs() const { return kRippleMs; }

    static QString defaultTitle(Step step);

    // The customer's "Cancel Payment": ignored while cancelling and once the payment has ended.
    Q_INVOKABLE void cancelPayment();
    // "Close" on the failed view: stops the countdown and closes with {"success": false}.
    Q_INVOKABLE void closeDialog();
    // A long press on the header's logo: the staff door.
    Q_INVOKABLE void showControlPanelPin();
    Q_INVOKABLE kelvo::PaymentDialogLayout layoutFor(qreal width, qreal height) const;

    // Runs onRemoved() once; the navigator's removal of the route calls it, and so does the
    // subclass's destructor for a state that goes without its route being removed.
    void handleRemoved();

signals:
    void changed();

protected:
    // The QML view of the dialog (qrc:/Kelvo/<view>.qml).
    virtual QString viewName() const { return QString::fromLatin1(kView); }
    // Provider hooks.
    virtual void startPayment() = 0;
    // The customer's cancel, after isCancelling was set; the subclass ends the payment with
    // finishWithFailure() or finishWithSuccess().
    virtual void onCancelRequested() = 0;
    virtual bool hasProviderPaymentId() const = 0;
    // The route is gone: finish or release the running payment.
    virtual void onRemoved() = 0;

    // Adds what a provider's result maps carry to every map the dialog closes with.
    virtual void completeResult(PaymentResult &result) const { Q_UNUSED(result); }

    // A step change of the provider flow: only while shown, not done and not cancelling.
    void setStep(Step step);
    // The same, also while cancelling (a provider whose cancel shows its own step).
    void forceStep(Step step);
    // A new attempt after a failure (a provider's "Try Again"): not done, not cancelling, no
    // error, no countdown, connecting.
    void resetForRetry();
    // A terminal message: replaces the titles of every step but the failed one; never cleared.
    void setStatusText(const QString &text);
    // The payment ended. While shown: the step, the texts and (failure) the countdown; done for good.
    void finishWithSuccess();
    void finishWithFailure(const QString &message, bool withCountdown = true);
    // Closes the route with the map, while it is shown.
    void closeWith(const PaymentResult &result);
    void startAutoHomeTimer();
    bool isRemoved() const { return m_removed; }

private:
    void start();
    void onAutoHomeTick();
    void onOfflinePopupTick();
    void onInternetStatusChanged(bool offline);
    void onRouteGone(int routeId);

    CardAmount m_amount;
    QString m_routeName;
    QPointer<Navigator> m_navigator;
    int m_routeId = 0;
    bool m_started = false;
    bool m_removed = false;
    std::optional<QVariantMap> m_closedWith;

    bool m_isCancelling = false;
    Step m_step = Step::Connecting;
    std::optional<QString> m_errorMessage;
    std::optional<QString> m_statusText;
    bool m_isDone = false;
    QTimer m_autoHomeTimer;
    QTimer m_offlinePopupTimer;
    int m_autoHomeSeconds = kAutoHomeSeconds;
};

} // namespace kelvo

Q_DECLARE_METATYPE(kelvo::PaymentDialogLayout)
