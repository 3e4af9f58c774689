#pragma once

#include "fakes/fake_http_server.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>

namespace kelvo {

// A fake Dojo REST API on 127.0.0.1, for tests and the demo backend.
//
// It serves the terminal list ("/terminals", "/connect/terminals"), creates payment intents (an
// "IdempotencyKey" seen before gives back the same intent, nothing new) and terminal sessions (no
// key: every create is a new session), answers "GET payment-intents/<id>" with the intent's status,
// and answers session polls from a scripted lifecycle: each poll of a session serves the next
// phase (a status and, optionally, a new notification event), the last phase repeats. A cancel
// moves an open session to the cancel outcome ("Canceled" unless told otherwise); a signature
// request's action is recorded. Every request is recorded by the underlying FakeHttpServer.
//
// Failures are scripted per endpoint (queued answers: 500s, bodies that are not JSON, dropped
// connections, hangs, delays) or per poll number of a session, which does not advance the phases:
// a dropped poll is answered with the same phase when it is repeated.
//
// Paths as recorded are relative to the base: "payment-intents", "terminal-sessions/ts_1/cancel";
// in patterns "*" stands for any text ("terminal-sessions/*/cancel").
class FakeDojoServer : public QObject
{
    Q_OBJECT

public:
    struct Phase
    {
        QString status;
        QString notificationType; // empty: no new event
    };
    using Lifecycle = QList<Phase>;

    explicit FakeDojoServer(QObject *parent = nullptr);
    ~FakeDojoServer() override;

    // Its own server on a free loopback port; baseUrl() is "http://127.0.0.1:PORT".
    bool start();
    // Serves under prefix ("/dojo") on another fake server instead (the demo backend's port);
    // baseUrl() is then that server's site address followed by the prefix.
    void installOn(FakeHttpServer &server, const QString &prefix);
    QString baseUrl() const;
    FakeHttpServer &http() { return *m_http; }

    // ---- terminals ------------------------------------------------------------------------------
    void setTerminals(const QJsonArray &terminals) { m_terminals = terminals; }
    QJsonArray terminals() const { return m_terminals; }
    // The answer of "terminals" or "connect/terminals" instead of the list (a 404, a 401...).
    void setTerminalsAnswer(const QString &path, const FakeAnswer &answer);

    // ---- sessions -------------------------------------------------------------------------------
    // The phases of every session created from now on.
    void setLifecycle(const Lifecycle &lifecycle) { m_lifecycle = lifecycle; }
    // Chooses the phases by the intent's amount in minor units (the demo); wins over setLifecycle.
    void setLifecycleChooser(std::function<Lifecycle(qint64 amountMinor)> chooser) { m_chooser = std::move(chooser); }
    // The answer to poll number n (from 0) of every session instead of its phase; the phase is
    // not used up.
    void setPollFailure(int pollNumber, const FakeAnswer &answer) { m_pollFailures.insert(pollNumber, answer); }
    // What a cancel does to a session that is still open: the status its polls answer from then
    // on. "Captured" plays a payment captured while the cancel was on its way; empty: the cancel
    // changes nothing (the session stays open).
    void setCancelOutcome(const QString &status) { m_cancelOutcome = status; }
    // The terminal ends a session by itself (the customer paid, cancelled...): its polls and its
    // intent answer status from now on, whether or not anybody polls it.
    void settleSession(const QString &sessionId, const QString &status);

    // Answers taken in order by the next requests to method and path (relative, "*" patterns as
    // FakeHttpServer's); once used up, the fake's own behaviour answers again.
    void queue(const QByteArray &method, const QString &path, const QList<FakeAnswer> &answers);

    // The fake's own answers to method and path come this much later (ms, not scaled).
    void setAnswerDelay(const QByteArray &method, const QString &path, int ms);
    // The next n requests to method and path are carried out (an intent or a session is made)
    // but their answers are cut off half-way: the request arrived, the client never learns it.
    void loseAnswers(const QByteArray &method, const QString &path, int n);

    // ---- records --------------------------------------------------------------------------------
    QList<FakeRequest> requests(const QString &path = QStringLiteral("*"), const QByteArray &method = {}) const;
    int count(const QString &path, const QByteArray &method = {}) const { return requests(path, method).size(); }
    bool waitForRequests(const QString &path, int n = 1, int timeoutMs = 5000, const QByteArray &method = {});
    int intentsCreated() const { return m_intents.size(); }
    int sessionsCreated() const { return int(m_sessions.size()); }
    QString lastSessionId() const { return m_lastSessionId; }
    QString lastIntentId() const { return m_lastIntentId; }
    // The status a session's next poll would answer (its phase, or the cancel outcome).
    QString sessionStatus(const QString &sessionId) const;
    // "Created", "Captured" once a session of it was, "Canceled" once one was cancelled.
    QString intentStatus(const QString &intentId) const;

    // The demo's two terminals and its lifecycles by the amount's last two digits (README).
    static QJsonArray demoTerminals();
    static Lifecycle demoLifecycle(qint64 amountMinor);
    static bool isFinalStatus(const QString &status);

private:
    struct Session
    {
        QString id;
        QString intentId;
        Lifecycle lifecycle;
        int polls = 0;  // GET requests seen
        int served = 0; // phases served
        QString outcome; // set by a cancel
        QJsonArray events;
        QString lastStatus;
    };
    struct Intent
    {
        QString id;
        qint64 amount = 0;
        QJsonObject object;
    };

    FakeAnswer handle(const FakeRequest &request);
    FakeAnswer answer(const FakeRequest &request, const QString &path);
    FakeAnswer createIntent(const FakeRequest &request);
    FakeAnswer createSession(const FakeRequest &request);
    FakeAnswer poll(Session &session);
    QString relative(const FakeRequest &request) const;

    std::unique_ptr<FakeHttpServer> m_own;
    FakeHttpServer *m_http = nullptr;
    QString m_prefix; // "" or "/dojo"
    QJsonArray m_terminals;
    QHash<QString, FakeAnswer> m_terminalsAnswers;
    Lifecycle m_lifecycle;
    std::function<Lifecycle(qint64)> m_chooser;
    QMap<int, FakeAnswer> m_pollFailures;
    QString m_cancelOutcome = QStringLiteral("Canceled");
    struct Queued
    {
        QByteArray method;
        QString path;
        QList<FakeAnswer> answers;
    };
    QList<Queued> m_queued;
    struct Tweak
    {
        QByteArray method;
        QString path;
        int delayMs = 0;
        int lose = 0;
    };
    QList<Tweak> m_tweaks;
    QHash<QString, Intent> m_intents;              // by id
    QHash<QString, QString> m_intentKeys;          // idempotency key -> intent id
    std::map<QString, Session> m_sessions;         // by id
    QString m_lastSessionId;
    QString m_lastIntentId;
    int m_nextId = 1;
};

} // namespace kelvo
