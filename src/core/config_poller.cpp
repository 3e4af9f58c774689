#include "core/config_poller.h"
#include "core/detached_task.h"

#include "core/device_id.h"
#include "core/kiosk_config.h"
#include "core/kiosk_storage.h"
#include "core/time_scale.h"
#include "core/kiosk_api.h"
#include "core/network_errors.h"

#include <QDateTime>
#include <QDebug>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>

#include <QCoroNetworkReply>

#include <exception>
#include <memory>

namespace kelvo {

namespace {

constexpr const char *kLog = "[KioskConfig]";
constexpr const char *kWorldpayLog = "[Worldpay]";

using Headers = QList<QPair<QByteArray, QByteArray>>;

// The text of a session value: strings as they are, numbers in decimal; null and absent give "".
QString variantText(const QVariant &value)
{
    if (!value.isValid() || value.isNull())
        return {};
    const QJsonValue json = QJsonValue::fromVariant(value);
    if (json.isString())
        return json.toString();
    if (json.isDouble() || json.isBool())
        return KioskConfig::textOf(json); // decimal for numbers
    return value.toString();
}

bool isObject(const QVariant &value)
{
    return value.typeId() == QMetaType::QVariantMap;
}

// The bearer token of a session: "data"."token", trimmed; empty when there is none.
QString sessionToken(const QVariantMap &session)
{
    const QVariant data = session.value(QStringLiteral("data"));
    if (!isObject(data))
        return {};
    return variantText(data.toMap().value(QStringLiteral("token"))).trimmed();
}

// An error that happened while handling an answer (not while fetching it): its text is checked
// against the network markers like a failed request's.
struct PassError
{
    QString text;
};

QJsonObject parseObject(const QByteArray &body)
{
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError)
        throw PassError{QStringLiteral("FormatException: the answer is not JSON (%1)").arg(error.errorString())};
    if (!doc.isObject())
        throw PassError{QStringLiteral("FormatException: the answer is not a JSON object")};
    return doc.object();
}

bool isSuccess(const QJsonObject &answer)
{
    const QJsonValue success = answer.value(QStringLiteral("success"));
    return success.isBool() && success.toBool();
}

CallFailure failureOf(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const PassError &e) {
        return {e.text, FailureKind::BadAnswer};
    } catch (const KioskError &e) {
        return CallFailure::of(e);
    } catch (const std::exception &e) {
        return {QString::fromUtf8(e.what())};
    } catch (...) {
        // Called from the catch-alls of the ticks, which must end in a decision whatever failed.
        return {QStringLiteral("Unknown error")};
    }
}

QString exceptionText(std::exception_ptr error)
{
    return failureOf(std::move(error)).text;
}

enum class Outcome { Accepted, Rejected, Other };

// Tells the backend that the Worldpay terminal is connected with the new credential, which the
// backend keeps as the terminal id. It goes only to the backend (https, or this machine), and its
// failure is not logged: a refusal's text may quote what it was sent.
QCoro::Task<QJsonObject> reportConnected(const QString &credential)
{
    return KioskApi::post(QString::fromLatin1(ConfigPoller::kPaymentStatusPath),
                          OrderedJson::object({{QStringLiteral("gateway"), "worldpay"},
                                               {QStringLiteral("status"), "connected"},
                                               {QStringLiteral("terminal_id"), credential}}),
                          QStringLiteral("POST"), true);
}

} // namespace

struct ConfigPoller::Answer
{
    bool answered = false; // an HTTP answer arrived (any status)
    int status = 0;
    QByteArray body;
    QString errorText; // why nothing arrived
    FailureKind kind = FailureKind::Other;
};

struct ConfigPoller::State
{
    QTimer *timer = nullptr;
    QString pollToken;
    int autoLoginFailures = 0;
    bool worldpayRefreshing = false;
    bool warnedNoRenewer = false;
    // Installed where the app is composed (the Worldpay client); none until then.
    CredentialRenewer renewer;
    AccessDeniedCheck isAccessDeniedError;
    ExpiryCheck isJwtExpired;
    int inFlight = 0;
    // Changes with resetForTests, so that passes that were running before do nothing more.
    quint64 epoch = 0;
};

