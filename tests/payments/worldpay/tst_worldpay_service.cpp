/*
 * Runs Worldpay registration, credential renewal and cancelling over TLS WebSockets against a fake
 * gateway in the same process, and checks the frames, error texts, log lines and close codes that
 * result. start() hands a service coroutine to capture(), which stores its value or failure in a
 * shared Outcome while finish() pumps the event loop both sides depend on. Service settings, time
 * scale and captured log are process-wide, so init() resets them before a test and cleanup() scans
 * the log after it. A test that makes a credential has to add it to g_secrets for that scan, and
 * put it first when it opens a payment connection.
 */
#include "core/kiosk_error.h"
#include "core/time_scale.h"
#include "fakes/fake_worldpay_gateway.h"
#include "payments/worldpay/worldpay_connection.h"
#include "payments/worldpay/worldpay_redaction.h"
#include "payments/worldpay/worldpay_service.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>

#include <QCoroTask>

#include <memory>
#include <optional>

using namespace kelvo;
using Reply = FakeWorldpayGateway::Reply;

// Data columns travel through QVariant, so their types have to be known to Qt's meta-type system;
// declaring Reply is also what lets QList<Reply> be a column. Both declarations have to stay at
// global scope, outside the unnamed namespace.
Q_DECLARE_METATYPE(FakeWorldpayGateway::Reply)
Q_DECLARE_METATYPE(WorldpayRefusal)

