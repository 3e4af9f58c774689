/*
 * Sends the kiosk's requests to the Dojo REST API and turns the answers into JSON objects, HTTP
 * statuses or a thrown DojoError. The operations are coroutines that build headers, send through
 * the shared kiosk API without repeating a request, and then sort the reply. Both creates share
 * one helper, while the calls on an existing intent or session check its id before it goes into a
 * path. The base address is kept between calls as an override and a cached lookup, without a lock,
 * so calls belong on one thread.
 */
#include "payments/dojo/dojo_service.h"

#include "core/network_errors.h"
#include "core/kiosk_api.h"
#include "core/kiosk_config.h"
#include "core/log_masking.h"
#include "core/network_access.h"
#include "core/ordered_json.h"
#include "payments/card_amount.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonParseError>
#include <QNetworkRequest>
#include <QRegularExpression>
#include <QSettings>

#include <algorithm>
#include <cmath>

namespace kelvo {

namespace {

constexpr const char *kLog = "[Dojo]";

// Set by setBaseUrl() and asked first by baseUrl(). Returned by reference so that callers can
// assign or reset it.
std::optional<QString> &baseUrlOverride()
{
    static std::optional<QString> address;
    return address;
}

// Filled by the first baseUrl() call that finds no override. A later change to the environment or
// the settings file has no effect until the process restarts or resetForTests() clears this.
std::optional<QString> &cachedBaseUrl()
{
    static std::optional<QString> address;
    return address;
}

// Gives none for an address that cannot be used, so that the lookup moves on to its next source. A
// path after the host is kept: host/api// ends as host/api.
std::optional<QString> usableAddress(const QString &raw)
{
    QString address = raw.trimmed();
    // Request paths bring their own leading slash, so the address must end without one. Text made
    // only of slashes or blanks ends empty and is passed over without a warning.
    while (address.endsWith(QLatin1Char('/')))
        address.chop(1);
    if (address.isEmpty())
        return std::nullopt;
    const QUrl url(address, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")) || url.host().isEmpty()) {
        qWarning().noquote() << kLog << "Ignoring a Dojo address that is not an http(s) address with a host";
        return std::nullopt;
    }
    if (scheme == QLatin1String("http") && !NetworkAccess::isLoopbackHost(url.host())) {
        // Every Dojo request carries the secret key: in the clear only to this machine.
        qWarning().noquote() << kLog << "Ignoring a Dojo address over plain http:"
                             << "http is only allowed for this machine (127.0.0.1, ::1, localhost); use https";
        return std::nullopt;
    }
    return address;
}

// The first usable address wins, in the order command line, environment, settings file, built-in
// default. A source with an unusable address counts as not set and does not stop the lookup.
QString lookUpBaseUrl()
{
    const QString option = QString::fromLatin1(DojoService::kBaseUrlOption);
    // Without an application object there are no arguments to read, and further down no executable
    // folder to look in.
    const QStringList arguments = QCoreApplication::instance() ? QCoreApplication::arguments() : QStringList();
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString &arg = arguments.at(i);
        std::optional<QString> found;
        // Both forms are taken. The option has 10 characters, so for --dojo-url=X the text from
        // position 11 on is X. A plain option at the very end has no value and is ignored.
        if (arg == option && i + 1 < arguments.size())
            found = usableAddress(arguments.at(i + 1));
        else if (arg.startsWith(option + QLatin1Char('=')))
            found = usableAddress(arg.mid(option.size() + 1));
        // An unusable value leaves found empty and the loop goes on, so a later option can still
        // count.
        if (found)
            return *found;
    }
    if (auto fromEnvironment = usableAddress(QString::fromUtf8(qgetenv(DojoService::kBaseUrlEnvironment))))
        return *fromEnvironment;
    if (QCoreApplication::instance()) {
        const QString path = QDir(QCoreApplication::applicationDirPath())
                                 .filePath(QString::fromLatin1(KioskConfig::kSettingsFileName));
        if (QFileInfo::exists(path)) {
            const QSettings settings(path, QSettings::IniFormat);
            if (auto fromFile = usableAddress(settings.value(QString::fromLatin1(DojoService::kSettingsBaseUrlKey)).toString()))
                return *fromFile;
        }
    }
    return QString::fromLatin1(DojoService::kDefaultBaseUrl);
}

// path has to start with "/", since the looked-up base address ends without one.
QNetworkRequest makeRequest(const QString &path, const DojoService::Headers &headers)
{
    QNetworkRequest request(QUrl(DojoService::baseUrl() + path));
    for (const auto &h : headers)
        request.setRawHeader(h.first, h.second);
    return request;
}

// A JSON object, or none for any other body.
std::optional<QJsonObject> objectOf(const QByteArray &body)
{
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return std::nullopt;
    return doc.object();
}

// Callers go on to read status and body straight after this call, so it must not return. Status -1
// marks that there is no HTTP answer.
[[noreturn]] void throwUnanswered(const KioskApiReply &reply)
{
    // A request that timed out or whose connection broke may have reached Dojo all the same.
    throw DojoError(reply.errorText, -1, !reply.neverSent, reply.kind);
}

// Flattens nested lists by calling itself: ["a", ["b", "c"]] gives "a, b, c". An object inside
// becomes compact JSON.
QString textOfValue(const QJsonValue &value)
{
    if (value.isString())
        return value.toString();
    if (value.isArray()) {
        QStringList parts;
        for (const QJsonValue &v : value.toArray())
            parts << textOfValue(v);
        return parts.join(QStringLiteral(", "));
    }
    if (value.isObject())
        return QString::fromUtf8(QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact));
    return KioskConfig::textOf(value);
}

