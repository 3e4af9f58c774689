/*
 * Talks to Teya's identity service, its POSLink API and the kiosk backend over HTTP, and turns the
 * answers into JSON objects, lists or a thrown TeyaError. The request coroutines follow one path:
 * build the body or headers, send through KioskApi::sendOnce, treat a missing answer as an error
 * of its own kind, then judge the HTTP status and parse the body. An access token comes first, by
 * client credentials, device code or refresh, and the store, terminal and payment calls carry it
 * as a bearer token. cancelSession differs in that it reports failure by an empty result instead
 * of throwing. The two base addresses are the only state shared between calls.
 */
#include "payments/teya/teya_service.h"

#include "core/kiosk_api.h"
#include "core/kiosk_config.h"
#include "core/log_masking.h"
#include "core/ordered_json.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QNetworkRequest>
#include <QRegularExpression>
#include <QSettings>
#include <QUrl>

namespace kelvo {

namespace {

constexpr const char *kLog = "[Teya]";

// The override fields hold what setBaseUrls was given and win over the cached fields, which hold
// the result of the first lookup. An empty optional means not set or not looked up yet, which is
// different from an empty address.
struct Addresses
{
    std::optional<QString> identityOverride;
    std::optional<QString> apiOverride;
    std::optional<QString> identityCached;
    std::optional<QString> apiCached;
};

// Built on first use, so it does not depend on the order in which static objects are initialised.
// Nothing here locks, so the address functions must be called from one thread.
Addresses &addresses()
{
    static Addresses a;
    return a;
}

bool isLoopbackHost(const QString &host)
{
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

// An https address with a host (http only for this machine), without trailing slashes. The
// client secret and the tokens travel with these requests.
std::optional<QString> usableAddress(const QString &raw)
{
    QString address = raw.trimmed();
    while (address.endsWith(QLatin1Char('/')))
        address.chop(1);
    // A blank value counts as not configured and is passed over without a warning.
    if (address.isEmpty())
        return std::nullopt;
    // Strict mode makes a malformed address invalid instead of letting QUrl repair it into
    // something else.
    const QUrl url(address, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    const bool https = scheme == QLatin1String("https");
    const bool localHttp = scheme == QLatin1String("http") && isLoopbackHost(url.host());
    // An address with a user name or password in it is refused too. The warning leaves out the
    // refused text, which could contain such credentials.
    if (!url.isValid() || url.host().isEmpty() || !(https || localHttp) || !url.userInfo().isEmpty()) {
        qWarning().noquote() << kLog << "Ignoring a Teya address that is not an https address with a host"
                             << "(plain http only for this machine)";
        return std::nullopt;
    }
    return address;
}

// Tries the command line, the environment, the settings file beside the executable and then the
// built-in fallback, and returns the first value that usableAddress accepts. An unusable value
// does not end the search: with a plain http address of another machine in the environment, the
// settings file is still read.
QString lookUp(const char *option, const char *environment, const char *settingsKey, const char *fallback)
{
    const QString name = QString::fromLatin1(option);
    // Without an application object there are no arguments and no executable directory, so only
    // the environment and the fallback count. As the callers cache the result, the first address
    // lookup belongs after QCoreApplication has been created.
    const QStringList arguments = QCoreApplication::instance() ? QCoreApplication::arguments() : QStringList();
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString &arg = arguments.at(i);
        std::optional<QString> found;
        // Both forms are understood, the value as the next argument or joined with "=". The bounds
        // check covers an option that stands last with no value after it.
        if (arg == name && i + 1 < arguments.size())
            found = usableAddress(arguments.at(i + 1));
        else if (arg.startsWith(name + QLatin1Char('=')))
            found = usableAddress(arg.mid(name.size() + 1));
        if (found)
            return *found;
    }
    if (auto fromEnvironment = usableAddress(QString::fromUtf8(qgetenv(environment))))
        return *fromEnvironment;
    if (QCoreApplication::instance()) {
        const QString path = QDir(QCoreApplication::applicationDirPath())
                                 .filePath(QString::fromLatin1(KioskConfig::kSettingsFileName));
        if (QFileInfo::exists(path)) {
            const QSettings settings(path, QSettings::IniFormat);
            if (auto fromFile = usableAddress(settings.value(QString::fromLatin1(settingsKey)).toString()))
                return *fromFile;
        }
    }
    // The fallback is returned as it stands, without passing through usableAddress.
    return QString::fromLatin1(fallback);
}

// Only trims, without the checks of usableAddress, so an address given to setBaseUrls is used
// whatever its scheme or host.
QString trimmedSlash(const QString &address)
{
    QString a = address.trimmed();
    while (a.endsWith(QLatin1Char('/')))
        a.chop(1);
    return a;
}

// For bodies that may rightly be something else, such as an HTML error page: an empty, malformed
// or non-object body gives nullopt, and the caller falls back to the HTTP status.
std::optional<QJsonObject> objectOf(const QByteArray &body)
{
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return std::nullopt;
    return doc.object();
}

// A 200 answer whose body must be a JSON object: anything else is a format error.
QJsonObject requireObject(const QByteArray &body, int status)
{
    // Both failures are marked Answered and BadAnswer: the server did reply, so the request must
    // not be taken for one that never arrived.
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError)
        throw TeyaError(QStringLiteral("FormatException: ") + error.errorString(), status, TeyaError::Delivery::Answered,
                        {}, FailureKind::BadAnswer);
    if (!doc.isObject())
        throw TeyaError(QStringLiteral("TypeError: the answer is not a JSON object"), status,
                        TeyaError::Delivery::Answered, {}, FailureKind::BadAnswer);
    return doc.object();
}

// Uses status -1, as there is no HTTP status to report. NeverSent means the request cannot have
// had an effect, while Lost leaves open whether the server acted on it, which matters most for a
// payment request. Being noreturn, it lets callers read the reply's status and body right after
// the check.
[[noreturn]] void throwUnanswered(const KioskApiReply &reply)
{
    throw TeyaError(reply.errorText, -1,
                    reply.neverSent ? TeyaError::Delivery::NeverSent : TeyaError::Delivery::Lost, {}, reply.kind);
}

QNetworkRequest makeRequest(const QString &address, const TeyaService::Headers &headers)
{
    QNetworkRequest request{QUrl(address)};
    for (const auto &h : headers)
        request.setRawHeader(h.first, h.second);
    return request;
}

QString tokenEndpoint()
{
    return TeyaService::identityBaseUrl() + QString::fromLatin1(TeyaService::kTokenPath);
}

QString posLink(const QString &path)
{
    return TeyaService::apiBaseUrl() + path;
}

// The body is taken by value because a coroutine copies its parameters into its frame; a reference
// could dangle once the caller's temporary is gone and the coroutine is still suspended.
QCoro::Task<KioskApiReply> postForm(QByteArray body, int timeoutMs)
{
    QNetworkRequest request{QUrl(tokenEndpoint())};
    request.setRawHeader("Content-Type", "application/x-www-form-urlencoded");
    // A token request may be used only once by the identity service: not sent a second time.
    co_return co_await KioskApi::sendOnce(request, "POST", body, timeoutMs, false);
}

// The keys of a JSON object text's outermost object, in the order they are written.
QStringList topLevelKeys(const QByteArray &text)
{
    // A small scanner that tracks nesting depth and strings. For {"b":[1],"a":{"c":2}} it yields
    // b, a: the quote of "c" comes at depth 2 and is not recorded. It does not validate, so the
    // text must already have parsed as a JSON object, as parseTerminals makes sure.
    QStringList keys;
    int depth = 0;
    bool inString = false;
    bool escaped = false;
    // True only where the next string at depth 1 would be a key, that is after the opening brace
    // or a comma. The key's own quote clears it, so a string value after the colon is not taken
    // for a key.
    bool expectKey = false;
    qsizetype start = -1;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char c = text.at(i);
        if (inString) {
            // An escaped character never ends the string, so \" inside a key or value does not
            // upset the tracking, and brackets or commas within strings are not counted.
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"') {
                inString = false;
                if (start >= 0) {
                    // The quoted slice is parsed as a one-element array so that JSON escapes are
                    // decoded and the key matches the one QJsonObject holds; the raw text of a key
                    // with an escape would not be found there.
                    const QJsonDocument key = QJsonDocument::fromJson("[" + text.mid(start, i - start + 1) + "]");
                    keys << key.array().at(0).toString();
                    start = -1;
                }
            }
            continue;
        }
        switch (c) {
        case '"':
            inString = true;
            if (depth == 1 && expectKey)
                start = i;
            expectKey = false;
            break;
        case '{':
        case '[':
            ++depth;
            expectKey = depth == 1 && c == '{';
            break;
        case '}':
        case ']':
            --depth;
            break;
        case ',':
            expectKey = depth == 1;
            break;
        default:
            break;
        }
    }
    // A key written twice keeps its first position, so parseTerminals looks at it once.
    keys.removeDuplicates();
    return keys;
}