namespace {

// The build has to define KELVO_TEST_DATA_DIR as a string literal, because it is joined to "/tls"
// at compile time.
const QString kTlsDir = QStringLiteral(KELVO_TEST_DATA_DIR "/tls");
// init() lists this code as a secret, so a test that lets it reach the log fails in cleanup().
const QString kActivationCode = QStringLiteral("ACT-7F3K-99QX");
const QString kPosId = QStringLiteral("POS-0001");
const QString kPosReference = QStringLiteral("Kiosk front left");
const QString kPaypoint = QStringLiteral("PAY-1");

// Every line the code under test logs, and the secrets that none of them may hold.
QStringList g_logLines;
// The order matters: openPaymentConnection() uses the first entry as its credential, which is why
// tests prepend a token before calling it. Entries must not be empty, since every line contains
// the empty string and cleanup() would then fail.
QStringList g_secrets;
// Null until initTestCase() installs the capturing handler, hence the check before it is called.
QtMessageHandler g_previousHandler = nullptr;

// Stores the text before passing the message on, so logged() and cleanup() can search it while the
// normal test output stays as it was.
void captureMessages(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    g_logLines << message;
    if (g_previousHandler)
        g_previousHandler(type, context, message);
}

// JWT parts use the URL alphabet without "=" padding, so the length shows how many bytes were left
// over: 3 bytes give 4 characters, 2 give 3 and 1 gives 2.
QString base64Url(const QByteArray &bytes)
{
    return QString::fromLatin1(bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

// Takes the middle part as it stands, so a test can pass text that is not base64 or not JSON. The
// third part is the same fixed text in each token; no signature is computed.
QString jwtWithPayloadText(const QString &payloadPart)
{
    return base64Url(R"({"alg":"RS256","typ":"JWT"})") + QLatin1Char('.') + payloadPart + QStringLiteral(".c2lnbmF0dXJl");
}

// Equal payloads give equal tokens, so two credentials that must differ need a different claim,
// such as another "exp" or "jti".
QString jwt(const QJsonObject &payload)
{
    return jwtWithPayloadText(base64Url(QJsonDocument(payload).toJson(QJsonDocument::Compact)));
}

// A payload part whose length leaves the given remainder when divided by 4.
QString payloadWithRemainder(int remainder, qint64 exp)
{
    // Each filler character makes the JSON one byte longer, and the encoded length modulo 4 then
    // cycles through 0, 2 and 3. Three neighbouring lengths therefore cover all the remainders
    // that encoding can give, and eight tries are more than enough.
    for (int filler = 0; filler < 8; ++filler) {
        QJsonObject payload{{"exp", double(exp)}, {"sub", QString(filler, QLatin1Char('x'))}};
        const QString part = base64Url(QJsonDocument(payload).toJson(QJsonDocument::Compact));
        if (part.size() % 4 == remainder)
            return part;
    }
    // Reached for a remainder of 1, which no encoded byte string has. The "length leaves 1" row
    // gets such a length by adding one character to a text of remainder 0.
    return {};
}

// Whole seconds, the unit of a JWT "exp" claim.
qint64 nowSeconds()
{
    return QDateTime::currentSecsSinceEpoch();
}

// The outcome of a task that may fail.
template<typename T>
struct Outcome {
    // Turns true for success and failure alike; finish() polls it.
    bool done = false;
    // Stays empty when the task failed or has not ended yet, so test it before dereferencing.
    std::optional<T> value;
    QString error;
    std::optional<FailureKind> kind; // set when the failure was a KioskError
    // Stays at -1 unless a KioskError was caught, whose own status is then copied here.
    int httpStatus = -1;
    bool accessDenied = false; // WorldpayService::isAccessDeniedError of the failure itself
    std::optional<WorldpayRefusal> refusal; // set when the failure was a WorldpayError
};

// Both parameters are taken by value, so the coroutine frame owns the task and shares the outcome.
// That keeps them valid after start() has returned, and even after a test has stopped waiting.
template<typename T>
QCoro::Task<> capture(QCoro::Task<T> task, std::shared_ptr<Outcome<T>> out)
{
    try {
        out->value = co_await task;
    } catch (const KioskError &e) {
        // A KioskError gives up its kind and status as well as its text; other exceptions leave
        // only what() behind, with kind and refusal empty.
        out->error = e.text();
        out->kind = e.kind();
        out->httpStatus = e.httpStatus();
        // Asked while the exception itself is at hand. Later only its text is left, and the text
        // alone does not decide whether access was denied.
        out->accessDenied = WorldpayService::isAccessDeniedError(e);
        // The pointer form of dynamic_cast yields null instead of throwing, so a KioskError of
        // another type simply leaves refusal unset.
        if (const auto *gateway = dynamic_cast<const WorldpayError *>(&e))
            out->refusal = gateway->refusal();
    } catch (const std::exception &e) {
        out->error = QString::fromUtf8(e.what());
    }
    // Set last, after the value or the error is stored, so whoever sees done as true also sees the
    // complete result.
    out->done = true;
}

// Counterpart of capture() for tasks without a result, since std::optional<void> does not exist. A
// stored true means the task ended without an exception; of a failure only the what() text is
// kept.
QCoro::Task<> captureVoid(QCoro::Task<> task, std::shared_ptr<Outcome<bool>> out)
{
    try {
        co_await task;
        out->value = true;
    } catch (const std::exception &e) {
        out->error = QString::fromUtf8(e.what());
    }
    out->done = true;
}

// QCoro tasks start eagerly, so the work is already under way when this returns. The task that
// capture() returns is dropped on purpose: the coroutine goes on by itself and reports through the
// shared outcome.
template<typename T>
std::shared_ptr<Outcome<T>> start(QCoro::Task<T> task)
{
    auto out = std::make_shared<Outcome<T>>();
    capture(std::move(task), out);
    return out;
}

// Runs the event loop until the outcome is there (the time limit only guards a hung test).
template<typename T>
bool finish(const std::shared_ptr<Outcome<T>> &out, int limitMs = 60000)
{
    // Client and fake gateway live on this thread's event loop, so blocking here would stop both.
    // Short passes of at most 20 ms let the done flag and the deadline be checked often.
    QDeadlineTimer deadline(limitMs);
    while (!out->done && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    // Returns the flag rather than the state of the deadline, so a result that arrives in the last
    // pass still counts.
    return out->done;
}

// The result of finish() is not passed on: a task that outlasts the limit comes back with done
// false and with neither value nor error.
template<typename T>
std::shared_ptr<Outcome<T>> run(QCoro::Task<T> task)
{
    auto out = start(std::move(task));
    finish(out);
    return out;
}

// Accepts lower-case version 4 ids alone: the third group starts with 4 and the fourth with 8, 9,
// a or b, as in 7c9e401a-55b2-4c1e-9f0a-2b3c4d5e6f70.
bool isUuid(const QString &id)
{
    // Static, so the pattern is built once although messageIdsAreDistinctUuids() calls this a
    // thousand times.
    static const QRegularExpression re(
        QStringLiteral("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$"));
    return re.match(id).hasMatch();
}

// Keeps the order and any repeats. Tests compare the whole list, so an extra, missing or moved
// header fails them.
QStringList headerNames(const FakeWorldpayGateway::Frame &frame)
{
    QStringList names;
    for (const auto &h : frame.headers)
        names << h.first;
    return names;
}

} // namespace

// Qt Test calls the private slots as tests, with init() and cleanup() around each data row. A slot
// ending in _data fills the table for the slot of the same name. QVERIFY and QCOMPARE return just
// from the function they stand in, so a failed check inside a helper does not stop the calling
// test by itself.
class TestWorldpayService : public QObject
{
    Q_OBJECT

private:
    // Null in tests that do not call useGateway(); cleanup() destroys it before the log is
    // checked.
    std::unique_ptr<FakeWorldpayGateway> m_gateway;

    // Starts listening before the address is handed to the service. If listen() fails, QVERIFY
    // leaves this helper and the override stays unset.
    void useGateway(FakeWorldpayGateway::Certificate certificate = FakeWorldpayGateway::Certificate::Trusted)
    {
        m_gateway = std::make_unique<FakeWorldpayGateway>(kTlsDir, certificate);
        QVERIFY(m_gateway->listen());
        WorldpayService::setGatewayUrlOverrideForTests(m_gateway->baseUrl());
    }

    // Returns once the registration is over, so the gateway's replies have to be set before the
    // call.
    std::shared_ptr<Outcome<QString>> registerKiosk()
    {
        return run(WorldpayService::registerPointOfSale(kPaypoint, kActivationCode, kPosId, kPosReference, false));
    }

    // Passes the credential on unchanged, with or without a "Bearer " prefix. Replies have to be
    // set beforehand here too.
    std::shared_ptr<Outcome<QString>> refresh(const QString &credential)
    {
        return run(WorldpayService::refreshToken(credential, kPaypoint, kPosId, true));
    }

    // A connection like the payment exchange's, opened on the fake gateway.
    WorldpayConnection *openPaymentConnection(QObject *owner)
    {
        // The credential for the opening is g_secrets' first entry. Without a prepended token that
        // would be the activation code, which init() puts there. A failed or unfinished opening
        // gives nullptr, so callers check the pointer before using it.
        auto *connection = new WorldpayConnection(QStringLiteral("initiatePayment"), owner);
        auto out = std::make_shared<Outcome<bool>>();
        captureVoid(connection->open(QUrl(WorldpayService::wsUrl(kPaypoint, true)), g_secrets.value(0)), out);
        finish(out);
        if (!out->error.isEmpty())
            qWarning("open failed: %s", qPrintable(out->error));
        // Looks at whether a value is present, not at the bool inside; captureVoid() stores
        // nothing but true.
        return out->value ? connection : nullptr;
    }

    // A case-sensitive substring search, so text before or after the expected words does not
    // matter.
    bool logged(const QString &text) const
    {
        for (const QString &line : g_logLines) {
            if (line.contains(text))
                return true;
        }
        return false;
    }

private slots:
    // Installed once for the whole run; the returned handler is kept for forwarding and for
    // restoring it at the end.
    void initTestCase()
    {
        g_previousHandler = qInstallMessageHandler(captureMessages);
    }

    // Tests change the time scale, the gateway address and the active payment through static
    // functions, and those changes would outlive the test. Resetting here rather than at the end
    // also covers a test that stopped halfway.
    void init()
    {
        TimeScale::setFactorForTests(1.0);
        WorldpayService::resetForTests();
        WorldpayService::setExtraCaCertificatesForTests(FakeWorldpayGateway::testCaCertificates(kTlsDir));
        // Cleared after the resets, so lines logged by them do not count. The cancel tests that
        // expect an empty log depend on this.
        g_logLines.clear();
        // Replaces the list, which drops the credentials of the test before.
        g_secrets = {kActivationCode};
    }

    // No test may log an activation code or a credential.
    void cleanup()
    {
        // The gateway goes first and the pending events run after it, so lines logged while
        // connections break down are checked as well.
        m_gateway.reset();
        QCoreApplication::processEvents();
        for (const QString &line : std::as_const(g_logLines)) {
            for (const QString &secret : std::as_const(g_secrets))
                QVERIFY2(!line.contains(secret), qPrintable(QStringLiteral("secret in log line: ") + line));
        }
    }

    void cleanupTestCase()
    {
        // After this, messages logged late in the process no longer reach captureMessages() and
        // its global list.
        qInstallMessageHandler(g_previousHandler);
    }

    // ---- addresses and ids ---------------------------------------------------------------------

    void addresses()
    {
        // Expects the built-in addresses, so it relies on init() having removed the override of an
        // earlier test. An address is the base, a slash and the encoded paypoint; in "../x?y#z"
        // the "/", "?" and "#" become %2F, %3F and %23, so none of them can start a new segment, a
        // query or a fragment.
        QCOMPARE(WorldpayService::wsUrl(QStringLiteral("ABC123"), true),
                 WorldpayService::defaultGatewayBaseUrl(true).toString() + QStringLiteral("/ABC123"));
        QVERIFY(WorldpayService::wsUrl(QStringLiteral("ABC123"), true).startsWith(QLatin1String("wss://")));
        QVERIFY(WorldpayService::wsUrl(QStringLiteral("ABC123"), false).contains(QLatin1String(":443/ipc-app/payment/")));
        QCOMPARE(WorldpayService::gatewayHost(true), WorldpayService::defaultGatewayBaseUrl(true).host());
        QVERIFY(WorldpayService::gatewayHost(true) != WorldpayService::gatewayHost(false));
        // A reference from the configuration stays one path segment.
        QVERIFY(WorldpayService::wsUrl(QStringLiteral("../x?y#z"), false).endsWith(QLatin1String("/..%2Fx%3Fy%23z")));

        // This base ends in a slash, yet the result has a single one before "P". The host is given
        // without its port.
        WorldpayService::setGatewayBaseUrl(true, QUrl(QStringLiteral("wss://gw.example:443/ipc-app/payment/")));
        QCOMPARE(WorldpayService::wsUrl(QStringLiteral("P"), true), QStringLiteral("wss://gw.example:443/ipc-app/payment/P"));
        QCOMPARE(WorldpayService::gatewayHost(true), QStringLiteral("gw.example"));

        // The match is exact and case-sensitive: "Production" and an empty setting both count as
        // not production.
        QVERIFY(WorldpayService::isProductionEnvironment(QStringLiteral("prod")));
        QVERIFY(WorldpayService::isProductionEnvironment(QStringLiteral("production")));
        QVERIFY(!WorldpayService::isProductionEnvironment(QStringLiteral("Production")));
        QVERIFY(!WorldpayService::isProductionEnvironment(QString()));
    }

    // A set drops duplicates, so one repeated id among the thousand would leave the size below
    // 1000.
    void messageIdsAreDistinctUuids()
    {
        QSet<QString> ids;
        for (int i = 0; i < 1000; ++i) {
            const QString id = WorldpayService::newMessageId();
            QVERIFY2(isUuid(id), qPrintable(id));
            ids.insert(id);
        }
        QCOMPARE(ids.size(), 1000);
    }

    // One credential goes into two headers with different rules. The upgrade header adds "Bearer "
    // unless the text already starts with exactly that; the STOMP header holds the bare token,
    // with surrounding blanks and the prefix in either case removed.
    void credentialHeaders_data()
    {
        QTest::addColumn<QString>("credential");
        QTest::addColumn<QString>("upgrade");
        QTest::addColumn<QString>("stomp");
        QTest::newRow("plain") << "eyJa.b.c" << "Bearer eyJa.b.c" << "eyJa.b.c";
        QTest::newRow("Bearer not doubled") << "Bearer eyJa.b.c" << "Bearer eyJa.b.c" << "eyJa.b.c";
        // The upgrade form compares the prefix with case, so "bearer " is not recognised there and
        // a second one goes in front, while the STOMP form strips it.
        QTest::newRow("lower-case bearer") << "bearer eyJa.b.c" << "Bearer bearer eyJa.b.c" << "eyJa.b.c";
        // The upgrade form does not trim: "Bearer " plus two leading blanks gives three spaces in
        // a row, and the trailing blank stays.
        QTest::newRow("whitespace around") << "  eyJa.b.c " << "Bearer   eyJa.b.c " << "eyJa.b.c";
    }

    void credentialHeaders()
    {
        QFETCH(QString, credential);
        QFETCH(QString, upgrade);
        QFETCH(QString, stomp);
        QCOMPARE(WorldpayConnection::upgradeAuthorization(credential), upgrade);
        QCOMPARE(WorldpayConnection::stompAuthorization(credential), stomp);
    }

    // ---- registration --------------------------------------------------------------------------

    void registrationAnswered()
    {
        // Follows one successful registration from the address through each frame to the closing
        // of the session.
        useGateway();
        const QString key = jwt({{"exp", double(nowSeconds() + 3600)}, {"sub", "pos"}});
        g_secrets << key;
        // The extra "other" field shows that unknown members of the answer are ignored.
        m_gateway->setReplies(QStringLiteral("/v1/pos/registration"),
                              {Reply::message(QJsonDocument(QJsonObject{{"pointOfSaleLicenseKey", key}, {"other", 1}})
                                                  .toJson(QJsonDocument::Compact))});

        const auto out = registerKiosk();
        QVERIFY2(out->error.isEmpty(), qPrintable(out->error));
        QCOMPARE(*out->value, key);

        // The gateway numbers its connections from 1, so the index 1 below means this connection.
        QCOMPARE(m_gateway->connectionCount(), 1);
        QCOMPARE(m_gateway->requestPath(1), QStringLiteral("/ipc-app/payment/PAY-1"));
        // At registration there is no credential yet, so the upgrade must not carry an
        // authorization header.
        QVERIFY(!m_gateway->upgradeHeaders(1).contains("authorization"));

        const auto frames = m_gateway->frames();
        // At least three rather than exactly three, because the DISCONNECT may already have
        // arrived by now.
        QVERIFY(frames.size() >= 3);
        QCOMPARE(frames.at(0).command, QStringLiteral("CONNECT"));
        QCOMPARE(headerNames(frames.at(0)), (QStringList{"accept-version", "host", "heart-beat"}));
        QCOMPARE(frames.at(0).header("accept-version"), QStringLiteral("1.0,1.1"));
        // The host header holds the bare host name, without the port.
        QCOMPARE(frames.at(0).header("host"), QStringLiteral("127.0.0.1"));
        QCOMPARE(frames.at(0).header("heart-beat"), QStringLiteral("10000,10000"));

        QCOMPARE(frames.at(1).command, QStringLiteral("SUBSCRIBE"));
        // The "receipt" header asks the gateway to confirm the subscription with a RECEIPT frame
        // that names the same id.
        QCOMPARE(headerNames(frames.at(1)), (QStringList{"id", "destination", "ack", "receipt"}));
        QCOMPARE(frames.at(1).header("id"), QStringLiteral("sub-reg"));
        QCOMPARE(frames.at(1).header("destination"), QStringLiteral("/client/v1/pos/registration"));
        QCOMPARE(frames.at(1).header("receipt"), QStringLiteral("sub-done"));

        // The request is the third frame: subscribing first means the answer cannot arrive before
        // anyone listens for it. Its body is compared as exact text, so key order counts. A
        // QJsonObject sorts its keys and would put pointOfSaleActivationCode first, so sending one
        // as it is would fail here.
        const auto send = frames.at(2);
        QCOMPARE(send.command, QStringLiteral("SEND"));
        QCOMPARE(headerNames(send), (QStringList{"destination", "content-type", "x-wp-correlation-id",
                                                 "x-wp-message-id", "x-wp-publisher-id", "content-length"}));
        QCOMPARE(send.header("destination"), QStringLiteral("/v1/pos/registration"));
        QCOMPARE(send.header("x-wp-publisher-id"), kPosId);
        QVERIFY(isUuid(send.header("x-wp-correlation-id")));
        QVERIFY(isUuid(send.header("x-wp-message-id")));
        // Correlation id and message id are generated separately; using one id for both would
        // break this check.
        QVERIFY(send.header("x-wp-correlation-id") != send.header("x-wp-message-id"));
        // The keys in the gateway's order.
        QCOMPARE(send.body, QStringLiteral(R"({"pointOfSaleId":"POS-0001","pointOfSaleReference":"Kiosk front left",)"
                                           R"("pointOfSaleActivationCode":"ACT-7F3K-99QX"})"));
        // The length counts UTF-8 bytes, not characters; the two differ as soon as a reference
        // holds a non-ASCII letter.
        QCOMPARE(send.header("content-length").toInt(), send.body.toUtf8().size());

        // The kiosk closes the session itself: DISCONNECT, then a normal close.
        QTRY_COMPARE(m_gateway->framesWithCommand(QStringLiteral("DISCONNECT")).size(), 1);
        // Polled, because the registration can report its result before the gateway has seen the
        // connection end. 1000 is the WebSocket code for a normal closure.
        QTRY_COMPARE(m_gateway->closeCode(1), 1000);
        QVERIFY(!WorldpayService::activeConnectionForTests());

        QVERIFY(logged(QStringLiteral("[Worldpay] register → connecting to ") + m_gateway->baseUrl().toString()
                       + QStringLiteral("/PAY-1")));
        // The log gives the key's length and not its text, which also keeps the check in cleanup()
        // satisfied.
        QVERIFY(logged(QStringLiteral("[Worldpay] register ← license key received (length %1)").arg(key.size())));
        QVERIFY(logged(QStringLiteral("[Worldpay] register → success")));
    }

    // A 1.0 gateway writes backslashes as they are: the answer still counts, whatever its headers.
    void registrationWithA10GatewayAndBackslashHeaders_data()
    {
        // An empty version stands for a CONNECTED frame without a version header, which STOMP
        // treats as 1.0.
        QTest::addColumn<QString>("version");
        QTest::newRow("1.0 named") << QStringLiteral("1.0");
        QTest::newRow("no version header") << QString();
    }

    void registrationWithA10GatewayAndBackslashHeaders()
    {
        QFETCH(QString, version);
        useGateway();
        m_gateway->setConnectedVersion(version);
        const QString key = jwt({{"exp", double(nowSeconds() + 3600)}});
        g_secrets << key;
        Reply reply = Reply::message(QJsonDocument(QJsonObject{{"pointOfSaleLicenseKey", key}}).toJson(QJsonDocument::Compact));
        // The values really hold single backslashes: C:\pos\tills and a\tb, not a tab. Neither \p
        // nor \t is an escape that STOMP defines, so reading these headers by the 1.1 rules could
        // reject the frame and lose the key.
        reply.headers = {{QStringLiteral("x-wp-path"), QStringLiteral("C:\\pos\\tills")},
                         {QStringLiteral("x-wp-note"), QStringLiteral("a\\tb")}};
        m_gateway->setReplies(QStringLiteral("/v1/pos/registration"), {reply});

        const auto out = registerKiosk();
        QVERIFY2(out->error.isEmpty(), qPrintable(out->error));
        QCOMPARE(*out->value, key);
    }

    // Repeated frames must not repeat the steps they trigger: a second CONNECTED may not subscribe
    // again, a second RECEIPT may not send the request again, and a second answer may not replace
    // the first key.
    void registrationWithRepeatedConnectedAndReceipt()
    {
        useGateway();
        m_gateway->setConnectedRepeat(2);
        m_gateway->setReceiptRepeat(2);
        m_gateway->setHeartBeatAfterConnected(true);
        m_gateway->setReplies(QStringLiteral("/v1/pos/registration"),
                              {Reply::message(R"({"pointOfSaleLicenseKey":"first-key-value"})", false),
                               Reply::message(R"({"pointOfSaleLicenseKey":"second-key-value"})")});
        g_secrets << QStringLiteral("first-key-value") << QStringLiteral("second-key-value");

        const auto out = registerKiosk();
        // value_or() puts the error text into the comparison when there is no value, so a failure
        // shows its cause instead of dereferencing an empty optional.
        QCOMPARE(out->value.value_or(out->error), QStringLiteral("first-key-value"));
        QCOMPARE(m_gateway->framesWithCommand(QStringLiteral("SUBSCRIBE")).size(), 1);
        QCOMPARE(m_gateway->sendsTo(QStringLiteral("/v1/pos/registration")).size(), 1);
        // The surplus CONNECTED is logged and otherwise ignored.
        QVERIFY(logged(QStringLiteral("[Worldpay] register ← unhandled frame: CONNECTED")));
    }

    // The texts are compared exactly. For an ERROR frame the message header comes first, then the
    // body, then a fixed text when both are empty.
    void registrationFails_data()
    {
        QTest::addColumn<QList<Reply>>("replies");
        QTest::addColumn<QString>("error");

        QTest::newRow("ERROR with message") << QList<Reply>{Reply::error("Activation code already used", "details")}
                                            << "Activation code already used";
        QTest::newRow("ERROR without message: its body") << QList<Reply>{Reply::error(QString(), "bad request")}
                                                         << "bad request";
        QTest::newRow("ERROR with nothing") << QList<Reply>{Reply::error(QString())} << "Worldpay STOMP ERROR";
        // A JSON object without a usable key and an answer that is no JSON object are told apart:
        // the first reports a missing key, the second an invalid response. An empty key counts as
        // missing.
        QTest::newRow("answer without key") << QList<Reply>{Reply::message(R"({"status":"ok"})")}
                                            << "No license key in registration response";
        QTest::newRow("answer with empty key") << QList<Reply>{Reply::message(R"({"pointOfSaleLicenseKey":""})")}
                                               << "No license key in registration response";
        QTest::newRow("answer is a JSON list") << QList<Reply>{Reply::message(R"([{"pointOfSaleLicenseKey":"k"}])")}
                                               << "Invalid registration response";
        QTest::newRow("answer not JSON") << QList<Reply>{Reply::message("<html>")} << "Invalid registration response";
        // An abrupt drop and an orderly close end alike: without a key, either is a failure.
        QTest::newRow("connection dropped") << QList<Reply>{Reply::drop()} << "Connection closed without a license key";
        QTest::newRow("connection closed") << QList<Reply>{Reply::close()} << "Connection closed without a license key";
    }

    // Whatever the cause, a failed registration gives no value, closes its connection, leaves no
    // active connection behind and logs the same text that the caller receives.
    void registrationFails()
    {
        QFETCH(QList<Reply>, replies);
        QFETCH(QString, error);
        useGateway();
        m_gateway->setReplies(QStringLiteral("/v1/pos/registration"), replies);

        const auto out = registerKiosk();
        QVERIFY(!out->value);
        QCOMPARE(out->error, error);
        QTRY_VERIFY(!m_gateway->isOpen(1));
        QVERIFY(!WorldpayService::activeConnectionForTests());
        QVERIFY(logged(QStringLiteral("[Worldpay] register → failed: ") + error));
    }

    void registrationUnansweredTimesOut()
    {
        TimeScale::setFactorForTests(0.05); // 30 s → 1.5 s
        useGateway();
        // The gateway takes the request but gives no answer, so nothing but the time limit can end
        // the registration.
        m_gateway->setReplies(QStringLiteral("/v1/pos/registration"), {Reply::silence()});

        const auto out = registerKiosk();
        QCOMPARE(out->error, QStringLiteral("TimeoutException: Worldpay server ignored the registration request. "
                                            "Please verify the activation code is valid and unused."));
        // The log names the unscaled limit: it says 30s although the test waited about 1.5 s.
        QVERIFY(logged(QStringLiteral("[Worldpay] register ← TIMEOUT after 30s")));
        QTRY_VERIFY(!m_gateway->isOpen(1));
        // No polling needed: DISCONNECT travels ahead of the close on the same connection, so once
        // the gateway sees the end it has the frame too.
        QCOMPARE(m_gateway->framesWithCommand(QStringLiteral("DISCONNECT")).size(), 1);
    }

    // Gateways echo the frame they reject: what reaches staff and the log must not hold the code.
    void errorFrameEchoingTheActivationCodeIsMasked()
    {
        useGateway();
        const QString echoedFrame = QStringLiteral("SEND\ndestination:/v1/pos/registration\n\n"
                                                   R"({"pointOfSaleId":"POS-0001","pointOfSaleActivationCode":"%1"})")
                                        .arg(kActivationCode);
        // The code appears twice, in the message header and in the echoed request in the body, so
        // both have to be masked.
        m_gateway->setReplies(QStringLiteral("/v1/pos/registration"),
                              {Reply::error(QStringLiteral("Activation code %1 is not valid").arg(kActivationCode),
                                            echoedFrame)});
        const auto out = registerKiosk();
        QVERIFY(!out->value);
        QCOMPARE(out->error, QStringLiteral("Activation code *** is not valid"));
        // Compared as an optional, so this also fails when the failure was not a KioskError at
        // all.
        QCOMPARE(out->kind, std::optional<FailureKind>(FailureKind::Server));
        QVERIFY(logged(QStringLiteral("[Worldpay] register ← ERROR frame. message=Activation code *** is not valid")));
        // The body is logged as well, with the JSON key kept and just its value replaced.
        QVERIFY(logged(QStringLiteral("\"pointOfSaleActivationCode\":\"***\"")));
        // cleanup() checks that no line holds the code.
    }

    void redaction_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("secrets");
        QTest::addColumn<QString>("masked");
        // The license key value contains an escaped quote. Masking has to run past it to the real
        // closing quote, or the rest of the value would stay readable; the number after it is left
        // alone.
        QTest::newRow("JSON values") << "{\"pointOfSaleActivationCode\":\"A1\",\"pointOfSaleLicenseKey\":\"k\\\"x\",\"n\":1}"
                                     << QStringList{} << R"({"pointOfSaleActivationCode":"***","pointOfSaleLicenseKey":"***","n":1})";
        // Inside a JSON string the quotes are escaped themselves, and the escapes around the
        // masked value have to survive so that the outer JSON stays valid.
        QTest::newRow("JSON inside a JSON string") << "{\"echo\":\"{\\\"pointOfSaleActivationCode\\\":\\\"A1\\\"}\"}"
                                                   << QStringList{} << "{\"echo\":\"{\\\"pointOfSaleActivationCode\\\":\\\"***\\\"}\"}";
        // In a header map the value ends at the comma, so the entry after it stays readable.
        QTest::newRow("header map") << "{x-wp-authorization: abc.def, message: no}" << QStringList{}
                                    << "{x-wp-authorization: ***, message: no}";
        QTest::newRow("authorization header") << "Authorization: Bearer abc.def" << QStringList{}
                                              << "Authorization: ***";
        // Without a header name the word "bearer" is enough, in lower case too; the word stays and
        // the token behind it goes.
        QTest::newRow("bearer token") << "rejected bearer abc.def-_x" << QStringList{} << "rejected bearer ***";
        QTest::newRow("JWT anywhere") << "token eyJhbGciOi.eyJleHAiOjF9.sig here" << QStringList{} << "token *** here";
        // This code has no telltale key or shape around it; it is masked because the caller passed
        // it as a known secret.
        QTest::newRow("known secret") << "code ABCD-1234 used" << QStringList{"ABCD-1234"} << "code *** used";
        // Ordinary error words and status numbers have to come through unchanged, or staff could
        // not read the cause.
        QTest::newRow("nothing to mask") << "Access Denied (403)" << QStringList{"ABCD-1234"} << "Access Denied (403)";
    }

    void redaction()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, secrets);
        QFETCH(QString, masked);
        QCOMPARE(redactWorldpaySecrets(text, secrets), masked);
    }

