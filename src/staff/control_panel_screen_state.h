#pragma once

#include "core/navigator.h"
#include "payments/dojo/dojo_service.h"
#include "staff/control_panel_actions.h"

#include <QColor>
#include <QDateTime>
#include <QJsonObject>
#include <QObject>
#include <QtQml/qqmlregistration.h>
#include <QString>
#include <QTimer>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>

#include <QCoroTask>

#include <QPointer>

#include <functional>
#include <optional>
#include <utility>

namespace kelvo {

// The control panel (view ControlPanelScreen.qml): the staff home page. A title block, a grid of
// action cards gated by KioskConfig::permissions, the Integrations section and the deactivate
// button; while the kiosk is offline only "Wi-Fi Settings" and "Exit Kiosk". Its back rule does not
// leave the panel while card payment is on and no payment method is set up.
//
// While the panel exists the offline overlay stays away (the panel has its own offline form);
// when it goes, the overlay comes back if the kiosk is still offline.
class ControlPanelScreenState : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Created with its route")
    Q_PROPERTY(bool requirePaymentSetup READ requirePaymentSetup WRITE setRequirePaymentSetup NOTIFY modeChanged)
    Q_PROPERTY(bool offline READ offline NOTIFY offlineChanged)
    Q_PROPERTY(QColor brandColor READ brandColor NOTIFY brandColorChanged)
    Q_PROPERTY(QString kioskLabel READ kioskLabel NOTIFY configChanged)
    Q_PROPERTY(QString appVersion READ appVersion CONSTANT)
    Q_PROPERTY(QString vendorName READ vendorName NOTIFY configChanged)
    Q_PROPERTY(QString branchName READ branchName NOTIFY configChanged)
    // The width the layout follows (the view sets it).
    Q_PROPERTY(double screenWidth READ screenWidth WRITE setScreenWidth NOTIFY cardsChanged)
    Q_PROPERTY(int columns READ columns NOTIFY cardsChanged)
    // Rows of exactly `columns` cells: {"key", "label", "icon"} or {"empty": true}.
    Q_PROPERTY(QVariantList cardRows READ cardRows NOTIFY cardsChanged)
    Q_PROPERTY(bool showIntegrations READ showIntegrations NOTIFY cardsChanged)
    Q_PROPERTY(bool showDeactivate READ showDeactivate NOTIFY cardsChanged)
    Q_PROPERTY(bool printerEnabled READ printerEnabled WRITE setPrinterEnabled NOTIFY printerEnabledChanged)
    Q_PROPERTY(bool isDeactivating READ isDeactivating WRITE setDeactivating NOTIFY isDeactivatingChanged)
    // The Integrations list: the rows of the providers on offer (see integrationRows()) and, while
    // test payments are on, the pulsing banner above them.
    Q_PROPERTY(QVariantList integrationRows READ integrationRows NOTIFY integrationsChanged)
    Q_PROPERTY(bool showTestModeBanner READ showTestModeBanner NOTIFY integrationsChanged)
    // Payments: the card payment records still open (see paymentRows()).
    Q_PROPERTY(QVariantList paymentRows READ paymentRows NOTIFY paymentsChanged)
    Q_PROPERTY(bool showPayments READ showPayments NOTIFY paymentsChanged)
    Q_PROPERTY(bool mayResolvePayments READ mayResolvePayments NOTIFY paymentsChanged)

public:
    static constexpr int kHomeFadeMs = 500;
    static constexpr int kSnackMs = 2000;
    static constexpr QRgb kSnackColor = 0xFFDC2626;
    static constexpr double kWideScreenWidth = 600;
    static inline const QString kRouteName = QStringLiteral("Control Panel Screen");
    static inline const QString kView = QStringLiteral("ControlPanelScreen");
    static inline const QString kPaymentRequiredTag = QStringLiteral("payment-method-required");
    static inline const QString kPaymentRequiredTitle = QStringLiteral("Payment Method Required");
    static inline const QString kPaymentRequiredText = QStringLiteral(
        "Please configure at least one payment method before proceeding.\n\n"
        "Set up Dojo, Teya, or Worldpay in the Integrations section below.");