QString textOf(const QJsonObject &object, const char *key)
{
    return KioskConfig::textOf(object.value(QLatin1String(key)));
}

} // namespace

// ---- addresses -----------------------------------------------------------------------------------

QString TeyaService::identityBaseUrl()
{
    Addresses &a = addresses();
    if (a.identityOverride)
        return *a.identityOverride;
    // Looked up once and then kept, so a later change to the environment or the settings file has
    // no effect in this process. An override skips the lookup but leaves the cached value in
    // place.
    if (!a.identityCached)
        a.identityCached = lookUp(kIdentityUrlOption, kIdentityUrlEnvironment, kSettingsIdentityUrlKey, kDefaultIdentityUrl);
    return *a.identityCached;
}

QString TeyaService::apiBaseUrl()
{
    Addresses &a = addresses();
    if (a.apiOverride)
        return *a.apiOverride;
    if (!a.apiCached)
        a.apiCached = lookUp(kApiUrlOption, kApiUrlEnvironment, kSettingsApiUrlKey, kDefaultApiUrl);
    return *a.apiCached;
}

// A blank argument removes that override, and the looked-up address applies again. The two are set
// together, so passing only one address clears the override of the other.
void TeyaService::setBaseUrls(const QString &identity, const QString &api)
{
    Addresses &a = addresses();
    a.identityOverride = identity.trimmed().isEmpty() ? std::nullopt : std::optional<QString>(trimmedSlash(identity));
    a.apiOverride = api.trimmed().isEmpty() ? std::nullopt : std::optional<QString>(trimmedSlash(api));
}

