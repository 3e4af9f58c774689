// The backend client against the fake backend over loopback: headers and bodies, the envelope,
// the failure texts, the retry rule and the offline flag, and what reaches the log.
#include "core/kiosk_config.h"
#include "core/kiosk_storage.h"
#include "core/time_scale.h"
#include "fakes/fake_backend.h"
#include "core/kiosk_api.h"
#include "support/log_capture.h"
#include "core/network_errors.h"
#include "core/test_network_markers.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTest>

#include <QCoroTask>

// Runs the client's static calls from ordinary blocking test functions and compares what the
// caller got, what the fake backend received, and what was logged or flagged. The helpers wrap
// each call in a coroutine, turn a KioskApiError into plain values and block until the coroutine
// ends. Session, configuration, API root, time scale and captured log are shared by the whole
// process, so init() sets them up before every case. A case must choose its time scale and
// register its answers before it makes the call. The metatype declared here lets a FakeAnswer be a
// column of a data table.
Q_DECLARE_METATYPE(kelvo::FakeAnswer)

using namespace kelvo;
using kelvo::test::LogCapture;

namespace {

// Both storeToken() and the log check in cleanup() use this text, so a case that stores some other
// token is not covered by that check.
const QString kToken = QStringLiteral("tok-K10SK-bearer-SECRET");

// The session itself is always saved. An invalid QVariant leaves the "data" key out altogether,
// which is not the same as storing a null under it.
void storeSession(const QVariant &data)
{
    QVariantMap session{{"success", true}, {"device_id", "KIOSK-0000-1111-2222-3333"}};
    if (data.isValid())
        session.insert(QStringLiteral("data"), data);
    KioskStorage::save(session);
}

// Puts the token where the client looks for it, under data.token. The text is stored as given, so
// a case can pass one with white space around it.
void storeToken(const QString &token = kToken)
{
    storeSession(QVariantMap{{"token", token}, {"kiosk", QVariantMap{{"id", 7}}}});
}

// Either data or the error fields count, depending on threw. The status of 0 means that nothing
// was thrown: an error carries the HTTP status, or -1 when no answer came.
struct PostResult {
    bool threw = false;
    QJsonObject data;
    QString message;
    KioskApiError::Kind kind = KioskApiError::Kind::Other;
    int status = 0;
};

// Starts the call and blocks in waitFor(), which keeps events running so that the client and the
// fake backend can both work in this one thread. Only KioskApiError becomes a result; other
// exceptions are not caught here.
PostResult runPost(const QString &path, const OrderedJson &body = OrderedJson::object(),
                   const QString &method = QStringLiteral("POST"), bool skipSessionExpiry = false)
{
    PostResult result;
    // A lambda coroutine keeps its captures in the closure object, not in the coroutine frame. So
    // run, and the locals it refers to, must stay alive until the coroutine has ended, which
    // waitFor() sees to. The other helpers depend on the same rule.
    auto run = [&]() -> QCoro::Task<> {
        try {
            result.data = co_await KioskApi::post(path, body, method, skipSessionExpiry);
        } catch (const KioskApiError &e) {
            result.threw = true;
            result.message = e.message();
            result.kind = e.kind();
            result.status = e.httpStatus();
        }
    };
    QCoro::waitFor(run());
    return result;
}

// As the screens call them: a failure is "nothing".
// (Awaited inside a coroutine of our own: a task that throws before it first waits is rethrown at
// its co_await, where waitFor() would not return.)
std::optional<QJsonObject> runGet(const QString &path, const KioskApi::Query &params = {})
{
    // A caught error leaves this empty, so its kind and text are lost here. Use runCall() where
    // the kind matters.
    std::optional<QJsonObject> result;
    auto run = [&]() -> QCoro::Task<> {
        try {
            result = co_await KioskApi::get(path, params);
        } catch (const KioskApiError &) {
        }
    };
    QCoro::waitFor(run());
    return result;
}

// postList() takes no path of its own: the cases register its answers under
// menu/check-availability, where its requests arrive. As in runGet(), an error leaves the result
// empty.
std::optional<QJsonArray> runPostList(const OrderedJson &body, const KioskApi::Query &query = {})
{
    std::optional<QJsonArray> result;
    auto run = [&]() -> QCoro::Task<> {
        try {
            result = co_await KioskApi::postList(body, query);
        } catch (const KioskApiError &) {
        }
    };
    QCoro::waitFor(run());
    return result;
}

// Any of the client's calls, by name: the error it threw (kind and status), or nothing.
struct CallOutcome {
    bool threw = false;
    // KioskApiError::Kind and FailureKind are one type, so e.kind() can be stored here and
    // compared with the table columns without a conversion.
    FailureKind kind = FailureKind::Other;
    int status = 0;
};

// Chooses the call by name so that one table can cross operations with failures. A name other than
// post, get or getData runs postList(), and path is then ignored. The data of a successful call is
// dropped, since only the error matters here.
CallOutcome runCall(const QString &operation, const QString &path)
{
    CallOutcome outcome;
    auto run = [&]() -> QCoro::Task<> {
        try {
            if (operation == QLatin1String("post"))
                co_await KioskApi::post(path);
            else if (operation == QLatin1String("get"))
                co_await KioskApi::get(path);
            else if (operation == QLatin1String("getData"))
                co_await KioskApi::getData(path);
            else
                co_await KioskApi::postList(OrderedJson::object());
        } catch (const KioskApiError &e) {
            outcome.threw = true;
            outcome.kind = e.kind();
            outcome.status = e.httpStatus();
        }
    };
    QCoro::waitFor(run());
    return outcome;
}

// Needed for the type: Qt Test stores a bare string literal in a table row as a QString, which
// would not match a QByteArray column.
QByteArray envelope(const char *json)
{
    return QByteArray(json);
}

} // namespace