ConfigPoller::ConfigPoller(QObject *parent)
    : QObject(parent)
{
}

ConfigPoller *ConfigPoller::instance()
{
    // Never destroyed: passes still on their way may reach it while the process ends.
    static ConfigPoller *self = new ConfigPoller;
    return self;
}

ConfigPoller::State &ConfigPoller::state()
{
    static State s;
    if (!s.timer) {
        s.timer = new QTimer(instance());
        QObject::connect(s.timer, &QTimer::timeout, instance(), [] {
            // Not awaited: the tick runs on its own, and the next one comes 5 s later in any case.
            runDetached(runTick(state().pollToken), "configuration poll tick");
        });
    }
    return s;
}

// ---- poll lifecycle -------------------------------------------------------------------------

void ConfigPoller::startBackgroundRefresh(const QString &token)
{
    State &s = state();
    s.timer->stop();
    s.pollToken = token;
    s.timer->setInterval(TimeScale::scaled(kPollIntervalMs));
    s.timer->start();
}

void ConfigPoller::stopBackgroundRefresh()
{
    State &s = state();
    s.timer->stop();
    s.pollToken.clear();
}

bool ConfigPoller::isRunning()
{
    return state().timer->isActive();
}

void ConfigPoller::handleSessionExpired()
{
    qInfo().noquote() << kLog << "Session expired";
    stopBackgroundRefresh();
    KioskStorage::clearSessionOnly();
    KioskConfig::setSessionExpired(!KioskConfig::sessionExpired());
}

void ConfigPoller::setCredentialRenewer(CredentialRenewer renewer)
{
    state().renewer = std::move(renewer);
}

void ConfigPoller::setCredentialChecks(AccessDeniedCheck isAccessDeniedError, ExpiryCheck isJwtExpired)
{
    state().isAccessDeniedError = std::move(isAccessDeniedError);
    state().isJwtExpired = std::move(isJwtExpired);
}

int ConfigPoller::autoLoginFailures()
{
    return state().autoLoginFailures;
}

int ConfigPoller::requestsInFlight()
{
    return state().inFlight;
}

bool ConfigPoller::worldpayRefreshing()
{
    return state().worldpayRefreshing;
}

void ConfigPoller::resetForTests()
{
    State &s = state();
    s.timer->stop();
    s.pollToken.clear();
    s.autoLoginFailures = 0;
    s.worldpayRefreshing = false;
    s.warnedNoRenewer = false;
    s.renewer = {};
    s.isAccessDeniedError = {};
    s.isJwtExpired = {};
    // Requests still on their way end by their time limits; their passes see the new epoch
    // and change nothing.
    ++s.epoch;
}

// ---- requests ------------------------------------------------------------------------------