// Path, body, credentials and key are taken by value because the coroutine is suspended during the
// request and references to a caller's temporaries could dangle. The two char pointers are string
// literals, which live as long as the program.
QCoro::Task<QJsonObject> create(const char *operation, const char *logPath, QString path, QByteArray body,
                                DojoCredentials credentials, QString idempotencyKey)
{
    DojoService::Headers headers = DojoService::headers(credentials);
    // An empty key means no header at all, which is how the session create calls this.
    if (!idempotencyKey.isEmpty())
        headers.append(qMakePair(QByteArray(DojoService::kIdempotencyHeader), idempotencyKey.toUtf8()));
    // Not resendable by Qt on its own: a second create is sent only by the caller, with the same key.
    const KioskApiReply reply = co_await KioskApi::sendOnce(makeRequest(path, headers), "POST", body,
                                                            DojoService::kCreateTimeoutMs, false);
    if (!reply.answered)
        throwUnanswered(reply);
    // The body is judged before the status: a 500 with an HTML page gives "Invalid response from
    // Dojo (500)" of kind BadAnswer, while a 500 with a JSON object reaches the error text below.
    const std::optional<QJsonObject> object = objectOf(reply.body);
    if (!object)
        throw DojoError(QStringLiteral("Invalid response from Dojo (%1)").arg(reply.status), reply.status, false,
                        FailureKind::BadAnswer);
    qInfo().noquote() << kLog << "POST" << logPath << "→" << reply.status;
    qInfo().noquote() << kLog << operation << "response:" << maskedForLog(reply.body);
    // Any other status is a failure, a 202 included, even though the body is an object.
    if (reply.status == 200 || reply.status == 201)
        co_return *object;
    const QString text = DojoService::extractErrorMessage(object, reply.body).value_or(QString());
    qWarning().noquote() << kLog << operation << "error:" << text;
    throw DojoError(text, reply.status);
}

} // namespace

// ---- money -----------------------------------------------------------------------------------

QString DojoService::currencyCodeFromSymbol(const QString &currencySymbol)
{
    return CardAmount::currencyCodeOf(currencySymbol);
}

qint64 DojoService::toMinorUnits(const QString &currencyCode, double amount)
{
    return CardAmount::minorUnitsOf(currencyCode, amount);
}

// ---- base address --------------------------------------------------------------------------