    static inline const QString kExitConfirmTag = QStringLiteral("exit-kiosk-confirm");
    static inline const QString kExitConfirmTitle = QStringLiteral("Exit Kiosk?");
    static inline const QString kExitAction = QStringLiteral("Exit Kiosk");
    static inline const QString kExitConfirmText =
        QStringLiteral("The kiosk app will close and this machine's desktop will be shown.");
    static constexpr int kExitConfirmButton = 1;
    static inline const QString kExitNeedsAdminText = QStringLiteral("Only an admin can exit the kiosk.");
    static inline const QString kCardPaymentWithheldTag = QStringLiteral("card-payment-withheld");
    static inline const QString kCardPaymentWithheldTitle = QStringLiteral("Card Payment Not Set Up");
    static inline const QString kCardPaymentWithheldText = QStringLiteral(
        "Card payment is not offered until a payment method is set up.\n\n"
        "Ask an admin to set up Dojo, Teya, or Worldpay in the control panel.");

    // ---- Integrations ----
    static constexpr int kIntegrationSnackMs = 4000;
    static inline const QString kDojo = QStringLiteral("dojo");
    static inline const QString kTeya = QStringLiteral("teya");
    static inline const QString kWorldpay = QStringLiteral("worldpay");
    static inline const QString kDojoTerminalPageView = QStringLiteral("DojoTerminalPage");
    static inline const QString kReplaceMessage =
        QStringLiteral("This will clear your existing payment gateway configuration.");
    static inline const QString kNoDojoKeyText =
        QStringLiteral("Dojo API Key is not configured. Contact your administrator.");
    static inline const QString kNoTeyaClientText = QStringLiteral("Teya Client ID is not configured in backend.");
    static inline const QString kNotReportedText = QStringLiteral(
        "The backend has not been told about this payment change yet. The kiosk keeps trying.");
    static constexpr int kLicenseKeyShownChars = 24;

    // ---- Deactivation ----
    static inline const QString kDeactivateTitle = QStringLiteral("Deactivate Kiosk?");
    static inline const QString kDeactivateText =
        QStringLiteral("This will deactivate the kiosk and return to the activation screen.");
    static inline const QString kDeactivateFailedText = QStringLiteral("Failed to deactivate kiosk");
    static inline const QString kSessionNotDeletedText = QStringLiteral(
        "The kiosk is deactivated, but its session file could not be deleted. Restart the kiosk PC "
        "before activating it again.");
    static inline const QString kDeactivatePath = QStringLiteral("kiosk/deactivate");
    static inline const QString kPaymentsWaitingTag = QStringLiteral("payments-waiting");
    static inline const QString kPaymentsWaitingTitle = QStringLiteral("Cannot Deactivate");
    // "%1": how many payment records are open.
    static inline const QString kPaymentsWaitingText =
        QStringLiteral("Payments waiting for an order: %1. Resolve them under Payments before deactivating.");
    // "%1": how many order log entries this enrolment has not sent yet.
    static inline const QString kLogEntriesWaitingText = QStringLiteral(
        "Order log entries not sent yet: %1. Wait until the kiosk is online and they are sent, then try again.");
    static inline const QString kDeactivateAction = QStringLiteral("Deactivation");
    static constexpr int kActivationFadeMs = 400;
    static constexpr int kClearAttempts = 3;
    static constexpr int kClearRetryMs = 500;

