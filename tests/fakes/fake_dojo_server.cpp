/*
 * Plays a card payment API in memory: intents are created first, then terminal sessions that refer
 * to them, and each successful poll moves a session one phase along its scripted lifecycle.
 * Requests enter through handle(), which strips the prefix, lets answer() pick the reply and
 * change the state, and then delays or cuts the reply where a test asked for it. An intent's
 * status is not stored but worked out from its sessions when it is read. The fake runs on a server
 * of its own after start(), or under a prefix of another server after installOn().
 */
#include "fakes/fake_dojo_server.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QJsonDocument>

namespace kelvo {

namespace {

// "*" stands for any text, also in the middle ("terminal-sessions/*/cancel").
bool globMatches(const QString &pattern, const QString &path)
{
    const QStringList parts = pattern.split(u'*');
    if (parts.size() == 1)
        return pattern == path;
    if (!path.startsWith(parts.first()))
        return false;
    qsizetype at = parts.first().size();
    for (qsizetype i = 1; i < parts.size() - 1; ++i) {
        // Taking the leftmost match leaves the most text for the parts still to come.
        at = path.indexOf(parts.at(i), at);
        if (at < 0)
            return false;
        at += parts.at(i).size();
    }
    // The length test stops the last part from reusing text already matched: "ab*ba" must not
    // match "aba", where only one character is left after "ab".
    return path.size() - at >= parts.last().size() && path.endsWith(parts.last());
}

FakeAnswer errorAnswer(int status, const QString &title, const QString &detail)
{
    return FakeAnswer::json(QJsonObject{{QStringLiteral("title"), title}, {QStringLiteral("detail"), detail}}, status);
}

} // namespace

FakeDojoServer::FakeDojoServer(QObject *parent)
    : QObject(parent)
{
}

FakeDojoServer::~FakeDojoServer()
{
    // The route's handler captures this object, so it has to leave a borrowed server before the
    // object is gone. A server of its own goes with the object and needs no such step.
    if (m_http && !m_own)
        m_http->removeRoute("*", m_prefix + QStringLiteral("/*"));
}

bool FakeDojoServer::start()
{
    m_own = std::make_unique<FakeHttpServer>();
    m_http = m_own.get();
    m_prefix.clear();
    m_http->setFallback(errorAnswer(404, QStringLiteral("Not Found"), QStringLiteral("No such endpoint")));
    // One catch-all route takes every method and path, so that handle() does the dispatching the
    // same way here as under a prefix.
    m_http->on("*", QStringLiteral("*"), [this](const FakeRequest &r) { return handle(r); });
    return m_http->start();
}

void FakeDojoServer::installOn(FakeHttpServer &server, const QString &prefix)
{
    // Besides dropping an earlier server, an empty m_own tells the destructor that the server is
    // borrowed and its route must be removed.
    m_own.reset();
    m_http = &server;
    m_prefix = prefix;
    server.on("*", prefix + QStringLiteral("/*"), [this](const FakeRequest &r) { return handle(r); });
}

QString FakeDojoServer::baseUrl() const
{
    return m_http ? m_http->siteAddress() + m_prefix : QString();
}

void FakeDojoServer::setTerminalsAnswer(const QString &path, const FakeAnswer &answer)
{
    // Takes effect for "terminals" and "connect/terminals", the two paths answer() looks up here;
    // a second call for a path replaces the first answer.
    m_terminalsAnswers.insert(path, answer);
}

void FakeDojoServer::queue(const QByteArray &method, const QString &path, const QList<FakeAnswer> &answers)
{
    // Entries are tried in the order they were queued, and each answer serves one request. An
    // entry with an empty list is passed over.
    m_queued.append({method, path, answers});
}

QList<FakeRequest> FakeDojoServer::requests(const QString &path, const QByteArray &method) const
{
    if (!m_http)
        return {};
    QList<FakeRequest> out;
    for (const FakeRequest &r : m_http->requests()) {
        const bool methodOk = method.isEmpty() || method == "*" || method == r.method;
        const QString rel = relative(r);
        // On a shared server the record also holds requests outside the prefix; their relative
        // path is null and they are left out.
        if (methodOk && !rel.isNull() && globMatches(path, rel))
            out.append(r);
    }
    return out;
}

bool FakeDojoServer::waitForRequests(const QString &path, int n, int timeoutMs, const QByteArray &method)
{
    QDeadlineTimer deadline(timeoutMs);
    // The count is tested before the deadline, so a call whose requests have already arrived
    // succeeds even with a timeout of 0.
    while (count(path, method) < n) {
        if (deadline.hasExpired())
            return false;
        // Events are processed in slices of up to 10 ms, because a blocking sleep would stop the
        // sockets and timers of this thread.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

// Tells what the next successful poll would report, without advancing the session; an unknown id
// gives a null string. A settled outcome goes before the lifecycle.
QString FakeDojoServer::sessionStatus(const QString &sessionId) const
{
    const auto it = m_sessions.find(sessionId);
    if (it == m_sessions.end())
        return {};
    const Session &s = it->second;
    if (!s.outcome.isEmpty())
        return s.outcome;
    if (s.lifecycle.isEmpty())
        return QStringLiteral("Initiated");
    // served counts the phases handed out and may pass the end, so it is clamped: with three
    // phases, served 1 reads index 1 and served 5 reads index 2.
    return s.lifecycle.at(qMin(s.served, int(s.lifecycle.size()) - 1)).status;
}

// A session in one of these states is no longer changed by a cancel request.
// "SignatureVerificationRequired" is not among them, so a session waiting for a signature can
// still be cancelled.
bool FakeDojoServer::isFinalStatus(const QString &status)
{
    return status == QLatin1String("Captured") || status == QLatin1String("Declined")
        || status == QLatin1String("Canceled") || status == QLatin1String("Expired");
}

QString FakeDojoServer::relative(const FakeRequest &request) const
{
    QString path = request.path;
    if (m_prefix.isEmpty())
        return path.startsWith(u'/') ? path.mid(1) : path;
    // The slash belongs to the test: with the prefix "/pay", the path "/payments/x" lies outside.
    // Null marks that case, so callers can tell it from an empty path under the prefix.
    if (!path.startsWith(m_prefix + u'/'))
        return QString();
    return path.mid(m_prefix.size() + 1);
}

void FakeDojoServer::setAnswerDelay(const QByteArray &method, const QString &path, int ms)
{
    // A delay stays in force for every later match, unlike the lost answers below, which are
    // counted down.
    m_tweaks.append({method, path, ms, 0});
}

void FakeDojoServer::loseAnswers(const QByteArray &method, const QString &path, int n)
{
    m_tweaks.append({method, path, 0, n});
}

FakeAnswer FakeDojoServer::handle(const FakeRequest &request)
{
    const QString path = relative(request);
    // The request takes full effect before its answer is delayed or lost. A client that loses the
    // answer to an intent creation can therefore repeat it with the same key and get the intent
    // already made.
    FakeAnswer result = answer(request, path);
    for (Tweak &t : m_tweaks) {
        // The method must match exactly here, whereas queue() also takes an empty method or "*"
        // for any.
        if (t.method != request.method || !globMatches(t.path, path))
            continue;
        if (t.delayMs > 0)
            result = result.delayed(t.delayMs);
        if (t.lose > 0) {
            // t is a reference, so the countdown is kept between requests: with n = 2, the first
            // two matches are cut and the third arrives whole.
            --t.lose;
            result = FakeAnswer::truncated(result);
        }
    }
    return result;
}

FakeAnswer FakeDojoServer::answer(const FakeRequest &request, const QString &path)
{
    // Queued answers come before the header check and all state changes: a request answered from
    // the queue creates no intent and advances no session.
    for (int i = 0; i < m_queued.size(); ++i) {
        Queued &q = m_queued[i];
        const bool methodOk = q.method.isEmpty() || q.method == "*" || q.method == request.method;
        if (methodOk && globMatches(q.path, path) && !q.answers.isEmpty()) {
            // The answer is taken out before the entry is removed, since removeAt() leaves q
            // dangling.
            const FakeAnswer answer = q.answers.takeFirst();
            if (q.answers.isEmpty())
                m_queued.removeAt(i);
            return answer;
        }
    }

    // Only the form is checked: the "Basic " scheme and a version that is not empty. The key
    // itself is not compared with anything.
    if (!request.header("Authorization").startsWith("Basic ") || request.header("version").isEmpty())
        return errorAnswer(401, QStringLiteral("Unauthorized"), QStringLiteral("Missing API key or version"));

    if (request.method == "GET" && (path == QLatin1String("terminals") || path == QLatin1String("connect/terminals"))) {
        if (m_terminalsAnswers.contains(path))
            return m_terminalsAnswers.value(path);
        return FakeAnswer::json(QJsonObject{{QStringLiteral("items"), m_terminals}});
    }
    if (request.method == "POST" && path == QLatin1String("payment-intents"))
        return createIntent(request);
    if (request.method == "POST" && path == QLatin1String("terminal-sessions"))
        return createSession(request);

    const QStringList parts = path.split(u'/');
    if (parts.size() == 2 && parts.first() == QLatin1String("payment-intents") && request.method == "GET") {
        if (!m_intents.contains(parts.at(1)))
            return errorAnswer(404, QStringLiteral("Not Found"), QStringLiteral("Payment intent not found"));
        QJsonObject object = m_intents.value(parts.at(1)).object;
        // The stored object keeps the "Created" it was made with; the current status is put into
        // this copy.
        object.insert(QStringLiteral("status"), intentStatus(parts.at(1)));
        return FakeAnswer::json(object);
    }
    if (parts.size() >= 2 && parts.first() == QLatin1String("terminal-sessions")) {
        const auto it = m_sessions.find(parts.at(1));
        if (it == m_sessions.end())
            return errorAnswer(404, QStringLiteral("Not Found"), QStringLiteral("Terminal session not found"));
        Session &session = it->second;
        if (parts.size() == 2 && request.method == "GET")
            return poll(session);
        if (parts.size() == 3 && request.method == "PUT" && parts.at(2) == QLatin1String("cancel")) {
            // A finished session keeps its result, and an empty m_cancelOutcome leaves the session
            // running, as if the terminal had not obeyed. The answer is the same in each case, so
            // the caller learns the result by polling.
            if (!isFinalStatus(sessionStatus(session.id)) && !m_cancelOutcome.isEmpty())
                session.outcome = m_cancelOutcome;
            return FakeAnswer::json(QJsonObject{{QStringLiteral("id"), session.id}});
        }
        // Accepted without touching the session, which goes on along its lifecycle or outcome.
        if (parts.size() == 3 && request.method == "PUT" && parts.at(2) == QLatin1String("signature"))
            return FakeAnswer::json(QJsonObject{{QStringLiteral("id"), session.id}});
    }
    return errorAnswer(404, QStringLiteral("Not Found"), QStringLiteral("No such endpoint"));
}

FakeAnswer FakeDojoServer::createIntent(const FakeRequest &request)
{
    // Dojo's header, spelt as its API reference spells it.
    const QString key = QString::fromUtf8(request.header("IdempotencyKey"));
    // The key is looked up before the body is read, so a repeat returns the first intent even if
    // its amount differs. Without a key, every request makes a new intent.
    if (!key.isEmpty() && m_intentKeys.contains(key))
        return FakeAnswer::json(m_intents.value(m_intentKeys.value(key)).object, 201);
    const QJsonObject amount = request.jsonObject().value(QLatin1String("amount")).toObject();
    if (!amount.value(QLatin1String("value")).isDouble() || amount.value(QLatin1String("currencyCode")).toString().isEmpty()) {
        return FakeAnswer::json(QJsonObject{{QStringLiteral("errors"),
                                             QJsonObject{{QStringLiteral("amount"),
                                                          QJsonArray{QStringLiteral("The amount is required.")}}}}},
                                400);
    }
    Intent intent;
    // Sessions draw from the same counter: if it stands at 7, the intent becomes pi_sandbox_7 and
    // a session made next ts_sandbox_8.
    intent.id = QStringLiteral("pi_sandbox_%1").arg(m_nextId++);
    intent.amount = qint64(amount.value(QLatin1String("value")).toDouble());
    intent.object = QJsonObject{{QStringLiteral("id"), intent.id}, {QStringLiteral("amount"), amount},
                                {QStringLiteral("status"), QStringLiteral("Created")},
                                {QStringLiteral("reference"), request.jsonObject().value(QLatin1String("reference"))}};
    m_intents.insert(intent.id, intent);
    // Remembered only after the amount was accepted, so a refused request does not use up its key.
    if (!key.isEmpty())
        m_intentKeys.insert(key, intent.id);
    m_lastIntentId = intent.id;
    return FakeAnswer::json(intent.object, 201);
}

FakeAnswer FakeDojoServer::createSession(const FakeRequest &request)
{
    // Dojo documents no idempotency key for terminal sessions: every create makes a new one.
    const QJsonObject body = request.jsonObject();
    const QString terminalId = body.value(QLatin1String("terminalId")).toString();
    const QString intentId = body.value(QLatin1String("details")).toObject().value(QLatin1String("sale")).toObject()
                                 .value(QLatin1String("paymentIntentId")).toString();
    if (terminalId.isEmpty()) {
        return FakeAnswer::json(QJsonObject{{QStringLiteral("errors"),
                                             QJsonObject{{QStringLiteral("terminalId"),
                                                          QJsonArray{QStringLiteral("The terminalId field is required.")}}}}},
                                400);
    }
    if (!m_intents.contains(intentId))
        return errorAnswer(404, QStringLiteral("Not Found"), QStringLiteral("Payment intent not found"));
    // With no terminals configured, any terminal id that is not empty is accepted. Otherwise it
    // must equal the "terminalId" or the "id" of a listed one.
    if (!m_terminals.isEmpty()) {
        bool known = false;
        for (const QJsonValue &t : std::as_const(m_terminals)) {
            const QJsonObject o = t.toObject();
            known = known || o.value(QLatin1String("terminalId")).toString() == terminalId
                || o.value(QLatin1String("id")).toString() == terminalId;
        }
        if (!known)
            return errorAnswer(404, QStringLiteral("Not Found"), QStringLiteral("Terminal not found"));
    }
    Session session;
    session.id = QStringLiteral("ts_sandbox_%1").arg(m_nextId++);
    session.intentId = intentId;
    // The lifecycle is fixed at creation: a chooser picks it by the intent's amount, and a later
    // change of the default does not reach sessions already made.
    session.lifecycle = m_chooser ? m_chooser(m_intents.value(intentId).amount) : m_lifecycle;
    m_lastSessionId = session.id;
    // Copied first, because the session is moved into the map on the next line and its id is still
    // needed for the answer.
    const QString id = session.id;
    m_sessions.emplace(id, std::move(session));
    return FakeAnswer::json(QJsonObject{{QStringLiteral("id"), id}, {QStringLiteral("status"), QStringLiteral("Created")},
                                        {QStringLiteral("notificationEvents"), QJsonArray{}}},
                            201);
}

void FakeDojoServer::settleSession(const QString &sessionId, const QString &status)
{
    const auto it = m_sessions.find(sessionId);
    // Replaces whatever the session had, even a final outcome, and shows from the next successful
    // poll on. An unknown id is ignored.
    if (it != m_sessions.end())
        it->second.outcome = status;
}

QString FakeDojoServer::intentStatus(const QString &intentId) const
{
    // The intent follows its sessions: captured once one was, cancelled once one was cancelled,
    // otherwise still "Created" (a declined or expired session leaves it open for another).
    QString status = QStringLiteral("Created");
    for (const auto &[id, session] : m_sessions) {
        if (session.intentId != intentId)
            continue;
        // Uses the last status a poll delivered, not the one coming next, so a lifecycle that ends
        // in "Captured" changes the intent only once a client has seen it. A settled outcome
        // counts at once.
        const QString s = session.outcome.isEmpty() ? session.lastStatus : session.outcome;
        // Returning here lets a capture win over a cancelled session wherever the two stand in the
        // map.
        if (s == QLatin1String("Captured"))
            return s;
        if (s == QLatin1String("Canceled"))
            status = s;
    }
    return status;
}

FakeAnswer FakeDojoServer::poll(Session &session)
{
    // Numbers count from 0 within each session, and a scripted failure does not use up a phase:
    // with a failure at 1 and the phases A and B, the polls give A, the failure, then B.
    const int number = session.polls++;
    if (m_pollFailures.contains(number))
        return m_pollFailures.value(number);

    QString status;
    if (!session.outcome.isEmpty()) {
        status = session.outcome;
    } else if (session.lifecycle.isEmpty()) {
        status = QStringLiteral("Initiated");
    } else {
        const int index = qMin(session.served, int(session.lifecycle.size()) - 1);
        const Phase &phase = session.lifecycle.at(index);
        // A repeated last phase adds no further event.
        if (session.served < session.lifecycle.size() && !phase.notificationType.isEmpty())
            session.events.append(QJsonObject{{QStringLiteral("notificationType"), phase.notificationType}});
        status = phase.status;
        // Counts on past the last phase, which is how the event test above knows a repeat. With
        // five phases, the fifth poll adds the last event and raises served to 5; the sixth reads
        // index 4 again and adds none.
        ++session.served;
    }
    // Kept for intentStatus(), which reads it as long as no outcome was settled.
    session.lastStatus = status;
    return FakeAnswer::json(QJsonObject{{QStringLiteral("id"), session.id}, {QStringLiteral("status"), status},
                                        {QStringLiteral("paymentIntentId"), session.intentId},
                                        {QStringLiteral("notificationEvents"), session.events}});
}

// Both id fields hold the same text, so a client may send either one when it creates a session.
QJsonArray FakeDojoServer::demoTerminals()
{
    return QJsonArray{
        QJsonObject{{QStringLiteral("id"), QStringLiteral("tm_demo_counter")},
                    {QStringLiteral("terminalId"), QStringLiteral("tm_demo_counter")},
                    {QStringLiteral("name"), QStringLiteral("Front counter")},
                    {QStringLiteral("status"), QStringLiteral("Available")},
                    {QStringLiteral("properties"), QJsonObject{{QStringLiteral("tid"), QStringLiteral("DEMO0001")}}},
                    {QStringLiteral("updatedAt"), QStringLiteral("2025-03-04T09:05:00Z")}},
        QJsonObject{{QStringLiteral("id"), QStringLiteral("tm_demo_window")},
                    {QStringLiteral("terminalId"), QStringLiteral("tm_demo_window")},
                    {QStringLiteral("name"), QStringLiteral("Collection window")},
                    {QStringLiteral("status"), QStringLiteral("Available")},
                    {QStringLiteral("properties"), QJsonObject{{QStringLiteral("tid"), QStringLiteral("DEMO0002")}}},
                    {QStringLiteral("updatedAt"), QStringLiteral("2025-03-05T17:40:00Z")}},
    };
}

FakeDojoServer::Lifecycle FakeDojoServer::demoLifecycle(qint64 amountMinor)
{
    const Phase present{QStringLiteral("Initiated"), QStringLiteral("PresentCard")};
    // The last two digits of the amount choose the course: 1201 leaves 1 and is declined, 1250
    // leaves 50 and is approved.
    switch (amountMinor % 100) {
    case 1: // declined by the card issuer
        return {present, {QStringLiteral("Authorized"), QStringLiteral("PleaseWait")},
                {QStringLiteral("Declined"), QStringLiteral("Declined")}};
    case 2: // the terminal gives up waiting for a card
        // An empty notification type makes a poll that reports a status but adds no event.
        return {present, {QStringLiteral("Initiated"), {}}, {QStringLiteral("Expired"), {}}};
    case 3: // cancelled on the terminal
        return {present, {QStringLiteral("Initiated"), {}}, {QStringLiteral("Canceled"), {}}};
    case 4: // the card asks for a signature
        // The last phase repeats, so the session keeps asking for a signature until
        // settleSession() or a cancel request ends it.
        return {present, {QStringLiteral("Authorized"), QStringLiteral("CardReadOk")},
                {QStringLiteral("SignatureVerificationRequired"), QStringLiteral("SignatureRequired")}};
    case 5: // nobody ever presents a card
        // A single phase is served on every poll, so the session stays "Initiated" until it is
        // settled or cancelled.
        return {present};
    default: // approved with a PIN
        // Statuses repeat while the notifications move on, so a client has to follow the events to
        // tell the PIN prompt from the wait after it.
        return {present, {QStringLiteral("Initiated"), QStringLiteral("CardReadOk")},
                {QStringLiteral("Authorized"), QStringLiteral("EnterPin")},
                {QStringLiteral("Authorized"), QStringLiteral("PleaseWait")},
                {QStringLiteral("Captured"), QStringLiteral("Approved")}};
    }
}

} // namespace kelvo