void TeyaService::resetForTests()
{
    // Drops the cached lookups as well as the overrides, so the next call reads the command line,
    // environment and settings file afresh.
    addresses() = Addresses{};
}

TeyaClient TeyaService::configuredClient()
{
    // In test payment mode both credentials come from the test configuration, with no mixing: a
    // test id is not completed with the regular secret. The mode is read on each call, so a switch
    // takes effect at the next one.
    if (KioskConfig::isTestPaymentEnabled()) {
        const QJsonObject test = QJsonObject::fromVariantMap(KioskConfig::testPaymentConfig());
        return TeyaClient{textOf(test, "teya_client_id"), textOf(test, "teya_client_secret")};
    }
    return TeyaClient{KioskConfig::teyaClientId(), KioskConfig::teyaClientSecret()};
}

// ---- answers -------------------------------------------------------------------------------------

std::optional<QString> TeyaService::extractErrorMessage(const std::optional<QJsonObject> &body)
{
    if (!body)
        return std::nullopt;
    // The order goes from the most readable text to the bare code:
    // {"error":"invalid_client","error_description":"Bad secret"} gives "Bad secret". A key that
    // is present but empty still ends the search; only a missing or null one is passed over.
    for (const char *key : {"message", "error_description", "error"}) {
        const QJsonValue v = body->value(QLatin1String(key));
        if (!v.isUndefined() && !v.isNull())
            return KioskConfig::textOf(v);
    }
    return std::nullopt;
}