QString DojoService::baseUrl()
{
    // The override is checked on each call and leaves the cache alone, so it takes effect at once
    // even after a lookup.
    if (baseUrlOverride())
        return *baseUrlOverride();
    if (!cachedBaseUrl())
        cachedBaseUrl() = lookUpBaseUrl();
    return *cachedBaseUrl();
}

void DojoService::setBaseUrl(const QString &address)
{
    // Blank text removes only the override; a cached lookup stays and is used again without a new
    // search.
    if (address.trimmed().isEmpty()) {
        baseUrlOverride().reset();
        return;
    }
    QString a = address.trimmed();
    while (a.endsWith(QLatin1Char('/')))
        a.chop(1);
    baseUrlOverride() = a;
}

void DojoService::resetForTests()
{
    // Both have to go: with the cache left in place the next baseUrl() would return the old
    // address instead of searching again.
    baseUrlOverride().reset();
    cachedBaseUrl().reset();
}

// ---- requests ------------------------------------------------------------------------------

DojoService::Headers DojoService::headers(const DojoCredentials &credentials, bool includeContentType)
{
    Headers h;
    const auto add = [&h](const QByteArray &name, const QByteArray &value) { h.append(qMakePair(name, value)); };
    add("Authorization", "Basic " + credentials.apiKey.toUtf8());
    // The GET calls pass false, as they send no body.
    if (includeContentType)
        add("Content-Type", "application/json");
    add("Accept", "application/json");
    add("version", kApiVersion);
    // An empty id leaves its header out instead of sending it empty; cancelSession() relies on
    // this for the reseller id.
    if (!credentials.softwareHouseId.isEmpty())
        add("software-house-id", credentials.softwareHouseId.toUtf8());
    if (!credentials.resellerId.isEmpty())
        add("reseller-id", credentials.resellerId.toUtf8());
    return h;
}

QCoro::Task<QJsonObject> DojoService::createPaymentIntent(qint64 amount, DojoCredentials credentials,
                                                          QString currencyCode, QString idempotencyKey)
{
    // amount is in minor units, so 1250 with GBP asks for 12.50. The capture mode is Auto, and
    // this class has no capture call of its own.
    const OrderedJson body = OrderedJson::object({
        {QStringLiteral("amount"), OrderedJson::object({{QStringLiteral("value"), amount},
                                                        {QStringLiteral("currencyCode"), currencyCode}})},
        {QStringLiteral("reference"), QStringLiteral("Kiosk Order")},
        {QStringLiteral("captureMode"), QStringLiteral("Auto")},
        {QStringLiteral("paymentMethods"), OrderedJson::array({QStringLiteral("Card")})},
    });
    co_return co_await create("createPaymentIntent", "payment-intents", QStringLiteral("/payment-intents"),
                              body.toJson(), std::move(credentials), std::move(idempotencyKey));
}

QCoro::Task<QJsonObject> DojoService::createTerminalSession(DojoCredentials credentials, QString paymentIntentId,
                                                            QString terminalId)
{
    const OrderedJson body = OrderedJson::object({
        {QStringLiteral("terminalId"), terminalId},
        {QStringLiteral("details"),
         OrderedJson::object({{QStringLiteral("sale"), OrderedJson::object({{QStringLiteral("paymentIntentId"), paymentIntentId}})},
                              {QStringLiteral("sessionType"), QStringLiteral("Sale")}})},
    });
    // Serialised once, so the logged text and the sent bytes are the same.
    const QByteArray bytes = body.toJson();
    qInfo().noquote() << kLog << "createTerminalSession request:" << QString::fromUtf8(bytes);
    // The empty last argument means no idempotency key, so repeating this call after a lost answer
    // could open a second session for the same intent.
    co_return co_await create("createTerminalSession", "terminal-sessions", QStringLiteral("/terminal-sessions"),
                              bytes, std::move(credentials), QString());
}