QCoro::Task<ConfigPoller::Answer> ConfigPoller::send(QByteArray verb, QString path, Headers headers,
                                                     QByteArray body, int limitMs)
{
    QNetworkRequest request(KioskApi::url(path));
    for (const auto &[name, value] : headers)
        request.setRawHeader(name, value);
    // The limit covers the whole exchange (Qt's transfer time-out restarts with every byte), so a
    // slow or trickling server cannot keep a tick alive past it and overlapping ticks stay few.
    request.setTransferTimeout(0);
    QNetworkAccessManager *network = KioskApi::network();
    QNetworkReply *reply = verb == "POST" ? network->post(request, body) : network->get(request);

    // The timer belongs to the reply: the abort below finishes the reply, and with it this
    // coroutine, while the timer is still emitting.
    auto timedOut = std::make_shared<bool>(false);
    auto *limit = new QTimer(reply);
    limit->setSingleShot(true);
    QObject::connect(limit, &QTimer::timeout, reply, [reply, timedOut] {
        *timedOut = true;
        reply->abort();
    });
    limit->start(TimeScale::scaled(limitMs));

    ++state().inFlight;
    co_await reply;
    --state().inFlight;
    limit->stop();

    Answer answer;
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    const int code = int(reply->error());
    // An HTTP status error is an answer; any other error means no complete answer arrived.
    const bool statusError = (code >= 201 && code <= 299 && reply->error() != QNetworkReply::ContentReSendError)
                             || (code >= 401 && code <= 499);
    if (!*timedOut && status.isValid() && (reply->error() == QNetworkReply::NoError || statusError)) {
        answer.answered = true;
        answer.status = status.toInt();
        answer.body = reply->readAll();
    } else if (*timedOut) {
        answer.errorText = NetworkErrors::timeoutErrorText(limitMs);
        answer.kind = FailureKind::TimedOut;
    } else {
        answer.errorText = NetworkErrors::replyErrorText(reply);
        answer.kind = NetworkErrors::networkErrorKind(reply->error());
    }
    // Only deleted later, and never disconnected: Qt tells its network thread about an abort
    // through the reply's own signals after "finished", and a reply cut off from them leaves its
    // connection busy for good (after six of those no request to the backend goes out any more).
    reply->deleteLater();
    co_return answer;
}

QCoro::Task<ConfigPoller::Answer> ConfigPoller::sendReLogin(const QString &deviceId)
{
    QJsonObject body;
    body.insert(QStringLiteral("device_id"), deviceId);
    const Headers headers{{QByteArrayLiteral("Accept"), QByteArrayLiteral("application/json")},
                          {QByteArrayLiteral("Content-Type"), QByteArrayLiteral("application/json")}};
    return send("POST", QString::fromLatin1(kReLoginPath), headers,
                QJsonDocument(body).toJson(QJsonDocument::Compact), kReLoginTimeoutMs);
}

QCoro::Task<ConfigPoller::Answer> ConfigPoller::fetchConfig(const QString &token)
{
    const Headers headers{{QByteArrayLiteral("Authorization"), "Bearer " + token.toUtf8()},
                          {QByteArrayLiteral("Accept"), QByteArrayLiteral("application/json")}};
    return send("GET", QString::fromLatin1(kConfigPath), headers, {}, kConfigTimeoutMs);
}

// ---- merge ---------------------------------------------------------------------------------

QVariantMap ConfigPoller::mergeConfigAnswer(const QVariantMap &session, const QJsonObject &answer,
                                            bool withPinsAndPermissions)
{
    QVariantMap merged = session;
    const QJsonValue answerData = answer.value(QStringLiteral("data"));
    if (!answerData.isObject())
        return merged;
    const QJsonObject data = answerData.toObject();

    const QVariant sessionData = session.value(QStringLiteral("data"));
    QVariantMap newData = isObject(sessionData) ? sessionData.toMap() : QVariantMap{};
    const QVariantMap answerMap = data.toVariantMap();
    for (auto it = answerMap.cbegin(); it != answerMap.cend(); ++it)
        newData.insert(it.key(), it.value());
    merged.insert(QStringLiteral("data"), newData);

    if (withPinsAndPermissions) {
        const QJsonValue kioskValue = data.value(QStringLiteral("kiosk"));
        if (kioskValue.isObject()) {
            const QJsonObject kiosk = kioskValue.toObject();
            for (const char *key : {"admin_pin", "staff_pin"}) {
                const QString pin = KioskConfig::textOf(kiosk.value(QLatin1String(key)));
                if (!pin.isEmpty())
                    merged.insert(QLatin1String(key), pin);
            }
            for (const char *key : {"admin_permissions", "staff_permissions"}) {
                const QJsonValue permissions = kiosk.value(QLatin1String(key));
                if (!permissions.isUndefined() && !permissions.isNull())
                    merged.insert(QLatin1String(key), permissions.toVariant());
            }
        }
    }
    return merged;
}