QByteArray TeyaService::formBody(const QList<QPair<QString, QString>> &fields)
{
    QByteArray body;
    for (const auto &field : fields) {
        // Each field adds at least "=", so an empty body reliably marks the first field. Encoding
        // both parts keeps "&", "=" and "+" in a secret from splitting it: the value "e&f" under
        // "d" becomes d=e%26f.
        if (!body.isEmpty())
            body += '&';
        body += QUrl::toPercentEncoding(field.first) + '=' + QUrl::toPercentEncoding(field.second);
    }
    return body;
}

QList<QJsonObject> TeyaService::parseStores(const QByteArray &body)
{
    // Accepts a bare array or an object with a "stores" array. Anything else, malformed text
    // included, gives an empty list and no error, so callers cannot tell it from an account
    // without stores.
    const QJsonDocument doc = QJsonDocument::fromJson(body);
    QJsonArray list;
    if (doc.isArray())
        list = doc.array();
    else if (doc.isObject() && doc.object().value(QLatin1String("stores")).isArray())
        list = doc.object().value(QLatin1String("stores")).toArray();
    QList<QJsonObject> stores;
    // Entries that are not objects are dropped, so callers may read fields from every element.
    for (const QJsonValue &v : std::as_const(list)) {
        if (v.isObject())
            stores.append(v.toObject());
    }
    return stores;
}

QList<QJsonObject> TeyaService::parseTerminals(const QByteArray &body)
{
    const auto objectsOf = [](const QJsonArray &list) {
        QList<QJsonObject> out;
        for (const QJsonValue &v : list) {
            if (v.isObject())
                out.append(v.toObject());
        }
        return out;
    };
    // QJsonObject sorts its keys; "key order" is the answer's own order, read from the text.
    const QJsonDocument doc = QJsonDocument::fromJson(body);
    if (doc.isArray())
        return objectsOf(doc.array());
    if (!doc.isObject())
        return {};
    const QJsonObject object = doc.object();
    // A "terminals" array decides the matter even when it is empty; the search through the other
    // keys is only for answers without one.
    if (object.value(QLatin1String("terminals")).isArray())
        return objectsOf(object.value(QLatin1String("terminals")).toArray());
    // Takes the first array that holds at least one object: {"errors":[],"items":[{"id":"t1"}]}
    // gives the one entry of "items". Going through the QJsonObject instead would follow
    // alphabetical order and could pick another array.
    for (const QString &key : topLevelKeys(body)) {
        const QJsonValue v = object.value(key);
        if (!v.isArray())
            continue;
        const QList<QJsonObject> found = objectsOf(v.toArray());
        if (!found.isEmpty())
            return found;
    }
    return {};
}

bool TeyaService::isValidPathId(const QString &id)
{
    // One character plus up to 127 more. The first may not be a dot, so "." and ".." fail and
    // cannot climb in the URL path; slash, question mark and percent sign are not in the set at
    // all.
    static const QRegularExpression pattern(QStringLiteral("^[A-Za-z0-9_~:-][A-Za-z0-9._~:-]{0,127}$"));
    return pattern.match(id).hasMatch();
}

// Throws before any request is made when the id does not fit. Of the characters let through, the
// colon is the one that gets encoded, so "a:b" becomes "a%3Ab". The second argument only names the
// id in the error text.
QString TeyaService::pathId(const QString &id, const char *what)
{
    if (!isValidPathId(id))
        throw TeyaError(QStringLiteral("Invalid Teya %1").arg(QLatin1String(what)));
    return QString::fromLatin1(QUrl::toPercentEncoding(id));
}

TeyaService::Headers TeyaService::headers(const QString &accessToken, bool json)
{
    Headers h;
    h.append(qMakePair(QByteArray("Authorization"), QByteArray("Bearer ") + accessToken.toUtf8()));
    h.append(qMakePair(QByteArray("Accept"), QByteArray("application/json")));
    // Content-Type is only for requests that send a JSON body; the GET calls leave it out.
    if (json)
        h.append(qMakePair(QByteArray("Content-Type"), QByteArray("application/json")));
    return h;
}