QCoro::Task<QJsonObject> DojoService::getPaymentIntent(DojoCredentials credentials, QString paymentIntentId)
{
    // An invalid id throws before anything is sent. The task carries the exception, so the caller
    // sees it on awaiting.
    const QString id = pathId(paymentIntentId, "payment intent id");
    const KioskApiReply reply = co_await KioskApi::sendOnce(
        makeRequest(QStringLiteral("/payment-intents/") + id, headers(credentials, false)), "GET", std::nullopt,
        kSessionTimeoutMs);
    if (!reply.answered)
        throwUnanswered(reply);
    qInfo().noquote() << kLog << "GET payment-intents/" + paymentIntentId << "→" << reply.status;
    // The status is judged first here, unlike in create(): a 500 gives "Failed to get payment
    // intent (500)" whatever its body holds, and the body goes only to the log.
    if (reply.status != 200) {
        qWarning().noquote() << kLog << "getPaymentIntent error body:" << maskedForLog(reply.body);
        throw DojoError(QStringLiteral("Failed to get payment intent (%1)").arg(reply.status), reply.status);
    }
    const std::optional<QJsonObject> object = objectOf(reply.body);
    // A 200 that cannot be read is a BadAnswer and not lost: Dojo did answer, but the intent's
    // state stays unknown to the caller.
    if (!object)
        throw DojoError(QStringLiteral("Invalid response from Dojo (%1)").arg(reply.status), reply.status, false,
                        FailureKind::BadAnswer);
    co_return *object;
}

// Checks in the same order as getPaymentIntent(): id, answer, status, body. A caller can tell a
// missing answer from a refusal by the kind and isLost().
QCoro::Task<QJsonObject> DojoService::getSessionStatus(DojoCredentials credentials, QString sessionId)
{
    const QString id = pathId(sessionId, "terminal session id");
    const KioskApiReply reply = co_await KioskApi::sendOnce(
        makeRequest(QStringLiteral("/terminal-sessions/") + id, headers(credentials, false)), "GET", std::nullopt,
        kSessionTimeoutMs);
    if (!reply.answered)
        throwUnanswered(reply);
    qInfo().noquote() << kLog << "GET terminal-sessions/" + sessionId << "→" << reply.status;
    if (reply.status != 200) {
        qWarning().noquote() << kLog << "getSessionStatus error body:" << maskedForLog(reply.body);
        throw DojoError(QStringLiteral("Failed to get session status (%1)").arg(reply.status), reply.status);
    }
    const std::optional<QJsonObject> object = objectOf(reply.body);
    if (!object)
        throw DojoError(QStringLiteral("Invalid response from Dojo (%1)").arg(reply.status), reply.status, false,
                        FailureKind::BadAnswer);
    qInfo().noquote() << kLog << "Session status:" << KioskConfig::textOf(object->value(QLatin1String("status")));
    co_return *object;
}

// An HTTP refusal is returned, not thrown: a 409 comes back as 409, and the caller has to test for
// 2xx. An invalid id or a missing answer throws.
QCoro::Task<int> DojoService::declineSignature(DojoCredentials credentials, QString sessionId)
{
    const QString id = pathId(sessionId, "terminal session id");
    const OrderedJson body = OrderedJson::object({{QStringLiteral("action"), QStringLiteral("Decline")}});
    const KioskApiReply reply = co_await KioskApi::sendOnce(
        makeRequest(QStringLiteral("/terminal-sessions/") + id + QStringLiteral("/signature"), headers(credentials)),
        "PUT", body.toJson(), kSessionTimeoutMs);
    if (!reply.answered)
        throwUnanswered(reply);
    qInfo().noquote() << kLog << "PUT terminal-sessions/" + sessionId + "/signature (decline) ->" << reply.status;
    co_return reply.status;
}

