#pragma once

#include "payments/card_payment_dialogs.h"
#include "payments/payment_dialog_state.h"
#include "payments/worldpay/worldpay_drawings.h"
#include "payments/worldpay/worldpay_sale.h"

#include <QColor>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <optional>

namespace kelvo {

// Sizes of the Worldpay dialog's views that follow the screen width, as a value the views bind to.
class WorldpayDialogLayout
{
    Q_GADGET
    QML_VALUE_TYPE(worldpayDialogLayout)
    Q_PROPERTY(qreal circle MEMBER circle CONSTANT)
    Q_PROPERTY(qreal stepTextSize MEMBER stepTextSize CONSTANT)
    Q_PROPERTY(qreal notificationTextSize MEMBER notificationTextSize CONSTANT)
    Q_PROPERTY(qreal dot MEMBER dot CONSTANT)
    Q_PROPERTY(qreal pinDot MEMBER pinDot CONSTANT)
    Q_PROPERTY(qreal terminalWidth MEMBER terminalWidth CONSTANT)
    Q_PROPERTY(qreal cardWidth MEMBER cardWidth CONSTANT)
    Q_PROPERTY(qreal chevron MEMBER chevron CONSTANT)
    Q_PROPERTY(qreal amountTextSize MEMBER amountTextSize CONSTANT)
    Q_PROPERTY(qreal offlineTextSize MEMBER offlineTextSize CONSTANT)
    Q_PROPERTY(qreal iconFraction MEMBER iconFraction CONSTANT)
    Q_PROPERTY(kelvo::WorldpayTerminalShape terminal MEMBER terminal CONSTANT)
    Q_PROPERTY(kelvo::WorldpayCardShape card MEMBER card CONSTANT)

public:
    qreal circle = 0;               // 22% of the width, 80 to 130
    qreal stepTextSize = 0;         // 5%, 18 to 26
    qreal notificationTextSize = 0; // 5.5%, 20 to 30
    qreal dot = 0;                  // 1.8%, 7 to 12
    qreal pinDot = 0;               // 4%, 14 to 22
    qreal terminalWidth = 0;        // 28%, 100 to 148
    qreal cardWidth = 0;            // 26%, 90 to 136
    qreal chevron = 0;              // 9%, 32 to 48
    qreal amountTextSize = 0;       // 4.5%, 18 to 26
    qreal offlineTextSize = 18;
    qreal iconFraction = 0.46;      // a pulsing icon's size in its circle
    WorldpayTerminalShape terminal; // terminalWidth wide, 1.45 times as high
    WorldpayCardShape card;         // cardWidth wide, 0.63 times as high

    static WorldpayDialogLayout forWidth(qreal width);
    bool operator==(const WorldpayDialogLayout &) const = default;
};

// The Worldpay card payment dialog (view WorldpayPaymentDialog.qml) on the shared frame: one
// WorldpaySale at a time, the terminal's notifications choosing the view, an access denial met
// once by renewing the credential, and every result map carrying the terminal's customer receipt.
//
// A capture reaches the cart through the capture callback the moment the sale reports it (also
// when the dialog has gone meanwhile), and an unknown outcome through its own callback, so that
// the hand-off can show its staff notice; the success view is for display only. Every give-up
// (cancel, removal, the time limit, a lost connection) aborts the sale at the gateway (WorldpaySale).
class WorldpayPaymentDialogState : public PaymentDialogState
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Created by a card payment")
    Q_PROPERTY(QString viewKind READ viewKind NOTIFY changed)
    Q_PROPERTY(QString stepText READ stepText NOTIFY changed)
    Q_PROPERTY(QString notificationText READ notificationText NOTIFY changed)
    Q_PROPERTY(QString notificationIcon READ notificationIcon NOTIFY changed)
    Q_PROPERTY(int notificationSerial READ notificationSerial NOTIFY changed)
    Q_PROPERTY(QString failedText READ failedText NOTIFY changed)
    Q_PROPERTY(bool settingsMode READ settingsMode NOTIFY changed)
    Q_PROPERTY(bool canTryAgain READ canTryAgain NOTIFY changed)
    Q_PROPERTY(bool showWorldpayCancel READ showWorldpayCancel NOTIFY changed)
    Q_PROPERTY(QColor worldpayBlue READ worldpayBlue CONSTANT)
    Q_PROPERTY(QColor paleBlue READ paleBlue CONSTANT)
    Q_PROPERTY(QColor settingsIndigo READ settingsIndigo CONSTANT)
    Q_PROPERTY(int notificationFadeMs READ notificationFadeMs CONSTANT)

public:
    static inline const QString kRouteName = QStringLiteral("Payment - Worldpay Card Terminal");
    // What the payment's journal record keeps for checkout.
    void setJournalTicket(const JournalTicket &ticket) { m_journal = ticket; }
    static constexpr int kProcessingPauseMs = 600;
    static constexpr int kCancelledCloseMs = 1500;
    static constexpr int kNotificationFadeMs = 400;
    static constexpr QRgb kWorldpayBlue = 0xFF003F87;
    static constexpr QRgb kPaleBlue = 0xFFE8EEF7;
    static constexpr QRgb kSettingsIndigo = 0xFF4F46E5;