// ---- identity service ----------------------------------------------------------------------------

QCoro::Task<QJsonObject> TeyaService::getAccessTokenResponse(TeyaClient client)
{
    const QByteArray body = formBody({{QStringLiteral("grant_type"), QStringLiteral("client_credentials")},
                                      {QStringLiteral("client_id"), client.clientId},
                                      {QStringLiteral("client_secret"), client.clientSecret},
                                      {QStringLiteral("scope"), QString::fromLatin1(kScope)}});
    const KioskApiReply reply = co_await postForm(body, kTokenTimeoutMs);
    if (!reply.answered)
        throwUnanswered(reply);
    qInfo().noquote() << kLog << "POST" << tokenEndpoint() << "(cc) →" << reply.status;
    if (reply.status == 200) {
        const QJsonObject answer = requireObject(reply.body, reply.status);
        // A 200 without a token is an error here, so callers can rely on a non-empty access_token
        // in the returned object.
        if (textOf(answer, "access_token").isEmpty())
            throw TeyaError(QStringLiteral("No access_token in Teya response"), reply.status);
        co_return answer;
    }
    const std::optional<QJsonObject> error = objectOf(reply.body);
    const QString code = error ? textOf(*error, "error") : QString();
    // These two codes say that the client may not use this grant, not that its credentials are
    // wrong. They get their own exception type so that a caller can choose another way to sign in,
    // such as the device flow.
    if (code == QLatin1String("unauthorized_client") || code == QLatin1String("unsupported_grant_type")) {
        throw TeyaUnauthorizedClientException(
            extractErrorMessage(error).value_or(QString::fromLatin1(kUnauthorizedClientFallback)), reply.status);
    }
    throw TeyaError(extractErrorMessage(error).value_or(QStringLiteral("HTTP %1").arg(reply.status)), reply.status);
}

QCoro::Task<QString> TeyaService::getAccessToken(TeyaClient client)
{
    // Keeps only the token. A caller that needs the rest of the answer, such as its lifetime, has
    // to use getAccessTokenResponse.
    const QJsonObject answer = co_await getAccessTokenResponse(std::move(client));
    co_return textOf(answer, "access_token");
}

// One single poll; waiting between polls and stopping are up to the caller. Only a 200 with a
// token gives Kind::Token, while a 200 without one and "authorization_pending" both return the
// result in its default state.
QCoro::Task<TeyaDevicePoll> TeyaService::pollDeviceToken(TeyaClient client, QString deviceCode)
{
    const QByteArray body = formBody({{QStringLiteral("grant_type"), QString::fromLatin1(kDeviceGrantType)},
                                      {QStringLiteral("client_id"), client.clientId},
                                      {QStringLiteral("client_secret"), client.clientSecret},
                                      {QStringLiteral("device_code"), deviceCode}});
    const KioskApiReply reply = co_await postForm(body, kTokenTimeoutMs);
    if (!reply.answered)
        throwUnanswered(reply);
    qInfo().noquote() << kLog << "POST" << tokenEndpoint() << "(device poll) →" << reply.status;
    TeyaDevicePoll result;
    if (reply.status == 200) {
        const QJsonObject answer = requireObject(reply.body, reply.status);
        if (!textOf(answer, "access_token").isEmpty()) {
            result.kind = TeyaDevicePoll::Kind::Token;
            result.token = answer;
        }
        co_return result;
    }
    const std::optional<QJsonObject> error = objectOf(reply.body);
    const QString code = error ? textOf(*error, "error") : QString();
    if (code == QLatin1String("authorization_pending"))
        co_return result;
    // Also a normal answer in the device flow and therefore no exception: the caller is expected
    // to lengthen its polling interval.
    if (code == QLatin1String("slow_down")) {
        result.kind = TeyaDevicePoll::Kind::SlowDown;
        co_return result;
    }
    // The error code travels with the exception, so the caller can tell a final refusal, such as
    // an expired device code, from other failures without parsing the message.
    throw TeyaError(extractErrorMessage(error).value_or(QStringLiteral("HTTP %1").arg(reply.status)), reply.status,
                    TeyaError::Delivery::Answered, code);
}

