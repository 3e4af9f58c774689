// The fake backend itself: what tests of the kiosk rely on when they script it.

#include "fakes/fake_backend.h"
#include "fakes/http_probe.h"

#include <QElapsedTimer>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSignalSpy>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

using namespace kelvo;

namespace {

using Result = HttpProbeResult;

// Returns the reply while the request is still in flight, so a test can have several open at once
// and read their results later with finish().
QNetworkReply *startRequest(QNetworkAccessManager &nam, const QByteArray &method, const QUrl &url,
                            const QByteArray &body = {}, const FakeHeaders &headers = {},
                            int timeoutMs = 5000)
{
    return startHttpProbe(nam, method, url, body, headers, timeoutMs);
}

// Takes a reply from startRequest() and gives its result once it has ended. The tests do not touch
// a reply again after passing it here.
Result finish(QNetworkReply *reply)
{
    return finishHttpProbe(reply);
}

// Sends one request and gives its result in a single call, for tests that need nothing to happen
// in between. When no answer came, as with a dropped connection, the status is 0 and the error
// tells why.
Result send(QNetworkAccessManager &nam, const QByteArray &method, const QUrl &url,
            const QByteArray &body = {}, const FakeHeaders &headers = {}, int timeoutMs = 5000)
{
    return httpProbe(nam, method, url, body, headers, timeoutMs);
}

// Writes raw bytes on a fresh connection and returns everything the server sends back until
// it closes the connection or the time runs out. The server lives in this thread, so this
// waits by running the event loop, never by blocking on the socket.
QByteArray rawExchange(quint16 port, const QByteArray &bytes, int timeoutMs = 3000)
{
    QTcpSocket socket;
    QByteArray received;
    // The bytes can only go out once the connection stands, so the write waits for the connected
    // signal. The lambda refers to the caller's bytes, which live until this function returns.
    QObject::connect(&socket, &QTcpSocket::connected, &socket, [&] { socket.write(bytes); });
    QObject::connect(&socket, &QTcpSocket::readyRead, &socket, [&] { received += socket.readAll(); });
    // Both handlers are connected before this call so that no signal is missed. The wait below
    // ends when the socket is unconnected again, that is, after the server has closed or the
    // connection has failed.
    socket.connectToHost(QHostAddress::LocalHost, port);
    (void)QTest::qWaitFor([&] { return socket.state() == QAbstractSocket::UnconnectedState; }, timeoutMs);
    // Picks up what is still in the socket's buffer after the wait. Running out of time is not
    // reported: the caller gets what arrived so far, perhaps nothing, and must check the content.
    received += socket.readAll();
    return received;
}

} // namespace