    // ---- credential renewal --------------------------------------------------------------------

    void refreshAnswered_data()
    {
        QTest::addColumn<QString>("prefix");
        QTest::newRow("bare credential") << QString();
        QTest::newRow("Bearer credential") << QStringLiteral("Bearer ");
    }

    void refreshAnswered()
    {
        QFETCH(QString, prefix);
        useGateway();
        // The credential ran out ten seconds ago and is still sent: renewing does not refuse an
        // expired one by itself.
        const QString current = jwt({{"exp", double(nowSeconds() - 10)}, {"jti", "old"}});
        const QString renewed = jwt({{"exp", double(nowSeconds() + 3600)}, {"jti", "new"}});
        g_secrets << current << renewed;
        m_gateway->setReplies(QStringLiteral("/v1/pos/registration/refresh"),
                              {Reply::message(QStringLiteral(R"({"pointOfSaleLicenseKey":"%1"})").arg(renewed))});

        const auto out = refresh(prefix + current);
        QVERIFY2(out->error.isEmpty(), qPrintable(out->error));
        QCOMPARE(*out->value, renewed);

        // Both rows expect the same header, so a credential stored with "Bearer " does not get the
        // word twice.
        QCOMPARE(m_gateway->upgradeHeaders(1).value("authorization"), ("Bearer " + current).toUtf8());
        // value(0) gives an empty frame when none arrived, so the next check fails with a message
        // instead of reading past the end.
        const auto connect = m_gateway->framesWithCommand(QStringLiteral("CONNECT")).value(0);
        QCOMPARE(headerNames(connect), (QStringList{"accept-version", "host", "heart-beat", "x-wp-authorization"}));
        // The CONNECT frame carries the bare token, unlike the upgrade header with its "Bearer ".
        QCOMPARE(connect.header("x-wp-authorization"), current);
        const auto subscribe = m_gateway->framesWithCommand(QStringLiteral("SUBSCRIBE")).value(0);
        QCOMPARE(subscribe.header("id"), QStringLiteral("sub-refresh"));
        QCOMPARE(subscribe.header("destination"), QStringLiteral("/client/v1/pos/registration/refresh"));
        const auto sends = m_gateway->sendsTo(QStringLiteral("/v1/pos/registration/refresh"));
        // Has to precede the first() calls: QCOMPARE leaves the test when the list is empty.
        QCOMPARE(sends.size(), 1);
        // The renewal request has no data of its own, but an empty JSON object is still sent, two
        // bytes long.
        QCOMPARE(sends.first().body, QStringLiteral("{}"));
        QCOMPARE(sends.first().header("content-length"), QStringLiteral("2"));
        QCOMPARE(sends.first().header("x-wp-publisher-id"), kPosId);
        QTRY_COMPARE(m_gateway->closeCode(1), 1000);
        QVERIFY(logged(QStringLiteral("[Worldpay] refreshToken ← new license key received (length %1)").arg(renewed.size())));
    }