QCoro::Task<QJsonObject> TeyaService::refreshAccessToken(TeyaClient client, QString refreshToken)
{
    const QByteArray body = formBody({{QStringLiteral("grant_type"), QStringLiteral("refresh_token")},
                                      {QStringLiteral("client_id"), client.clientId},
                                      {QStringLiteral("client_secret"), client.clientSecret},
                                      {QStringLiteral("refresh_token"), refreshToken}});
    const KioskApiReply reply = co_await postForm(body, kTokenTimeoutMs);
    if (!reply.answered)
        throwUnanswered(reply);
    qInfo().noquote() << kLog << "POST" << tokenEndpoint() << "(refresh) →" << reply.status;
    if (reply.status == 200) {
        const QJsonObject answer = requireObject(reply.body, reply.status);
        if (textOf(answer, "access_token").isEmpty())
            throw TeyaError(QStringLiteral("No access_token in refresh response"), reply.status);
        // The whole answer is returned because the identity service may issue a new refresh token
        // along with the access token, and the caller then has to store both.
        co_return answer;
    }
    throw TeyaError(extractErrorMessage(objectOf(reply.body)).value_or(QStringLiteral("HTTP %1").arg(reply.status)),
                    reply.status);
}

// ---- backend -------------------------------------------------------------------------------------

QCoro::Task<QJsonObject> TeyaService::initiateDeviceAuth(TeyaClient client)
{
    // The merchant's secret goes to the backend only together with the kiosk's own identity.
    const std::optional<QString> bearer = KioskApi::token();
    // Stops before any request is built, so without a kiosk login the client secret does not leave
    // the machine.
    if (!bearer)
        throw TeyaError(QStringLiteral("Device auth failed: ") + QString::fromLatin1(KioskApi::kNotAuthenticatedText));
    QNetworkRequest request(KioskApi::url(QString::fromLatin1(kDeviceAuthPath)));
    request.setRawHeader("Content-Type", "application/json");
    request.setRawHeader("Accept", "application/json");
    request.setRawHeader("Authorization", "Bearer " + bearer->toUtf8());
    const OrderedJson body = OrderedJson::object({{QStringLiteral("client_id"), client.clientId},
                                                  {QStringLiteral("client_secret"), client.clientSecret}});
    const KioskApiReply reply = co_await KioskApi::sendOnce(request, "POST", body.toJson(), kDeviceAuthTimeoutMs, false);
    if (!reply.answered)
        throwUnanswered(reply);
    qInfo().noquote() << kLog << "POST backend teya-device-auth →" << reply.status;
    const std::optional<QJsonObject> answer = objectOf(reply.body);
    // Success needs all three: status 200, a JSON object and "success" being the boolean true. The
    // string "true" or the number 1 does not count, and a 200 with success false goes on to the
    // error text below.
    if (reply.status == 200 && answer && answer->value(QLatin1String("success")) == QJsonValue(true)) {
        const QJsonValue data = answer->value(QLatin1String("data"));
        if (data.isObject())
            co_return data.toObject();
        throw TeyaError(QStringLiteral("Unexpected response structure from teya-device-auth"), reply.status);
    }
    QString reason;
    if (answer) {
        for (const char *key : {"message", "error"}) {
            const QJsonValue v = answer->value(QLatin1String(key));
            if (!v.isUndefined() && !v.isNull()) {
                reason = KioskConfig::textOf(v);
                break;
            }
        }
    }
    // Still null when the body was no object or had neither key, so a 503 with an HTML page reads
    // "Device auth failed: HTTP 503".
    if (reason.isNull())
        reason = QStringLiteral("HTTP %1").arg(reply.status);
    throw TeyaError(QStringLiteral("Device auth failed: ") + reason, reply.status);
}

// ---- POSLink -------------------------------------------------------------------------------------

