#include "entry/splash_screen_state.h"
#include "core/detached_task.h"

#include "core/navigator.h"
#include "core/app_state.h"
#include "core/kiosk_config.h"
#include "core/kiosk_storage.h"
#include "core/time_scale.h"
#include "entry/screen_support.h"
#include "core/config_poller.h"
#include "core/crash_report_service.h"
#include "core/device_id.h"
#include "core/kiosk_api.h"
#include "core/log_masking.h"
#include "core/menu/menu_cache_service.h"
#include "shell/error_handler.h"
#include "core/ordered_json.h"
#include "entry/home_screen_state.h"
#include "entry/staff_hooks.h"

#include <QDebug>
#include <QJsonDocument>
#include <QJsonValue>
#include <QNetworkRequest>
#include <QPointer>
#include <QTimer>

#include <QCoroTimer>

#include <chrono>

namespace kelvo {

namespace {

const QString kLog = QStringLiteral("[Splash] ");

// The text of a session value: strings as they are, numbers in decimal; null and absent give "".
QString variantText(const QVariant &value)
{
    if (!value.isValid() || value.isNull())
        return {};
    if (value.typeId() == QMetaType::QString)
        return value.toString();
    return KioskConfig::textOf(QJsonValue::fromVariant(value));
}

// The bearer token of a session: "data"."token" as text, trimmed; it counts only when "data" is
// an object.
QString sessionToken(const QVariantMap &session)
{
    const QVariant data = session.value(QStringLiteral("data"));
    if (data.typeId() != QMetaType::QVariantMap)
        return {};
    return variantText(data.toMap().value(QStringLiteral("token"))).trimmed();
}

std::optional<QJsonObject> parseObject(const QByteArray &body)
{
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return std::nullopt;
    return doc.object();
}

bool isSuccess(const QJsonObject &answer)
{
    const QJsonValue success = answer.value(QStringLiteral("success"));
    return success.isBool() && success.toBool();
}

QCoro::Task<KioskApiReply> fetchConfig(const QString &token)
{
    QNetworkRequest request(KioskApi::url(QString::fromLatin1(SplashScreenState::kConfigPath)));
    request.setRawHeader("Authorization", "Bearer " + token.toUtf8());
    request.setRawHeader("Accept", "application/json");
    return KioskApi::sendOnce(request, "GET", std::nullopt, SplashScreenState::kConfigTimeoutMs);
}

QCoro::Task<KioskApiReply> sendReLogin(const QString &deviceId)
{
    QNetworkRequest request(KioskApi::url(QString::fromLatin1(SplashScreenState::kReLoginPath)));
    request.setRawHeader("Accept", "application/json");
    request.setRawHeader("Content-Type", "application/json");
    QJsonObject body;
    body.insert(QStringLiteral("device_id"), deviceId);
    // A re-login issues a new token: it must not be sent twice behind our back.
    return KioskApi::sendOnce(request, "POST", QJsonDocument(body).toJson(QJsonDocument::Compact),
                              SplashScreenState::kReLoginTimeoutMs, false);
}

bool allStatusesActive()
{
    return KioskConfig::kioskStatus() == 1 && KioskConfig::branchStatus() == 1 && KioskConfig::vendorStatus() == 1;
}

} // namespace

struct SplashScreenState::ReLoginOutcome
{
    ReLogin kind = ReLogin::Nothing;
    ConfigResult result;
};

SplashScreenState::SplashScreenState(QObject *parent)
    : QObject(parent)
{
    // Whoever creates the state pushes its route right after; the work starts once it is there.
    QTimer::singleShot(0, this, [this] { loadAndNavigate(); });
}

SplashScreenState::~SplashScreenState() = default;

Route SplashScreenState::makeRoute(const QString &routeName, int fadeMs)
{
    return Route::page(routeName, kView, new SplashScreenState, fadeMs);
}

// ---- the start --------------------------------------------------------------------------------

QCoro::Task<> SplashScreenState::loadAndNavigate()
{
    if (m_started)
        co_return;
    m_started = true;
    const QPointer<SplashScreenState> self(this);

    // All three run at once; the splash goes on when all three have ended. The crash resend is
    // waited for at most 10 s and may go on after that.
    QCoro::Task<> minimumStay = QCoro::sleepFor(std::chrono::milliseconds(TimeScale::scaled(kMinimumStayMs)));
    QCoro::Task<ConfigResult> config = loadConfig(true);
    QCoro::Task<> crash = awaitAtMost(sendPendingCrash(), kCrashResendLimitMs);

    co_await minimumStay;
    const ConfigResult result = co_await config;
    co_await crash;

    // The app shell may have replaced the whole stack meanwhile (inactive, closed, session
    // ended): then it has already opened the screen that applies.
    if (!self || !isOnNavigator(self))
        co_return;
    self->navigateTo(result);
}

SplashScreenState::FirstScreen SplashScreenState::chooseFirstScreen(const ConfigResult &result)
{
    if (result.outOfOrder)
        return FirstScreen::OutOfOrder;
    if (result.storeClosed)
        return FirstScreen::StoreClosed;
    if (!result.config)
        return FirstScreen::Activation;
    if (!KioskConfig::isOnlinePaymentEnabled())
        return FirstScreen::Home;
    if (KioskConfig::isCardPaymentReady())
        return FirstScreen::Home;
    return FirstScreen::PaymentSetup;
}

Screen SplashScreenState::screenOf(FirstScreen screen)
{
    switch (screen) {
    case FirstScreen::OutOfOrder: return Screen::OutOfOrder;
    case FirstScreen::StoreClosed: return Screen::StoreClosed;
    case FirstScreen::Activation: return Screen::Activation;
    case FirstScreen::Home: return Screen::Home;
    case FirstScreen::PaymentSetup: return Screen::ControlPanel;
    }
    return Screen::Home;
}

QString SplashScreenState::routeNameOf(FirstScreen screen)
{
    return screenRouteName(screenOf(screen));
}

void SplashScreenState::navigateTo(const ConfigResult &result)
{
    Navigator *nav = Navigator::instance();
    if (!nav)
        return;
    const FirstScreen screen = chooseFirstScreen(result);
    qInfo().noquote() << kLog + QStringLiteral("First screen: ") + routeNameOf(screen);
    if (screen == FirstScreen::PaymentSetup) {
        runDetached(runPaymentSetup(result.config.value_or(QVariantMap{})), "splash: payment setup");
        return;
    }
    // The Home screen reads the configuration the splash applied (KioskConfig::rawConfig).
    nav->replaceAll(makeScreenRoute(screenOf(screen), kFadeMs));
}

// Card payment is on but no terminal is set up: only staff may go on, through the PIN sheet, to
// the control panel that requires a payment set-up. The splash stays underneath; a sheet closed
// without a PIN comes back, so the kiosk never rests on a splash that leads nowhere.
QCoro::Task<> SplashScreenState::runPaymentSetup(QVariantMap config)
{
    const QPointer<SplashScreenState> self(this);
    for (;;) {
        const QString trimmedName = KioskConfig::kioskName().trimmed();
        // A named local, not a temporary inside the co_await: GCC 12 destroys such a temporary
        // twice when the awaited coroutine takes it by reference.
        const QString name = trimmedName.isEmpty() ? QStringLiteral("Kiosk") : trimmedName;
        // As the staff door does: the offline overlay must not cover the PIN sheet.
        ErrorHandler::setBypassingOffline(true);
        const bool accepted = co_await EntryStaffHooks::askPinFor(name);
        ErrorHandler::setBypassingOffline(false);
        if (!self || !isOnNavigator(self))
            co_return;
        if (accepted) {
            Navigator *nav = Navigator::instance();
            if (!nav)
                co_return;
            const EntryStaffHooks &staff = EntryStaffHooks::installed();
            if (staff.maySetUpPayment && staff.maySetUpPayment()) {
                nav->replaceAll(makeScreenRoute(Screen::ControlPanel, kFadeMs,
                                                {{QStringLiteral("requirePaymentSetup"), true},
                                                 {QStringLiteral("kioskData"), config}}));
                co_return;
            }
            // A login that may not set up payment would find no way on from the setup panel: the
            // kiosk serves its customers without card payment instead, and staff are told why.
            qInfo().noquote() << kLog + QStringLiteral("Login may not set up payment; starting without card payment");
            KioskConfig::setCardPaymentWithheld(true);
            nav->replaceAll(makeScreenRoute(Screen::Home, kFadeMs, {{QStringLiteral("config"), config}}));
            if (staff.showCardPaymentWithheldNotice)
                staff.showCardPaymentWithheldNotice();
            co_return;
        }
        co_await QCoro::sleepFor(std::chrono::milliseconds(TimeScale::scaled(kPinSheetReshowDelayMs)));
        if (!self || !isOnNavigator(self))
            co_return;
    }
}

// ---- the configuration --------------------------------------------------------------------------

QCoro::Task<SplashScreenState::ConfigResult> SplashScreenState::loadConfig(bool tryAutoLogin)
{
    const std::optional<QVariantMap> stored = KioskStorage::load();
    const QString token = stored ? sessionToken(*stored) : QString();
    if (!stored || token.isEmpty())
        co_return ConfigResult{};

    const KioskApiReply reply = co_await fetchConfig(token);
    // Whatever was saved while the request ran (a PIN, a card terminal) is part of the session
    // from here on: nothing below works from the copy read before it.
    const auto current = [&stored] { return KioskStorage::load().value_or(*stored); };

    if (reply.answered && reply.status == 401) {
        if (tryAutoLogin) {
            const ReLoginOutcome outcome = co_await SplashScreenState::tryAutoLogin();
            if (outcome.kind == ReLogin::Accepted)
                co_return outcome.result;
            if (outcome.kind == ReLogin::Rejected) {
                qInfo().noquote() << kLog + QStringLiteral("Re-login rejected; the session has ended");
                ConfigPoller::handleSessionExpired();
                co_return ConfigResult{};
            }
        }
        // The token may still be good for the rest of the backend: start from the stored session.
        const QVariantMap session = current();
        KioskConfig::initialize(session);
        ConfigPoller::startBackgroundRefresh(token);
        MenuCacheService::instance()->start();
        runDetached(reportAppVersion(), "splash: version report");
        co_return ConfigResult{session, false, false};
    }

    if (reply.answered && reply.status == 403) {
        KioskConfig::initialize(current());
        KioskConfig::setKioskInactive(true);
        ConfigPoller::startBackgroundRefresh(token);
        co_return ConfigResult{std::nullopt, true, false};
    }

    if (reply.answered && reply.status == 200) {
        const std::optional<QJsonObject> body = parseObject(reply.body);
        if (body && isSuccess(*body)) {
            bool merged = false;
            const QVariantMap session = KioskStorage::update([&](QVariantMap &now) {
                // An answer for another enrolment than the one now stored is not applied to it.
                if (sessionToken(now) != token)
                    return;
                now = ConfigPoller::mergeConfigAnswer(now, *body, true);
                merged = true;
            });
            if (merged) {
                KioskConfig::initialize(session);
                ConfigPoller::startBackgroundRefresh(token);
                MenuCacheService::instance()->start();
                runDetached(reportAppVersion(), "splash: version report");
                co_return ConfigResult{session, !allStatusesActive(), KioskConfig::kioskClosed()};
            }
        }
    }

    // Another status, an unsuccessful or malformed answer, no network, a time-out: the kiosk
    // starts from what it knows. The Home screen starts the menu pre-cache itself.
    if (!reply.answered)
        qInfo().noquote() << kLog + QStringLiteral("Configuration not loaded; starting from the stored session");
    ConfigPoller::startBackgroundRefresh(token);
    runDetached(reportAppVersion(), "splash: version report");
    const QVariantMap session = current();
    KioskConfig::initialize(session);
    co_return ConfigResult{session, false, false};
}

QCoro::Task<SplashScreenState::ReLoginOutcome> SplashScreenState::tryAutoLogin()
{
    QString deviceId = variantText(KioskStorage::load().value_or(QVariantMap()).value(QStringLiteral("device_id"))).trimmed();
    if (deviceId.isEmpty())
        deviceId = co_await DeviceId::get();

    const KioskApiReply reply = co_await sendReLogin(deviceId);
    if (!reply.answered)
        co_return ReLoginOutcome{};
    if (reply.status != 200)
        co_return ReLoginOutcome{reply.status == 404 ? ReLogin::Rejected : ReLogin::Nothing, {}};
    const std::optional<QJsonObject> body = parseObject(reply.body);
    if (!body)
        co_return ReLoginOutcome{};
    if (!isSuccess(*body))
        co_return ReLoginOutcome{ReLogin::Rejected, {}};
    const QJsonValue data = body->value(QStringLiteral("data"));
    if (!data.isObject())
        co_return ReLoginOutcome{};

    // The new enrolment replaces "data" whole, in the session as it is now; the configuration is
    // then loaded again with its token, without another re-login.
    KioskStorage::update([&](QVariantMap &now) {
        now.insert(QStringLiteral("data"), data.toObject().toVariantMap());
        now.insert(QStringLiteral("device_id"), deviceId);
    });
    qInfo().noquote() << kLog + QStringLiteral("Re-login succeeded");
    const ConfigResult result = co_await loadConfig(false);
    co_return ReLoginOutcome{ReLogin::Accepted, result};
}

// ---- crash resend and version report ------------------------------------------------------------

QCoro::Task<> SplashScreenState::sendPendingCrash()
{
    try {
        const std::optional<QVariantMap> crash = KioskStorage::loadPendingCrash();
        if (!crash)
            co_return;
        KioskStorage::clearPendingCrash();
        const auto text = [&crash](const char *key) -> std::optional<QString> {
            const QVariant v = crash->value(QLatin1String(key));
            if (!v.isValid() || v.isNull())
                return std::nullopt;
            return variantText(v);
        };
        const QString message = kCrashPrefix + text("error_message").value_or(QStringLiteral("Unknown error"));
        const QString type = text("error_type").value_or(QString::fromLatin1(CrashReportService::kCrash));
        const QString stack = text("stack_trace").value_or(QString());
        co_await CrashReportService::report(message, type, text("current_screen"), stack);
    } catch (...) {
        // Everything: a lost report of the previous run must not hold up this one.
        qWarning().noquote() << "[Splash] The previous run's crash report was not sent:"
                             << maskSecrets(currentExceptionText());
    }
}

QCoro::Task<> SplashScreenState::reportAppVersion()
{
    try {
        const OrderedJson body = OrderedJson::object({{QStringLiteral("app_version"), AppState::appVersion()},
                                                      {QStringLiteral("platform"), QString::fromLatin1(kVersionPlatform)}});
        co_await KioskApi::post(QString::fromLatin1(kVersionPath), body);
    } catch (const std::exception &e) {
        // The backend learns the version at the next start.
        qWarning().noquote() << "[Splash] The app version was not reported:" << failureKindName(failureKindOf(e));
    }
}

} // namespace kelvo