    // ---- Payments ----
    static inline const QString kPaymentsTitle = QStringLiteral("Payments");
    static inline const QString kPlaceAgainText = QStringLiteral("Place order again");
    static inline const QString kMarkResolvedText = QStringLiteral("Mark as resolved");
    static inline const QString kResolveTitle = QStringLiteral("Mark as Resolved?");
    static inline const QString kResolveText = QStringLiteral(
        "Only when the payment has been refunded or the customer has been handed their order. "
        "The payment leaves this list and the order's log records it.");
    static inline const QString kPlacingStateText = QStringLiteral("Placing the order");
    static inline const QString kRefusedStateText = QStringLiteral("Refused: %1");
    static inline const QString kUnknownStateText = QStringLiteral("Outcome unknown");
    static inline const QString kStartedStateText = QStringLiteral("In progress at the terminal");
    static inline const QString kPlaceAgainBusyText = QStringLiteral("This payment's order is being placed already");
    static inline const QString kResolveBusyText =
        QStringLiteral("This payment's order is being placed right now. Try again when the try has ended.");
    static constexpr int kPaymentsRefreshMs = 1000;
    // What staff do to a record; the card payment service installs them (src/app).
    struct PaymentRecordActions
    {
        std::function<bool(const QString &id)> placeAgain;
        std::function<bool(const QString &id)> markResolved;
        std::function<void()> markSeen;
    };
    static void setPaymentRecordActions(PaymentRecordActions actions);

    // Card keys: the permission keys of the online cards, and the two offline cards.
    static inline const QString kWifiCard = QStringLiteral("wifi_settings");
    static inline const QString kExitCard = QStringLiteral("exit_kiosk");

    explicit ControlPanelScreenState(QObject *parent = nullptr);
    ~ControlPanelScreenState() override;

    // The route of the panel: pushed by the staff door and after activation (normal mode), or
    // in place of the start-up screen in payment setup mode with the configuration it loaded.
    static Route makeRoute(int fadeMs, bool requirePaymentSetup = false,
                           const std::optional<QVariantMap> &kioskData = std::nullopt);


    // The panel runs the forced configuration refresh (ConfigPoller::forceRefresh) when it opens;
    // it handles its own failures, and a network failure there turns the panel into its offline
    // form. Tests replace it; an empty function goes back to the real one.
    using ConfigRefresher = std::function<QCoro::Task<void>()>;
    static void setConfigRefresherForTests(ConfigRefresher refresher);

    bool requirePaymentSetup() const { return m_requirePaymentSetup; }
    void setRequirePaymentSetup(bool on);
    std::optional<QVariantMap> kioskData() const { return m_kioskData; }
    void setKioskData(const std::optional<QVariantMap> &data) { m_kioskData = data; }

    bool offline() const;
    QColor brandColor() const;
    QString kioskLabel() const;
    QString appVersion() const;
    QString vendorName() const;
    QString branchName() const;

    double screenWidth() const { return m_screenWidth; }
    void setScreenWidth(double width);
    int columns() const;
    QVariantList cardRows() const;
    // The online cards the permissions in force allow, in their fixed order (keys).
    QStringList permittedCards() const;
    // The card keys on offer now: the permitted cards online; Wi-Fi and Exit offline.
    QStringList offeredCards() const;
    bool showIntegrations() const;
    bool showDeactivate() const;

    // The fields other parts of the panel set (printer card, payment integrations, deactivation).
    bool printerEnabled() const { return m_printerEnabled; }
    void setPrinterEnabled(bool on);
    bool isDeactivating() const { return m_isDeactivating; }
    void setDeactivating(bool on);
    // The payment set-up as the Integrations rows show it; each setter redraws the rows.
    std::optional<QVariantMap> dojoTerminal() const { return m_dojoTerminal; }
    void setDojoTerminal(const std::optional<QVariantMap> &terminal);
    std::optional<QVariantMap> teyaTerminal() const { return m_teyaTerminal; }
    void setTeyaTerminal(const std::optional<QVariantMap> &terminal);
    bool teyaActive() const { return m_teyaActive; }
    void setTeyaActive(bool on);
    bool worldpayActive() const { return m_worldpayActive; }
    void setWorldpayActive(bool on);
    std::optional<QString> worldpayLicenseKey() const { return m_worldpayLicenseKey; }
    void setWorldpayLicenseKey(const std::optional<QString> &key);
    std::optional<bool> worldpaySessionValid() const { return m_worldpaySessionValid; }
    void setWorldpaySessionValid(std::optional<bool> valid);