// ---- the poll ------------------------------------------------------------------------------

QCoro::Task<QString> ConfigPoller::deviceIdFor(QVariantMap session, bool trimmed)
{
    const QVariant stored = session.value(QStringLiteral("device_id"));
    QString id = variantText(stored);
    if (trimmed)
        id = id.trimmed();
    // The poll asks DeviceId when the stored id is absent or empty; the forced refresh only when
    // it is absent.
    const bool absent = !stored.isValid() || stored.isNull();
    if (absent || (trimmed && id.isEmpty()))
        id = co_await DeviceId::get();
    co_return id;
}

QCoro::Task<> ConfigPoller::runTick(QString token)
{
    const quint64 epoch = state().epoch;
    bool endedEarly = false;
    CallFailure failure;
    bool failed = false;

    try {
        const Answer answer = co_await fetchConfig(token);
        if (state().epoch != epoch)
            co_return;
        if (!answer.answered) {
            failed = true;
            failure = {answer.errorText, answer.kind};
        } else if (answer.status == 401) {
            endedEarly = true;
            const std::optional<QVariantMap> session = KioskStorage::load();
            if (!session) {
                handleSessionExpired();
            } else {
                const QString deviceId = co_await deviceIdFor(*session, true);
                if (state().epoch != epoch)
                    co_return;
                co_await reLogin(deviceId, false);
            }
        } else if (answer.status == 403) {
            endedEarly = true;
            KioskConfig::setKioskInactive(true);
        } else if (answer.status == 200) {
            const QJsonObject body = parseObject(answer.body);
            if (isSuccess(body)) {
                KioskConfig::setInternetOffline(false);
                if (!KioskStorage::load()) {
                    endedEarly = true;
                } else {
                    const QVariantMap merged = KioskStorage::update(
                        [&body](QVariantMap &now) { now = mergeConfigAnswer(now, body, true); });
                    KioskConfig::initialize(merged);
                }
            }
        }
    } catch (...) {
        // Everything: the tick ends in a decision whatever failed, and the timer goes on.
        failed = true;
        failure = failureOf(std::current_exception());
    }
    if (state().epoch != epoch)
        co_return;

    if (failed && isPollNetworkFailure(failure.kind) && !KioskConfig::kioskInactive())
        KioskConfig::setInternetOffline(true);

    emit instance()->tickFinished();
    if (!endedEarly)
        runDetached(maybeRefreshWorldpayToken(), "Worldpay credential renewal");
}

QCoro::Task<> ConfigPoller::reLogin(QString deviceId, bool forced)
{
    const quint64 epoch = state().epoch;
    const Answer answer = co_await sendReLogin(deviceId);
    if (state().epoch != epoch)
        co_return;
    State &s = state();

    Outcome outcome = Outcome::Other;
    QJsonObject data;
    if (answer.answered && answer.status == 200) {
        QJsonParseError error{};
        const QJsonDocument doc = QJsonDocument::fromJson(answer.body, &error);
        if (doc.isObject()) {
            const QJsonObject body = doc.object();
            if (!isSuccess(body)) {
                outcome = Outcome::Rejected;
            } else if (body.value(QStringLiteral("data")).isObject()) {
                outcome = Outcome::Accepted;
                data = body.value(QStringLiteral("data")).toObject();
            }
        }
    } else if (answer.answered && answer.status == 404) {
        outcome = Outcome::Rejected;
    }

    switch (outcome) {
    case Outcome::Accepted: {
        if (!forced)
            s.autoLoginFailures = 0;
        // The session as it is now, not as it was at the 401: whatever was saved during the
        // re-login stays.
        if (!KioskStorage::load()) {
            // Removed meanwhile (deactivation): nothing to log in to any more.
            qInfo().noquote() << kLog << "Re-login answered after the session was removed; ignored";
            co_return;
        }
        KioskStorage::update([&](QVariantMap &now) {
            now.insert(QStringLiteral("data"), data.toVariantMap());
            now.insert(QStringLiteral("device_id"), deviceId);
        });
        qInfo().noquote() << kLog << "Re-login succeeded";
        const QString token = KioskConfig::textOf(data.value(QStringLiteral("token")));
        if (!token.isEmpty())
            startBackgroundRefresh(token);
        break;
    }
    case Outcome::Rejected:
        if (forced) {
            qInfo().noquote() << kLog << "Re-login rejected";
            handleSessionExpired();
        } else {
            ++s.autoLoginFailures;
            qInfo().noquote() << kLog << "Re-login rejected (" << s.autoLoginFailures << "of"
                              << kMaxRejectedReLogins << ")";
            if (s.autoLoginFailures >= kMaxRejectedReLogins) {
                s.autoLoginFailures = 0;
                handleSessionExpired();
            }
        }
        break;
    case Outcome::Other:
        if (!forced)
            s.autoLoginFailures = 0;
        break;
    }
}