    // The kiosk writes its headers the way the gateway reads them: a 1.0 gateway takes a colon or
    // a backslash of the point-of-sale id as it is, a 1.1 gateway unescapes them.
    void publisherIdReachesTheGatewayAsItIs_data()
    {
        QTest::addColumn<QString>("version");
        QTest::newRow("1.0 named") << QStringLiteral("1.0");
        QTest::newRow("no version header") << QString();
        QTest::newRow("1.1") << QStringLiteral("1.1");
    }

    void publisherIdReachesTheGatewayAsItIs()
    {
        QFETCH(QString, version);
        useGateway();
        m_gateway->setConnectedVersion(version);
        const QString current = jwt({{"exp", double(nowSeconds() + 60)}});
        const QString renewed = jwt({{"exp", double(nowSeconds() + 3600)}, {"jti", "new"}});
        g_secrets << current << renewed;
        m_gateway->setReplies(QStringLiteral("/v1/pos/registration/refresh"),
                              {Reply::message(QStringLiteral(R"({"pointOfSaleLicenseKey":"%1"})").arg(renewed))});
        // Holds one colon and one backslash. Under 1.1 the header travels as TILL\c2\\front and is
        // unescaped by the gateway; under 1.0 it travels as it is. Escaping it for a 1.0 gateway
        // would register under a wrong id, so the frame has to follow the version that CONNECTED
        // named.
        const QString posId = QStringLiteral("TILL:2\\front");

        const auto out = run(WorldpayService::refreshToken(current, kPaypoint, posId, true));
        QVERIFY2(out->error.isEmpty(), qPrintable(out->error));
        const auto sends = m_gateway->sendsTo(QStringLiteral("/v1/pos/registration/refresh"));
        QCOMPARE(sends.size(), 1);
        QCOMPARE(sends.first().header("x-wp-publisher-id"), posId);
    }