    // Reads the stored printer switch and payment setup into the fields above.
    void loadSavedState();
    // A saved Dojo terminal, Teya active, or Worldpay active with its key.
    bool hasAnyPaymentConfigured() const;

    // Staff could set up a card provider here: one on offer has what its set-up needs (Dojo an
    // API key, Teya a client id). Without one the back rule never holds staff on the panel.
    bool canSetUpPayment() const;

    // ---- Integrations ----
    // One map per provider on offer ("dojo", "teya", "worldpay", exact texts), top to bottom:
    // {"provider", "title", "icon", "setUp", "expired", "status", "statusTone" ("green", "red",
    // "grey"), "pill" ("Active", "Expired" or ""), "details" [{"label", "value"}], "licenseLine",
    // "tokenLine" {"text", "expired"} or empty, "worldpayButtons", "notReported"}.
    QVariantList integrationRows() const;
    bool showTestModeBanner() const;
    // A tap on a row.
    Q_INVOKABLE void openIntegration(const QString &provider);
    // The Worldpay row's buttons.
    Q_INVOKABLE void refreshWorldpayToken();
    Q_INVOKABLE void disconnectWorldpay();

    // Values the rows and the reports read from the stored terminal maps.
    static QString dojoTid(const QVariantMap &terminal);
    static QString dojoTerminalId(const QVariantMap &terminal);
    // The terminal id reported for a Dojo choice: the first non-empty of "properties"."tid",
    // "tid", "terminalId", "terminal_id", "id" (what the row shows before a bare "id").
    static QString dojoReportedTerminalId(const QVariantMap &terminal);
    // Teya: "tid", else "terminal_id", else "id".
    static QString teyaReportedTerminalId(const QVariantMap &terminal);
    // The License Key line's value: the first 24 characters and "…"; a credential of 48 characters
    // or fewer shows at most half of itself.
    static QString licenseKeyPreview(const QString &credential);
    // The token line for a credential expiring at `expiry` (local), seen at `now`:
    // {"text", "expired"}.
    static QVariantMap tokenLine(const QDateTime &expiry, const QDateTime &now);
    // Tests fix the clock of the token line; an empty function goes back to the real one.
    static void setClockForTests(std::function<QDateTime()> clock);

    // The Dojo credentials: the test settings while test payments are on, else the configuration,
    // completed from the stored session when its API key is empty (what is found is kept in
    // KioskConfig when `remember`).
    static DojoCredentials dojoCredentials(bool remember = true);
    // The Teya client id and secret, from the test settings while test payments are on.
    static std::pair<QString, QString> teyaCredentials();

    // The confirmation before one provider replaces another: true only for "Yes".
    static QCoro::Task<bool> confirmReplacingProvider(QString title, QString message);
    // Reports a change (PaymentStatusReport); a failure is shown to staff, and the row says
    // "Not reported" until a resend is accepted. True when the backend accepted it.
    static QCoro::Task<bool> reportPaymentStatus(QString gateway, QString status, QString terminalId);
    // What choosing a terminal stores, reports and shows; `panel` may be gone by then (the
    // storage changes stand either way).
    static QCoro::Task<> chooseDojoTerminal(QPointer<ControlPanelScreenState> panel, QJsonObject terminal);
    static QCoro::Task<> chooseTeyaTerminal(QPointer<ControlPanelScreenState> panel, QVariantMap terminal);

