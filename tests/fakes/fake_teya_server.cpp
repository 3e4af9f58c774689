/*
 * Plays the payment provider over HTTP: it issues OAuth tokens, lists stores and terminals, and
 * walks payment requests through scripted statuses. A request enters at handle(), which strips the
 * prefix, lets answer() pick a queued answer or the normal route, and then applies delays and lost
 * answers. Payments move forward by being polled, not by time, so a test decides the course by its
 * script and its number of polls. One counter, m_nextId, numbers device codes, tokens and payments
 * alike. Either start() or installOn() has to run before there is an address or any recorded
 * request.
 */
#include "fakes/fake_teya_server.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QJsonDocument>
#include <QUrl>
#include <QUuid>

namespace kelvo {

namespace {

constexpr const char *kSampleQr =
    "iVBORw0KGgoAAAANSUhEUgAAAHQAAAB0CAAAAABx8Un7AAABOklEQVR42u3Z0Q6DIAyFYd7/pberJYvSc1qV4sXP1TTKRzKkLYzPhjZAQUEvoUO000uT+7/rTD+gfej0T/9/WAxADfLUD2grenz5+Hs2kWbo7Br0XWg0oWY46PtRGZCTgwXdh2YCtptMj0QZ0EdQlVC5YD0SDbQfVUFbTaIooIcBA7QVjRZzl5ipgYPuQbNB2j3nBgzah7qPvFo8ywGCtqFXi6JocQj7BG1BFT79wBPJWfgcaAta2ehQBday3RXQW2jmnkvKSgs+6BI06lAl0JUkPVzwQZehbiO5ctBni2rQFlQlYZkFwxVacvaCLkGzm4k2QJuDBtBeNLvRkVkQVHEN2ou6AwO3qZWaiKDb0WohVUrMQLegalK5Qd1aHEAfQV0xFCVl2eIKtBetHsRXN7pAe9HOBgoKWmpfFynxwpDkPgwAAAAASUVORK5CYII=";

// Matches a path against a pattern in which "*" stands for any run of characters, slashes and the
// empty run included. The first part must be a prefix, the middle parts are searched from left to
// right, and the last part must be a suffix.
bool globMatches(const QString &pattern, const QString &path)
{
    const QStringList parts = pattern.split(u'*');
    if (parts.size() == 1)
        return pattern == path;
    if (!path.startsWith(parts.first()))
        return false;
    qsizetype at = parts.first().size();
    for (qsizetype i = 1; i < parts.size() - 1; ++i) {
        at = path.indexOf(parts.at(i), at);
        if (at < 0)
            return false;
        at += parts.at(i).size();
    }
    // The length check keeps the suffix from reusing characters already matched: "ab*ba" against
    // "aba" leaves at = 2 and one character, fewer than the two that "ba" needs, so it fails
    // although the path ends in "ba".
    return path.size() - at >= parts.last().size() && path.endsWith(parts.last());
}

FakeAnswer oauthError(int status, const QString &code, const QString &description = {})
{
    QJsonObject body{{QStringLiteral("error"), code}};
    if (!description.isEmpty())
        body.insert(QStringLiteral("error_description"), description);
    return FakeAnswer::json(body, status);
}

FakeAnswer unauthorised()
{
    return FakeAnswer::json(QJsonObject{{QStringLiteral("message"), QStringLiteral("Unauthorized")}}, 401);
}

// Final covers good and bad ends alike. A payment in one of these statuses is no longer changed by
// a cancel, and a create status from this list settles the payment at once.
bool isFinal(const QString &status)
{
    static const QStringList finals = {QStringLiteral("SUCCESSFUL"), QStringLiteral("CAPTURED"),
                                       QStringLiteral("COMPLETED"), QStringLiteral("APPROVED"),
                                       QStringLiteral("AUTHORIZED"), QStringLiteral("SUCCESS"),
                                       QStringLiteral("ACCEPTED"),  QStringLiteral("DECLINED"),
                                       QStringLiteral("CANCELLED"), QStringLiteral("CANCELED"),
                                       QStringLiteral("FAILED"),    QStringLiteral("ERROR")};
    return finals.contains(status.toUpper());
}

} // namespace

FakeTeyaServer::FakeTeyaServer(QObject *parent)
    : QObject(parent)
{
}

FakeTeyaServer::~FakeTeyaServer()
{
    // The route on a borrowed server captures this, so it has to go before the object does. A
    // server of our own is in m_own and needs no such step.
    if (m_http && !m_own)
        m_http->removeRoute("*", m_prefix + QStringLiteral("/*"));
}

bool FakeTeyaServer::start()
{
    m_own = std::make_unique<FakeHttpServer>();
    m_http = m_own.get();
    // start() serves from the root, so a prefix left by an earlier installOn() has to be cleared
    // or relative() would reject the paths.
    m_prefix.clear();
    m_http->setFallback(FakeAnswer::json(QJsonObject{{QStringLiteral("message"), QStringLiteral("Not Found")}}, 404));
    m_http->on("*", QStringLiteral("*"), [this](const FakeRequest &r) { return handle(r); });
    return m_http->start();
}

// Serves under a prefix of someone else's server and drops our own, if there was one. The prefix
// is given without a trailing slash, because the route and relative() add it: with "/teya", the
// path "/teya/oauth/v2/oauth-token" becomes "oauth/v2/oauth-token".
void FakeTeyaServer::installOn(FakeHttpServer &server, const QString &prefix)
{
    m_own.reset();
    m_http = &server;
    m_prefix = prefix;
    server.on("*", prefix + QStringLiteral("/*"), [this](const FakeRequest &r) { return handle(r); });
}

QString FakeTeyaServer::baseUrl() const
{
    return m_http ? m_http->siteAddress() + m_prefix : QString();
}

// ---- identity ------------------------------------------------------------------------------------

void FakeTeyaServer::setClient(const QString &clientId, const QString &clientSecret)
{
    m_clientId = clientId;
    m_clientSecret = clientSecret;
}

// The error code and description matter only while allowed is false; token() then sends them with
// 401 to a client whose id and secret were right.
void FakeTeyaServer::setClientCredentialsAllowed(bool allowed, const QString &errorCode, const QString &errorDescription)
{
    m_ccAllowed = allowed;
    m_ccError = errorCode;
    m_ccErrorDescription = errorDescription;
}

bool FakeTeyaServer::isClient(const QString &clientId, const QString &clientSecret) const
{
    return clientId == m_clientId && clientSecret == m_clientSecret;
}

// Registers a new device code that token() will accept for polling. The interval and lifetime are
// only reported to the client: token() measures no time, and a code expires through the script or
// by being redeemed.
QJsonObject FakeTeyaServer::startDeviceAuthorisation(int interval, int expiresIn)
{
    const QString code = QStringLiteral("dc_%1").arg(m_nextId++);
    m_deviceCodes.insert(code, DeviceCode{});
    // The counter has already moved on here, so a counter at 7 gives "dc_7" together with
    // "KLV-1008".
    const QString user = QStringLiteral("KLV-%1").arg(1000 + m_nextId);
    return QJsonObject{{QStringLiteral("device_code"), code},
                       {QStringLiteral("user_code"), user},
                       {QStringLiteral("qr_code"), sampleQrCode()},
                       {QStringLiteral("verification_uri"), baseUrl() + QStringLiteral("/device")},
                       {QStringLiteral("verification_uri_complete"), baseUrl() + QStringLiteral("/device?user_code=") + user},
                       {QStringLiteral("interval"), interval},
                       {QStringLiteral("expires_in"), expiresIn}};
}

// The grant is part of the token text, for example "at_cc_5" or "at_refreshed_9", so a test can
// tell which grant produced the token a request carries. Issuing a token leaves the earlier ones
// valid.
QString FakeTeyaServer::issueAccessToken(const QString &grant)
{
    const QString token = QStringLiteral("at_%1_%2").arg(grant).arg(m_nextId++);
    m_accessTokens.insert(token);
    m_lastAccessToken = token;
    return token;
}

QString FakeTeyaServer::issueRefreshToken()
{
    const QString token = QStringLiteral("rt_%1").arg(m_nextId++);
    m_refreshTokens.insert(token);
    m_lastRefreshToken = token;
    return token;
}

// Splits a form body into decoded pairs, keeping their order and any duplicates. Empty pairs are
// skipped, and a field without "=" gets an empty value. Only the first "=" separates, so a value
// may contain more of them.
QList<QPair<QString, QString>> FakeTeyaServer::formFields(const FakeRequest &request)
{
    QList<QPair<QString, QString>> fields;
    for (const QByteArray &pair : request.body.split('&')) {
        if (pair.isEmpty())
            continue;
        const qsizetype eq = pair.indexOf('=');
        QByteArray key = eq < 0 ? pair : pair.left(eq);
        QByteArray value = eq < 0 ? QByteArray() : pair.mid(eq + 1);
        // A form's "+" is a blank; a literal plus arrives as %2B.
        key.replace('+', ' ');
        value.replace('+', ' ');
        // Percent decoding has to come after the "+" replacement, or a decoded %2B would turn into
        // a blank: "a%2Bb+c" must give "a+b c".
        fields.append({QUrl::fromPercentEncoding(key), QUrl::fromPercentEncoding(value)});
    }
    return fields;
}

FakeAnswer FakeTeyaServer::tokenAnswer(const QString &grant, bool withRefresh)
{
    QJsonObject body{{QStringLiteral("access_token"), issueAccessToken(grant)},
                     {QStringLiteral("token_type"), QStringLiteral("Bearer")},
                     {QStringLiteral("expires_in"), m_tokenLifetime}};
    if (withRefresh)
        body.insert(QStringLiteral("refresh_token"), issueRefreshToken());
    return FakeAnswer::json(body);
}

// The token endpoint checks the form type, then the client, then the grant, so a wrong client gets
// invalid_client whatever grant it asks for. When a field is repeated, the last value counts,
// since each insert replaces the one before.
FakeAnswer FakeTeyaServer::token(const FakeRequest &request)
{
    if (!request.header("Content-Type").startsWith("application/x-www-form-urlencoded"))
        return oauthError(400, QStringLiteral("invalid_request"), QStringLiteral("Form body expected"));
    QHash<QString, QString> form;
    for (const auto &field : formFields(request))
        form.insert(field.first, field.second);
    const QString grant = form.value(QStringLiteral("grant_type"));
    if (!isClient(form.value(QStringLiteral("client_id")), form.value(QStringLiteral("client_secret"))))
        return oauthError(401, QStringLiteral("invalid_client"), QStringLiteral("Client authentication failed"));

    if (grant == QLatin1String("client_credentials")) {
        if (!m_ccAllowed)
            return oauthError(401, m_ccError, m_ccErrorDescription);
        return tokenAnswer(QStringLiteral("cc"), false);
    }
    if (grant == QLatin1String("urn:ietf:params:oauth:grant-type:device_code")) {
        const QString code = form.value(QStringLiteral("device_code"));
        // The lookup comes first because operator[] below would create an entry for an unknown
        // code and so make it valid.
        if (!m_deviceCodes.contains(code))
            return oauthError(400, QStringLiteral("bad_device_code"));
        DeviceCode &dc = m_deviceCodes[code];
        if (dc.redeemed)
            return oauthError(400, QStringLiteral("expired_token"));
        // The count is zero-based and goes up with each poll of an unredeemed code. A script takes
        // precedence over m_devicePollsUntilApproved, and once it runs out the answer is a token:
        // with {Pending, SlowDown} the third poll succeeds, as it does with no script and a count
        // of 2.
        const int number = dc.polls++;
        DeviceAnswer next = DeviceAnswer::Token;
        if (!m_deviceScript.isEmpty())
            next = number < m_deviceScript.size() ? m_deviceScript.at(number) : DeviceAnswer::Token;
        else if (number < m_devicePollsUntilApproved)
            next = DeviceAnswer::Pending;
        switch (next) {
        case DeviceAnswer::Pending: return oauthError(400, QStringLiteral("authorization_pending"));
        case DeviceAnswer::SlowDown: return oauthError(400, QStringLiteral("slow_down"));
        case DeviceAnswer::ExpiredToken: return oauthError(400, QStringLiteral("expired_token"));
        case DeviceAnswer::BadDeviceCode: return oauthError(400, QStringLiteral("bad_device_code"));
        case DeviceAnswer::Token: break;
        }
        // A code yields tokens once; later polls with it get expired_token. A scripted
        // ExpiredToken or BadDeviceCode doesn't set this, so the next poll simply goes on with the
        // script.
        dc.redeemed = true;
        return tokenAnswer(QStringLiteral("device"), m_deviceRefresh);
    }
    if (grant == QLatin1String("refresh_token")) {
        const QString refresh = form.value(QStringLiteral("refresh_token"));
        if (!m_refreshTokens.contains(refresh))
            return oauthError(400, QStringLiteral("invalid_grant"), QStringLiteral("Refresh token is invalid"));
        // The refresh token that was presented stays in m_refreshTokens and can be used again,
        // whether or not a new one is handed out with the answer.
        return tokenAnswer(QStringLiteral("refreshed"), m_refreshIssuesRefresh);
    }
    return oauthError(400, QStringLiteral("unsupported_grant_type"));
}

// ---- POSLink -------------------------------------------------------------------------------------

void FakeTeyaServer::queue(const QByteArray &method, const QString &path, const QList<FakeAnswer> &answers)
{
    m_queued.append({method, path, answers});
}

// The path is a pattern relative to the base address, but the method must equal the request's
// exactly; "*" or an empty method is not a wildcard here, unlike in queue() and requests().
void FakeTeyaServer::setAnswerDelay(const QByteArray &method, const QString &path, int ms)
{
    m_tweaks.append({method, path, ms, 0});
}

// The next n matching requests are still carried out in full and only their answers are cut short,
// so a lost create leaves a payment request behind that the client has no id for.
void FakeTeyaServer::loseAnswers(const QByteArray &method, const QString &path, int n)
{
    m_tweaks.append({method, path, 0, n});
}

// Lists the recorded requests whose relative path matches. On a shared server, the null result of
// relative() keeps out requests meant for other routes, even when the pattern is "*".
QList<FakeRequest> FakeTeyaServer::requests(const QString &path, const QByteArray &method) const
{
    if (!m_http)
        return {};
    QList<FakeRequest> out;
    for (const FakeRequest &r : m_http->requests()) {
        const bool methodOk = method.isEmpty() || method == "*" || method == r.method;
        const QString rel = relative(r);
        if (methodOk && !rel.isNull() && globMatches(path, rel))
            out.append(r);
    }
    return out;
}

// Runs the event loop in short slices while it waits, so a client and server living in this thread
// can make progress. Other handlers may therefore run during the call. The count is checked before
// the deadline, so requests that are already there succeed even with a timeout of 0.
bool FakeTeyaServer::waitForRequests(const QString &path, int n, int timeoutMs, const QByteArray &method)
{
    QDeadlineTimer deadline(timeoutMs);
    while (count(path, method) < n) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

QString FakeTeyaServer::relative(const FakeRequest &request) const
{
    const QString path = request.path;
    if (m_prefix.isEmpty())
        return path.startsWith(u'/') ? path.mid(1) : path;
    // The slash belongs to the comparison: without it the prefix "/teya" would also claim
    // "/teya2/x". Null tells the caller that the path is outside the prefix, as distinct from an
    // empty relative path.
    if (!path.startsWith(m_prefix + u'/'))
        return QString();
    return path.mid(m_prefix.size() + 1);
}

// Tells the status last shown by a poll without moving the payment on. A settled outcome overrides
// the lifecycle.
QString FakeTeyaServer::currentStatus(const PaymentRequest &pr) const
{
    if (!pr.outcome.isEmpty())
        return pr.outcome;
    if (pr.lifecycle.isEmpty())
        return QStringLiteral("PENDING");
    // served counts the phases already given out, so the last one shown is at served - 1. The
    // clamps give the first phase before any poll and the last one afterwards: with three phases,
    // served = 0 gives index 0 and served = 5 gives index 2.
    return pr.lifecycle.at(qMin(qMax(pr.served - 1, 0), int(pr.lifecycle.size()) - 1)).status;
}

QString FakeTeyaServer::requestStatus(const QString &id) const
{
    const auto it = m_requests.find(id);
    return it == m_requests.end() ? QString() : currentStatus(it->second);
}

FakeAnswer FakeTeyaServer::handle(const FakeRequest &request)
{
    const QString path = relative(request);
    // The answer is worked out before the tweaks, so the request has had its effect by the time
    // its answer is delayed or lost.
    FakeAnswer result = answer(request, path);
    for (Tweak &t : m_tweaks) {
        if (t.method != request.method || !globMatches(t.path, path))
            continue;
        if (t.delayMs > 0)
            result = result.delayed(t.delayMs);
        if (t.lose > 0) {
            --t.lose;
            result = FakeAnswer::truncated(result);
        }
    }
    return result;
}

FakeAnswer FakeTeyaServer::answer(const FakeRequest &request, const QString &path)
{
    for (int i = 0; i < m_queued.size(); ++i) {
        Queued &q = m_queued[i];
        const bool methodOk = q.method.isEmpty() || q.method == "*" || q.method == request.method;
        if (methodOk && globMatches(q.path, path) && !q.answers.isEmpty()) {
            // The answer is taken out before the entry may be removed, because removeAt() ends the
            // life of what q refers to.
            const FakeAnswer a = q.answers.takeFirst();
            if (q.answers.isEmpty())
                m_queued.removeAt(i);
            return a;
        }
    }

    // The token endpoint comes before the bearer check, since a client asking for its first token
    // has none to show.
    if (path == QLatin1String("oauth/v2/oauth-token") && request.method == "POST")
        return token(request);

    if (!path.startsWith(QLatin1String("poslink/")))
        return FakeAnswer::json(QJsonObject{{QStringLiteral("message"), QStringLiteral("Not Found")}}, 404);
    // Everything under "poslink/" needs an access token, even a path that doesn't exist: without
    // one it gets 401, with one 404.
    if (!isValidAccessToken(request.bearerToken()))
        return unauthorised();

    const QStringList parts = path.split(u'/');
    if (request.method == "GET" && path == QLatin1String("poslink/v1/stores"))
        return FakeAnswer::jsonText(m_storesBody.isEmpty() ? QByteArray("[]") : m_storesBody);
    if (request.method == "GET" && parts.size() == 5 && parts.at(2) == QLatin1String("stores")
        && parts.at(4) == QLatin1String("terminals")) {
        // The id is decoded after the path was split, so an encoded slash inside it can't add a
        // part and shift the positions.
        const QString storeId = QUrl::fromPercentEncoding(parts.at(3).toUtf8());
        if (!m_terminalsBodies.contains(storeId))
            return FakeAnswer::json(QJsonObject{{QStringLiteral("message"), QStringLiteral("Store not found")}}, 404);
        return FakeAnswer::jsonText(m_terminalsBodies.value(storeId));
    }
    if (request.method == "POST" && path == QLatin1String("poslink/v1/payment-requests"))
        return create(request);
    if (parts.size() == 4 && parts.at(2) == QLatin1String("payment-requests")) {
        const auto it = m_requests.find(QUrl::fromPercentEncoding(parts.at(3).toUtf8()));
        if (it == m_requests.end())
            return FakeAnswer::json(QJsonObject{{QStringLiteral("message"), QStringLiteral("Payment request not found")}}, 404);
        PaymentRequest &pr = it->second;
        if (request.method == "GET" && parts.at(1) == QLatin1String("v1"))
            return poll(pr);
        if (request.method == "PATCH" && parts.at(1) == QLatin1String("v2")) {
            if (request.jsonObject().value(QLatin1String("status")).toString() != QLatin1String("CANCELLING"))
                return FakeAnswer::json(QJsonObject{{QStringLiteral("message"), QStringLiteral("Unsupported status")}}, 422);
            // A cancel settles a payment only while its shown status isn't final, and only if a
            // cancel outcome is set. Otherwise the lifecycle runs on, so a payment may still
            // succeed after the cancel. The answer says CANCELLING in each case, and the real
            // result appears with the next poll.
            if (!isFinal(currentStatus(pr)) && !m_cancelOutcome.isEmpty())
                pr.outcome = m_cancelOutcome;
            return FakeAnswer::json(QJsonObject{{QStringLiteral("payment_request_id"), pr.id},
                                                {QStringLiteral("status"), QStringLiteral("CANCELLING")}});
        }
    }
    return FakeAnswer::json(QJsonObject{{QStringLiteral("message"), QStringLiteral("Not Found")}}, 404);
}

// Makes a payment request after checking the store, the terminal and the amount. The amount must
// be a JSON number; text such as "1250" is refused with 422.
FakeAnswer FakeTeyaServer::create(const FakeRequest &request)
{
    const QJsonObject body = request.jsonObject();
    const QJsonObject amount = body.value(QLatin1String("requested_amount")).toObject();
    if (body.value(QLatin1String("store_id")).toString().isEmpty()
        || body.value(QLatin1String("terminal_id")).toString().isEmpty() || !amount.value(QLatin1String("amount")).isDouble()) {
        return FakeAnswer::json(QJsonObject{{QStringLiteral("title"), QStringLiteral("Unprocessable Entity")},
                                            {QStringLiteral("detail"), QStringLiteral("store_id, terminal_id and requested_amount are required")}},
                                422);
    }
    PaymentRequest pr;
    pr.id = QStringLiteral("pr_%1").arg(m_nextId++);
    pr.amount = qint64(amount.value(QLatin1String("amount")).toDouble());
    // The course is fixed at creation, with the chooser taking precedence over the common
    // lifecycle, so setting another lifecycle later affects only new payments.
    pr.lifecycle = m_chooser ? m_chooser(pr.amount) : m_lifecycle;
    m_lastRequestId = pr.id;
    QJsonObject answer{{QStringLiteral("payment_request_id"), pr.id}};
    if (!m_createStatus.isEmpty()) {
        answer.insert(QStringLiteral("status"), m_createStatus);
        // A final create status becomes the outcome, and polls then repeat it without touching the
        // lifecycle. Any other create status is only reported in this answer.
        if (isFinal(m_createStatus))
            pr.outcome = m_createStatus;
    }
    // The id is copied into the key before pr is moved from; pr must not be read after this line.
    m_requests.emplace(pr.id, std::move(pr));
    return FakeAnswer::json(answer, 201);
}

// Each poll shows the next phase, and the last phase repeats from then on. polls counts all polls,
// while served counts only those answered from the lifecycle, so a failure delays the course
// without skipping a phase: with a failure at number 1, polls 0, 1 and 2 give phase 0, the failure
// and phase 1.
FakeAnswer FakeTeyaServer::poll(PaymentRequest &pr)
{
    const int number = pr.polls++;
    if (m_pollFailures.contains(number))
        return m_pollFailures.value(number);
    QString status;
    if (!pr.outcome.isEmpty()) {
        status = pr.outcome;
    } else if (pr.lifecycle.isEmpty()) {
        status = QStringLiteral("PENDING");
    } else {
        const int index = qMin(pr.served, int(pr.lifecycle.size()) - 1);
        const Phase &phase = pr.lifecycle.at(index);
        // An event is added only the first time its phase is served; without the bound, repeated
        // polls of the last phase would append its event again and again. The list grows, so each
        // answer carries the history so far.
        if (pr.served < pr.lifecycle.size() && !phase.eventStatus.isEmpty())
            pr.events.append(QJsonObject{{QStringLiteral("status"), phase.eventStatus}});
        status = phase.status;
        ++pr.served;
    }
    return FakeAnswer::json(QJsonObject{{QStringLiteral("payment_request_id"), pr.id},
                                        {QStringLiteral("status"), status},
                                        {QStringLiteral("statusEvents"), pr.events}});
}

// ---- the demo ------------------------------------------------------------------------------------

QString FakeTeyaServer::sampleQrCode()
{
    return QString::fromLatin1(kSampleQr);
}

QByteArray FakeTeyaServer::demoStores()
{
    return R"([{"store_id":"st_demo_high_street","name":"Kelvo High Street","status":"ACTIVE",)"
           R"("address":{"line_1":"1 High Street","city":"Leeds","postal_code":"LS1 1AA"}}])";
}

QByteArray FakeTeyaServer::demoTerminals()
{
    return R"({"terminals":[)"
           R"({"terminal_id":"tt_demo_counter","terminal_name":"Front counter","serial_number":"TEYA-0001",)"
           R"("status":"ACTIVE","updated_at":"2025-03-07T09:05:00Z"},)"
           R"({"terminal_id":"tt_demo_window","terminal_name":"Collection window","serial_number":"TEYA-0002",)"
           R"("status":"ACTIVE","updated_at":"2025-03-08T17:40:00Z"}]})";
}

// The last two digits of the amount choose the course: 1201 is declined, 1203 is cancelled, and
// 1250 is approved. Each phase takes one poll, so the approval shows on the sixth and the other
// two endings on the fourth.
FakeTeyaServer::Lifecycle FakeTeyaServer::demoLifecycle(qint64 amountMinor)
{
    const Phase sent{QStringLiteral("INITIATE_REQUESTED"), QStringLiteral("InitiateRequested")};
    const Phase card{QStringLiteral("PENDING_CARD_PRESENTATION"), QStringLiteral("WaitingForCard")};
    switch (amountMinor % 100) {
    case 1: // declined by the card issuer
        return {sent, card, {QStringLiteral("PROCESSING"), QStringLiteral("CardPresented")},
                {QStringLiteral("DECLINED"), QStringLiteral("Declined")}};
    case 3: // cancelled on the terminal
        return {sent, card, card, {QStringLiteral("CANCELLED"), QStringLiteral("Cancelled")}};
    default: // card, PIN, approved
        // This phase repeats the status of the one before and differs only in its event, so a
        // client sees that the card was presented from statusEvents alone.
        return {sent, card, {QStringLiteral("PENDING_CARD_PRESENTATION"), QStringLiteral("CardPresented")},
                {QStringLiteral("PROCESSING"), QStringLiteral("PinEntry")},
                {QStringLiteral("AUTHORIZING"), QStringLiteral("Authorizing")},
                {QStringLiteral("SUCCESSFUL"), QStringLiteral("Successful")}};
    }
}

// ---- the backend's device authorisation -----------------------------------------------------------

FakeAnswer teyaDeviceAuthAnswer(FakeTeyaServer &teya, const std::function<bool(const FakeRequest &)> &isAuthorised,
                                const FakeRequest &request)
{
    // An empty check function refuses the request; calling it would throw std::bad_function_call.
    if (!isAuthorised || !isAuthorised(request))
        return FakeAnswer::failure(QStringLiteral("Unauthenticated."), 401);
    const QJsonObject body = request.jsonObject();
    // The same client id and secret are needed here as in token(), so a device code is handed only
    // to a client that could redeem it.
    if (!teya.isClient(body.value(QLatin1String("client_id")).toString(),
                       body.value(QLatin1String("client_secret")).toString()))
        return FakeAnswer::failure(QStringLiteral("Invalid Teya client credentials"));
    return FakeAnswer::ok(teya.startDeviceAuthorisation());
}

void installTeyaDeviceAuth(FakeBackend &backend, FakeTeyaServer &teya,
                           std::function<bool(const FakeRequest &)> isAuthorised)
{
    // teya is captured by reference and must outlive the use of this route, while the check
    // function is moved into the handler.
    backend.on("POST", QString::fromLatin1(kFakeTeyaDeviceAuthPath),
               [&teya, isAuthorised = std::move(isAuthorised)](const FakeRequest &request) {
                   return teyaDeviceAuthAnswer(teya, isAuthorised, request);
               });
}

} // namespace kelvo