// ---- forced refresh ------------------------------------------------------------------------

QCoro::Task<> ConfigPoller::forceRefresh()
{
    const quint64 epoch = state().epoch;
    co_await forceRefreshPass();
    if (state().epoch == epoch)
        emit instance()->forcedRefreshFinished();
}

QCoro::Task<> ConfigPoller::forceRefreshPass()
{
    const quint64 epoch = state().epoch;
    const std::optional<QVariantMap> session = KioskStorage::load();
    if (!session)
        co_return;
    const QString token = sessionToken(*session);
    if (token.isEmpty())
        co_return;

    CallFailure failure;
    bool failed = false;
    try {
        const Answer answer = co_await fetchConfig(token);
        if (state().epoch != epoch)
            co_return;
        if (!answer.answered) {
            failed = true;
            failure = {answer.errorText, answer.kind};
        } else if (answer.status == 401) {
            const QString deviceId = co_await deviceIdFor(*session, false);
            if (state().epoch != epoch)
                co_return;
            co_await reLogin(deviceId, true);
        } else if (answer.status == 403) {
            KioskConfig::setKioskInactive(true);
        } else if (answer.status == 200) {
            KioskConfig::setInternetOffline(false);
            const QJsonObject body = parseObject(answer.body);
            if (isSuccess(body)) {
                KioskConfig::setKioskInactive(false);
                // Merged into the session as it is now: the request may have taken seconds.
                if (KioskStorage::load()) {
                    const QVariantMap merged = KioskStorage::update(
                        [&body](QVariantMap &now) { now = mergeConfigAnswer(now, body, false); });
                    KioskConfig::initialize(merged);
                }
            }
        }
    } catch (...) {
        // Everything: the refresh ends in a decision whatever failed.
        failed = true;
        failure = failureOf(std::current_exception());
    }
    if (state().epoch != epoch)
        co_return;
    if (failed && isForcedRefreshNetworkFailure(failure.kind))
        KioskConfig::setInternetOffline(true);
}

// ---- Worldpay credential renewal -----------------------------------------------------------