QCoro::Task<QList<QJsonObject>> TeyaService::getStores(QString accessToken)
{
    const KioskApiReply reply = co_await KioskApi::sendOnce(
        makeRequest(posLink(QStringLiteral("/poslink/v1/stores")), headers(accessToken)), "GET", std::nullopt,
        kListTimeoutMs);
    if (!reply.answered)
        throwUnanswered(reply);
    qInfo().noquote() << kLog << "GET /stores →" << reply.status;
    if (reply.status != 200)
        throw TeyaError(QStringLiteral("Failed to get stores (HTTP %1)").arg(reply.status), reply.status);
    co_return parseStores(reply.body);
}

QCoro::Task<QList<QJsonObject>> TeyaService::getTerminals(QString accessToken, QString storeId)
{
    // The id is checked before the address is built, so an unfit store id throws and nothing is
    // sent.
    const QString id = pathId(storeId, "store id");
    const KioskApiReply reply = co_await KioskApi::sendOnce(
        makeRequest(posLink(QStringLiteral("/poslink/v1/stores/") + id + QStringLiteral("/terminals")),
                    headers(accessToken)),
        "GET", std::nullopt, kListTimeoutMs);
    if (!reply.answered)
        throwUnanswered(reply);
    qInfo().noquote() << kLog << "GET /stores/" + storeId + "/terminals →" << reply.status;
    qInfo().noquote() << kLog << "terminals raw body (truncated):"
                      << maskedForLog(QString::fromUtf8(reply.body).left(kTerminalsLogChars), kTerminalsLogChars);
    if (reply.status != 200)
        throw TeyaError(QStringLiteral("Failed to get terminals (HTTP %1)").arg(reply.status), reply.status);
    // An empty list is returned as it is and not treated as an error.
    const QList<QJsonObject> terminals = parseTerminals(reply.body);
    if (!terminals.isEmpty()) {
        // These keys appear in QJsonObject's sorted order, not in the order of the answer; the raw
        // body logged above shows the latter.
        qInfo().noquote() << kLog << "first terminal keys:" << terminals.first().keys().join(QStringLiteral(", "));
        qInfo().noquote() << kLog << "first terminal data:"
                          << maskedForLog(QJsonDocument(terminals.first()).toJson(QJsonDocument::Compact));
    }
    co_return terminals;
}

// The amount is in minor units and passed on unchanged: 1250 with "EUR" goes out as
// {"amount":1250,"currency":"EUR"}, so the caller must do any conversion. Parameters are taken by
// value so that they outlive the suspension.
QCoro::Task<QJsonObject> TeyaService::createPaymentRequest(QString accessToken, qint64 amountMinor, QString currency,
                                                           QString storeId, QString terminalId)
{
    const OrderedJson body = OrderedJson::object({
        {QStringLiteral("store_id"), storeId},
        {QStringLiteral("terminal_id"), terminalId},
        {QStringLiteral("transaction_type"), QStringLiteral("SALE")},
        {QStringLiteral("capture_mode"), QStringLiteral("AUTO")},
        {QStringLiteral("auto_capture"), true},
        {QStringLiteral("integration_type"), QStringLiteral("KIOSK")},
        {QStringLiteral("requested_amount"),
         OrderedJson::object({{QStringLiteral("amount"), amountMinor}, {QStringLiteral("currency"), currency}})},
    });
    // Serialised once, so the log line and the request come from the same bytes.
    const QByteArray bytes = body.toJson();
    qInfo().noquote() << kLog << "POST /payment-requests body:" << QString::fromUtf8(bytes);
    // A payment request reaches the terminal: Qt must not send it a second time on its own.
    const KioskApiReply reply = co_await KioskApi::sendOnce(
        makeRequest(posLink(QStringLiteral("/poslink/v1/payment-requests")), headers(accessToken, true)), "POST",
        bytes, kCreateTimeoutMs, false);
    if (!reply.answered)
        throwUnanswered(reply);
    qInfo().noquote() << kLog << "POST /payment-requests →" << reply.status << "| body:" << maskedForLog(reply.body);
    if (reply.status == 200 || reply.status == 201) {
        const std::optional<QJsonObject> object = objectOf(reply.body);
        // Kept apart from a refusal: the status reported success, so the payment request may exist
        // at Teya even though its id could not be read.
        if (!object)
            throw TeyaError(QStringLiteral("Invalid response from Teya (%1)").arg(reply.status), reply.status,
                            TeyaError::Delivery::Answered, {}, FailureKind::BadAnswer);
        co_return *object;
    }
    const std::optional<QJsonObject> error = objectOf(reply.body);
    // The raw body is the last resort, used when it is not a JSON object or has none of the known
    // keys. With status 400, {"title":"Bad Request","detail":"Unknown terminal"} gives "Teya
    // payment request failed (400): Bad Request", as title is tried before detail.
    QString reason = QString::fromUtf8(reply.body);
    if (error) {
        std::optional<QString> found = extractErrorMessage(error);
        for (const char *key : {"title", "detail", "type"}) {
            if (found)
                break;
            const QJsonValue v = error->value(QLatin1String(key));
            if (!v.isUndefined() && !v.isNull())
                found = KioskConfig::textOf(v);
        }
        if (found)
            reason = *found;
    }
    throw TeyaError(QStringLiteral("Teya payment request failed (%1): ").arg(reply.status) + reason, reply.status);
}