// QtTest calls init() and cleanup() around each test and each data row, so every one starts with a
// new server, no scripted routes and an empty record. Nothing scripted in one test can be relied
// on in another.
class TestFakeBackend : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        // The server must be listening before a test asks for an address, because the port is part
        // of every address it hands out.
        m_backend = std::make_unique<FakeBackend>();
        QVERIFY2(m_backend->start(), qPrintable(m_backend->errorString()));
        m_nam = std::make_unique<QNetworkAccessManager>();
    }

    void cleanup()
    {
        // The client goes first, while the server still exists. Replies that a test started but
        // never finished belong to the manager and go with it.
        m_nam.reset();
        m_backend.reset();
    }

    void addresses()
    {
        const QString site = m_backend->siteAddress();
        QCOMPARE(site, QStringLiteral("http://127.0.0.1:%1").arg(m_backend->port()));
        QVERIFY(m_backend->port() != 0);
        // A path without a leading slash is taken below the API root, one with a leading slash
        // from the root of the site. So "kiosk/config" becomes /kiosk/api/web/v1/kiosk/config,
        // while "/kiosk/logo.png" stays as it is.
        QCOMPARE(m_backend->apiRoot(), QUrl(site + "/kiosk/api/web/v1/"));
        QCOMPARE(m_backend->url("kiosk/config"), QUrl(site + "/kiosk/api/web/v1/kiosk/config"));
        QCOMPARE(m_backend->url("/kiosk/logo.png"), QUrl(site + "/kiosk/logo.png"));
    }

    void refusesNonLoopbackAddresses()
    {
        FakeHttpServer server;
        // Any would listen on all network interfaces, which the server must turn down even though
        // port 0 leaves the choice of a free port to the system.
        QVERIFY(!server.start(0, QHostAddress::Any));
        QVERIFY(!server.isListening());
    }

    void scriptedAnswer_data()
    {
        // QFETCH in scriptedAnswer() finds the columns by name and needs exactly these types, so a
        // change here must be made there too.
        QTest::addColumn<FakeAnswer>("answer");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QByteArray>("contentType");

        // The body is compared byte for byte. A QJsonObject writes its keys sorted, which is why
        // "data" stands before "success" here and "message" before "success" in the next row.
        QTest::newRow("envelope ok") << FakeAnswer::ok(QJsonObject{{"token", "abc"}}) << 200
                                     << QByteArray(R"({"data":{"token":"abc"},"success":true})")
                                     << QByteArray("application/json");
        QTest::newRow("envelope failure 422")
            << FakeAnswer::failure("Bad code", 422) << 422
            << QByteArray(R"({"message":"Bad code","success":false})") << QByteArray("application/json");
        // The text goes out as written, with "success" first and "z" before "a". Passing it
        // through a QJsonObject would sort the keys and fail this row.
        QTest::newRow("json text keeps key order")
            << FakeAnswer::jsonText(R"({"success":true,"data":{"z":1,"a":2}})") << 200
            << QByteArray(R"({"success":true,"data":{"z":1,"a":2}})") << QByteArray("application/json");
        QTest::newRow("html 500 page")
            << FakeAnswer::raw(500, "<html><body>Oops</body></html>", "text/html") << 500
            << QByteArray("<html><body>Oops</body></html>") << QByteArray("text/html");
        // No content type is given here, so the row also fixes the default one, which is sent even
        // with an empty body.
        QTest::newRow("401 empty body") << FakeAnswer::raw(401, {}) << 401 << QByteArray()
                                        << QByteArray("text/plain; charset=utf-8");
        QTest::newRow("json array") << FakeAnswer::json(QJsonArray{1, 2}) << 200 << QByteArray("[1,2]")
                                    << QByteArray("application/json");
    }

    void scriptedAnswer()
    {
        QFETCH(FakeAnswer, answer);
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QByteArray, contentType);

        // The header is scripted as "X-Fake" and read back below as "x-fake", so the lookup must
        // not depend on case.
        m_backend->on("GET", "kiosk/config", answer.withHeader("X-Fake", "yes"));
        const Result r = send(*m_nam, "GET", m_backend->url("kiosk/config"));
        QCOMPARE(r.status, status);
        QCOMPARE(r.body, body);
        QCOMPARE(r.contentType, contentType);
        QCOMPARE(r.header("x-fake"), QByteArray("yes"));
    }

    void unknownRouteAnswers404Envelope()
    {
        m_backend->on("GET", "kiosk/config", FakeAnswer::ok());
        // Another path, and the scripted path with another method.
        for (const auto &[method, path] : {std::pair<QByteArray, QString>{"GET", "menu/search"},
                                           {"POST", "kiosk/config"},
                                           {"GET", "/elsewhere"}}) {
            const Result r = send(*m_nam, method, m_backend->url(path), method == "POST" ? "{}" : "");
            QCOMPARE(r.status, 404);
            // Compared as parsed objects, so the order of the keys in the answer does not matter.
            QCOMPARE(QJsonDocument::fromJson(r.body).object(),
                     (QJsonObject{{"success", false}, {"message", "Not found"}}));
        }
        // Unknown requests are recorded too.
        QCOMPARE(m_backend->count("menu/search"), 1);
        // A path outside the API root is recorded with its leading slash, and must be asked for in
        // that form.
        QCOMPARE(m_backend->count("/elsewhere"), 1);
    }

    void queueGivesAnswersInTurnAndRepeatsTheLast()
    {
        // The last answer is never used up, so a route with a queue cannot run dry. Five requests
        // against three answers show this: the third, fourth and fifth all get the 200.
        m_backend->on("GET", "kiosk/config",
                      {FakeAnswer::raw(401, "first"), FakeAnswer::raw(500, "second"),
                       FakeAnswer::raw(200, "last")});
        QStringList seen;
        for (int i = 0; i < 5; ++i) {
            const Result r = send(*m_nam, "GET", m_backend->url("kiosk/config"));
            seen << QStringLiteral("%1 %2").arg(r.status).arg(QString::fromUtf8(r.body));
        }
        QCOMPARE(seen, (QStringList{"401 first", "500 second", "200 last", "200 last", "200 last"}));

        // Scripting the route again starts a new queue.
        m_backend->on("GET", "kiosk/config", {FakeAnswer::raw(201, "a"), FakeAnswer::raw(202, "b")});
        // The old queue had reached its repeating 200. A 200 here would mean that the new answers
        // were added behind the old ones instead of replacing them.
        QCOMPARE(send(*m_nam, "GET", m_backend->url("kiosk/config")).status, 201);
        QCOMPARE(send(*m_nam, "GET", m_backend->url("kiosk/config")).status, 202);
    }

    void handlerSeesTheRecordedRequest()
    {
        // A handler is called for each matching request and builds the answer from it. An absent
        // device_id reads as an empty string, so the body "{}" below takes the 404 branch.
        m_backend->on("POST", "kiosk/auto-login", [](const FakeRequest &request) {
            const QString id = request.jsonObject().value("device_id").toString();
            if (id.isEmpty())
                return FakeAnswer::failure("No device", 404);
            return FakeAnswer::ok(QJsonObject{{"token", "token-for-" + id}, {"index", request.index}});
        });
        Result r = send(*m_nam, "POST", m_backend->url("kiosk/auto-login"), R"({"device_id":"KIOSK-1"})");
        QCOMPARE(r.status, 200);
        QCOMPARE(QJsonDocument::fromJson(r.body)["data"]["token"].toString(), "token-for-KIOSK-1");
        r = send(*m_nam, "POST", m_backend->url("kiosk/auto-login"), "{}");
        QCOMPARE(r.status, 404);
    }

    void routeMatching_data()
    {
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("status");

        // The status only tells which of the routes scripted in routeMatching() gave the answer:
        // each has its own number from 201 to 206, and 404 means that none matched.
        QTest::newRow("prefix with id") << QByteArray("PUT") << "kiosk/update-order-log/42" << 201;
        QTest::newRow("exact beats prefix") << QByteArray("PUT") << "kiosk/update-order-log/7" << 202;
        QTest::newRow("longer prefix wins") << QByteArray("PUT") << "kiosk/update-order-log/9/x" << 203;
        QTest::newRow("method of prefix route") << QByteArray("GET") << "kiosk/update-order-log/42" << 204;
        QTest::newRow("any method") << QByteArray("PATCH") << "menu/anything" << 205;
        QTest::newRow("named method beats any") << QByteArray("DELETE") << "menu/anything" << 206;
        // The fixed part of the pattern ends with a slash, which this path lacks, so no PUT route
        // matches.
        QTest::newRow("prefix needs its text") << QByteArray("PUT") << "kiosk/update-order-log" << 404;
        QTest::newRow("query is not part of the path") << QByteArray("PUT") << "kiosk/update-order-log/7?x=1" << 202;
    }

    void routeMatching()
    {
        QFETCH(QByteArray, method);
        QFETCH(QString, path);
        QFETCH(int, status);

        // All six routes are in place for every row, so each row tests a choice between them. The
        // wide patterns are scripted before the narrower ones, so the first match in order of
        // scripting would give wrong results.
        m_backend->on("PUT", "kiosk/update-order-log/*", FakeAnswer::raw(201, {}));
        m_backend->on("PUT", "kiosk/update-order-log/7", FakeAnswer::raw(202, {}));
        m_backend->on("PUT", "kiosk/update-order-log/9/*", FakeAnswer::raw(203, {}));
        m_backend->on("GET", "kiosk/update-order-log/*", FakeAnswer::raw(204, {}));
        m_backend->on("*", "menu/*", FakeAnswer::raw(205, {}));
        m_backend->on("DELETE", "menu/*", FakeAnswer::raw(206, {}));

        // The address is joined as text and parsed as a whole, so that "?x=1" in the last row
        // becomes a real query instead of part of the path.
        const QUrl url(m_backend->apiRoot().toString() + path);
        QCOMPARE(send(*m_nam, method, url, method == "GET" ? "" : "{}").status, status);
    }

    void recordsMethodPathQueryHeadersAndBody()
    {
        m_backend->on("POST", "kiosk/report-error", FakeAnswer::ok());
        m_backend->on("GET", "menu/category-items", FakeAnswer::ok());

        // Key order of the body as sent, not sorted.
        const QByteArray body = R"({"error_type":"crash","error_message":"x","stack_trace":"","b":1})";
        QVERIFY(send(*m_nam, "POST", m_backend->url("kiosk/report-error"), body,
                     {{"Authorization", "Bearer tok en"}, {"Accept", "application/json"}})
                    .status == 200);
        QUrl url = m_backend->url("menu/category-items");
        // The encoded space in category_id checks decoding: "a%20b" on the wire must be read as "a
        // b" from the record.
        url.setQuery("order_type=1&category_id=a%20b&page=2");
        QCOMPARE(send(*m_nam, "GET", url).status, 200);
        QCOMPARE(send(*m_nam, "GET", m_backend->url("menu/category-items")).status, 200);

        QCOMPARE(m_backend->requests().size(), 3);
        const FakeRequest post = m_backend->lastRequest("kiosk/report-error");
        QVERIFY(post.isValid());
        // The index counts from 0 over all recorded requests, whatever their path. In
        // request(path, n) below, n counts only the requests that match the path.
        QCOMPARE(post.index, 0);
        QCOMPARE(post.method, QByteArray("POST"));
        // The path is shortened to the part below the API root, the form used when scripting,
        // while the target keeps what stood in the request line.
        QCOMPARE(post.path, QStringLiteral("kiosk/report-error"));
        QCOMPARE(post.target, QByteArray("/kiosk/api/web/v1/kiosk/report-error"));
        QCOMPARE(post.body, body);
        QCOMPARE(post.jsonObject().value("error_type").toString(), "crash");
        QCOMPARE(post.header("authorization"), QByteArray("Bearer tok en"));
        // Only the leading "Bearer " is cut off; the space inside the token must stay.
        QCOMPARE(post.bearerToken(), QStringLiteral("tok en"));
        QCOMPARE(post.header("Accept"), QByteArray("application/json"));
        // The test passed no Content-Type, so this one was added by the probe helper.
        QCOMPARE(post.header("Content-Type"), QByteArray("application/json"));
        QVERIFY(!post.hasHeader("X-Missing"));
        // A missing header is null and not merely empty, so a test can tell it from a header sent
        // without a value. bearerToken() keeps the same rule below.
        QVERIFY(post.header("X-Missing").isNull());

        const FakeRequest get = m_backend->request("menu/category-items", 0);
        QCOMPARE(get.method, QByteArray("GET"));
        QVERIFY(get.hasQuery());
        QCOMPARE(get.query.queryItemValue("order_type"), "1");
        QCOMPARE(get.query.queryItemValue("category_id", QUrl::FullyDecoded), "a b");
        QCOMPARE(get.query.queryItemValue("page"), "2");
        QVERIFY(get.body.isEmpty());
        QVERIFY(get.json.isNull());
        QVERIFY(get.bearerToken().isNull());

        // Without parameters, no "?" at all.
        const FakeRequest plain = m_backend->request("menu/category-items", 1);
        QVERIFY(!plain.hasQuery());
        QCOMPARE(plain.target, QByteArray("/kiosk/api/web/v1/menu/category-items"));

        // Only indexes 0 and 1 exist for this path. Asking beyond them gives an invalid request,
        // so a test should check isValid() before it trusts the fields.
        QVERIFY(!m_backend->request("menu/category-items", 2).isValid());
        // count() takes the same patterns as on(), and a method to narrow them. Of the three
        // requests, two are GETs below menu/ and one is a POST.
        QCOMPARE(m_backend->count("menu/*"), 2);
        QCOMPARE(m_backend->count("*", "GET"), 2);
        QCOMPARE(m_backend->count("*", "POST"), 1);
        m_backend->clearRequests();
        QCOMPARE(m_backend->count("*"), 0);
    }

    void requestSignalIsSpyable()
    {
        QSignalSpy spy(m_backend.get(), &FakeHttpServer::requestReceived);
        // No route is scripted for this path, so the client gets a 404, but the signal must come
        // all the same.
        send(*m_nam, "PATCH", m_backend->url("kiosk/x"), R"({"a":1})");
        QCOMPARE(spy.size(), 1);
        // The first argument of the first emission. The spy stores it as a QVariant, from which
        // the whole request can be taken out again.
        const auto request = spy.first().first().value<FakeRequest>();
        QCOMPARE(request.method, QByteArray("PATCH"));
        QCOMPARE(request.path, QStringLiteral("kiosk/x"));
    }

    void delayedAnswerDoesNotBlockOtherRequests()
    {
        // The delay must be far longer than a local round trip, because the test checks that this
        // request is still open after the fast one has been answered.
        m_backend->on("GET", "slow", FakeAnswer::ok(QJsonObject{{"who", "slow"}}).delayed(1000));
        m_backend->on("GET", "fast", FakeAnswer::ok(QJsonObject{{"who", "fast"}}));

        QStringList order;
        QNetworkReply *slow = startRequest(*m_nam, "GET", m_backend->url("slow"));
        connect(slow, &QNetworkReply::finished, this, [&] { order << "slow"; });
        // The fast request starts only once the server has the slow one. Without this wait the
        // fast one might arrive first, and the test would prove nothing.
        QVERIFY(m_backend->waitForRequests("slow"));
        QNetworkReply *fast = startRequest(*m_nam, "GET", m_backend->url("fast"));
        connect(fast, &QNetworkReply::finished, this, [&] { order << "fast"; });

        QCOMPARE(finish(fast).status, 200);
        QCOMPARE(order, QStringList{"fast"});
        QVERIFY(!slow->isFinished());
        const Result r = finish(slow);
        QCOMPARE(r.status, 200);
        QCOMPARE(QJsonDocument::fromJson(r.body)["data"]["who"].toString(), "slow");
        QCOMPARE(order, (QStringList{"fast", "slow"}));
    }

    void droppedConnectionIsAnErrorForTheClient_data()
    {
        QTest::addColumn<int>("delayMs");
        QTest::newRow("at once") << 0;
        QTest::newRow("after a delay") << 200;
    }

    void droppedConnectionIsAnErrorForTheClient()
    {
        QFETCH(int, delayMs);
        // A delay of 0 drops the connection at once. With 200 the server keeps the request open
        // for that many milliseconds first.
        m_backend->on("POST", "kiosk/place-order", FakeAnswer::drop().delayed(delayMs));
        const Result r = send(*m_nam, "POST", m_backend->url("kiosk/place-order"), "{}");
        QCOMPARE(r.status, 0);
        QVERIFY2(r.error == QNetworkReply::RemoteHostClosedError, qPrintable(QString::number(r.error)));
        QVERIFY(r.body.isEmpty());
        // The network stack may send the request again on a new connection before it gives up;
        // every attempt is recorded.
        QVERIFY(m_backend->count("kiosk/place-order") >= 1);

        // The server goes on serving.
        m_backend->on("POST", "kiosk/place-order", FakeAnswer::ok());
        // Scripting the route again replaces the drop, so a success here shows that both the
        // server and the route still work.
        QCOMPARE(send(*m_nam, "POST", m_backend->url("kiosk/place-order"), "{}").status, 200);
    }

    void truncatedAnswerIsAnErrorAfterOneAttempt()
    {
        // The wrapped answer is an ordinary success that is cut short on its way out.
        m_backend->on("GET", "menu/category-items",
                      FakeAnswer::truncated(FakeAnswer::ok(QJsonObject{{"items", QJsonArray{1, 2, 3}}})));
        const Result r = send(*m_nam, "GET", m_backend->url("menu/category-items"));
        QVERIFY2(r.error == QNetworkReply::RemoteHostClosedError, qPrintable(QString::number(r.error)));
        // Unlike a connection dropped without an answer, which may be tried again, one that breaks
        // off within the answer must lead to exactly one request.
        QCOMPARE(m_backend->count("menu/category-items"), 1);
    }

    void hangWaitsUntilTheClientGivesUp()
    {
        m_backend->on("GET", "kiosk/config", FakeAnswer::hang());
        // The 300 ms limit belongs to the client. The server never answers, so it is this limit
        // that ends the request, and it shows as a cancelled operation.
        const Result r = send(*m_nam, "GET", m_backend->url("kiosk/config"), {}, {}, 300);
        QCOMPARE(r.error, QNetworkReply::OperationCanceledError);
        QCOMPARE(m_backend->count("kiosk/config"), 1);
        // The client closed its connection, so nothing is held any more.
        QTRY_COMPARE(m_backend->heldCount(), 0);
    }

    void heldRequestIsAnsweredWhenReleased()
    {
        m_backend->on("GET", "kiosk/config", FakeAnswer::hang());
        m_backend->on("POST", "kiosk/auto-login", FakeAnswer::hang());
        QNetworkReply *config = startRequest(*m_nam, "GET", m_backend->url("kiosk/config"));
        QNetworkReply *login = startRequest(*m_nam, "POST", m_backend->url("kiosk/auto-login"), "{}");
        // Both requests must have arrived before one is released, since releaseHeld() can only
        // answer what is already held. The order in which they arrive does not matter.
        QTRY_COMPARE(m_backend->heldCount(), 2);
        QCOMPARE(m_backend->heldCount("kiosk/config"), 1);

        // False means that no held request matched; the two that are held stay as they are.
        QVERIFY(!m_backend->releaseHeld("menu/search", FakeAnswer::ok()));
        // The login was started second but is released first: the path decides, not the age of the
        // request.
        QVERIFY(m_backend->releaseHeld("kiosk/auto-login", FakeAnswer::failure("Nope", 404)));
        QCOMPARE(finish(login).status, 404);
        QVERIFY(!config->isFinished());
        // Only the config request is still held, so the pattern that matches everything must find
        // that one.
        QVERIFY(m_backend->releaseHeld("*", FakeAnswer::raw(403, "off")));
        const Result r = finish(config);
        QCOMPARE(r.status, 403);
        QCOMPARE(r.body, QByteArray("off"));
        QCOMPARE(m_backend->heldCount(), 0);
    }

    void refusedUrlRefuses()
    {
        const QUrl refused = FakeHttpServer::refusedUrl();
        QCOMPARE(refused.host(), QStringLiteral("127.0.0.1"));
        QVERIFY(refused.port() > 0);
        // The path starts with a slash, so resolving it keeps the host and port of the refused
        // address and replaces only the path.
        const Result r = send(*m_nam, "GET", refused.resolved(QUrl("/kiosk/api/web/v1/kiosk/config")));
        QCOMPARE(r.error, QNetworkReply::ConnectionRefusedError);
    }

    void stoppedServerRefusesThenAnswersOnTheSamePort()
    {
        m_backend->on("GET", "kiosk/config", FakeAnswer::ok());
        // The address and port are noted before the stop, since the test is about a client that
        // goes on using the same address.
        const QUrl url = m_backend->url("kiosk/config");
        const quint16 port = m_backend->port();
        QCOMPARE(send(*m_nam, "GET", url).status, 200);

        m_backend->stop();
        QVERIFY(!m_backend->isListening());
        QCOMPARE(send(*m_nam, "GET", url).error, QNetworkReply::ConnectionRefusedError);

        QVERIFY(m_backend->restart());
        QCOMPARE(m_backend->port(), port);
        // This is the second request in the record. The one sent while the server was stopped
        // never reached it and is not counted.
        QCOMPARE(send(*m_nam, "GET", url).status, 200);
        // Routes and the record survive the restart.
        QCOMPARE(m_backend->count("kiosk/config"), 2);
    }

    void stopClosesHeldConnections()
    {
        m_backend->on("GET", "kiosk/config", FakeAnswer::hang());
        QNetworkReply *reply = startRequest(*m_nam, "GET", m_backend->url("kiosk/config"));
        // Without this wait the server could stop before the request has arrived, and no held
        // connection would be there to close.
        QTRY_COMPARE(m_backend->heldCount(), 1);
        m_backend->stop();
        const Result r = finish(reply);
        // Which error the client reports is left open; what counts is that it does not take the
        // closed connection for an answer.
        QVERIFY(r.error != QNetworkReply::NoError);
        QCOMPARE(m_backend->heldCount(), 0);
    }

    void waitForRequestsIsBounded()
    {
        QElapsedTimer clock;
        clock.start();
        // Nothing has been sent yet, so the wait must give up after its 50 ms and return false.
        QVERIFY(!m_backend->waitForRequests("kiosk/config", 1, 50));

        m_backend->on("GET", "kiosk/config", FakeAnswer::ok());
        startRequest(*m_nam, "GET", m_backend->url("kiosk/config"));
        startRequest(*m_nam, "GET", m_backend->url("kiosk/config"));
        QVERIFY(m_backend->waitForRequests("kiosk/config", 2));
        // With a limit of 0 there is no time to wait, so the requests already recorded must be
        // enough for success.
        QVERIFY(m_backend->waitForRequests("kiosk/config", 2, 0));
    }

    void keepAliveAndConnectionClose()
    {
        // Each send() ends before the next begins, so the client can use the idle connection
        // again. The first three requests share one connection; the answer to "b" closes it, so
        // the fourth must arrive on another.
        m_backend->on("GET", "a", FakeAnswer::ok());
        m_backend->on("GET", "b", FakeAnswer::ok().closing());
        QCOMPARE(send(*m_nam, "GET", m_backend->url("a")).status, 200);
        QCOMPARE(send(*m_nam, "GET", m_backend->url("a")).status, 200);
        QCOMPARE(send(*m_nam, "GET", m_backend->url("b")).status, 200);
        QCOMPARE(send(*m_nam, "GET", m_backend->url("a")).status, 200);
        const auto list = m_backend->requests();
        QCOMPARE(list.size(), 4);
        QCOMPARE(list[1].connectionId, list[0].connectionId);
        QCOMPARE(list[2].connectionId, list[0].connectionId);
        QVERIFY(list[3].connectionId != list[2].connectionId);
    }

    void parserHandlesPipelinedChunkedAndMalformedRequests()
    {
        m_backend->on("POST", "echo", [](const FakeRequest &r) { return FakeAnswer::raw(200, r.body); });

        // Two requests in one write, the first with a chunked body; answers keep their order.
        const QByteArray twoRequests =
            "POST /kiosk/api/web/v1/echo HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n"
            "5\r\nhello\r\n6\r\n world\r\n0\r\n\r\n"
            "POST /kiosk/api/web/v1/echo HTTP/1.1\r\nHost: x\r\nContent-Length: 3\r\nConnection: close\r\n\r\nabc";
        // The second request asks for the connection to be closed, which ends the wait in
        // rawExchange() without using up its time limit.
        const QByteArray out = rawExchange(m_backend->port(), twoRequests);
        const qsizetype first = out.indexOf("hello world");
        // Searching together with the blank line that ends the headers makes sure that "abc" is
        // the start of a body.
        const qsizetype second = out.indexOf("\r\n\r\nabc");
        // indexOf() gives -1 when the text is absent, so this checks that both bodies are there as
        // well as their order.
        QVERIFY2(first > 0 && second > first, out.constData());
        QCOMPARE(out.count("HTTP/1.1 200 OK"), 2);
        // The record holds the joined body without the chunk sizes: 5 bytes of "hello" and 6 of "
        // world" make 11.
        QCOMPARE(m_backend->request("echo", 0).body, QByteArray("hello world"));

        // The first text is not a request line, the second has a length that is not a number. Both
        // must be answered with a 400, not with silence.
        QVERIFY(rawExchange(m_backend->port(), "NONSENSE\r\n\r\n").startsWith("HTTP/1.1 400 "));
        QVERIFY(rawExchange(m_backend->port(), "GET / HTTP/1.1\r\nContent-Length: x\r\n\r\n")
                    .startsWith("HTTP/1.1 400 "));
    }

    void servesFilesOfADirectoryOnly()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        QDir(dir.path()).mkpath("site/images");
        // Writes a file below the temporary directory, not below "site". That is how secret.txt
        // comes to lie beside the served directory, where no request may reach it.
        auto write = [&](const QString &name, const QByteArray &bytes) {
            QFile f(dir.filePath(name));
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(bytes);
        };
        write("site/images/logo.png", "PNGDATA");
        write("secret.txt", "secret");
        // The prefix is replaced by the directory, so /kiosk/images/logo.png is read from
        // site/images/logo.png.
        m_backend->serveDirectory("/kiosk", dir.filePath("site"));

        Result r = send(*m_nam, "GET", m_backend->url("/kiosk/images/logo.png"));
        QCOMPARE(r.status, 200);
        QCOMPARE(r.body, QByteArray("PNGDATA"));
        // The file holds plain text, so the type can only come from the ending of its name.
        QCOMPARE(r.contentType, QByteArray("image/png"));
        QCOMPARE(send(*m_nam, "GET", m_backend->url("/kiosk/images/none.png")).status, 404);
        // A directory gets a 404 like a missing file, not a listing.
        QCOMPARE(send(*m_nam, "GET", m_backend->url("/kiosk/images")).status, 404);

        // Escapes: a raw "..", an encoded one, and a link that points out of the directory.
        for (const QByteArray target : {QByteArray("/kiosk/../secret.txt"),
                                        QByteArray("/kiosk/%2e%2e/secret.txt"),
                                        QByteArray("/kiosk/images/..%2f..%2fsecret.txt")}) {
            // Sent as raw bytes so that the target reaches the server exactly as written. In the
            // last one, "..%2f..%2f" leads from site/images up to the temporary directory, where
            // secret.txt lies.
            const QByteArray out = rawExchange(
                m_backend->port(), "GET " + target + " HTTP/1.1\r\nConnection: close\r\n\r\n");
            QVERIFY2(out.startsWith("HTTP/1.1 404 ") && !out.contains("secret\r\n") && !out.endsWith("secret"),
                     target.constData());
        }
        // The link itself lies inside the served directory and only its target is outside, so
        // checking the requested path for ".." is not enough to refuse it.
        QVERIFY(QFile::link(dir.filePath("secret.txt"), dir.filePath("site/link.txt")));
        QCOMPARE(send(*m_nam, "GET", m_backend->url("/kiosk/link.txt")).status, 404);
    }

private:
    // Declared before the client, so that the client is destroyed first here too, in the same
    // order as in cleanup().
    std::unique_ptr<FakeBackend> m_backend;
    std::unique_ptr<QNetworkAccessManager> m_nam;
};

// Runs with a core application only: the tests need an event loop for the network, but no display.
QTEST_GUILESS_MAIN(TestFakeBackend)
#include "tst_fake_backend.moc"