    // Besides the text, each row says whether the failure counts as a denial of access.
    void refreshFails_data()
    {
        QTest::addColumn<QList<Reply>>("replies");
        QTest::addColumn<QString>("error");
        QTest::addColumn<bool>("accessDenied");

        // A JSON null counts as no key, like a missing one.
        QTest::newRow("no key in the answer") << QList<Reply>{Reply::message(R"({"pointOfSaleLicenseKey":null})")}
                                              << "No license key in refresh response" << false;
        QTest::newRow("answer not JSON") << QList<Reply>{Reply::message("not json")} << "Invalid refresh response" << false;
        QTest::newRow("access denied") << QList<Reply>{Reply::error("Access Denied")} << "Access Denied" << true;
        // With an empty message header the body supplies the text, and the denial is read from it
        // too.
        QTest::newRow("unauthorized in the body")
            << QList<Reply>{Reply::error(QString(), "401 Unauthorized: licence revoked")}
            << "401 Unauthorized: licence revoked" << true;
        QTest::newRow("status 403 on its own") << QList<Reply>{Reply::error("403 Forbidden")} << "403 Forbidden" << true;
        // The digits of a status inside another number are no status.
        QTest::newRow("terminal number holding 401")
            << QList<Reply>{Reply::error("Terminal T-14013 is busy")} << "Terminal T-14013 is busy" << false;
        QTest::newRow("connection dropped") << QList<Reply>{Reply::drop()}
                                            << "Connection closed without a new license key" << false;
    }

    void refreshFails()
    {
        QFETCH(QList<Reply>, replies);
        QFETCH(QString, error);
        QFETCH(bool, accessDenied);
        useGateway();
        const QString current = jwt({{"exp", double(nowSeconds() + 60)}});
        g_secrets << current;
        m_gateway->setReplies(QStringLiteral("/v1/pos/registration/refresh"), replies);

        const auto out = refresh(current);
        QVERIFY(!out->value);
        QCOMPARE(out->error, error);
        QCOMPARE(out->accessDenied, accessDenied);
        // The refusal is set for a WorldpayError alone, so comparing with a filled optional also
        // proves the type of the error, even for a dropped connection or an unreadable answer.
        QCOMPARE(out->refusal, std::optional<WorldpayRefusal>(accessDenied ? WorldpayRefusal::AccessDenied
                                                                          : WorldpayRefusal::None));
        // The verdict is the error's own: its text alone, in a plain error, denies nothing.
        QVERIFY(!WorldpayService::isAccessDeniedError(KioskError(out->error)));
        QTRY_VERIFY(!m_gateway->isOpen(1));
        QVERIFY(logged(QStringLiteral("[Worldpay] refreshToken → failed: ") + error));
    }