// A slot named x_data fills the table for the slot x. Qt Test runs init() and cleanup() around
// every row, so each row starts with a new backend, a stored token and an empty log.
class TestKioskApi : public QObject
{
    Q_OBJECT

private slots:
    // The capture is installed once for the whole run; init() only empties it between cases.
    void initTestCase()
    {
        LogCapture::install();
    }

    // The backend has to be started before its address is handed to the client, and the log is
    // emptied last.
    void init()
    {
        TimeScale::setFactorForTests(1.0);
        KioskStorage::resetForTests();
        KioskStorage::clear();
        KioskConfig::resetForTests();
        m_backend = std::make_unique<FakeBackend>();
        QVERIFY2(m_backend->start(), qPrintable(m_backend->errorString()));
        // Points the client at this case's backend. Cases that need a refused port or an unknown
        // scheme replace the root again later, and cleanup() undoes that.
        KioskApi::setApiRootForTests(m_backend->apiRoot().toString());
        storeToken();
        // Comes after the setup so that lines written by the steps above cannot upset the cases
        // that expect an empty log or an exact number of lines.
        LogCapture::clear();
    }

    void cleanup()
    {
        // No line written by any case may carry the bearer token.
        const QString leak = LogCapture::lineContainingAny({kToken});
        // A failed check returns from cleanup() at once, skipping the lines below. The next init()
        // still replaces the backend and sets the root and the time scale anew.
        QVERIFY2(leak.isEmpty(), qPrintable(leak));
        m_backend.reset();
        KioskApi::resetForTests();
        TimeScale::setFactorForTests(1.0);
    }

    // ---- requests ---------------------------------------------------------------------------

    void postSendsHeadersAndOrderedBody_data()
    {
        // The first column is the method asked for, the second the one that must arrive. PUT and
        // PATCH pass through; the last two rows show that the match is exact and case-sensitive,
        // since both DELETE and lower-case put go out as POST.
        QTest::addColumn<QString>("method");
        QTest::addColumn<QByteArray>("sent");
        QTest::newRow("POST") << "POST" << QByteArray("POST");
        QTest::newRow("PUT") << "PUT" << QByteArray("PUT");
        QTest::newRow("PATCH") << "PATCH" << QByteArray("PATCH");
        QTest::newRow("other text sends POST") << "DELETE" << QByteArray("POST");
        QTest::newRow("lower case is not PUT") << "put" << QByteArray("POST");
    }
    void postSendsHeadersAndOrderedBody()
    {
        QFETCH(QString, method);
        QFETCH(QByteArray, sent);
        // The stored token has spaces before it and a newline after it, while the header below is
        // expected without them. A newline left in would end the header line early.
        storeToken(QStringLiteral("  ") + kToken + QStringLiteral("\n"));
        m_backend->on(sent, "kiosk/update-order-log/*", FakeAnswer::ok(QJsonObject{{"id", 12}}));

        // The keys are out of alphabetical order on purpose. QJsonObject sorts its keys, so a body
        // that passed through one would start with "alpha" and fail the byte comparison below. The
        // empty OrderedJson must arrive as null, not be left out.
        const OrderedJson body = OrderedJson::object({{"zeta", 1}, {"alpha", "a"}, {"mid", OrderedJson()}});
        const PostResult r = runPost("kiosk/update-order-log/55", body, method);
        QVERIFY2(!r.threw, qPrintable(r.message));
        QCOMPARE(r.data, (QJsonObject{{"id", 12}}));

        const FakeRequest req = m_backend->lastRequest("kiosk/update-order-log/55");
        QVERIFY(req.isValid());
        QCOMPARE(req.method, sent);
        QCOMPARE(req.header("Authorization"), "Bearer " + kToken.toUtf8());
        QCOMPARE(req.header("Accept"), QByteArray("application/json"));
        QCOMPARE(req.header("Content-Type"), QByteArray("application/json"));
        QCOMPARE(req.body, QByteArray(R"({"zeta":1,"alpha":"a","mid":null})"));
        QVERIFY(!req.hasQuery());
    }

    void getSendsQueryOnlyWhenGiven_data()
    {
        QTest::addColumn<KioskApi::Query>("params");
        // The whole request target is compared, so the row without parameters also shows that no
        // lone "?" is added to the path.
        QTest::addColumn<QByteArray>("target");
        QTest::newRow("no params") << KioskApi::Query{} << QByteArray("/kiosk/api/web/v1/menu/search");
        // In the value, the space becomes %20, & becomes %26, + becomes %2B, = becomes %3D and ?
        // becomes %3F. A bare & would start a new parameter, and many servers read a bare + as a
        // space.
        QTest::newRow("params") << KioskApi::Query{{"order_type", "1"}, {"q", "veg & cheese+1=2?"}}
                                << QByteArray("/kiosk/api/web/v1/menu/search?order_type=1&q=veg%20%26%20cheese%2B1%3D2%3F");
        // Sent in the order given, not sorted by name.
        QTest::newRow("order kept") << KioskApi::Query{{"q", "pizza"}, {"order_type", "1"}}
                                    << QByteArray("/kiosk/api/web/v1/menu/search?q=pizza&order_type=1");
        // The è is two bytes in UTF-8, C3 and A8, and each is escaped on its own.
        QTest::newRow("unicode") << KioskApi::Query{{"q", "crème"}}
                                 << QByteArray("/kiosk/api/web/v1/menu/search?q=cr%C3%A8me");
    }
    void getSendsQueryOnlyWhenGiven()
    {
        QFETCH(KioskApi::Query, params);
        QFETCH(QByteArray, target);
        m_backend->on("GET", "menu/search", FakeAnswer::ok(QJsonObject{{"items", QJsonArray{1}}}));
        const auto data = runGet("menu/search", params);
        QVERIFY(data);
        QCOMPARE(data->value("items").toArray(), QJsonArray{1});
        const FakeRequest req = m_backend->lastRequest("menu/search");
        QCOMPARE(req.method, QByteArray("GET"));
        QCOMPARE(req.target, target);
        QCOMPARE(req.header("Authorization"), "Bearer " + kToken.toUtf8());
        QCOMPARE(req.header("Accept"), QByteArray("application/json"));
        // A GET has no body here, so it must not announce a content type either.
        QVERIFY(!req.hasHeader("Content-Type"));
        QVERIFY(req.body.isEmpty());
    }

