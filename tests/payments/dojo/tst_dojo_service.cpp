// The Dojo client against the fake Dojo API on loopback: the headers of each call, the bodies, the
// error texts, the terminal list's fall-back and stop rules, and path ids that are refused before
// anything is sent.

#include "core/network_errors.h"
#include "core/time_scale.h"
#include "fakes/fake_dojo_server.h"
#include "payments/dojo/dojo_service.h"
#include "support/log_capture.h"

#include "dojo_test_support.h"
#include "core/test_network_markers.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QtTest>

#include <memory>

using namespace kelvo;
using test::credentials;
using test::runCall;

// Runs the Dojo client's calls to their end with runCall against a fake server on this machine,
// then checks both what came back and what the server recorded. The client keeps its address in
// static state, so init starts a new server for each test and each data row and points the client
// at it, and cleanup drops both again. Tests with a twin ending in _data run once per row. The
// metatype declared here lets a prepared server answer be a column of such rows. Error extraction,
// id checks and list parsing are also called directly, without a request.
Q_DECLARE_METATYPE(FakeAnswer)

namespace {

// The names of the headers we set, in the order they were sent (Qt adds its own around them).
QList<QByteArray> ourHeaders(const FakeRequest &request)
{
    // Both spellings of the idempotency header are listed, so a call that sends the wrong one
    // shows up in the comparison. A header missing from this list is dropped silently: a new
    // header of the client has to be added here before the tests can notice it.
    static const QList<QByteArray> ours = {"authorization", "content-type", "accept", "version",
                                           "software-house-id", "reseller-id", "idempotency-key", "idempotencykey"};
    QList<QByteArray> names;
    for (const auto &h : request.headers) {
        // Header names carry no meaning in their letter case, so they are lowered before the
        // lookup. The order is kept, which makes each comparison with this list a check of the
        // order too.
        const QByteArray lower = h.first.toLower();
        if (ours.contains(lower))
            names << lower;
    }
    return names;
}

} // namespace

// One object runs all the tests, so whatever a test changes in the client's static state has to be
// undone by cleanup or overwritten by the next init.
class TestDojoService : public QObject
{
    Q_OBJECT

private slots:
    // Runs once, before the first init, so log capture is in place before any call of the client
    // is made.
    void initTestCase()
    {
        TimeScale::setFactorForTests(0.01);
        test::LogCapture::install();
    }

    void init()
    {
        // A new server starts with no recorded requests and no queued answers. Tests that take the
        // first request on a path, or expect none at all, rely on that. It has to be started
        // before its address is handed to the client.
        m_dojo = std::make_unique<FakeDojoServer>();
        QVERIFY(m_dojo->start());
        DojoService::setBaseUrl(m_dojo->baseUrl());
        m_dojo->setLifecycle({{QStringLiteral("Initiated"), {}}});
        // The log is emptied last, so the check in cleanup and the look at the error body in
        // sessionStatusErrors see lines of the current test alone.
        test::LogCapture::clear();
    }

    // Runs after each test and each data row, failed ones included, so a key written to the log on
    // an error path is reported against the row that caused it.
    void cleanup()
    {
        // No log line ever carries the API key.
        QVERIFY2(test::LogCapture::lineContainingAny({QStringLiteral("sk_sandbox_secret_key")}).isEmpty(),
                 qPrintable(test::LogCapture::lineContainingAny({QStringLiteral("sk_sandbox_secret_key")})));
        m_dojo.reset();
        DojoService::resetForTests();
    }