// The id check and the request both sit in the try block, so their failures reach the caller as
// none instead of an exception. None does not prove that the session is still open, because a
// request that timed out may have arrived.
QCoro::Task<std::optional<int>> DojoService::cancelSession(DojoCredentials credentials, QString sessionId)
{
    try {
        const QString id = pathId(sessionId, "terminal session id");
        // credentials is this coroutine's own copy, so the caller keeps its reseller id.
        credentials.resellerId.clear();
        const KioskApiReply reply = co_await KioskApi::sendOnce(
            makeRequest(QStringLiteral("/terminal-sessions/") + id + QStringLiteral("/cancel"), headers(credentials)),
            "PUT", QByteArray("{}"), kSessionTimeoutMs);
        if (!reply.answered)
            throwUnanswered(reply);
        qInfo().noquote() << kLog << "PUT terminal-sessions/" + sessionId + "/cancel ->" << reply.status;
        co_return reply.status;
    } catch (const std::exception &e) {
        qWarning().noquote() << kLog << "Error cancelling session:" << QString::fromUtf8(e.what());
    }
    co_return std::nullopt;
}

// Tries two paths one after the other and returns the first answer that can be read. If neither
// gives one, the error of the last attempt is thrown: a 404 followed by a time-out reports the
// time-out.
QCoro::Task<QList<QJsonObject>> DojoService::fetchTerminals(DojoCredentials credentials)
{
    const Headers h = headers(credentials, false);
    std::optional<QString> lastError;
    FailureKind lastKind = FailureKind::Other;
    for (const QString path : {QStringLiteral("/terminals"), QStringLiteral("/connect/terminals")}) {
        const QNetworkRequest request = makeRequest(path, h);
        const KioskApiReply reply = co_await KioskApi::sendOnce(request, "GET", std::nullopt, kTerminalsTimeoutMs);
        if (!reply.answered) {
            // Unreachable: the other path may still answer.
            qWarning().noquote() << kLog << "GET" << request.url().toString() << "→" << reply.errorText;
            lastError = reply.errorText;
            lastKind = reply.kind;
            continue;
        }
        qInfo().noquote() << kLog << "GET" << request.url().toString() << "→" << reply.status;
        qInfo().noquote() << kLog << "Response body:" << maskedForLog(reply.body);
        if (reply.status == 200) {
            QJsonParseError parseError;
            const QJsonDocument doc = QJsonDocument::fromJson(reply.body, &parseError);
            // A 200 with broken JSON does not end the search; the next path, if there is one, is
            // still tried.
            if (parseError.error != QJsonParseError::NoError) {
                lastError = QStringLiteral("Invalid response from Dojo (200)");
                lastKind = FailureKind::BadAnswer;
                continue;
            }
            // Valid JSON without a list gives an empty result here, which ends the search without
            // an error.
            co_return parseTerminalList(doc);
        }
        QString text;
        // extractErrorMessage() has a text for every JSON object: {"message": "Not found"} with
        // 404 gives "Not found (HTTP 404)". For another body the status is followed by its first
        // 200 characters.
        if (const std::optional<QString> extracted = extractErrorMessage(objectOf(reply.body), reply.body))
            text = *extracted + QStringLiteral(" (HTTP %1)").arg(reply.status);
        else
            text = QStringLiteral("HTTP %1: ").arg(reply.status) + QString::fromUtf8(reply.body).left(200);
        if (reply.status == 404) {
            lastError = text;
            lastKind = FailureKind::Server;
            continue;
        }
        // A rejected key or request is the same on the other path: stop here.
        if (reply.status == 401 || reply.status == 403 || reply.status == 400)
            throw DojoError(text, reply.status);
        // Other statuses, such as 500, also go on to the next path.
        lastError = text;
        lastKind = FailureKind::Server;
    }
    // Status -1 would make the kind default to Other, so the kind of the last attempt is passed
    // along. Lost is false even after a time-out, as reading a list leaves nothing behind at Dojo.
    throw DojoError(lastError.value_or(QString::fromLatin1(kNoTerminalsApiText)), -1, false, lastKind);
}

// ---- answers -------------------------------------------------------------------------------