QCoro::Task<QJsonObject> TeyaService::getPaymentStatus(QString accessToken, QString paymentRequestId)
{
    const QString id = pathId(paymentRequestId, "payment request id");
    Headers h = headers(accessToken);
    // A status served from a cache could show a payment as still open after it has ended. The
    // headers ask caches not to answer, and the millisecond time in the query makes the address
    // differ from one poll to the next.
    h.append(qMakePair(QByteArray("Cache-Control"), QByteArray("no-cache, no-store, must-revalidate")));
    h.append(qMakePair(QByteArray("Pragma"), QByteArray("no-cache")));
    h.append(qMakePair(QByteArray("Expires"), QByteArray("0")));
    const QString address = posLink(QStringLiteral("/poslink/v1/payment-requests/") + id + QStringLiteral("?_t=")
                                    + QString::number(QDateTime::currentMSecsSinceEpoch()));
    const KioskApiReply reply = co_await KioskApi::sendOnce(makeRequest(address, h), "GET", std::nullopt, kStatusTimeoutMs);
    if (!reply.answered)
        throwUnanswered(reply);
    qInfo().noquote() << kLog << "GET /payment-requests/" + paymentRequestId << "→" << reply.status
                      << "| body:" << maskedForLog(reply.body);
    if (reply.status != 200)
        throw TeyaError(QStringLiteral("Failed to get payment status (%1)").arg(reply.status), reply.status);
    co_return requireObject(reply.body, reply.status);
}

// Returns whatever HTTP status came back, 4xx and 5xx included, and nullopt when the id was unfit
// or no answer arrived. The caller must judge the status itself; even a 200 only answers the
// request to cancel, and the payment's real end has to be read with getPaymentStatus.
QCoro::Task<std::optional<int>> TeyaService::cancelSession(QString accessToken, QString paymentRequestId)
{
    // The id check and throwUnanswered both throw; catching here turns them into a log line and
    // nullopt, so a failed cancel does not break off the caller's own flow.
    try {
        const QString id = pathId(paymentRequestId, "payment request id");
        const OrderedJson body = OrderedJson::object({{QStringLiteral("status"), QStringLiteral("CANCELLING")}});
        const KioskApiReply reply = co_await KioskApi::sendOnce(
            makeRequest(posLink(QStringLiteral("/poslink/v2/payment-requests/") + id), headers(accessToken, true)),
            "PATCH", body.toJson(), kCancelTimeoutMs);
        if (!reply.answered)
            throwUnanswered(reply);
        qInfo().noquote() << kLog << "PATCH /poslink/v2/payment-requests/" + paymentRequestId << "→" << reply.status;
        co_return reply.status;
    } catch (const std::exception &e) {
        qWarning().noquote() << kLog << "Error cancelling session:" << QString::fromUtf8(e.what());
    }
    co_return std::nullopt;
}

} // namespace kelvo