    // Follows one sale from the payment intent through the terminal session to cancel and decline.
    // The intent id and the session id come from earlier answers, so the steps can't be reordered.
    void headersPerCall()
    {
        // The amount passes through unscaled: 1250 here is 1250 in the body below.
        const auto intent = runCall(DojoService::createPaymentIntent(1250, credentials(), QStringLiteral("GBP"),
                                                                     QStringLiteral("key-1")));
        QVERIFY(!intent.failed);
        const FakeRequest post = m_dojo->requests(QStringLiteral("payment-intents")).first();
        QCOMPARE(post.header("Authorization"), QByteArray("Basic sk_sandbox_secret_key"));
        QCOMPARE(post.header("version"), QByteArray("2026-02-27"));
        // Dojo spells its idempotency header without a hyphen.
        QCOMPARE(post.header("IdempotencyKey"), QByteArray("key-1"));
        // The lists are compared element by element, so a header that is added, lost or moved
        // fails the test.
        QCOMPARE(ourHeaders(post), (QList<QByteArray>{"authorization", "content-type", "accept", "version",
                                                      "software-house-id", "reseller-id", "idempotencykey"}));
        // Key order of the body as Dojo documents it.
        QCOMPARE(post.body, QByteArray(R"({"amount":{"value":1250,"currencyCode":"GBP"},"reference":"Kiosk Order",)"
                                       R"("captureMode":"Auto","paymentMethods":["Card"]})"));

        const QString intentId = intent.value->value(QLatin1String("id")).toString();
        const auto session = runCall(DojoService::createTerminalSession(credentials(), intentId, QStringLiteral("tm_1")));
        QVERIFY(!session.failed);
        // No idempotency header of either spelling: Dojo takes none for a terminal session.
        QCOMPARE(ourHeaders(m_dojo->requests(QStringLiteral("terminal-sessions"), "POST").first()),
                 (QList<QByteArray>{"authorization", "content-type", "accept", "version", "software-house-id",
                                    "reseller-id"}));
        // The intent id is spliced into the expected text, which shows that the session is tied to
        // the intent created above.
        QCOMPARE(m_dojo->requests(QStringLiteral("terminal-sessions"), "POST").first().body,
                 QByteArray(R"({"terminalId":"tm_1","details":{"sale":{"paymentIntentId":")") + intentId.toUtf8()
                     + QByteArray(R"("},"sessionType":"Sale"}})"));
        const QString sessionId = session.value->value(QLatin1String("id")).toString();

        // GETs carry no Content-Type; without ids, no id headers.
        QVERIFY(!runCall(DojoService::getSessionStatus(credentials({}, {}), sessionId)).failed);
        const FakeRequest get = m_dojo->requests(QStringLiteral("terminal-sessions/*"), "GET").first();
        // With both ids empty their headers are left out altogether, not sent with an empty value.
        // The key is still there, so authorization stays.
        QCOMPARE(ourHeaders(get), (QList<QByteArray>{"authorization", "accept", "version"}));
        const auto fetched = runCall(DojoService::getPaymentIntent(credentials({}, {}), intentId));
        QVERIFY(!fetched.failed);
        QCOMPARE(fetched.value->value(QLatin1String("status")).toString(), QStringLiteral("Created"));
        QCOMPARE(ourHeaders(m_dojo->requests(QStringLiteral("payment-intents/*"), "GET").first()),
                 (QList<QByteArray>{"authorization", "accept", "version"}));

        // A cancel never names the reseller.
        QCOMPARE(runCall(DojoService::cancelSession(credentials(), sessionId)).value, std::optional<int>(200));
        const FakeRequest cancel = m_dojo->requests(QStringLiteral("terminal-sessions/*/cancel")).first();
        QCOMPARE(cancel.method, QByteArray("PUT"));
        QCOMPARE(cancel.body, QByteArray("{}"));
        QCOMPARE(ourHeaders(cancel), (QList<QByteArray>{"authorization", "content-type", "accept", "version",
                                                        "software-house-id"}));

        QCOMPARE(*runCall(DojoService::declineSignature(credentials(), sessionId)).value, 200);
        // The signature path takes its verdict in the body, so the action text is what tells a
        // decline from anything else sent there.
        QCOMPARE(m_dojo->requests(QStringLiteral("terminal-sessions/*/signature")).first().body,
                 QByteArray(R"({"action":"Decline"})"));
    }

    // Every Dojo request carries the secret key: an address over plain http is taken only for this
    // machine; any other falls back to the default https address.
    void addressOverPlainHttpOnlyForLoopback_data()
    {
        QTest::addColumn<QString>("configured");
        QTest::addColumn<QString>("used");
        // Taken from the client's own constant, so the rows stay right when the default address
        // changes.
        const QString fallback = QString::fromLatin1(DojoService::kDefaultBaseUrl);
        QTest::newRow("http, another host") << "http://dojo.example.com" << fallback;
        // A private network address is still another machine, so it is treated like any other
        // host.
        QTest::newRow("http, private address") << "http://192.168.0.20:8080/" << fallback;
        QTest::newRow("http, loopback") << "http://127.0.0.1:9000/" << "http://127.0.0.1:9000";
        QTest::newRow("http, localhost") << "http://localhost:9000" << "http://localhost:9000";
        QTest::newRow("http, ::1") << "http://[::1]:9000" << "http://[::1]:9000";
        QTest::newRow("https, another host") << "https://dojo.example.com" << "https://dojo.example.com";
    }

    void addressOverPlainHttpOnlyForLoopback()
    {
        QFETCH(QString, configured);
        QFETCH(QString, used);
        // qgetenv gives a null array for a variable that isn't set, which the isNull test below
        // uses to choose between removing the variable and putting its old value back.
        const QByteArray previous = qgetenv(DojoService::kBaseUrlEnvironment);
        qputenv(DojoService::kBaseUrlEnvironment, configured.toUtf8());
        // init has already set an address by hand. The reset drops it, so that the next baseUrl()
        // takes the one from the environment.
        DojoService::resetForTests();
        const QString address = DojoService::baseUrl();
        // The environment is put back before the comparison, because a failing QCOMPARE leaves the
        // function at once and the changed variable would reach the rows that follow.
        if (previous.isNull())
            qunsetenv(DojoService::kBaseUrlEnvironment);
        else
            qputenv(DojoService::kBaseUrlEnvironment, previous);
        QCOMPARE(address, used);
    }

    void createAnswers_data()
    {
        QTest::addColumn<FakeAnswer>("answer");
        QTest::addColumn<bool>("fails");
        QTest::addColumn<QString>("error");

        QTest::newRow("201 is success") << FakeAnswer::jsonText(R"({"id":"pi_1"})", 201) << false << QString();
        QTest::newRow("200 is success") << FakeAnswer::jsonText(R"({"id":"pi_1"})", 200) << false << QString();
        // Being in the 2xx range is not enough: 200 and 201 pass, 202 fails. Its error text is
        // built from the body, title and detail joined by a colon.
        QTest::newRow("202 fails with the extracted text")
            << FakeAnswer::jsonText(R"({"title":"Accepted","detail":"Not yet"})", 202) << true
            << QStringLiteral("Accepted: Not yet");
        QTest::newRow("error page that is not JSON") << FakeAnswer::raw(502, "<html>Bad gateway</html>", "text/html")
                                                     << true << QStringLiteral("Invalid response from Dojo (502)");
        // A good status doesn't help when the body is no object, since the caller needs fields
        // such as the id. The status goes into the text, so this row and the 502 above differ in
        // the number alone.
        QTest::newRow("JSON that is not an object") << FakeAnswer::jsonText("[1,2]", 200) << true
                                                    << QStringLiteral("Invalid response from Dojo (200)");
    }

    void createAnswers()
    {
        QFETCH(FakeAnswer, answer);
        QFETCH(bool, fails);
        QFETCH(QString, error);
        // The answer is queued before the call, for the next POST to this path. The call is made
        // with an empty idempotency key, which these rows don't look at.
        m_dojo->queue("POST", QStringLiteral("payment-intents"), {answer});
        const auto out = runCall(DojoService::createPaymentIntent(100, credentials(), QStringLiteral("GBP"), {}));
        QCOMPARE(out.failed, fails);
        QCOMPARE(out.error, error);
        // In each row the server did answer, even if with an error, so there is no doubt whether
        // the request arrived.
        QVERIFY(!out.lost);
    }

    void errorExtraction_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("text");

        QTest::newRow("errors: one key, a list") << QByteArray(R"({"errors":{"amount":["B","C"]}})")
                                                 << QStringLiteral("amount: B, C");
        // A parsed QJsonObject hands out its keys sorted, which would put "alpha" first. The
        // expected order is that of the raw bytes, which is why the body is passed along with the
        // object.
        QTest::newRow("errors: two keys in the answer's order")
            << QByteArray(R"({"errors":{"zeta":["Z"],"alpha":"A"}})") << QStringLiteral("zeta: Z\nalpha: A");
        QTest::newRow("errors null: problemDetails") << QByteArray(R"({"errors":null,"problemDetails":{"x":"y"}})")
                                                     << QStringLiteral("x: y");
        // An empty "errors" counts as absent, like a null one, and the search goes on to the next
        // field.
        QTest::newRow("empty errors: the title") << QByteArray(R"({"errors":{},"title":"Bad"})") << QStringLiteral("Bad");
        // Joining would give "Same: Same", so equal texts are shown once.
        QTest::newRow("title equal to detail") << QByteArray(R"({"title":"Same","detail":"Same"})")
                                               << QStringLiteral("Same");
        QTest::newRow("title and detail") << QByteArray(R"({"title":"T","detail":"D"})") << QStringLiteral("T: D");
        QTest::newRow("message before title") << QByteArray(R"({"message":"M","title":"T"})") << QStringLiteral("M");
        QTest::newRow("only detail") << QByteArray(R"({"detail":"D"})") << QStringLiteral("D");
        QTest::newRow("error as text") << QByteArray(R"({"error":"E"})") << QStringLiteral("E");
        QTest::newRow("null message skipped") << QByteArray(R"({"message":null,"title":"T"})") << QStringLiteral("T");
        // When no known field is there, the text of the object itself comes back, so the caller
        // still has something to show.
        QTest::newRow("empty object") << QByteArray("{}") << QStringLiteral("{}");
    }

    void errorExtraction()
    {
        QFETCH(QByteArray, body);
        QFETCH(QString, text);
        const QJsonObject object = QJsonDocument::fromJson(body).object();
        QCOMPARE(DojoService::extractErrorMessage(object, body), std::optional<QString>(text));
        // Without an object and without a body there is nothing to quote, and the result is empty
        // instead of an empty text.
        QCOMPARE(DojoService::extractErrorMessage(std::nullopt), std::nullopt);
    }

    void sessionStatusErrors()
    {
        // The three answers are used up in this order, one per call, so the calls below have to
        // stay in step with the list.
        m_dojo->queue("GET", QStringLiteral("terminal-sessions/*"),
                      {FakeAnswer::jsonText(R"({"title":"Oops"})", 500), FakeAnswer::raw(200, "not json"),
                       FakeAnswer::hang()});
        auto out = runCall(DojoService::getSessionStatus(credentials(), QStringLiteral("ts_1")));
        QCOMPARE(out.error, QStringLiteral("Failed to get session status (500)"));
        QVERIFY(!test::carriesNetworkMarker(out.error));
        // The error text names just the status. What the server said, "Oops", goes to the log,
        // where it can still be found.
        QVERIFY(test::LogCapture::lineContainingAny({QStringLiteral("getSessionStatus error body:")}).contains("Oops"));

        out = runCall(DojoService::getSessionStatus(credentials(), QStringLiteral("ts_1")));
        QCOMPARE(out.error, QStringLiteral("Invalid response from Dojo (200)"));

        // No answer in time: a network error, and the request may have arrived.
        out = runCall(DojoService::getSessionStatus(credentials(), QStringLiteral("ts_1")));
        QVERIFY2(out.error.startsWith(QLatin1String("TimeoutException")), qPrintable(out.error));
        QVERIFY(test::carriesNetworkMarker(out.error));
        QVERIFY(out.lost);
    }

    // Each failure the client can meet, by the kind its callers decide on.
    void failureKinds_data()
    {
        QTest::addColumn<QString>("failure");
        QTest::addColumn<FakeAnswer>("answer");
        QTest::addColumn<FailureKind>("kind");
        // The status is -1 when no HTTP answer was read. With invalid JSON it stays 200, because
        // an answer did arrive and only its body was unusable.
        QTest::addColumn<int>("status");

        // This row needs no server, so its answer column holds a default value that is never
        // queued.
        QTest::newRow("refused port") << "refused" << FakeAnswer() << FailureKind::Offline << -1;
        QTest::newRow("no answer in time") << "answer" << FakeAnswer::hang() << FailureKind::TimedOut << -1;
        QTest::newRow("connection dropped") << "answer" << FakeAnswer::drop() << FailureKind::ConnectionLost << -1;
        QTest::newRow("500") << "answer" << FakeAnswer::jsonText(R"({"title":"Down"})", 500) << FailureKind::Server << 500;
        QTest::newRow("401") << "answer" << FakeAnswer::jsonText(R"({"title":"Unauthorized"})", 401)
                             << FailureKind::Server << 401;
        QTest::newRow("invalid JSON") << "answer" << FakeAnswer::raw(200, "not json") << FailureKind::BadAnswer << 200;
    }

    void failureKinds()
    {
        QFETCH(QString, failure);
        QFETCH(FakeAnswer, answer);
        QFETCH(FailureKind, kind);
        QFETCH(int, status);
        TimeScale::setFactorForTests(0.01);
        // A refused connection can't be played by the fake server, which is listening. The client
        // is pointed at a closed port instead, and cleanup puts the address back.
        if (failure == QLatin1String("refused"))
            DojoService::setBaseUrl(FakeHttpServer::refusedUrl().toString());
        else
            m_dojo->queue("POST", QStringLiteral("payment-intents"), {answer});

        const auto out = runCall(DojoService::createPaymentIntent(100, credentials(), QStringLiteral("GBP"), {}));
        QVERIFY(out.failed);
        QCOMPARE(out.kind, kind);
        QCOMPARE(out.httpStatus, status);
        // The kind means what the text has always meant.
        QCOMPARE(isNetworkFailure(out.kind), test::carriesNetworkMarker(out.error));
    }

    void unreachableCreateIsNotLost()
    {
        DojoService::setBaseUrl(FakeHttpServer::refusedUrl().toString());
        const auto out = runCall(DojoService::createPaymentIntent(100, credentials(), QStringLiteral("GBP"), {}));
        QVERIFY(test::carriesNetworkMarker(out.error));
        QVERIFY(!out.lost); // refused: it certainly never arrived
        // The outer optional is filled because the call came back without throwing. The inner one
        // is empty because no status was received: cancelling an unreachable session gives no
        // error, just no number.
        QCOMPARE(runCall(DojoService::cancelSession(credentials(), QStringLiteral("ts_1"))).value,
                 std::optional<std::optional<int>>(std::optional<int>()));
    }

    void pathIdsAreCheckedBeforeSending_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("letters, digits, _ and -") << "ts_AB-12" << true;
        // Ids become a segment of the request path. With this one,
        // "terminal-sessions/ts_1/../../terminals" would resolve to "terminals", a different
        // resource.
        QTest::newRow("slash") << "ts_1/../../terminals" << false;
        QTest::newRow("query") << "ts_1?x=1" << false;
        // "%2F" is an encoded slash, so the percent sign is refused along with the slash itself.
        QTest::newRow("percent") << "ts%2F1" << false;
        QTest::newRow("blank") << "ts 1" << false;
        QTest::newRow("empty") << "" << false;
        // The letter test covers ASCII alone; a test by Unicode category would let this one
        // through.
        QTest::newRow("non-ASCII letter") << "tś_1" << false;
    }

    void pathIdsAreCheckedBeforeSending()
    {
        QFETCH(QString, id);
        QFETCH(bool, accepted);
        QCOMPARE(DojoService::isValidPathId(id), accepted);
        // For a good id the check itself is all that is tested. The calls below are meant for ids
        // that must be stopped.
        if (accepted)
            return;
        // A refused id is reported in each call's usual way: status and decline fail with an error
        // that doesn't read as a network failure, cancel comes back without a status.
        const auto status = runCall(DojoService::getSessionStatus(credentials(), id));
        QVERIFY(status.failed);
        QVERIFY(!test::carriesNetworkMarker(status.error));
        QVERIFY(runCall(DojoService::declineSignature(credentials(), id)).failed);
        QVERIFY(!runCall(DojoService::cancelSession(credentials(), id)).value->has_value());
        // Counts the requests on every path, after all three calls, so a request sent to some
        // unexpected path would be noticed too.
        QCOMPARE(m_dojo->http().requests().size(), 0);
    }

    void terminalFallback()
    {
        // 404 on the first path: the second answers.
        m_dojo->setTerminalsAnswer(QStringLiteral("terminals"), FakeAnswer::jsonText(R"({"title":"Not Found"})", 404));
        // The 5 in the list is no object and is skipped, so two of the three entries remain and
        // "tm_2" moves up to index 1.
        m_dojo->setTerminalsAnswer(QStringLiteral("connect/terminals"),
                                   FakeAnswer::jsonText(R"({"items":[{"id":"tm_1"},5,{"id":"tm_2"}]})"));
        auto out = runCall(DojoService::fetchTerminals(credentials({}, {})));
        QVERIFY(!out.failed);
        QCOMPARE(out.value->size(), 2);
        QCOMPARE(out.value->at(1).value(QLatin1String("id")).toString(), QStringLiteral("tm_2"));
        const FakeRequest first = m_dojo->requests(QStringLiteral("terminals")).first();
        QCOMPARE(ourHeaders(first), (QList<QByteArray>{"authorization", "accept", "version"}));

        // 401: the key is wrong on both, so the second path is not asked.
        m_dojo->http().clearRequests();
        m_dojo->setTerminalsAnswer(QStringLiteral("terminals"),
                                   FakeAnswer::jsonText(R"({"title":"Unauthorized","detail":"Bad key"})", 401));
        out = runCall(DojoService::fetchTerminals(credentials()));
        QCOMPARE(out.error, QStringLiteral("Unauthorized: Bad key (HTTP 401)"));
        QCOMPARE(m_dojo->count(QStringLiteral("connect/terminals")), 0);

        // Both 404 without a text: the last one, with the body cut to 200 characters.
        m_dojo->setTerminalsAnswer(QStringLiteral("terminals"), FakeAnswer::raw(404, "nope"));
        m_dojo->setTerminalsAnswer(QStringLiteral("connect/terminals"), FakeAnswer::raw(404, QByteArray(300, 'x')));
        out = runCall(DojoService::fetchTerminals(credentials()));
        QCOMPARE(out.error, QStringLiteral("HTTP 404: ") + QString(200, u'x'));

        // Nothing reachable.
        DojoService::setBaseUrl(FakeHttpServer::refusedUrl().toString());
        out = runCall(DojoService::fetchTerminals(credentials()));
        QVERIFY(out.failed);
        QVERIFY(test::carriesNetworkMarker(out.error));
    }

    void terminalListShapes_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QStringList>("ids");
        QTest::newRow("list") << QByteArray(R"([{"id":"a"},"x",{"id":"b"}])") << QStringList{"a", "b"};
        QTest::newRow("terminals") << QByteArray(R"({"terminals":[{"id":"a"}]})") << QStringList{"a"};
        // A known key counts only if it holds a list: "data" is a text here, so the search moves
        // on to "results".
        QTest::newRow("data a text, results a list") << QByteArray(R"({"data":"x","results":[{"id":"r"},1]})")
                                                     << QStringList{"r"};
        // An answer without a list is taken as no terminals, not as an error.
        QTest::newRow("no list") << QByteArray(R"({"count":0})") << QStringList{};
        // Qt's parser accepts an object or an array at the top level, so a bare text reaches the
        // function as a null document.
        QTest::newRow("a text") << QByteArray(R"("x")") << QStringList{};
    }

    void terminalListShapes()
    {
        QFETCH(QByteArray, json);
        QFETCH(QStringList, ids);
        QStringList got;
        for (const QJsonObject &t : DojoService::parseTerminalList(QJsonDocument::fromJson(json)))
            got << t.value(QLatin1String("id")).toString();
        // The ids are compared in order, so the list must keep the order of the answer.
        QCOMPARE(got, ids);
    }

private:
    // Held from init to cleanup. A test may replace the answers or the client's address, but not
    // the server itself.
    std::unique_ptr<FakeDojoServer> m_dojo;
};

// A core application gives the network calls the event loop they need, without a display.
QTEST_GUILESS_MAIN(TestDojoService)
#include "tst_dojo_service.moc"