    // A gateway that echoes the credential it refuses: the echo is hidden, and what the credential
    // holds (here a bare 401) decides nothing.
    void echoedCredentialDecidesNothing()
    {
        useGateway();
        // The raw error text contains this credential and with it a 401. If those digits counted,
        // the caller would take an unknown terminal for a denied credential.
        const QString current = QStringLiteral("pos-key-401-Zq");
        g_secrets << current;
        m_gateway->setReplies(QStringLiteral("/v1/pos/registration/refresh"),
                              {Reply::error(QStringLiteral("Unknown terminal for ") + current)});
        const auto out = refresh(current);
        QCOMPARE(out->error, QStringLiteral("Unknown terminal for ***"));
        QVERIFY(!out->accessDenied);
        QCOMPARE(out->refusal, std::optional<WorldpayRefusal>(WorldpayRefusal::None));
    }

    void refreshUnansweredTimesOut()
    {
        TimeScale::setFactorForTests(0.05);
        useGateway();
        // CONNECT stays unanswered, so the renewal never gets as far as a subscription. The same
        // 30 s limit covers this early stage, again shortened to 1.5 s.
        m_gateway->setIgnoreConnect(true);
        const QString current = jwt({{"exp", double(nowSeconds() + 60)}});
        g_secrets << current;
        const auto out = refresh(current);
        QCOMPARE(out->error, QStringLiteral("TimeoutException: Worldpay token refresh timed out"));
        QCOMPARE(out->kind, std::optional<FailureKind>(FailureKind::TimedOut));
        QVERIFY(logged(QStringLiteral("[Worldpay] refreshToken ← TIMEOUT after 30s")));
    }

    void refusedUpgradeCarriesItsStatus()
    {
        useGateway();
        // The refusal comes as an HTTP answer before any STOMP frame, so the verdict has to come
        // from the status, 403 here, and not from an ERROR frame.
        m_gateway->setRejectUpgrade(true);
        const QString current = jwt({{"exp", double(nowSeconds() - 60)}});
        g_secrets << current;
        const auto out = refresh(current);
        QVERIFY(!out->value);
        QVERIFY2(out->error.toLower().contains(QLatin1String("socketexception")), qPrintable(out->error));
        QVERIFY2(out->error.contains(QLatin1String("403")), qPrintable(out->error));
        QCOMPARE(out->httpStatus, 403);
        // A network failure and a denial at the same time: the kind describes how it failed, the
        // status why. Code that tests the kind first would miss the denial.
        QVERIFY(out->kind && isNetworkFailure(*out->kind));
        QVERIFY(out->accessDenied);
        QVERIFY(m_gateway->frames().isEmpty());
    }

    void upgradeRefusedWith401IsADenial()
    {
        useGateway();
        m_gateway->setUpgradeStatus(401);
        const QString current = jwt({{"exp", double(nowSeconds() + 600)}});
        g_secrets << current;
        const auto out = refresh(current);
        QVERIFY(!out->value);
        QVERIFY2(out->error.contains(QLatin1String("upgrade rejected with HTTP status 401")), qPrintable(out->error));
        QVERIFY(out->accessDenied);
        QVERIFY(m_gateway->frames().isEmpty());
    }

    void unreachableGatewayIsANetworkError()
    {
        QTcpServer closed;
        // Port 0 lets the system pick a free port. Once the server is closed again nobody listens
        // there, so connecting is refused at once instead of running into a time limit.
        QVERIFY(closed.listen(QHostAddress::LocalHost, 0));
        const quint16 port = closed.serverPort();
        closed.close();
        WorldpayService::setGatewayUrlOverrideForTests(QUrl(QStringLiteral("wss://127.0.0.1:%1/ipc-app/payment").arg(port)));

        const auto out = registerKiosk();
        QVERIFY(!out->value);
        QVERIFY2(out->error.startsWith(QLatin1String("SocketException: ")), qPrintable(out->error));
        QVERIFY2(out->error.toLower().contains(QLatin1String("connection refused")), qPrintable(out->error));
    }

    // An address the WebSocket cannot even try fails inside the opening call: the operation still
    // ends, with that error, well before the opening's time limit (15 s here, unscaled).
    void openingThatFailsAtOnceSettles()
    {
        WorldpayService::setGatewayUrlOverrideForTests(QUrl(QStringLiteral("ftp://127.0.0.1:1/ipc-app/payment")));
        const QString current = jwt({{"exp", double(nowSeconds() + 60)}});
        g_secrets << current;
        QElapsedTimer clock;
        clock.start();
        // start() instead of run(), so that finish() can use a limit of 5 s, well below the 15 s
        // of the opening. An opening that failed without settling would show up here.
        auto out = start(WorldpayService::refreshToken(current, kPaypoint, kPosId, true));
        QVERIFY(finish(out, 5000));
        QVERIFY(clock.elapsed() < 5000);
        QVERIFY(!out->value);
        QVERIFY2(out->error.startsWith(QLatin1String("SocketException: ")), qPrintable(out->error));
    }

    void openingThatHangsTimesOut()
    {
        TimeScale::setFactorForTests(0.05); // 15 s → 750 ms
        // Accepts TCP connections and never answers the TLS handshake.
        QTcpServer silent;
        // The accepted sockets are taken from the queue but never read or written, which leaves
        // the handshake hanging. They belong to the server and are destroyed with it.
        QList<QTcpSocket *> held;
        connect(&silent, &QTcpServer::newConnection, this, [&] { held << silent.nextPendingConnection(); });
        QVERIFY(silent.listen(QHostAddress::LocalHost, 0));
        WorldpayService::setGatewayUrlOverrideForTests(
            QUrl(QStringLiteral("wss://127.0.0.1:%1/ipc-app/payment").arg(silent.serverPort())));

        // A credential that is no JWT is accepted here as well; the opening does not depend on
        // reading it.
        const auto out = refresh(QStringLiteral("opaque-credential-1"));
        // In time although the run is over, because the log is checked in cleanup().
        g_secrets << QStringLiteral("opaque-credential-1");
        QVERIFY2(out->error.startsWith(QLatin1String("TimeoutException")), qPrintable(out->error));
        // An unanswered request also fails with a TimeoutException; the missing log line shows
        // that this one ended while still opening.
        QVERIFY(!logged(QStringLiteral("STOMP connection opened")));
    }

    void untrustedCertificateIsRefused()
    {
        useGateway(FakeWorldpayGateway::Certificate::Untrusted);
        // The reply is prepared so that a connection accepted by mistake would show up as a value.
        m_gateway->setReplies(QStringLiteral("/v1/pos/registration"),
                              {Reply::message(R"({"pointOfSaleLicenseKey":"should-never-arrive"})")});
        const auto out = registerKiosk();
        QVERIFY(!out->value);
        QVERIFY2(out->error.contains(QLatin1String("HandshakeException")), qPrintable(out->error));
        // The TLS handshake fails before the WebSocket upgrade, so the gateway counts no
        // connection and no request data reaches it.
        QCOMPARE(m_gateway->connectionCount(), 0);
        QVERIFY(m_gateway->frames().isEmpty());
    }

    // ---- heart-beats ---------------------------------------------------------------------------

    void overlappingConnectionsKeepTheirOwnHeartbeats()
    {
        TimeScale::setFactorForTests(0.05); // heart-beat every 500 ms, renewal gives up after 1.5 s
        useGateway();
        const QString credential = jwt({{"exp", double(nowSeconds() + 600)}});
        // Put first because openPaymentConnection() takes its credential from there.
        g_secrets.prepend(credential);
        // Leaves the renewal waiting for CONNECTED until its time limit, which gives it time to
        // beat. The sale's open() has to succeed all the same, so it must not wait for that frame.
        m_gateway->setIgnoreConnect(true);

        // A sale's connection is open and beating.
        QObject owner;
        WorldpayConnection *sale = openPaymentConnection(&owner);
        QVERIFY(sale);
        sale->startHeartbeat();
        // Connections are numbered in the order they open: 1 is the sale, 2 the renewal.
        QTRY_VERIFY_WITH_TIMEOUT(m_gateway->heartbeatCount(1) >= 1, 10000);

        // A renewal opens its own connection, beats on it, and closes it when it gives up.
        const auto renewal = start(WorldpayService::refreshToken(credential, kPaypoint, kPosId, true));
        QTRY_VERIFY_WITH_TIMEOUT(m_gateway->heartbeatCount(2) >= 1, 10000);
        // Taken while both connections beat, as the base for showing that the sale carries on
        // later.
        const int saleBeatsDuringRenewal = m_gateway->heartbeatCount(1);
        QVERIFY(finish(renewal));
        QVERIFY(renewal->error.startsWith(QLatin1String("TimeoutException")));
        QTRY_VERIFY(!m_gateway->isOpen(2));
        // Read after the gateway saw the renewal close, so no beat still on its way can raise it.
        const int renewalBeats = m_gateway->heartbeatCount(2);

        // The sale goes on beating; the closed renewal does not.
        QTRY_VERIFY_WITH_TIMEOUT(m_gateway->heartbeatCount(1) >= saleBeatsDuringRenewal + 2, 10000);
        QVERIFY(sale->isHeartbeatRunning());
        // Waiting for two further beats of the sale gives a stray timer of the renewal at least
        // one full 500 ms interval to betray itself before this comparison.
        QCOMPARE(m_gateway->heartbeatCount(2), renewalBeats);
        QVERIFY(logged(QStringLiteral("[Worldpay] Sending Heartbeat")));
    }