QList<QJsonObject> DojoService::parseTerminalList(const QJsonDocument &document)
{
    QJsonArray list;
    if (document.isArray()) {
        list = document.array();
    } else if (document.isObject()) {
        const QJsonObject object = document.object();
        // Only a value that is a list ends the search, so {"terminals": null, "data": [...]} uses
        // data. An empty list counts as found, and later keys are not looked at.
        for (const char *key : {"terminals", "items", "data", "results"}) {
            const QJsonValue v = object.value(QLatin1String(key));
            if (v.isArray()) {
                list = v.toArray();
                break;
            }
        }
    }
    QList<QJsonObject> terminals;
    for (const QJsonValue &v : std::as_const(list)) {
        // Elements that are not objects are dropped, so the result can be shorter than the list.
        if (v.isObject())
            terminals.append(v.toObject());
    }
    return terminals;
}

std::optional<QString> DojoService::extractErrorMessage(const std::optional<QJsonObject> &body,
                                                       const QByteArray &rawBody)
{
    if (!body)
        return std::nullopt;
    const QJsonObject &map = *body;

    // Field errors: "errors", else "problemDetails", when it is a non-empty object.
    QJsonValue details = map.value(QLatin1String("errors"));
    // Only a missing or null "errors" gives way to "problemDetails". An empty "errors": {} does
    // not; the text then comes from the title and detail below.
    if (details.isUndefined() || details.isNull())
        details = map.value(QLatin1String("problemDetails"));
    if (details.isObject() && !details.toObject().isEmpty()) {
        // QJsonObject sorts its keys; Dojo's order is read back from the raw text when there is one.
        const QJsonObject errors = details.toObject();
        QStringList keys = errors.keys();
        if (!rawBody.isEmpty()) {
            const auto position = [&rawBody](const QString &key) {
                // Wrapping the key in an array and cutting off the brackets gives its quoted and
                // escaped JSON form, so amount is searched with its quotes and does not match
                // inside amountMinor. A key that is not found sorts behind the others.
                const qsizetype at = rawBody.indexOf(QJsonDocument(QJsonArray{key}).toJson(QJsonDocument::Compact).mid(1).chopped(1));
                return at < 0 ? rawBody.size() : at;
            };
            // Stable, so keys with the same position, such as several not found, keep the sorted
            // order they had in QJsonObject.
            std::stable_sort(keys.begin(), keys.end(),
                             [&position](const QString &a, const QString &b) { return position(a) < position(b); });
        }
        QStringList lines;
        // With "amount": ["too low", "not whole"] the line is "amount: too low, not whole".
        for (const QString &key : std::as_const(keys))
            lines << key + QStringLiteral(": ") + textOfValue(errors.value(key));
        return lines.join(QLatin1Char('\n'));
    }

    std::optional<QString> title;
    for (const char *key : {"message", "title", "error"}) {
        const QJsonValue v = map.value(QLatin1String(key));
        // Null counts as absent, but an empty string is taken and ends the search.
        if (!v.isUndefined() && !v.isNull()) {
            title = textOfValue(v);
            break;
        }
    }
    std::optional<QString> detail;
    const QJsonValue d = map.value(QLatin1String("detail"));
    if (!d.isUndefined() && !d.isNull())
        detail = textOfValue(d);

    // {"title": "Bad request", "detail": "No amount"} gives "Bad request: No amount". Equal texts
    // are given once, through the last return.
    if (title && detail && *title != *detail)
        return *title + QStringLiteral(": ") + *detail;
    if (!title && !detail)
        return QString::fromUtf8(QJsonDocument(map).toJson(QJsonDocument::Compact));
    return detail ? *detail : *title;
}

// The id becomes part of a URL, where a "/" or "?" would point the request at another resource:
// "ts_1" passes, "a/b" and an empty id do not.
bool DojoService::isValidPathId(const QString &id)
{
    static const QRegularExpression pattern(QStringLiteral("^[A-Za-z0-9_-]+$"));
    return pattern.match(id).hasMatch();
}

QString DojoService::pathId(const QString &id, const char *what)
{
    if (!isValidPathId(id))
        throw DojoError(QStringLiteral("Refused to send a request for an invalid %1.").arg(QLatin1String(what)));
    // Percent-encoding leaves letters, digits, "_" and "-" as they are, so an id made of these
    // goes out unchanged.
    return QString::fromLatin1(QUrl::toPercentEncoding(id));
}

} // namespace kelvo