    void noTokenSendsNothing_data()
    {
        QTest::addColumn<QVariant>("data"); // invalid: no session at all
        // An invalid QVariant serves two rows, "no session" and "no data". This flag tells them
        // apart: when true nothing is saved, when false a session without a data key is.
        QTest::addColumn<bool>("noSession");
        QTest::newRow("no session") << QVariant() << true;
        QTest::newRow("no data") << QVariant() << false;
        QTest::newRow("data not an object") << QVariant(QStringLiteral("token")) << false;
        QTest::newRow("token missing") << QVariant(QVariantMap{{"kiosk", 1}}) << false;
        // fromValue(nullptr) makes a valid QVariant that holds a null, so the token key is present
        // with a null value. The row above leaves the key out.
        QTest::newRow("token null") << QVariant(QVariantMap{{"token", QVariant::fromValue(nullptr)}}) << false;
        QTest::newRow("token blank") << QVariant(QVariantMap{{"token", "   "}}) << false;
    }
    void noTokenSendsNothing()
    {
        QFETCH(QVariant, data);
        QFETCH(bool, noSession);
        KioskStorage::clear();
        if (!noSession)
            storeSession(data);
        // Answers any request with success, so a call that went out in spite of the missing token
        // would succeed and be counted, failing the checks below.
        m_backend->setFallback(FakeAnswer::ok());

        QVERIFY(!KioskApi::token());
        const PostResult r = runPost("kiosk/place-order");
        QVERIFY(r.threw);
        QCOMPARE(r.message, QString::fromLatin1(KioskApi::kNotAuthenticatedText));
        QCOMPARE(r.kind, KioskApiError::Kind::NotAuthenticated);
        QVERIFY(!runGet("menu/category-items"));
        QVERIFY(!runPostList(OrderedJson::object()));
        // runGet() and runPostList() hide the reason for an empty result, so the kind is checked
        // separately for the calls other than post().
        for (const char *operation : {"get", "getData", "postList"})
            QCOMPARE(runCall(QString::fromLatin1(operation), "menu/category-items").kind, FailureKind::NotAuthenticated);
        QCOMPARE(m_backend->requests().size(), 0);
        // Being refused for want of a token is silent: none of the calls above may write a log
        // line, not even get(), which does log other failures.
        QVERIFY(LogCapture::lines().isEmpty());
    }

    // ---- the envelope -----------------------------------------------------------------------

    void postEnvelope_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("skipSessionExpiry");
        QTest::addColumn<bool>("throws");
        QTest::addColumn<QString>("expected"); // the message, or the data as compact JSON