    // ---- cancel --------------------------------------------------------------------------------

    void cancelWithoutPaymentDoesNothing()
    {
        auto out = std::make_shared<Outcome<bool>>();
        captureVoid(WorldpayService::cancelSession(), out);
        QVERIFY(finish(out));
        QVERIFY(out->error.isEmpty());
        // Not even a log line: without an active payment, cancelling returns before it reports
        // anything. Relies on init() having emptied the log.
        QVERIFY(g_logLines.isEmpty());
    }

    void cancelAbortsTheRunningSale()
    {
        TimeScale::setFactorForTests(0.05); // the 3 s close delay → 150 ms
        useGateway();
        g_secrets.prepend(jwt({{"exp", double(nowSeconds() + 600)}}));
        QObject owner;
        WorldpayConnection *sale = openPaymentConnection(&owner);
        QVERIFY(sale);
        // Stands in for a payment in progress: cancelSession() takes the connection, the publisher
        // id and the merchant reference from here.
        WorldpayService::setActivePaymentForTests(sale, QStringLiteral("POS-9"), QStringLiteral("M1X2Y3Z4AB"));

        auto out = std::make_shared<Outcome<bool>>();
        captureVoid(WorldpayService::cancelSession(), out);
        QVERIFY(finish(out));
        QVERIFY(out->error.isEmpty());
        // The connection stops being the active one at once, although it stays open for the delay
        // below.
        QVERIFY(!WorldpayService::activeConnectionForTests());

        QTRY_COMPARE(m_gateway->sendsTo(QStringLiteral("/v1/payment/abort")).size(), 1);
        const auto abort = m_gateway->sendsTo(QStringLiteral("/v1/payment/abort")).first();
        QCOMPARE(abort.body, QStringLiteral(R"({"merchantTransactionReference":"M1X2Y3Z4AB"})"));
        // The abort carries the id registered with the payment, not kPosId.
        QCOMPARE(abort.header("x-wp-publisher-id"), QStringLiteral("POS-9"));
        QCOMPARE(abort.header("content-length"), QString::number(abort.body.toUtf8().size()));
        // Closed after the delay, with DISCONNECT and a normal close.
        QVERIFY(m_gateway->isOpen(1));
        // The delay gives the abort frame time to be handled before the session ends; 150 ms of it
        // remain at this time scale.
        QTRY_COMPARE(m_gateway->closeCode(1), 1000);
        QCOMPARE(m_gateway->framesWithCommand(QStringLiteral("DISCONNECT")).size(), 1);
        QVERIFY(logged(QStringLiteral("[Worldpay] Cancelling session...")));
        QVERIFY(logged(QStringLiteral("[Worldpay] Sent cancel frame for M1X2Y3Z4AB")));

        // A second cancel finds nothing to cancel.
        g_logLines.clear();
        auto again = std::make_shared<Outcome<bool>>();
        captureVoid(WorldpayService::cancelSession(), again);
        QVERIFY(finish(again));
        QVERIFY(g_logLines.isEmpty());
        // Still one: the second cancel sent no further abort.
        QCOMPARE(m_gateway->sendsTo(QStringLiteral("/v1/payment/abort")).size(), 1);
    }

    void cancelWithoutMerchantReferenceClosesAtOnce()
    {
        useGateway();
        g_secrets.prepend(jwt({{"exp", double(nowSeconds() + 600)}}));
        QObject owner;
        WorldpayConnection *sale = openPaymentConnection(&owner);
        QVERIFY(sale);
        // Without a merchant reference there is nothing an abort could name, so the connection is
        // closed without sending one.
        WorldpayService::setActivePaymentForTests(sale, QStringLiteral("POS-9"), QString());

        auto out = std::make_shared<Outcome<bool>>();
        captureVoid(WorldpayService::cancelSession(), out);
        QVERIFY(finish(out));
        QTRY_COMPARE(m_gateway->closeCode(1), 1000); // well before the 3 s delay of an abort
        QVERIFY(m_gateway->sendsTo(QStringLiteral("/v1/payment/abort")).isEmpty());
    }

    void registrationForgetsThePaymentConnection()
    {
        useGateway();
        g_secrets.prepend(jwt({{"exp", double(nowSeconds() + 600)}}));
        QObject owner;
        WorldpayConnection *sale = openPaymentConnection(&owner);
        QVERIFY(sale);
        WorldpayService::setActivePaymentForTests(sale, QStringLiteral("POS-9"), QStringLiteral("REF"));
        // The registration fails on purpose: the payment connection is let go even when no new key
        // comes back.
        m_gateway->setReplies(QStringLiteral("/v1/pos/registration"), {Reply::error("nope")});

        QCOMPARE(registerKiosk()->error, QStringLiteral("nope"));
        QVERIFY(!WorldpayService::activeConnectionForTests());
        QVERIFY(m_gateway->isOpen(1)); // forgotten, not closed
    }

    // ---- credentials ---------------------------------------------------------------------------

    void isJwtExpired_data()
    {
        QTest::addColumn<QString>("credential");
        QTest::addColumn<bool>("expired");
        // Read once for all rows. The future rows lie at least 30 s ahead, so a slow run does not
        // turn them into past ones.
        const qint64 now = nowSeconds();

        // An "exp" before now counts, and so does a credential (or an "exp") that cannot be read:
        // the kiosk could never renew it. Without "exp" it never expires.
        QTest::newRow("no dot") << "abcdef" << true;
        QTest::newRow("no exp") << jwt({{"sub", "pos"}}) << false;
        QTest::newRow("null exp") << jwt({{"exp", QJsonValue::Null}}) << false;
        QTest::newRow("past") << jwt({{"exp", double(now - 1)}}) << true;
        QTest::newRow("future") << jwt({{"exp", double(now + 30)}}) << false;
        // A fractional "exp" has to be accepted as a number and not rejected as unreadable.
        QTest::newRow("fraction in the future") << jwt({{"exp", double(now + 30) + 0.75}}) << false;
        // 1e300 does not fit a 64-bit integer, so a plain conversion would be undefined; the value
        // has to count as far in the future.
        QTest::newRow("far future") << jwt({{"exp", 1e300}}) << false;
        QTest::newRow("exp text not a number") << jwt({{"exp", "tomorrow"}}) << true;
        // Numbers written as text are read like numbers, also with blanks around them or with a
        // fraction.
        QTest::newRow("exp as text, past") << jwt({{"exp", QString::number(now - 60)}}) << true;
        QTest::newRow("exp as text, future") << jwt({{"exp", QString::number(now + 3600)}}) << false;
        QTest::newRow("exp as text with blanks, future") << jwt({{"exp", " " + QString::number(now + 3600) + " "}}) << false;
        QTest::newRow("exp as text, fraction in the past") << jwt({{"exp", QString::number(now - 60) + ".5"}}) << true;
        QTest::newRow("exp a list") << jwt({{"exp", QJsonArray{1}}}) << true;
        // Four characters, so the length is valid and the alphabet alone makes it unreadable.
        QTest::newRow("not base64") << jwtWithPayloadText("!!!!") << true;
        // Remainders 2 and 3 need padding restored before decoding and remainder 0 needs none; the
        // three rows cover each case.
        QTest::newRow("padding: remainder 2") << jwtWithPayloadText(payloadWithRemainder(2, now + 30)) << false;
        QTest::newRow("padding: remainder 3") << jwtWithPayloadText(payloadWithRemainder(3, now + 30)) << false;
        QTest::newRow("padding: remainder 0") << jwtWithPayloadText(payloadWithRemainder(0, now + 30)) << false;
        // A remainder of 1 cannot be decoded: one left-over character carries 6 bits, less than a
        // byte.
        QTest::newRow("length leaves 1") << jwtWithPayloadText(payloadWithRemainder(0, now + 30) + "A") << true;
        QTest::newRow("payload not UTF-8") << jwtWithPayloadText(base64Url("\xff\xfe\xfd")) << true;
        // Valid JSON, but claims can be looked up in an object alone, so a list counts as
        // unreadable.
        QTest::newRow("payload a JSON list") << jwtWithPayloadText(base64Url("[1,2]")) << true;
        // The signature is not required: the second part is enough to find "exp".
        QTest::newRow("two parts only")
            << base64Url("{}") + "." + base64Url(QJsonDocument(QJsonObject{{"exp", double(now + 30)}}).toJson())
            << false;
        QTest::newRow("with Bearer") << "Bearer " + jwt({{"exp", double(now + 30)}}) << false;
    }