    // ---- Payments ----
    // One map per open record, oldest first: {"id", "provider", "reference", "amount", "time",
    // "state" ("placing", "refused", "unknown"), "stateText", "canPlaceAgain"}.
    QVariantList paymentRows() const { return m_paymentRows; }
    bool showPayments() const { return !m_paymentRows.isEmpty(); }
    // The role that may set up payment may also settle payments.
    bool mayResolvePayments() const;
    Q_INVOKABLE void placePaymentAgain(const QString &id);
    // Asks first; "Yes" settles the record.
    Q_INVOKABLE void resolvePayment(const QString &id);
    // Reads the records again (a timer does while the panel exists); records shown to staff count
    // as seen.
    void refreshPayments();
    static QVariantList paymentRowsOf(const QVariantList &records);

    // ---- Deactivation ----
    // The body of "kiosk/deactivate": {} or {"activation_code": code as text}.
    static QJsonObject deactivationBody(const std::optional<QVariantMap> &session);
    // The button: the confirmation sheet, then the deactivation; ignored while one runs.
    Q_INVOKABLE void confirmDeactivate();

    // The back rule (header's BACK and a system back request).
    Q_INVOKABLE void handleBack();
    // A tap on a card, an Integrations row ("payment_integration") or the deactivate button: the
    // key mapped to its action (panelActionForKey).
    Q_INVOKABLE void activate(const QString &key);
    // Runs an action: the panel's own (Wi-Fi settings, exit, deactivation), else the one the app
    // registered (ControlPanelActions: the updater, the Teya and Worldpay set-ups, where the Teya
    // pages read teyaCredentials() and teyaTerminal() and hand the chosen terminal to
    // chooseTeyaTerminal, and Worldpay's registration reports through reportPaymentStatus), else
    // the panel's default (back office pages, the printer sheet, a placeholder page), else staff
    // are told it is not on this kiosk yet.
    void run(PanelAction action);
    // The printer card's switch.
    Q_INVOKABLE void setPrinterSwitch(bool on);
    // A red floating notice for 2 s, while the panel is shown.
    Q_INVOKABLE void showSnack(const QString &message);

    // Tells staff that the kiosk goes to its customers without card payment (see
    // KioskConfig::cardPaymentWithheld).
    static void showCardPaymentWithheldNotice();

    // The panel's route on the navigator (0 when it is not on one).
    int routeId() const;

signals:
    void modeChanged();
    void offlineChanged();
    void brandColorChanged();
    void configChanged();
    void cardsChanged();
    void printerEnabledChanged();
    void isDeactivatingChanged();
    void integrationsChanged();
    void paymentsChanged();

private:
    QCoro::Task<> openDojoTerminalPage();
    QCoro::Task<> openTeyaSetup();
    QCoro::Task<> runDisconnectWorldpay();
    static QCoro::Task<> runDeactivation(QPointer<ControlPanelScreenState> panel);
    // Card payments still open would lose their only trace with the enrolment: staff resolve them
    // first. True (and staff are told) while any is open.
    static bool refuseWhilePaymentsOpen();
    QCoro::Task<> runConfirmDeactivate();
    bool m_opening = false;
    QCoro::Task<void> refreshConfig();
    // "Exit Kiosk": an admin confirms first; anyone else is told no.
    void confirmExit();
    void openPlaceholderPage(const QString &title);
    // Orders, Order Logs, Reports and Item Management: their back office page.
    bool openBackOfficePage(PanelAction action);

    QCoro::Task<> runResolvePayment(QString id);
    QVariantList m_paymentRows;
    QTimer *m_paymentsTimer = nullptr;
    bool m_resolving = false;

    bool m_requirePaymentSetup = false;
    std::optional<QVariantMap> m_kioskData;
    double m_screenWidth = 540;
    bool m_printerEnabled = false;
    bool m_isDeactivating = false;
    std::optional<QVariantMap> m_dojoTerminal;
    std::optional<QVariantMap> m_teyaTerminal;
    bool m_teyaActive = false;
    bool m_worldpayActive = false;
    std::optional<QString> m_worldpayLicenseKey;
    std::optional<bool> m_worldpaySessionValid;
};

} // namespace kelvo