        QTest::newRow("data object") << 200 << envelope(R"({"success":true,"data":{"order_no":"A17"}})") << false
                                     << false << R"({"order_no":"A17"})";
        // post() hands back an object, so data that is a list or is absent becomes an empty map
        // and not an error. get() treats a list as a failure; see getEnvelope_data().
        QTest::newRow("data list gives empty map")
            << 200 << envelope(R"({"success":true,"data":[1,2]})") << false << false << "{}";
        QTest::newRow("no data gives empty map") << 200 << envelope(R"({"success":true})") << false << false << "{}";
        // Success has to be the JSON value true. The text "true" and the number 1 both count as a
        // refusal, even with HTTP 200.
        QTest::newRow("success as text with message")
            << 200 << envelope(R"({"success":"true","message":"Try later","data":{}})") << false << true << "Try later";
        QTest::newRow("success as 1 without message")
            << 200 << envelope(R"({"success":1,"data":{}})") << false << true << "Server error (HTTP 200).";
        // The message is trimmed before it is handed on: "  Coupon expired  " becomes "Coupon
        // expired".
        QTest::newRow("failure with message")
            << 200 << envelope(R"({"success":false,"message":"  Coupon expired  "})") << false << true << "Coupon expired";
        // An empty message still counts as a message, so it wins over the error field and the
        // caller gets empty text. In the next row the message is null, and there the error field
        // is used.
        QTest::newRow("empty message stays empty")
            << 200 << envelope(R"({"success":false,"message":"","error":"hidden"})") << false << true << "";
        QTest::newRow("null message falls to error")
            << 200 << envelope(R"({"success":false,"message":null,"error":"Bad item"})") << false << true << "Bad item";
        QTest::newRow("400 with message") << 400 << envelope(R"({"success":false,"message":"Bad coupon"})") << false
                                          << true << "Bad coupon";
        QTest::newRow("message as number") << 422 << envelope(R"({"success":false,"message":42})") << false << true
                                           << "42";
        // Success in the body is not enough: a 201 fails although it is in the success range of
        // HTTP.
        QTest::newRow("other status, success true")
            << 201 << envelope(R"({"success":true,"data":{}})") << false << true << "Server error (HTTP 201).";
        QTest::newRow("404 without message") << 404 << envelope(R"({"success":false})") << false << true
                                             << "Server error (HTTP 404).";
        QTest::newRow("HTML 500") << 500 << QByteArray("<html><body>Internal Server Error</body></html>") << false
                                  << true << "Server returned an invalid response (HTTP 500).";
        QTest::newRow("JSON list body") << 200 << QByteArray("[1]") << false << true
                                        << "Server returned an invalid response (HTTP 200).";
        QTest::newRow("empty body") << 200 << QByteArray() << false << true
                                    << "Server returned an invalid response (HTTP 200).";
        // With a JSON body, a 401 gives a fixed text and the server's own message is dropped. With
        // skipSessionExpiry the message is used, then the error field, then the text about an
        // invalid PIN, as the three rows after this one show.
        QTest::newRow("401") << 401 << envelope(R"({"success":false,"message":"Token revoked"})") << false << true
                             << "Session expired. Please re-activate the device.";
        QTest::newRow("401 skip, message") << 401 << envelope(R"({"success":false,"message":"Wrong PIN entered"})")
                                           << true << true << "Wrong PIN entered";
        QTest::newRow("401 skip, error") << 401 << envelope(R"({"success":false,"error":"PIN locked"})") << true
                                         << true << "PIN locked";
        QTest::newRow("401 skip, no message") << 401 << envelope(R"({"success":false})") << true << true
                                              << "Invalid PIN. Please try again.";
        // A body that cannot be read takes precedence over the 401: both this row and the next
        // report an invalid response, whatever skipSessionExpiry says.
        QTest::newRow("401 not JSON") << 401 << QByteArray("Unauthorized") << false << true
                                      << "Server returned an invalid response (HTTP 401).";
        QTest::newRow("401 skip, not JSON") << 401 << QByteArray("Unauthorized") << true << true
                                            << "Server returned an invalid response (HTTP 401).";
    }
    void postEnvelope()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(bool, skipSessionExpiry);
        QFETCH(bool, throws);
        QFETCH(QString, expected);
        m_backend->on("POST", "control-panel/auth", FakeAnswer::raw(status, body, "application/json"));
        // Gives the flag a known start for the check below that a 401 leaves it alone.
        KioskConfig::setSessionExpired(false);

        const PostResult r = runPost("control-panel/auth", OrderedJson::object({{"pin", "1234"}}), "POST",
                                     skipSessionExpiry);
        QCOMPARE(r.threw, throws);
        if (throws) {
            QCOMPARE(r.message, expected);
            QCOMPARE(r.status, status);
            // The backend did answer, so neither the kind nor the text of the error may look like
            // a network failure. Code that goes by either one would otherwise take a refusal for
            // an outage.
            QVERIFY(!isNetworkFailure(r.kind));
            QVERIFY(!test::carriesNetworkMarker(r.message));
        } else {
            QCOMPARE(QString::fromUtf8(QJsonDocument(r.data).toJson(QJsonDocument::Compact)), expected);
        }
        // An answer never resends, never marks the kiosk offline, and a 401 ends no session.
        QCOMPARE(m_backend->count("control-panel/auth"), 1);
        QVERIFY(!KioskConfig::internetOffline());
        QVERIFY(!KioskConfig::sessionExpired());
        QCOMPARE(KioskApi::token(), std::optional<QString>(kToken));
        // post() logs nothing of its own.
        QVERIFY(LogCapture::linesStartingWith("[KioskApi").isEmpty());
    }

    void getEnvelope_data()
    {
        // Three outcomes are told apart: data, nothing without a log line, and nothing with
        // exactly one line.
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("expected"); // compact JSON of the data, or "" for none
        QTest::addColumn<QString>("log");      // the start of the one log line, or "" for none

        QTest::newRow("data object") << 200 << envelope(R"({"success":true,"data":{"a":1}})") << R"({"a":1})" << "";
        // Null data with success true is a quiet "nothing", while a list in the same place is
        // logged as an error, as the next row shows.
        QTest::newRow("data null") << 200 << envelope(R"({"success":true,"data":null})") << "" << "";
        QTest::newRow("data list") << 200 << envelope(R"({"success":true,"data":[1]})") << ""
                                   << "[KioskApi.get] ERROR: ";
        // The log column is compared as a prefix. Some rows spell out the body and others stop
        // before it, so details that follow the prefix are not checked.
        QTest::newRow("success as text") << 200 << envelope(R"({"success":"true","data":{"a":1}})") << ""
                                         << R"([KioskApi.get] Success is false. Body: {"success":"true","data":{"a":1}})";
        QTest::newRow("success as 1") << 200 << envelope(R"({"success":1,"data":{}})") << ""
                                      << "[KioskApi.get] Success is false. Body: ";
        QTest::newRow("HTML 500") << 500 << QByteArray("<html>Internal Server Error</html>") << ""
                                  << "[KioskApi.get] HTTP 500. Body: <html>Internal Server Error</html>";
        QTest::newRow("404 envelope") << 404 << envelope(R"({"success":false,"message":"Not found"})") << ""
                                      << R"([KioskApi.get] HTTP 404. Body: {"success":false,"message":"Not found"})";
        // A 401 is the one HTTP failure in this table that writes no line; the 404 and the 500
        // above do.
        QTest::newRow("401 silent") << 401 << envelope(R"({"success":false})") << "" << "";
        QTest::newRow("not JSON") << 200 << QByteArray("{oops") << "" << "[KioskApi.get] ERROR: ";
    }
    void getEnvelope()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, expected);
        QFETCH(QString, log);
        m_backend->on("GET", "control-panel/orders", FakeAnswer::raw(status, body, "application/json"));

        const auto data = runGet("control-panel/orders");
        if (expected.isEmpty())
            QVERIFY(!data);
        else
            QCOMPARE(QString::fromUtf8(QJsonDocument(*data).toJson(QJsonDocument::Compact)), expected);

        const QStringList lines = LogCapture::linesStartingWith("[KioskApi");
        if (log.isEmpty()) {
            QVERIFY2(lines.isEmpty(), qPrintable(lines.join('\n')));
        } else {
            QCOMPARE(lines.size(), 1);
            // The prefix decides which failure was reported: "Success is false", "HTTP" with the
            // status, or "ERROR".
            QVERIFY2(lines.first().startsWith(log), qPrintable(lines.first()));
        }
        QCOMPARE(m_backend->count("control-panel/orders"), 1);
    }

    // The get that tells why: the data as it is, or the failure text a page shows next to Retry.
    void getDataTellsWhy_data()
    {
        // Unlike get(), getData() accepts a list as data and gives null when the key is absent;
        // neither is an error. The expected column holds either the data or the error text, and
        // threw says which.
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("expected"); // compact JSON of the data, or the error text
        QTest::addColumn<bool>("threw");

        QTest::newRow("data object") << 200 << envelope(R"({"success":true,"data":{"a":1}})") << R"({"a":1})" << false;
        QTest::newRow("data list") << 200 << envelope(R"({"success":true,"data":[1,2]})") << "[1,2]" << false;
        QTest::newRow("data absent") << 200 << envelope(R"({"success":true})") << "null" << false;
        QTest::newRow("refused with message") << 200 << envelope(R"({"success":false,"message":"No access"})")
                                              << "No access" << true;
        QTest::newRow("HTML 500") << 500 << QByteArray("<html>Internal Server Error</html>")
                                  << "Server returned an invalid response (HTTP 500)." << true;
        QTest::newRow("404 without message") << 404 << envelope(R"({"success":false})")
                                             << "Server error (HTTP 404)." << true;
        QTest::newRow("401") << 401 << envelope(R"({"success":false,"message":"x"})")
                             << QString::fromLatin1(KioskApi::kSessionExpiredText) << true;
    }
    void getDataTellsWhy()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, expected);
        QFETCH(bool, threw);
        m_backend->on("GET", "control-panel/orders", FakeAnswer::raw(status, body, "application/json"));

        QString got;
        bool didThrow = false;
        auto run = [&]() -> QCoro::Task<> {
            try {
                const QJsonValue data = co_await KioskApi::getData("control-panel/orders");
                // An undefined QJsonValue is not null and would come out as {} here. The "data
                // absent" row therefore also shows that getData() turns a missing key into a real
                // null.
                got = data.isNull() ? QStringLiteral("null")
                      : data.isArray() ? QString::fromUtf8(QJsonDocument(data.toArray()).toJson(QJsonDocument::Compact))
                                       : QString::fromUtf8(QJsonDocument(data.toObject()).toJson(QJsonDocument::Compact));
            } catch (const KioskApiError &e) {
                didThrow = true;
                got = e.message();
            }
        };
        QCoro::waitFor(run());
        QCOMPARE(didThrow, threw);
        QCOMPARE(got, expected);
    }

    void getDataWithoutBackendIsANetworkError()
    {
        // The 2 s pause between the attempts shrinks to 100 ms.
        TimeScale::setFactorForTests(0.05);
        m_backend->stop();
        // Starts as Other so that a call which throws nothing fails the comparison with Offline
        // below.
        KioskApiError::Kind kind = KioskApiError::Kind::Other;
        QString message;
        auto run = [&]() -> QCoro::Task<> {
            try {
                co_await KioskApi::getData("control-panel/orders");
            } catch (const KioskApiError &e) {
                kind = e.kind();
                message = e.message();
            }
        };
        QCoro::waitFor(run());
        QCOMPARE(kind, KioskApiError::Kind::Offline);
        QVERIFY(test::carriesNetworkMarker(message));
    }

    void postList_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("expected"); // compact JSON of the list, or "" for none

        // The keys change places between the two texts, from id first to available first, because
        // QJsonObject sorts them. That is harmless for the answer, while the request body below
        // must keep its order.
        QTest::newRow("list") << 200 << envelope(R"({"success":true,"data":[{"id":3,"available":false}]})")
                              << R"([{"available":false,"id":3}])";
        QTest::newRow("object is none") << 200 << envelope(R"({"success":true,"data":{"id":3}})") << "";
        QTest::newRow("success false") << 200 << envelope(R"({"success":false,"data":[]})") << "";
        // The body claims success with a valid list, yet the status alone makes it a failure.
        QTest::newRow("500") << 500 << envelope(R"({"success":true,"data":[]})") << "";
    }
    void postList()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, expected);
        m_backend->on("POST", "menu/check-availability", FakeAnswer::raw(status, body, "application/json"));

        const OrderedJson request = OrderedJson::object({{"items", OrderedJson::array({3, 4})}, {"branch", 2}});
        // The query goes into the URL next to the JSON body; the two are checked separately below.
        const auto list = runPostList(request, {{"order_type", "2"}});
        if (expected.isEmpty())
            QVERIFY(!list);
        else
            QCOMPARE(QString::fromUtf8(QJsonDocument(*list).toJson(QJsonDocument::Compact)), expected);

        const FakeRequest req = m_backend->lastRequest("menu/check-availability");
        QCOMPARE(req.method, QByteArray("POST"));
        QCOMPARE(req.body, QByteArray(R"({"items":[3,4],"branch":2})"));
        QCOMPARE(req.query.queryItemValue("order_type"), QStringLiteral("2"));
        QCOMPARE(req.header("Content-Type"), QByteArray("application/json"));
        QCOMPARE(req.header("Authorization"), "Bearer " + kToken.toUtf8());
        // postList() is quiet about the refused answers in this table. It does write an ERROR line
        // when both attempts time out; see bothAttemptsTimeOut().
        QVERIFY(LogCapture::linesStartingWith("[KioskApi").isEmpty());
    }

    // ---- retry and the offline flag ---------------------------------------------------------

    // The first attempt finds nothing listening; the server is back before the second attempt.
    // The offline flag turns true (the overlay shows), then false (the online notice).
    void refusedThenAnswered_data()
    {
        // post() is among these because a refused connection carried no request, so sending again
        // cannot place an order twice. See postThatMayHaveArrivedIsNotResent() for the opposite
        // case.
        QTest::addColumn<QString>("operation");
        QTest::newRow("post") << "post";
        QTest::newRow("get") << "get";
        QTest::newRow("postList") << "postList";
    }
    void refusedThenAnswered()
    {
        QFETCH(QString, operation);
        TimeScale::setFactorForTests(0.05); // the 2 s pause: 100 ms
        m_backend->on("POST", "kiosk/place-order", FakeAnswer::ok(QJsonObject{{"order_no", 5}}));
        m_backend->on("GET", "menu/category-items", FakeAnswer::ok(QJsonObject{{"items", QJsonArray{}}}));
        m_backend->on("POST", "menu/check-availability", FakeAnswer::ok(QJsonArray{1}));
        m_backend->stop();

        QList<bool> flags;
        // The flag turning true is the sign that the first attempt has failed. Restarting the
        // backend from this handler puts it back before the pause ends, without guessing at a
        // delay.
        QMetaObject::Connection c = connect(KioskConfig::instance(), &KioskConfig::internetOfflineChanged, this,
                                            [&](bool offline) {
                                                flags << offline;
                                                // The API root is not set again, so the backend has
                                                // to come back at the address that the client
                                                // already has.
                                                if (offline)
                                                    QVERIFY(m_backend->restart());
                                            });
        bool ok = false;
        if (operation == "post") {
            const PostResult r = runPost("kiosk/place-order", OrderedJson::object({{"total", 9.5}}));
            ok = !r.threw && r.data.value("order_no").toInt() == 5;
        } else if (operation == "get") {
            ok = runGet("menu/category-items").has_value();
        } else {
            ok = runPostList(OrderedJson::object()).has_value();
        }
        // The handler refers to local variables while its context, the test object, outlives this
        // function. Left connected, a later change of the flag would write into a list that no
        // longer exists. This is also why it comes before the checks, which return on failure.
        disconnect(c);
        QVERIFY(ok);
        // Exactly one change each way: the flag must not flicker during the retry, and the answer
        // must clear it.
        QCOMPARE(flags, (QList<bool>{true, false}));
        QCOMPARE(m_backend->requests().size(), 1); // the refused attempt never arrived
    }

    void bothAttemptsTimeOut_data()
    {
        QTest::addColumn<QString>("operation");
        QTest::newRow("get") << "get";
        QTest::newRow("postList") << "postList";
    }
    void bothAttemptsTimeOut()
    {
        QFETCH(QString, operation);
        TimeScale::setFactorForTests(0.01); // 60 s per attempt: 600 ms; the pause: 20 ms
        // The backend accepts the requests and never answers, so each attempt ends by its own
        // timeout.
        m_backend->setFallback(FakeAnswer::hang());

        const bool got = operation == "get" ? runGet("menu/category-items").has_value()
                                            : runPostList(OrderedJson::object()).has_value();
        QVERIFY(!got);
        // get() and postList() are sent a second time after a timeout, which post() is not. A call
        // here takes about 600 + 20 + 600 = 1220 ms.
        QCOMPARE(m_backend->requests().size(), 2);
        QVERIFY(KioskConfig::internetOffline());
        const QString prefix = operation == "get" ? "[KioskApi.get] ERROR: " : "[KioskApi.postList] ERROR: ";
        const QStringList lines = LogCapture::linesStartingWith(prefix);
        // One line for the whole call, not one for each attempt.
        QCOMPARE(lines.size(), 1);
        QVERIFY2(lines.first().contains("TimeoutException"), qPrintable(lines.first()));
        QVERIFY(test::carriesNetworkMarker(lines.first()));
    }

    // Qt keeps at most six connections per host; a timed-out request must give its connection
    // back, or after six of them no request reaches the backend again.
    void timedOutRequestsFreeTheirConnections()
    {
        TimeScale::setFactorForTests(0.002); // 60 s per attempt: 120 ms
        m_backend->setFallback(FakeAnswer::hang());
        // Four calls with two attempts each make eight timed-out requests, more than the six
        // connections. If they kept theirs, the request after the loop would wait for a free one
        // until it timed out too.
        for (int i = 0; i < 4; ++i)
            QVERIFY(!runGet("menu/category-items").has_value()); // two attempts each
        m_backend->setFallback(FakeAnswer::ok(QJsonObject{{"id", 3}}));
        const auto answer = runGet("menu/category-items");
        QVERIFY(answer.has_value());
        QCOMPARE(answer->value("id").toInt(), 3);
    }

    // A POST may have reached the backend when its attempt timed out or its connection broke
    // before the answer: sending it again could place a second order. It fails with its network
    // error instead, and Qt's own resend of a request whose connection dropped is off too.
    void postThatMayHaveArrivedIsNotResent_data()
    {
        QTest::addColumn<FakeAnswer>("answer");
        // Written in lower case because the message is lowered before the search below.
        QTest::addColumn<QString>("marker");
        QTest::addColumn<FailureKind>("kind");
        QTest::newRow("timed out") << FakeAnswer::hang() << "timeoutexception" << FailureKind::TimedOut;
        QTest::newRow("answer cut off") << FakeAnswer::truncated(FakeAnswer::ok(QJsonObject{{"order_no", 1}}))
                                        << "socketexception" << FailureKind::ConnectionLost;
        QTest::newRow("connection dropped") << FakeAnswer::drop() << "socketexception" << FailureKind::ConnectionLost;
    }
    void postThatMayHaveArrivedIsNotResent()
    {
        QFETCH(FakeAnswer, answer);
        QFETCH(QString, marker);
        QFETCH(FailureKind, kind);
        TimeScale::setFactorForTests(0.01);
        m_backend->on("POST", "kiosk/place-order", answer);

        const PostResult r = runPost("kiosk/place-order", OrderedJson::object({{"order_type", 1}}));
        QVERIFY(r.threw);
        // The kind separates a timeout from a broken connection, although both leave the kiosk
        // marked offline.
        QCOMPARE(r.kind, kind);
        QVERIFY2(r.message.toLower().contains(marker), qPrintable(r.message));
        QVERIFY(test::carriesNetworkMarker(r.message));
        QVERIFY(KioskConfig::internetOffline());
        // Longer than the pause and a second attempt would take.
        QVERIFY(!m_backend->waitForRequests("kiosk/place-order", 2, 300));
        // Exactly one also proves that the request did arrive, which sets these rows apart from a
        // refused connection, where post() does try again.
        QCOMPARE(m_backend->count("kiosk/place-order"), 1);
    }

    // Both attempts refused: the caller gets the network error, the flag stays true.
    void postRefusedTwice()
    {
        TimeScale::setFactorForTests(0.01);
        // Joins a refused address and the usual API path, so the requests go past m_backend, which
        // is still running.
        KioskApi::setApiRootForTests(FakeHttpServer::refusedUrl().toString() + FakeBackend::kApiRoot);
        const PostResult r = runPost("kiosk/update-version", OrderedJson::object({{"version", "1.2.3"}}));
        QVERIFY(r.threw);
        QCOMPARE(r.kind, KioskApiError::Kind::Offline);
        QVERIFY2(r.message.contains("Connection refused"), qPrintable(r.message));
        // No answer ever came to clear the flag, unlike in refusedThenAnswered().
        QVERIFY(KioskConfig::internetOffline());
    }

    // A request that cannot be made at all is "another failure": "Network error: " + its text,
    // without a retry and without touching the offline flag.
    void requestThatCannotBeMade()
    {
        // Qt's network access has no handler for this scheme, so the request fails before a
        // connection is tried. That says nothing about the network, which is why the offline flag
        // must stay as it was.
        KioskApi::setApiRootForTests(QStringLiteral("nosuchscheme://127.0.0.1/kiosk/api/web/v1/"));
        const PostResult r = runPost("kiosk/update-version");
        QVERIFY(r.threw);
        QCOMPARE(r.kind, KioskApiError::Kind::InvalidRequest);
        QVERIFY2(r.message.startsWith("Network error: "), qPrintable(r.message));
        QVERIFY(!test::carriesNetworkMarker(r.message));
        QVERIFY(!KioskConfig::internetOffline());

        // The same failure through get() gives nothing and one log line; post() leaves it to the
        // caller to report the error.
        QVERIFY(!runGet("menu/category-items"));
        const QStringList lines = LogCapture::linesStartingWith("[KioskApi.get] ERROR: ");
        QCOMPARE(lines.size(), 1);
    }

    // ---- the kind of each failure ----------------------------------------------------------

    // Every call of the client tells the same failure by the same kind, whatever its text.
    void failureKinds_data()
    {
        QTest::addColumn<QString>("operation");
        QTest::addColumn<QString>("failure");
        QTest::addColumn<FailureKind>("kind");
        QTest::addColumn<int>("status");

        // Eight failures crossed with four calls give 32 rows. A status of -1 means that no
        // complete HTTP answer arrived. The two Server rows have a readable envelope; with an
        // unreadable body the kind is BadAnswer at any status shown here, so the HTML 502 is not a
        // Server failure.
        const struct {
            const char *failure;
            FailureKind kind;
            int status;
        } failures[] = {
            {"refused port", FailureKind::Offline, -1},
            {"no answer in time", FailureKind::TimedOut, -1},
            {"connection dropped", FailureKind::ConnectionLost, -1},
            {"500 with an envelope", FailureKind::Server, 500},
            {"200 refusing", FailureKind::Server, 200},
            {"invalid JSON", FailureKind::BadAnswer, 200},
            {"HTML 502", FailureKind::BadAnswer, 502},
            {"401", FailureKind::SessionExpired, 401},
        };
        for (const char *operation : {"post", "get", "getData", "postList"}) {
            for (const auto &f : failures)
                QTest::addRow("%s: %s", operation, f.failure) << operation << f.failure << f.kind << f.status;
        }
    }
    void failureKinds()
    {
        QFETCH(QString, operation);
        QFETCH(QString, failure);
        QFETCH(FailureKind, kind);
        QFETCH(int, status);
        TimeScale::setFactorForTests(0.01); // 60 s per attempt: 600 ms; the pause: 20 ms

        // postList() always asks for its own path, so the prepared answer has to be registered
        // there; the other calls take whatever path they are given.
        const QString path = operation == "postList" ? QStringLiteral("menu/check-availability")
                                                     : QStringLiteral("kiosk/thing");
        // Answers are registered by HTTP method, and postList() sends a POST in spite of being a
        // query.
        const QByteArray method = operation == "post" || operation == "postList" ? "POST" : "GET";
        if (failure == "refused port")
            KioskApi::setApiRootForTests(FakeHttpServer::refusedUrl().toString() + FakeBackend::kApiRoot);
        else if (failure == "no answer in time")
            m_backend->on(method, path, FakeAnswer::hang());
        else if (failure == "connection dropped")
            m_backend->on(method, path, FakeAnswer::drop());
        else if (failure == "500 with an envelope")
            m_backend->on(method, path, FakeAnswer::json(QJsonObject{{"success", false}, {"message", "Down"}}, 500));
        else if (failure == "200 refusing")
            m_backend->on(method, path, FakeAnswer::json(QJsonObject{{"success", false}, {"message", "No"}}));
        else if (failure == "invalid JSON")
            m_backend->on(method, path, FakeAnswer::raw(200, "{oops", "application/json"));
        else if (failure == "HTML 502")
            m_backend->on(method, path, FakeAnswer::raw(502, "<html>Bad Gateway</html>", "text/html"));
        else if (failure == "401")
            m_backend->on(method, path, FakeAnswer::json(QJsonObject{{"success", false}}, 401));

        const CallOutcome outcome = runCall(operation, path);
        QVERIFY(outcome.threw);
        QCOMPARE(outcome.kind, kind);
        QCOMPARE(outcome.status, status);
        // Ties the two together for every row: a failure counts as a network failure exactly when
        // it has no HTTP status.
        QCOMPARE(isNetworkFailure(outcome.kind), status == -1);
    }

    // ---- the log ----------------------------------------------------------------------------

    // An answer that sends the kiosk elsewhere must not take the bearer token with it: only a
    // redirect to the backend's own scheme, host and port is followed.
    void redirectsElsewhereDoNotCarryTheToken()
    {
        // A second server on the same machine is enough to count as elsewhere, since the port is
        // part of the comparison.
        FakeBackend elsewhere;
        QVERIFY2(elsewhere.start(), qPrintable(elsewhere.errorString()));
        // Prepared with a success, so that a redirect which was followed would give runGet() an
        // object and fail the check below.
        elsewhere.on("GET", "menu/search", FakeAnswer::ok(QJsonObject{{"stolen", true}}));
        FakeAnswer away = FakeAnswer::raw(302, QByteArray());
        away.headers.append({"Location", elsewhere.apiRoot().resolved(QUrl(QStringLiteral("menu/search"))).toEncoded()});
        m_backend->on("GET", "menu/search", away);

        QVERIFY(!runGet("menu/search"));
        // The loop may well run over an empty list. It only demands that a request which did
        // arrive there carried no token.
        for (const FakeRequest &req : elsewhere.requests())
            QVERIFY2(req.bearerToken().isEmpty(), "the token went to another server");

        // The backend's own redirect (another path on the same server) is still followed.
        FakeAnswer moved = FakeAnswer::raw(302, QByteArray());
        moved.headers.append({"Location", m_backend->apiRoot().resolved(QUrl(QStringLiteral("menu/found"))).toEncoded()});
        m_backend->on("GET", "menu/moved", moved);
        m_backend->on("GET", "menu/found", FakeAnswer::ok(QJsonObject{{"here", true}}));
        // Compares the whole result, so a redirect that is not followed, and therefore gives
        // nothing, fails here. The line after it checks that the token goes along on the second
        // request to the same server.
        QCOMPARE(runGet("menu/moved"), std::optional<QJsonObject>(QJsonObject{{"here", true}}));
        QCOMPARE(m_backend->lastRequest("menu/found").bearerToken(), kToken);
    }

    void logLinesMaskSecretsAndCutBodies()
    {
        const QString pin = QStringLiteral("846213");
        const QString licence = QStringLiteral("wp-licence-SECRET");
        // QJsonObject sorts these keys, so admin_pin and license_key stand before the 2000
        // characters of padding and token after them. The first two fall within the part of the
        // body that is logged and have to be masked there; cutting the body would not hide them.
        QJsonObject data{{"token", kToken}, {"admin_pin", pin}, {"license_key", licence},
                         {"padding", QString(2000, QLatin1Char('x'))}};
        // The two answers take different ways into the log: kiosk/a is refused in its envelope
        // with HTTP 200, while kiosk/b claims success but has status 503. Masking and cutting must
        // work on both.
        m_backend->on("GET", "kiosk/a", FakeAnswer::json(QJsonObject{{"success", false}, {"data", data}}));
        m_backend->on("GET", "kiosk/b", FakeAnswer::json(QJsonObject{{"success", true}, {"data", data}}, 503));
        QVERIFY(!runGet("kiosk/a"));
        QVERIFY(!runGet("kiosk/b"));

        const QStringList lines = LogCapture::linesStartingWith("[KioskApi.get] ");
        QCOMPARE(lines.size(), 2);
        QVERIFY(lines[0].startsWith("[KioskApi.get] Success is false. Body: "));
        QVERIFY(lines[1].startsWith("[KioskApi.get] HTTP 503. Body: "));
        for (const QString &line : lines) {
            // The padding alone is 2000 characters, so a line under 600 shows that the body was
            // cut. The note about the remaining characters must say so to whoever reads the log.
            QVERIFY2(line.size() < 600, qPrintable(line));
            QVERIFY2(line.contains("more characters)"), qPrintable(line));
        }
        // cleanup() looks only for the token, so the PIN and the licence need this check of their
        // own.
        const QString leak = LogCapture::lineContainingAny({kToken, pin, licence});
        QVERIFY2(leak.isEmpty(), qPrintable(leak));
        // The key stays readable and only its value is replaced, so the log still shows which
        // fields were sent.
        QVERIFY(lines[0].contains(R"("admin_pin":"***")"));
    }

private:
    // Made anew by init() for each case, so prepared answers and recorded requests never carry
    // over. Cases that count requests depend on this.
    std::unique_ptr<FakeBackend> m_backend;
};

// Runs the cases with a QCoreApplication, which provides the event loop that the network code and
// the timers need without a display.
QTEST_GUILESS_MAIN(TestKioskApi)
#include "tst_kiosk_api.moc"