    void isJwtExpired()
    {
        QFETCH(QString, credential);
        QFETCH(bool, expired);
        QCOMPARE(WorldpayService::isJwtExpired(credential), expired);
    }

    // The same reading as for isJwtExpired(), but with the date itself as the result, in local
    // time. An "exp" that is missing or unreadable gives an empty optional, so callers cannot tell
    // the two apart here.
    void jwtExpiryDate()
    {
        const auto date = WorldpayService::jwtExpiryDate(jwt({{"exp", 1700000000.0}}));
        QVERIFY(date);
        QCOMPARE(date->toSecsSinceEpoch(), 1700000000);
        QCOMPARE(date->timeSpec(), Qt::LocalTime);
        QCOMPARE(WorldpayService::jwtExpiryDate(jwt({{"exp", "1700000000"}}))->toSecsSinceEpoch(), 1700000000);
        QVERIFY(!WorldpayService::jwtExpiryDate(jwt({{"exp", "soon"}})));
        QVERIFY(!WorldpayService::jwtExpiryDate(jwt({{"sub", "x"}})));
        QVERIFY(!WorldpayService::jwtExpiryDate(QStringLiteral("not-a-jwt")));
        // The "!" lies outside the base64 alphabet, so the payload gives an empty optional instead
        // of partly decoded bytes.
        QVERIFY(!WorldpayService::decodeJwtPayload(QStringLiteral("a.b!c.d")));
        QCOMPARE(WorldpayService::decodeJwtPayload(jwt({{"sub", "x"}}))->value("sub").toString(), QStringLiteral("x"));
    }

    // What the gateway's own words (an ERROR frame's message) say of a refusal: the one place
    // they are read.
    void refusalOfGatewayText_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<WorldpayRefusal>("refusal");
        QTest::newRow("Access Denied") << "Access Denied" << WorldpayRefusal::AccessDenied;
        // Case does not matter, and the phrase may have "is" between its two words.
        QTest::newRow("access is denied") << "The access is denied." << WorldpayRefusal::AccessDenied;
        QTest::newRow("Unauthorized") << "Request Unauthorized by gateway" << WorldpayRefusal::AccessDenied;
        QTest::newRow("401 as a status") << "code 401" << WorldpayRefusal::AccessDenied;
        QTest::newRow("403 as a status") << "403: no" << WorldpayRefusal::AccessDenied;
        // A status counts when it stands alone. In 24017 the digits 401 sit between other digits,
        // so the text says nothing about access.
        QTest::newRow("401 inside a number") << "Terminal 24017 offline" << WorldpayRefusal::None;
        // The kiosk's own request ids come back in the gateway's words: digits inside an id are
        // no status either.
        QTest::newRow("401 inside a request id")
            << "Terminal busy (x-wp-correlation-id 7c9e401a-55b2-4c1e-9f0a-2b3c4d5e6f70)" << WorldpayRefusal::None;
        // Letters on both sides rule out a status just as digits do.
        QTest::newRow("403 inside a reference") << "Unknown reference 6F403ZQ3K1" << WorldpayRefusal::None;
        QTest::newRow("status in brackets") << "Refused [403]" << WorldpayRefusal::AccessDenied;
        QTest::newRow("gateway timed out") << "Request Timed Out upstream" << WorldpayRefusal::GatewayTimedOut;
        // A text can match both patterns; the denial is checked first and wins.
        QTest::newRow("denial before time-out") << "Access denied: session timed out" << WorldpayRefusal::AccessDenied;
        QTest::newRow("invalid response") << "Invalid refresh response" << WorldpayRefusal::None;
    }

    void refusalOfGatewayText()
    {
        QFETCH(QString, text);
        QFETCH(WorldpayRefusal, refusal);
        QCOMPARE(WorldpayService::refusalOfGatewayText(text), refusal);
    }

    // The verdict belongs to the error: what the gateway said, or the status of a refused
    // upgrade; a text alone denies nothing.
    void isAccessDeniedError_data()
    {
        QTest::addColumn<int>("which"); // 0 a plain error, 1 a Worldpay error, 2 another call's error
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("httpStatus");
        QTest::addColumn<WorldpayRefusal>("refusal");
        QTest::addColumn<bool>("denied");
        QTest::newRow("words of a denial in a plain error") << 0 << "Access Denied (401)" << -1 << WorldpayRefusal::None << false;
        // The refusal stored in the error decides, whatever its text says; the next row shows the
        // reverse, with words of a denial that do not count.
        QTest::newRow("the gateway's denial, in any words") << 1 << "Terminal busy" << -1 << WorldpayRefusal::AccessDenied << true;
        QTest::newRow("the gateway's time-out") << 1 << "Access Denied" << -1 << WorldpayRefusal::GatewayTimedOut << false;
        QTest::newRow("upgrade refused 403") << 2 << "SocketException: refused" << 403 << WorldpayRefusal::None << true;
        QTest::newRow("upgrade refused 401") << 2 << "SocketException: refused" << 401 << WorldpayRefusal::None << true;
        // Status 503 is no denial, and the 401 in the text does not make it one.
        QTest::newRow("upgrade refused 503") << 2 << "SocketException: 401 Unauthorized" << 503 << WorldpayRefusal::None << false;
    }

    void isAccessDeniedError()
    {
        QFETCH(int, which);
        QFETCH(QString, text);
        QFETCH(int, httpStatus);
        QFETCH(WorldpayRefusal, refusal);
        QFETCH(bool, denied);
        // Generic, so each error keeps its own type: taken as a KioskError, a WorldpayError would
        // be sliced by make_exception_ptr() and lose its refusal. Both overloads have to agree on
        // the same error.
        const auto check = [&](const auto &error) {
            QCOMPARE(WorldpayService::isAccessDeniedError(error), denied);
            QCOMPARE(WorldpayService::isAccessDeniedError(std::make_exception_ptr(error)), denied);
        };
        if (which == 0)
            check(KioskError(text));
        else if (which == 1)
            check(WorldpayError(text, FailureKind::Server, httpStatus, refusal));
        else
            check(KioskError(text, FailureKind::ConnectionLost, httpStatus));
        // A null exception pointer means no failure, so it is no denial either and must not be
        // rethrown.
        QVERIFY(!WorldpayService::isAccessDeniedError(std::exception_ptr()));
    }
};

// Supplies a QCoreApplication without a GUI, which gives finish() and the sockets their event
// loop.
QTEST_GUILESS_MAIN(TestWorldpayService)
#include "tst_worldpay_service.moc"