    static inline const QString kCancelledText = QStringLiteral("Payment cancelled on terminal.");
    static inline const QString kDefaultErrorText = QStringLiteral("An error occurred. Please try again.");
    static inline const QString kNotReachedText =
        QStringLiteral("Could not reach the payment terminal. Please try again.");
    static inline const QString kOutcomeUnknownText = QStringLiteral(
        "We could not confirm whether this payment went through. Please ask a member of staff before paying again.");
    static inline const QString kExpiredText = QStringLiteral(
        "Your Worldpay license key has expired.\n\nTap \"Go to Settings\" to re-register with a new activation code "
        "from the Worldpay merchant portal.");
    static QString declinedText(const QString &outcome);
    static QString accessDeniedText(const QString &paypointRef);

    struct Inputs
    {
        QString paypointRef;
        QString posId;
        QString posReference; // carried; the flow does not use it
        QString posCredential;
        bool isProduction = false;

        // From the Worldpay settings in force (the test payment settings while test payments are
        // on, like the stored credential they go with) and the credential the cart read.
        static Inputs fromSettings(const QString &posCredential);
    };

    // Worldpay as checkout sees it: its dialog on the stored credential and the Worldpay settings
    // in force (no credential, no dialog); the terminal's customer receipt with a capture and a
    // failure; "Go to Settings" opening the control panel.
    static CardProviderDescriptor cardProvider();
    // What its dialog adds to the route's result.
    static inline const QString kControlPanelKey = QStringLiteral("openControlPanel");
    static inline const QString kCustomerReceiptKey = QStringLiteral("worldpayCustomerReceipt");

    WorldpayPaymentDialogState(const Inputs &inputs, const CardAmount &amount, WorldpaySale::CaptureCallback onPaymentSuccess,
                               WorldpaySale::UnknownOutcomeCallback onOutcomeUnknown = {}, QObject *parent = nullptr);
    ~WorldpayPaymentDialogState() override;

    QString viewName() const override { return QStringLiteral("WorldpayPaymentDialog"); }
    QString offlineText() const override;

    QString viewKind() const;
    QString stepText() const;
    QString notificationText() const { return m_statusText; }
    QString notificationIcon() const;
    int notificationSerial() const { return m_notificationSerial; }
    QString failedText() const;
    bool settingsMode() const { return m_settingsMode; }
    bool canTryAgain() const;
    bool showWorldpayCancel() const;
    bool isRefreshing() const { return m_refreshingNow; }
    std::optional<QString> refreshedKey() const { return m_refreshedKey; }
    std::optional<QString> customerReceipt() const { return m_customerReceipt; }
    bool outcomeUnknown() const { return m_outcomeUnknown; }
    WorldpaySale *sale() const { return m_sale; }
    QColor worldpayBlue() const { return QColor::fromRgba(kWorldpayBlue); }
    QColor paleBlue() const { return QColor::fromRgba(kPaleBlue); }
    QColor settingsIndigo() const { return QColor::fromRgba(kSettingsIndigo); }
    int notificationFadeMs() const { return kNotificationFadeMs; }

    // The failed view's buttons.
    Q_INVOKABLE void tryAgain();
    Q_INVOKABLE void cancelFailed();
    Q_INVOKABLE void goToSettings();
    Q_INVOKABLE kelvo::WorldpayDialogLayout worldpayLayoutFor(qreal width) const
    {
        return WorldpayDialogLayout::forWidth(width);
    }

protected:
    void startPayment() override;
    void onCancelRequested() override;
    bool hasProviderPaymentId() const override { return m_sale || m_refreshingNow; }
    void onRemoved() override;
    void completeResult(PaymentResult &result) const override;

private:
    void beginStart(const QString &credential);
    void onStatus(const QString &text);
    QCoro::Task<> onSaleEnded(WorldpaySale *sale);
    QCoro::Task<> handleDenial();
    void failWithSettings(const QString &text);
    void closeCancelled();
    void log(const QString &line) const;

    Inputs m_inputs;
    WorldpaySale::CaptureCallback m_onPaymentSuccess;
    WorldpaySale::UnknownOutcomeCallback m_onOutcomeUnknown;
    JournalTicket m_journal;
    QPointer<WorldpaySale> m_sale;
    bool m_settlingResult = false; // a sale's result is in; only its outcome view is left to show
    QString m_startCredential;
    std::optional<QString> m_refreshedKey;
    std::optional<QString> m_customerReceipt;
    QString m_statusText;
    int m_notificationSerial = 0;
    bool m_isRefreshing = false; // a renewal ran in this attempt: a second denial fails
    bool m_refreshingNow = false;
    bool m_settingsMode = false;
    bool m_closingCancelled = false;
    bool m_outcomeUnknown = false;
};

// The credential renewal that follows every captured Worldpay payment: stores the new credential
// (while Worldpay is still set up) and reports the terminal as connected. Runs on its own; its
// failures are only logged.
QCoro::Task<> renewWorldpayCredentialAfterCapture(QString credential, QString paypointRef, QString posId,
                                                  bool isProduction);

} // namespace kelvo

Q_DECLARE_METATYPE(kelvo::WorldpayDialogLayout)