QCoro::Task<> ConfigPoller::maybeRefreshWorldpayToken()
{
    State &s = state();
    const quint64 epoch = s.epoch;
    if (s.worldpayRefreshing)
        co_return;
    if (!KioskStorage::loadWorldpayActive())
        co_return;
    const std::optional<QString> licenseKey = KioskStorage::loadWorldpayLicenseKey();
    if (!licenseKey)
        co_return;
    const std::optional<qint64> refreshedAt = KioskStorage::loadWorldpayKeyRefreshedAt();
    if (refreshedAt) {
        const qint64 age = QDateTime::currentMSecsSinceEpoch() - *refreshedAt;
        if (age < qint64(TimeScale::scaled(int(kWorldpayRenewAfterMs))))
            co_return;
    }

    s.worldpayRefreshing = true;
    // While test payments are on, the stored credential is the test one (KioskStorage reads the
    // test twins), so it is renewed on the gateway and paypoint of the test configuration.
    QString paypointRef = KioskConfig::worldpayPaypointRef();
    QString posId = KioskConfig::worldpayPosId();
    QString environment = KioskConfig::worldpayEnvironment();
    if (KioskConfig::isTestPaymentEnabled()) {
        const QVariantMap test = KioskConfig::testPaymentConfig();
        paypointRef = variantText(test.value(QStringLiteral("worldpay_paypoint_ref"))).trimmed();
        posId = variantText(test.value(QStringLiteral("worldpay_pos_id"))).trimmed();
        environment = variantText(test.value(QStringLiteral("worldpay_environment"))).trimmed();
    }
    if (paypointRef.isEmpty() || posId.isEmpty()) {
        s.worldpayRefreshing = false;
        emit instance()->worldpayRenewalFinished(false);
        co_return;
    }
    if (!s.renewer) {
        if (!s.warnedNoRenewer) {
            s.warnedNoRenewer = true;
            qWarning().noquote() << kWorldpayLog << "No credential renewer installed; renewal skipped";
        }
        s.worldpayRefreshing = false;
        emit instance()->worldpayRenewalFinished(false);
        co_return;
    }
    const bool production = KioskConfig::isWorldpayProduction(environment);

    QString newKey;
    QString errorText;
    std::exception_ptr error;
    bool failed = false;
    try {
        newKey = co_await s.renewer(*licenseKey, paypointRef, posId, production);
        if (newKey.trimmed().isEmpty()) {
            failed = true;
            errorText = QStringLiteral("No license key in refresh response");
        }
    } catch (...) {
        // Everything: a renewal that failed in any way is logged and reported as failed.
        failed = true;
        error = std::current_exception();
        errorText = exceptionText(error);
    }
    if (state().epoch != epoch)
        co_return;

    if (failed) {
        const bool denied = error && s.isAccessDeniedError && s.isAccessDeniedError(error);
        const bool expired = denied && s.isJwtExpired && s.isJwtExpired(*licenseKey);
        // The refusal speaks of the credential sent; staff may have registered anew meanwhile.
        const bool replaced = KioskStorage::loadWorldpayLicenseKey() != licenseKey;
        if (denied && expired && replaced) {
            qWarning().noquote() << kWorldpayLog << "A replaced credential was refused; the current set-up stays";
        } else if (denied && expired) {
            qWarning().noquote() << kWorldpayLog
                                 << "Credential refused and expired; Worldpay set-up removed";
            KioskStorage::clearWorldpayConfig();
        } else {
            // The error texts of the renewal carry no credential.
            qWarning().noquote() << kWorldpayLog << "Credential renewal failed:" << errorText;
        }
        s.worldpayRefreshing = false;
        emit instance()->worldpayRenewalFinished(false);
        co_return;
    }

    // The kiosk was deactivated or staff removed Worldpay while the gateway answered: the new
    // credential belongs to a set-up that is gone. Storing it would bring the key back, after a
    // deactivation even as a session file of its own.
    if (!KioskStorage::loadWorldpayActive()) {
        qInfo().noquote() << kWorldpayLog << "Credential renewed after the Worldpay set-up was removed; dropped";
        s.worldpayRefreshing = false;
        emit instance()->worldpayRenewalFinished(false);
        co_return;
    }

    KioskStorage::saveWorldpayLicenseKey(newKey);
    qInfo().noquote() << kWorldpayLog << "Credential renewed";
    try {
        co_await reportConnected(newKey);
    } catch (const std::exception &e) {
        // The backend learns of the new credential with the next renewal. Only the kind is
        // logged: a refusal's text may quote the credential it was sent.
        qWarning().noquote() << kWorldpayLog << "Telling the backend of the new credential failed:"
                             << failureKindName(failureKindOf(e));
    }
    if (state().epoch != epoch)
        co_return;
    s.worldpayRefreshing = false;
    emit instance()->worldpayRenewalFinished(true);
}

} // namespace kelvo
