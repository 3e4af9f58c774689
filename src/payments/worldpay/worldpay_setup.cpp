/*
 * Registers the kiosk with the Worldpay gateway and later renews the stored credential, showing
 * progress and outcome through the Presenter. Both coroutines take their own copy of the context,
 * read the settings in force, hold a progress dialog open across the gateway call and close it
 * before acting on the result. The panel may disappear at any wait, so it is asked again
 * afterwards; a credential the gateway issued is stored before that question, and only callbacks
 * and sheets depend on the answer. Gateway exceptions are turned into a text inside the handler
 * and dealt with after the dialog has gone.
 */
#include "payments/worldpay/worldpay_setup.h"

#include "components/sheet_requests.h"
#include "core/config_poller.h"
#include "core/kiosk_config.h"
#include "core/kiosk_storage.h"
#include "core/presenter.h"
#include "payments/worldpay/worldpay_service.h"

#include <QDebug>

namespace kelvo {

namespace {

QString textOf(const QVariant &value)
{
    if (!value.isValid() || value.isNull())
        return {};
    return value.toString();
}

bool shown(const WorldpaySetupContext &context)
{
    // Calling an empty std::function throws, so a missing callback is tested first and counts as a
    // panel that is not shown. A context without isShown therefore ends registration before the
    // gateway is called.
    return context.isShown && context.isShown();
}

void closeRequest(int requestId)
{
    // Id 0 stands for no request. Asking isOpen first covers a dialog that has already gone by the
    // time the wait ends.
    if (requestId && Presenter::instance()->isOpen(requestId))
        Presenter::instance()->close(requestId);
}

// The reference parameter is sound because the caller awaits this task at once, which keeps its
// own context alive until the report is done.
QCoro::Task<> report(const WorldpaySetupContext &context, const QString &terminalId)
{
    const QString gateway = QString::fromLatin1("Worldpay");
    const QString status = QString::fromLatin1("Connected");
    if (context.report)
        co_await context.report(gateway, status, terminalId);
    else
        co_await WorldpayService::reportConnected(gateway, status, terminalId);
}

QString removeFirst(QString text, const QString &part)
{
    // Only the first occurrence goes: with part "Exception: ", the text "Exception: a Exception:
    // b" becomes "a Exception: b". A text without the part comes back unchanged.
    const qsizetype at = text.indexOf(part);
    if (at >= 0)
        text.remove(at, part.size());
    return text;
}

} // namespace

WorldpaySettings WorldpaySettings::current()
{
    WorldpaySettings s;
    // All fields come from one source: a value missing from the test map stays empty and is not
    // filled from the normal configuration.
    if (KioskConfig::isTestPaymentEnabled()) {
        const QVariantMap test = KioskConfig::testPaymentConfig();
        s.paypointRef = textOf(test.value(QStringLiteral("worldpay_paypoint_ref"))).trimmed();
        s.posId = textOf(test.value(QStringLiteral("worldpay_pos_id"))).trimmed();
        s.posReference = textOf(test.value(QStringLiteral("worldpay_pos_reference"))).trimmed();
        s.activationCode = textOf(test.value(QStringLiteral("worldpay_activation_code"))).trimmed();
        s.environment = textOf(test.value(QStringLiteral("worldpay_environment"))).trimmed();
        // Only this copy is lower-cased, for the comparison; s.environment keeps its spelling.
        // "PROD" and " Production " count as production, while "live" or an empty value does not.
        const QString lower = s.environment.toLower();
        s.isProduction = lower == QLatin1String("prod") || lower == QLatin1String("production");
    } else {
        s.paypointRef = KioskConfig::worldpayPaypointRef();
        s.posId = KioskConfig::worldpayPosId();
        s.posReference = KioskConfig::worldpayPosReference();
        s.activationCode = KioskConfig::worldpayActivationCode();
        s.environment = KioskConfig::worldpayEnvironment();
        s.isProduction = WorldpayService::isProductionEnvironment(s.environment);
    }
    return s;
}

namespace WorldpaySetup {

// The dialog cannot be dismissed by staff, so whoever opens it must keep the id and pass it to
// closeRequest on every path.
int showLoadingDialog(const QString &text, const QColor &brandColor)
{
    PresenterRequest dialog;
    dialog.kind = PresenterRequest::Kind::Dialog;
    dialog.view = kProgressView;
    dialog.message = text;
    dialog.dismissible = false;
    dialog.tag = kProgressTag;
    dialog.properties = {{QStringLiteral("message"), text}, {QStringLiteral("accent"), brandColor}};
    return Presenter::instance()->open(dialog);
}

void showResultSheet(const WorldpaySetupContext &context, const QString &message, bool success, const QString &title)
{
    // The check sits here as well as in the callers, so a sheet requested without a preceding
    // check cannot appear after the panel has closed.
    if (!shown(context))
        return;
    PresenterRequest sheet;
    sheet.kind = PresenterRequest::Kind::Sheet;
    sheet.title = title;
    sheet.message = message;
    sheet.icon = success ? QStringLiteral("check_circle") : QStringLiteral("error");
    sheet.buttons = {QStringLiteral("OK")};
    sheet.tag = kResultTag;
    // A white sheet of its own: the sign green or red and "OK" in the brand colour or
    // near-black, each legible on the panel.
    sheet.view = QStringLiteral("ResultSheet");
    sheet.properties = {{QStringLiteral("title"), title}, {QStringLiteral("message"), message},
        {QStringLiteral("success"), success}, {QStringLiteral("accent"), context.brandColor}};
    Presenter::instance()->open(sheet);
}

QString staffText(const QString &errorText)
{
    // The time-out's marker first: removing "Exception: " from inside "TimeoutException: " would
    // leave "Timeout" glued to the text.
    QString text = errorText;
    if (text.startsWith(QLatin1String("TimeoutException: ")))
        return text.mid(18);
    // The shorter marker is removed first, for example "Exception: Code refused" becomes "Code
    // refused".
    return removeFirst(removeFirst(text, QStringLiteral("Exception: ")), QStringLiteral("TimeoutException: "));
}

} // namespace WorldpaySetup

QCoro::Task<> openWorldpaySetup(WorldpaySetupContext context)
{
    using namespace WorldpaySetup;
    if (context.otherProviderConfigured) {
        const std::optional<bool> yes = co_await ConfirmSheet::ask(kConfirmTitle, kConfirmText, ConfirmSheet::Look::Staff);
        // Only an explicit yes goes on; a sheet that ends without an answer counts as no. Nothing
        // has been stored or cleared yet, so leaving here keeps the other provider as it was.
        if (!yes.value_or(false))
            co_return;
    }
    if (!shown(context))
        co_return;

    WorldpaySettings settings;
    // With test payments on there is no fetch and no first dialog; the settings are read straight
    // away.
    if (KioskConfig::isTestPaymentEnabled()) {
        settings = WorldpaySettings::current();
    } else {
        const int progress = showLoadingDialog(QStringLiteral("Fetching latest config…"), context.brandColor);
        if (context.refreshConfig)
            co_await context.refreshConfig();
        else
            co_await ConfigPoller::forceRefresh();
        // Closed before the panel is checked, since the early return below would otherwise leave
        // the dialog standing.
        closeRequest(progress);
        if (!shown(context))
            co_return;
        // Read only after the refresh has finished, so that the values just fetched are the ones
        // used.
        settings = WorldpaySettings::current();
    }
    // The gateway call takes all four, so one blank field stops the registration before an
    // activation code is used. The environment is not required here.
    if (settings.paypointRef.isEmpty() || settings.posId.isEmpty() || settings.posReference.isEmpty()
        || settings.activationCode.isEmpty()) {
        Presenter::instance()->showSnackBar(kMissingText, kSnackMs);
        co_return;
    }

    const int progress = showLoadingDialog(QStringLiteral("Registering…"), context.brandColor);
    QString licenseKey;
    QString failure;
    WorldpayRefusal refusal = WorldpayRefusal::None;
    // The WorldpayError handler comes first because only it can record the refusal. Any other
    // exception leaves refusal at None and is shown through staffText.
    try {
        licenseKey = co_await WorldpayService::registerPointOfSale(settings.paypointRef, settings.activationCode,
                                                                   settings.posId, settings.posReference,
                                                                   settings.isProduction);
    } catch (const WorldpayError &e) {
        failure = e.text();
        refusal = e.refusal();
    } catch (const std::exception &e) {
        failure = QString::fromUtf8(e.what());
    }
    // The modal goes in every case: nothing may stay stranded over the kiosk.
    closeRequest(progress);

    if (!failure.isEmpty()) {
        if (!shown(context))
            co_return;
        QString text = staffText(failure);
        // The gateway giving up on its side gets the advice below; the kiosk's own time limit has
        // a text of its own.
        if (refusal == WorldpayRefusal::GatewayTimedOut)
            text = QStringLiteral("Registration timed out. Please verify your Paypoint Reference and ensure the "
                                  "Activation Code has not already been used.");
        showResultSheet(context, text, false, QStringLiteral("Registration Failed"));
        co_return;
    }

    // The activation code is spent: the credential is kept whatever became of the panel.
    KioskStorage::saveWorldpayLicenseKey(licenseKey);
    KioskStorage::saveWorldpayActive();
    // The other providers are cleared only now, after success, so a failed registration leaves
    // their configuration in place.
    KioskStorage::clearDojoTerminal();
    KioskStorage::clearTeyaConfig();
    qInfo().noquote() << QStringLiteral("[Worldpay] Registered; Worldpay is the card provider now");
    // Reported before the panel is checked, so the backend learns of the change even when the
    // panel was closed during the wait.
    co_await report(context, licenseKey);
    if (!shown(context))
        co_return;
    if (context.onRegistered)
        context.onRegistered(licenseKey);
    showResultSheet(context, QStringLiteral("Worldpay terminal is now active on this kiosk."), true,
                    QStringLiteral("Registration Successful"));
}

QCoro::Task<> refreshWorldpayToken(WorldpaySetupContext context)
{
    using namespace WorldpaySetup;
    // The optional is tested before it is dereferenced; a key that is present but empty is treated
    // like none at all.
    if (!context.licenseKey || context.licenseKey->isEmpty()) {
        showResultSheet(context, QStringLiteral("No Worldpay license key found. Please register first."), false,
                        QStringLiteral("Not Registered"));
        co_return;
    }
    // Unlike registration, a renewal takes the settings as they stand and forces no configuration
    // refresh.
    const WorldpaySettings settings = WorldpaySettings::current();
    if (!shown(context))
        co_return;
    const int progress = showLoadingDialog(QStringLiteral("Refreshing token…"), context.brandColor);
    QString newKey;
    QString failure;
    bool denied = false;
    try {
        newKey = co_await WorldpayService::refreshToken(*context.licenseKey, settings.paypointRef, settings.posId,
                                                        settings.isProduction);
    } catch (const std::exception &e) {
        failure = QString::fromUtf8(e.what());
        // Classified inside the handler because the exception object no longer exists after it;
        // the flag carries the answer past the dialog's closing.
        denied = WorldpayService::isAccessDeniedError(e);
    }
    closeRequest(progress);

    if (failure.isEmpty()) {
        // The old credential may be spent: keep the new one, unless Worldpay was removed meanwhile.
        if (KioskStorage::loadWorldpayActive())
            KioskStorage::saveWorldpayLicenseKey(newKey);
        if (!shown(context))
            co_return;
        if (context.onRenewed)
            context.onRenewed(newKey, true);
        showResultSheet(context,
                        QStringLiteral("Worldpay token refreshed successfully. Terminal is ready to accept payments."),
                        true, QStringLiteral("Session Valid"));
        co_return;
    }
    // A failed renewal stores nothing, so the old credential stays and there is nothing left to do
    // without a panel.
    if (!shown(context))
        co_return;
    const QString text = staffText(failure);
    if (denied) {
        // Denied access has two readings, told apart by the old key's own expiry: an expired key
        // needs a new registration, an unexpired one points to the terminal.
        const bool expired = WorldpayService::isJwtExpired(*context.licenseKey);
        // Expired reports false; otherwise the session state stays undetermined. The explicit
        // optional gives both branches of the conditional a common type, which a bare false and
        // nullopt lack.
        if (context.onRenewed)
            context.onRenewed(std::nullopt, expired ? std::optional<bool>(false) : std::nullopt);
        if (expired)
            showResultSheet(context,
                            QStringLiteral("Your Worldpay license key has expired. Please disconnect and register again "
                                           "with a new activation code from the Worldpay merchant portal."),
                            false, QStringLiteral("Session Expired"));
        else
            showResultSheet(context,
                            QStringLiteral("Terminal \"%1\" is currently unavailable.\n\nThis can happen when the "
                                           "physical terminal is offline or inactive. Your license key is still valid "
                                           "— no re-registration needed.\n\nEnsure the terminal is powered on and "
                                           "connected, then try again.")
                                .arg(settings.paypointRef),
                            false, QStringLiteral("Terminal Unavailable"));
        co_return;
    }
    // Any other failure, such as a lost connection, reports the session as not valid but hands
    // over no key, so the panel is not told to replace its own.
    if (context.onRenewed)
        context.onRenewed(std::nullopt, false);
    showResultSheet(context, text, false, QStringLiteral("Refresh Failed"));
}

} // namespace kelvo
