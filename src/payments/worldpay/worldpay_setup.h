#pragma once

#include <QColor>
#include <QString>

#include <QCoroTask>

#include <functional>
#include <optional>

namespace kelvo {

// What the Worldpay registration and key renewal need from the control panel that runs them.
// Only callbacks and values: the payments code does not know the panel.
struct WorldpaySetupContext
{
    // The panel is still shown; checked after every wait.
    std::function<bool()> isShown;
    QColor brandColor;
    // A Dojo terminal is saved or Teya is active: "Configure Worldpay?" is asked first.
    bool otherProviderConfigured = false;
    // The credential the panel shows (the renewal trades it).
    std::optional<QString> licenseKey;
    // Registered: Worldpay is the kiosk's provider with this credential, Dojo and Teya are gone.
    std::function<void(const QString &licenseKey)> onRegistered;
    // A renewal ended: the new credential (only on success) and the session state (true valid,
    // false expired or failed, nothing undetermined).
    std::function<void(const std::optional<QString> &licenseKey, std::optional<bool> sessionValid)> onRenewed;
    // The provider's state for the backend ("Worldpay", "Connected", the terminal id); by
    // default WorldpayService::reportConnected. The terminal id is the new credential.
    std::function<QCoro::Task<>(QString gateway, QString status, QString terminalId)> report;
    // The forced configuration refresh before a registration; by default ConfigPoller's.
    std::function<QCoro::Task<>()> refreshConfig;
};

// The Worldpay settings in force: the test payment settings while test payments are on (trimmed;
// environment lower-cased), else the configuration's.
struct WorldpaySettings
{
    QString paypointRef;
    QString posId;
    QString posReference;
    QString activationCode;
    QString environment;
    bool isProduction = false;

    static WorldpaySettings current();
};

namespace WorldpaySetup {

inline const QString kConfirmTitle = QStringLiteral("Configure Worldpay?");
inline const QString kConfirmText = QStringLiteral("This will clear your existing payment terminal configuration.");
inline const QString kMissingText =
    QStringLiteral("Worldpay credentials are not configured. Please contact your administrator.");
inline const QString kProgressView = QStringLiteral("WorldpayProgressDialog");
inline const QString kProgressTag = QStringLiteral("worldpay-progress");
inline const QString kResultTag = QStringLiteral("worldpay-result");
inline constexpr int kSnackMs = 4000;

// The progress dialog (not dismissible); returns its presenter request id.
int showLoadingDialog(const QString &text, const QColor &brandColor);
// The result sheet, while the panel is shown.
void showResultSheet(const WorldpaySetupContext &context, const QString &message, bool success, const QString &title);
// An error text as staff read it: a leading "TimeoutException: " removed, otherwise the first
// "Exception: " and then the first "TimeoutException: ".
QString staffText(const QString &errorText);

} // namespace WorldpaySetup

// Registers this kiosk with the Worldpay gateway and makes Worldpay its only card provider. The
// credential is stored, with the provider switch and the backend report, as soon as the gateway
// issues it, also when the panel has closed meanwhile: activation codes are one-time.
QCoro::Task<> openWorldpaySetup(WorldpaySetupContext context);

// Renews the stored credential on the gateway and tells staff how the session stands.
QCoro::Task<> refreshWorldpayToken(WorldpaySetupContext context);

} // namespace kelvo
