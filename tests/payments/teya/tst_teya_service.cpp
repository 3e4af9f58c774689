// The Teya client against the fake Teya and the fake backend on loopback: form bodies and their
// order, the token error table, the device authorisation start, the list shapes, payment requests,
// status polls and cancels, ids refused before anything is sent, and no secret in the log.

#include "core/kiosk_api.h"
#include "core/kiosk_config.h"
#include "core/kiosk_storage.h"
#include "core/network_errors.h"
#include "core/time_scale.h"
#include "fakes/fake_backend.h"
#include "fakes/fake_teya_server.h"
#include "payments/teya/teya_service.h"
#include "support/log_capture.h"
#include "support/process_state.h"

#include "teya_test_support.h"
#include "core/test_network_markers.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QtTest>

#include <memory>

using namespace kelvo;
using test::runTeya;

// Lets a scripted answer be a column of a data table: addColumn and QFETCH carry values through
// Qt's meta-type system.
Q_DECLARE_METATYPE(FakeAnswer)

namespace {

// The one identity the fake backend accepts. init() stores it as the enrolment, and cleanup()
// looks for it in the log.
const QString kKioskToken = QStringLiteral("kiosk-token-1");

// Keeps the fields in the order they arrived, so comparing the result with a list checks the order
// as well as the presence.
QStringList names(const QList<QPair<QString, QString>> &fields)
{
    QStringList out;
    for (const auto &f : fields)
        out << f.first;
    return out;
}

// Returns the first field of that name, or an empty string when there is none. An absent field and
// an empty one therefore look alike here; names() tells them apart.
QString field(const QList<QPair<QString, QString>> &fields, const QString &name)
{
    for (const auto &f : fields) {
        if (f.first == name)
            return f.second;
    }
    return {};
}

// An object without a text id gives an empty entry, so the length still matches the number of
// objects returned.
QStringList ids(const QList<QJsonObject> &objects)
{
    QStringList out;
    for (const QJsonObject &o : objects)
        out << o.value(QLatin1String("id")).toString();
    return out;
}

} // namespace

// Calls each service function once per case and checks both sides: the outcome the caller gets and
// the request the fake received. Two servers stand behind the client: the fake Teya for tokens,
// lists and payments, and the fake backend for the start of the device authorisation. Most
// failures are scripted by queueing one answer, others by pointing an address at a refused port.
// Every test ends with a search of the log for credentials.
class TestTeyaService : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // Time limits shrink to a hundredth, which keeps the case of a server that never answers
        // short.
        TimeScale::setFactorForTests(0.01);
        test::LogCapture::install();
    }

    void init()
    {
        // Shared settings are reset first, so that the addresses set below are the ones in force
        // during the test.
        test::resetProcessState();
        m_teya = std::make_unique<FakeTeyaServer>();
        QVERIFY(m_teya->start());
        // The fake checks token requests against these credentials, so they must match those of
        // test::client().
        m_teya->setClient(test::kClientId, test::kClientSecret);
        TeyaService::setBaseUrls(m_teya->baseUrl(), m_teya->baseUrl());
        m_backend = std::make_unique<FakeBackend>();
        QVERIFY(m_backend->start());
        KioskApi::setApiRootForTests(m_backend->apiRoot().toString());
        // Connects the two fakes: the backend answers the authorisation start on behalf of this
        // Teya, and the callback decides whose bearer token is let in.
        installTeyaDeviceAuth(*m_backend, *m_teya,
                              [](const FakeRequest &r) { return r.bearerToken() == kKioskToken; });
        KioskStorage::clear();
        // The enrolment keeps the token one level down, under "data". Without that nesting the
        // kiosk would count as not activated.
        KioskStorage::save({{QStringLiteral("data"), QVariantMap{{QStringLiteral("token"), kKioskToken}}}});
        test::LogCapture::clear();
    }

    void cleanup()
    {
        // Neither the client secret nor any token is ever written to the log.
        QStringList secrets{test::kClientSecret, kKioskToken};
        // A test that obtained no token leaves this empty. It must stay out of the search, because
        // an empty text is contained in any line.
        if (!m_teya->lastAccessToken().isEmpty())
            secrets << m_teya->lastAccessToken();
        if (!m_teya->lastRefreshToken().isEmpty())
            secrets << m_teya->lastRefreshToken();
        const QString leaked = test::LogCapture::lineContainingAny(secrets);
        // The offending line becomes the failure message, which shows where the value was written.
        QVERIFY2(leaked.isEmpty(), qPrintable(leaked));
        m_teya.reset();
        m_backend.reset();
        KioskStorage::clear();
        test::resetProcessState();
    }

    // ---- identity service ----------------------------------------------------------------------

    void tokenRequestsAreFormsInOrder()
    {
        // Runs the three grants one after another, each with its own set of fields: client
        // credentials, then the device code, then the refresh token that the device grant
        // returned.
        const auto cc = runTeya(TeyaService::getAccessToken(test::client()));
        QVERIFY2(!cc.failed, qPrintable(cc.error));
        QCOMPARE(*cc.value, m_teya->lastAccessToken());
        const FakeRequest request = m_teya->requests(QStringLiteral("oauth/v2/oauth-token")).last();
        QVERIFY(request.header("Content-Type").startsWith("application/x-www-form-urlencoded"));
        // The client identifies itself in the form body, so no Authorization header may be sent
        // beside it.
        QVERIFY(!request.hasHeader("Authorization"));
        const auto fields = FakeTeyaServer::formFields(request);
        QCOMPARE(names(fields), (QStringList{"grant_type", "client_id", "client_secret", "scope"}));
        QCOMPARE(field(fields, "grant_type"), QStringLiteral("client_credentials"));
        QCOMPARE(field(fields, "client_secret"), test::kClientSecret); // the "+" arrived as a plus
        // The secret contains a plus, an ampersand and an equals sign on purpose. Sent raw in a
        // form, the plus would be read as a blank and the ampersand would start a new field. They
        // must travel as %2B, %26 and %3D.
        QVERIFY(request.body.contains("s3cr%2Bet%26key%3D1"));
        QCOMPARE(field(fields, "scope"),
                 QStringLiteral("poslink/stores/get poslink/stores/id/terminals/get poslink/payment-requests/create "
                                "poslink/payment-requests/id/get"));

        // The code comes straight from the fake Teya, so this test does not depend on the
        // backend's part of the flow.
        const QString deviceCode = m_teya->startDeviceAuthorisation().value(QLatin1String("device_code")).toString();
        const auto poll = runTeya(TeyaService::pollDeviceToken(test::client(), deviceCode));
        QVERIFY2(!poll.failed, qPrintable(poll.error));
        QCOMPARE(poll.value->kind, TeyaDevicePoll::Kind::Token);
        const auto pollFields = FakeTeyaServer::formFields(m_teya->requests(QStringLiteral("oauth/v2/oauth-token")).last());
        // Unlike the first grant, this form carries no scope.
        QCOMPARE(names(pollFields), (QStringList{"grant_type", "client_id", "client_secret", "device_code"}));
        QCOMPARE(field(pollFields, "grant_type"), QStringLiteral("urn:ietf:params:oauth:grant-type:device_code"));

        const QString refresh = poll.value->token.value(QLatin1String("refresh_token")).toString();
        const auto refreshed = runTeya(TeyaService::refreshAccessToken(test::client(), refresh));
        QVERIFY2(!refreshed.failed, qPrintable(refreshed.error));
        const auto refreshFields = FakeTeyaServer::formFields(m_teya->requests(QStringLiteral("oauth/v2/oauth-token")).last());
        QCOMPARE(names(refreshFields), (QStringList{"grant_type", "client_id", "client_secret", "refresh_token"}));
        // The same refresh token must come out of the form as went in, whatever escaping was done
        // on the way.
        QCOMPARE(field(refreshFields, "refresh_token"), refresh);
        QVERIFY(!test::LogCapture::lineContainingAny({QStringLiteral("(refresh) → 200")}).isEmpty());
    }

    // The flag is about the error code and not the HTTP status: it is set for unauthorized_client
    // with 401 and for unsupported_grant_type with 400, but not for invalid_client with 401. The
    // text is the first one found among message, error_description and error, and then "HTTP" with
    // the status.
    void clientCredentialsAnswers_data()
    {
        QTest::addColumn<FakeAnswer>("answer");
        QTest::addColumn<bool>("unauthorizedClient");
        QTest::addColumn<QString>("error");
        QTest::newRow("granted") << FakeAnswer::jsonText(R"({"access_token":"tok-1","expires_in":60})") << false << "";
        QTest::newRow("401 unauthorized_client")
            << FakeAnswer::jsonText(R"({"error":"unauthorized_client"})", 401) << true << "unauthorized_client";
        QTest::newRow("400 unsupported_grant_type, description")
            << FakeAnswer::jsonText(R"({"error":"unsupported_grant_type","error_description":"Grant not enabled"})", 400)
            << true << "Grant not enabled";
        QTest::newRow("401 other code, description")
            << FakeAnswer::jsonText(R"({"error":"invalid_client","error_description":"Bad client"})", 401) << false
            << "Bad client";
        QTest::newRow("message wins") << FakeAnswer::jsonText(R"({"message":"Nope","error":"invalid_client"})", 403)
                                       << false << "Nope";
        QTest::newRow("500 HTML") << FakeAnswer::raw(500, "<html>oops</html>", "text/html") << false << "HTTP 500";
        // A success status is not enough. An empty token would only fail later, at the first list
        // call, so it is reported here.
        QTest::newRow("200 empty token") << FakeAnswer::jsonText(R"({"access_token":""})") << false
                                         << "No access_token in Teya response";
    }

    void clientCredentialsAnswers()
    {
        QFETCH(FakeAnswer, answer);
        QFETCH(bool, unauthorizedClient);
        QFETCH(QString, error);
        // A queued answer replaces what the fake would have said to this request.
        m_teya->queue("POST", QStringLiteral("oauth/v2/oauth-token"), {answer});
        const auto out = runTeya(TeyaService::getAccessToken(test::client()));
        // An empty error column marks the row that must succeed.
        QCOMPARE(out.failed, !error.isEmpty());
        QCOMPARE(out.unauthorizedClient, unauthorizedClient);
        if (error.isEmpty())
            QCOMPARE(*out.value, QStringLiteral("tok-1"));
        else
            QCOMPARE(out.error, error);
        // The result of the call must be logged in every row, refusals included.
        QVERIFY(!test::LogCapture::lineContainingAny({QStringLiteral("(cc) → ")}).isEmpty());
    }

    // Waiting for the customer comes as an HTTP 400 but is not a failure: authorization_pending
    // and slow_down become kinds of their own, so that the caller can go on polling. A 200 without
    // a token also counts as pending. Other errors fail, with the description preferred to the
    // code.
    void devicePollAnswers_data()
    {
        QTest::addColumn<FakeAnswer>("answer");
        QTest::addColumn<int>("kind"); // -1: fails
        QTest::addColumn<QString>("error");
        QTest::newRow("pending") << FakeAnswer::jsonText(R"({"error":"authorization_pending"})", 400)
                                 << int(TeyaDevicePoll::Kind::Pending) << "";
        QTest::newRow("slow_down") << FakeAnswer::jsonText(R"({"error":"slow_down"})", 400)
                                   << int(TeyaDevicePoll::Kind::SlowDown) << "";
        QTest::newRow("200 without a token") << FakeAnswer::jsonText(R"({"token_type":"Bearer"})")
                                             << int(TeyaDevicePoll::Kind::Pending) << "";
        QTest::newRow("token") << FakeAnswer::jsonText(R"({"access_token":"a","refresh_token":"r","expires_in":10})")
                               << int(TeyaDevicePoll::Kind::Token) << "";
        QTest::newRow("expired_token alone") << FakeAnswer::jsonText(R"({"error":"expired_token"})", 400) << -1
                                             << "expired_token";
        QTest::newRow("expired_token with description")
            << FakeAnswer::jsonText(R"({"error":"expired_token","error_description":"The code has expired"})", 400)
            << -1 << "The code has expired";
        // With no body to take a text from, the status is all that is left to report.
        QTest::newRow("503 without body") << FakeAnswer::raw(503, "") << -1 << "HTTP 503";
    }

    void devicePollAnswers()
    {
        QFETCH(FakeAnswer, answer);
        QFETCH(int, kind);
        QFETCH(QString, error);
        m_teya->queue("POST", QStringLiteral("oauth/v2/oauth-token"), {answer});
        // The code is made up. The queued answer decides the outcome, so no authorisation has to
        // be started first.
        const auto out = runTeya(TeyaService::pollDeviceToken(test::client(), QStringLiteral("dc_1")));
        QCOMPARE(out.failed, kind < 0);
        // Only one side is filled in: a failed outcome has its text compared, a successful one its
        // kind.
        if (kind < 0)
            QCOMPARE(out.error, error);
        else
            QCOMPARE(int(out.value->kind), kind);
    }

    // The error text is chosen as for the first grant: the description before the code, and the
    // status when the body is not JSON. A lifetime does not make up for an empty token.
    void refreshAnswers_data()
    {
        QTest::addColumn<FakeAnswer>("answer");
        QTest::addColumn<QString>("error");
        QTest::newRow("empty token with lifetime") << FakeAnswer::jsonText(R"({"access_token":"","expires_in":60})")
                                                   << "No access_token in refresh response";
        QTest::newRow("error only") << FakeAnswer::jsonText(R"({"error":"invalid_grant"})", 400) << "invalid_grant";
        QTest::newRow("description and error")
            << FakeAnswer::jsonText(R"({"error":"invalid_grant","error_description":"Token revoked"})", 400)
            << "Token revoked";
        QTest::newRow("502 HTML") << FakeAnswer::raw(502, "<html>bad gateway</html>", "text/html") << "HTTP 502";
        QTest::newRow("extra members kept")
            << FakeAnswer::jsonText(R"({"access_token":"n","refresh_token":"r2","expires_in":99,"scope":"x"})") << "";
    }

    void refreshAnswers()
    {
        QFETCH(FakeAnswer, answer);
        QFETCH(QString, error);
        m_teya->queue("POST", QStringLiteral("oauth/v2/oauth-token"), {answer});
        const auto out = runTeya(TeyaService::refreshAccessToken(test::client(), QStringLiteral("rt")));
        QCOMPARE(out.failed, !error.isEmpty());
        if (!error.isEmpty()) {
            QCOMPARE(out.error, error);
            return;
        }
        // The caller gets the whole answer, not just the token. The new refresh token must not be
        // lost, and members the client does not use, such as scope, come through as well.
        QCOMPARE(out.value->value(QLatin1String("refresh_token")).toString(), QStringLiteral("r2"));
        QCOMPARE(out.value->value(QLatin1String("expires_in")).toInt(), 99);
        QCOMPARE(out.value->value(QLatin1String("scope")).toString(), QStringLiteral("x"));
    }

    void unansweredTokenRequestIsANetworkError()
    {
        // The first address is the identity service, so only token requests meet the refused port.
        TeyaService::setBaseUrls(FakeHttpServer::refusedUrl().toString(), m_teya->baseUrl());
        const auto out = runTeya(TeyaService::getAccessToken(test::client()));
        QVERIFY(out.failed);
        // A refused connection means that nothing reached Teya. This is a stronger statement than
        // a lost answer, and repeating the request is harmless.
        QVERIFY(out.neverSent);
        // Callers can also recognise a network failure by its text, so the text must carry one of
        // the known markers.
        QVERIFY2(test::carriesNetworkMarker(out.error), qPrintable(out.error));
    }

    // ---- the backend's device authorisation ----------------------------------------------------

    void deviceAuthStartCarriesTheKioskIdentity()
    {
        const auto out = runTeya(TeyaService::initiateDeviceAuth(test::client()));
        QVERIFY2(!out.failed, qPrintable(out.error));
        QVERIFY(!out.value->value(QLatin1String("device_code")).toString().isEmpty());
        // The request is looked up at the backend: the kiosk does not start the device flow at
        // Teya itself, and it proves who it is with its own token.
        const FakeRequest request = m_backend->lastRequest(QString::fromLatin1(kFakeTeyaDeviceAuthPath));
        QCOMPARE(request.bearerToken(), kKioskToken);
        QCOMPARE(request.header("Content-Type"), QByteArray("application/json"));
        QCOMPARE(request.header("Accept"), QByteArray("application/json"));
        // Compared byte for byte, which fixes the order of the members too. In JSON the special
        // characters of the secret need no escaping, unlike in the form above.
        QCOMPARE(request.body, QByteArray(R"({"client_id":"teya-client","client_secret":"s3cr+et&key=1"})"));
        QVERIFY(!test::LogCapture::lineContainingAny({QStringLiteral("POST backend teya-device-auth → 200")}).isEmpty());
    }

    // Each row is a different way for the backend to say no. A reason from the backend, or else
    // the HTTP status, follows a fixed prefix; an answer that claims success but has data of the
    // wrong shape gets a text of its own.
    void deviceAuthStartFailures_data()
    {
        QTest::addColumn<FakeAnswer>("answer");
        QTest::addColumn<QString>("error");
        QTest::newRow("data not an object") << FakeAnswer::jsonText(R"({"success":true,"data":[1]})")
                                            << "Unexpected response structure from teya-device-auth";
        QTest::newRow("success false") << FakeAnswer::jsonText(R"({"success":false,"message":"Teya is off"})")
                                       << "Device auth failed: Teya is off";
        // Here "success" is a text instead of a boolean and there is no data. The answer must
        // fail, and the reason comes from "error" because there is no message.
        QTest::newRow("error instead of message") << FakeAnswer::jsonText(R"({"success":"true","error":"E1"})")
                                                  << "Device auth failed: E1";
        QTest::newRow("404 not JSON") << FakeAnswer::raw(404, "Not Found") << "Device auth failed: HTTP 404";
    }

    void deviceAuthStartFailures()
    {
        QFETCH(FakeAnswer, answer);
        QFETCH(QString, error);
        // Takes the place of the handler that init() installed for this path.
        m_backend->on("POST", QString::fromLatin1(kFakeTeyaDeviceAuthPath), answer);
        const auto out = runTeya(TeyaService::initiateDeviceAuth(test::client()));
        QVERIFY(out.failed);
        QCOMPARE(out.error, error);
    }

    void deviceAuthStartWithoutAnEnrolmentSendsNothing()
    {
        // Removes the token saved by init(), which leaves the kiosk without an identity.
        KioskStorage::clear();
        const auto out = runTeya(TeyaService::initiateDeviceAuth(test::client()));
        QVERIFY(out.failed);
        QCOMPARE(out.error, QStringLiteral("Device auth failed: Kiosk is not authenticated. Please re-activate the device."));
        // The check happens before sending, so the client's credentials do not leave the kiosk
        // without a valid enrolment to go with them.
        QCOMPARE(m_backend->count(QString::fromLatin1(kFakeTeyaDeviceAuthPath)), 0);
    }

    void deviceAuthRefusedWithoutTheBearerToken()
    {
        // The fake backend's own rule, which the demo shares: no kiosk identity, no device flow.
        KioskStorage::save({{QStringLiteral("data"), QVariantMap{{QStringLiteral("token"), QStringLiteral("stranger")}}}});
        const auto out = runTeya(TeyaService::initiateDeviceAuth(test::client()));
        QVERIFY(out.failed);
        QCOMPARE(out.httpStatus, 401);
        QCOMPARE(out.error, QStringLiteral("Device auth failed: Unauthenticated."));
    }

    // ---- lists ---------------------------------------------------------------------------------

    void storeShapes_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("array, other elements dropped") << QByteArray(R"([{"id":"s1"},2,"x"])") << QStringList{"s1"};
        QTest::newRow("under stores") << QByteArray(R"({"stores":[{"id":"s1"},{"id":"s2"}]})") << QStringList{"s1", "s2"};
        QTest::newRow("under another key") << QByteArray(R"({"items":[{"id":"s1"}]})") << QStringList{};
        QTest::newRow("not a list") << QByteArray(R"("stores")") << QStringList{};
    }

    void storeShapes()
    {
        QFETCH(QByteArray, body);
        QFETCH(QStringList, expected);
        // Given as raw bytes, so that shapes a well-behaved server would not send can be tried
        // too.
        m_teya->setStoresBody(body);
        const QString token = m_teya->issueAccessToken(QStringLiteral("cc"));
        const auto out = runTeya(TeyaService::getStores(token));
        QVERIFY2(!out.failed, qPrintable(out.error));
        QCOMPARE(ids(*out.value), expected);
        const FakeRequest request = m_teya->requests(QStringLiteral("poslink/v1/stores")).last();
        QCOMPARE(request.header("Authorization"), "Bearer " + token.toUtf8());
        QCOMPARE(request.header("Accept"), QByteArray("application/json"));
        // A GET has no body, so it must not announce a content type.
        QVERIFY(!request.hasHeader("Content-Type"));
    }

    // Terminals are looked for more widely than stores: a bare array, then the "terminals" member,
    // then the first list that holds an object. In the key order row "zeta" is empty and "yankee"
    // has only numbers, so "xray" is taken. QJsonObject sorts its keys, so a search through it
    // would meet "alpha" first and give t9 instead of t2.
    void terminalShapes_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("array") << QByteArray(R"([{"id":"t1"},null])") << QStringList{"t1"};
        QTest::newRow("under terminals") << QByteArray(R"({"terminals":[{"id":"t1"}],"data":[{"id":"x"}]})")
                                         << QStringList{"t1"};
        // The first list that holds an object, in the answer's own key order (not sorted).
        QTest::newRow("first list of objects in key order")
            << QByteArray(R"({"zeta":[],"yankee":[1,2],"xray":[{"id":"t2"}],"alpha":[{"id":"t9"}]})") << QStringList{"t2"};
        // Finding no terminal is a normal answer: the call succeeds with an empty list.
        QTest::newRow("only empty lists") << QByteArray(R"({"a":[],"b":[]})") << QStringList{};
    }

    void terminalShapes()
    {
        QFETCH(QByteArray, body);
        QFETCH(QStringList, expected);
        // The body is tied to one store id, so the call below also has to ask for the right store.
        m_teya->setTerminalsBody(QStringLiteral("st_1"), body);
        const auto out = runTeya(TeyaService::getTerminals(m_teya->issueAccessToken(QStringLiteral("cc")), QStringLiteral("st_1")));
        QVERIFY2(!out.failed, qPrintable(out.error));
        QCOMPARE(ids(*out.value), expected);
        // The raw answer is logged as well, shortened, since the terminal shapes differ so much.
        QVERIFY(!test::LogCapture::lineContainingAny({QStringLiteral("[Teya] terminals raw body (truncated): ")}).isEmpty());
    }

    void rejectedTokenFailsTheLists()
    {
        // Both lists are given valid bodies, so the token alone can be the reason for the failure.
        m_teya->setStoresBody("[]");
        m_teya->setTerminalsBody(QStringLiteral("st_1"), "[]");
        const auto stores = runTeya(TeyaService::getStores(QStringLiteral("wrong")));
        QCOMPARE(stores.error, QStringLiteral("Failed to get stores (HTTP 401)"));
        const auto terminals = runTeya(TeyaService::getTerminals(QStringLiteral("wrong"), QStringLiteral("st_1")));
        QCOMPARE(terminals.error, QStringLiteral("Failed to get terminals (HTTP 401)"));
        // The log line names the path and the status, which shows which of the two calls was
        // refused.
        QVERIFY(!test::LogCapture::lineContainingAny({QStringLiteral("GET /stores/st_1/terminals → 401")}).isEmpty());
    }

    // These ids become part of a URL path. A slash, a question mark or ".." would turn the request
    // into one for another address, and an empty id would leave a gap in the path. A colon is
    // harmless there and is accepted.
    void pathIdsAreCheckedAndEncoded_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("uuid") << "5f1c2a9e-0b7d-4c1e-9a3b-2f6d8e7c1a00" << true;
        QTest::newRow("colon") << "store:1" << true;
        QTest::newRow("empty") << "" << false;
        QTest::newRow("slash") << "st_1/../../admin" << false;
        QTest::newRow("dot-dot") << ".." << false;
        QTest::newRow("query") << "st_1?x=1" << false;
        QTest::newRow("blank") << "st 1" << false;
    }

    void pathIdsAreCheckedAndEncoded()
    {
        QFETCH(QString, id);
        QFETCH(bool, accepted);
        // Scripts an answer for this very id, so an accepted one succeeds only if it reaches the
        // server as it was given.
        m_teya->setTerminalsBody(id, "[]");
        const auto out = runTeya(TeyaService::getTerminals(m_teya->issueAccessToken(QStringLiteral("cc")), id));
        QCOMPARE(out.failed, !accepted);
        // A refused id must not cause any request. The count is taken before the status call
        // below, which uses the same path prefix.
        QCOMPARE(m_teya->count(QStringLiteral("poslink/*")), accepted ? 1 : 0);
        if (!accepted)
            QCOMPARE(out.error, QStringLiteral("Invalid Teya store id"));
        // The payment request id goes through the same check under its own name in the error text.
        // Only the refusals are compared here.
        const auto status = runTeya(TeyaService::getPaymentStatus(QStringLiteral("t"), id));
        if (!accepted)
            QCOMPARE(status.error, QStringLiteral("Invalid Teya payment request id"));
    }

    // ---- payment requests ----------------------------------------------------------------------

    void paymentRequestBodyAndAnswers_data()
    {
        QTest::addColumn<FakeAnswer>("answer");
        QTest::addColumn<QString>("error");
        QTest::newRow("201") << FakeAnswer::jsonText(R"({"payment_request_id":"pr_9","status":"NEW"})", 201) << "";
        QTest::newRow("200 not JSON") << FakeAnswer::raw(200, "OK") << "Invalid response from Teya (200)";
        QTest::newRow("422 title and detail")
            << FakeAnswer::jsonText(R"({"title":"Unprocessable","detail":"Terminal offline"})", 422)
            << "Teya payment request failed (422): Unprocessable";
        QTest::newRow("422 detail only") << FakeAnswer::jsonText(R"({"detail":"Terminal offline"})", 422)
                                         << "Teya payment request failed (422): Terminal offline";
        QTest::newRow("400 plain text") << FakeAnswer::raw(400, "terminal busy")
                                        << "Teya payment request failed (400): terminal busy";
        QTest::newRow("409 message") << FakeAnswer::jsonText(R"({"message":"Busy","title":"Conflict"})", 409)
                                     << "Teya payment request failed (409): Busy";
    }

    void paymentRequestBodyAndAnswers()
    {
        QFETCH(FakeAnswer, answer);
        QFETCH(QString, error);
        m_teya->queue("POST", QStringLiteral("poslink/v1/payment-requests"), {answer});
        // The token was not issued by the fake. The queued answer is returned all the same, so the
        // table alone decides the outcome.
        const auto out = runTeya(TeyaService::createPaymentRequest(QStringLiteral("tok"), 1250, QStringLiteral("GBP"),
                                                                   QStringLiteral("st_1"), QStringLiteral("tt_1")));
        QCOMPARE(out.failed, !error.isEmpty());
        if (!error.isEmpty())
            QCOMPARE(out.error, error);
        else
            QCOMPARE(out.value->value(QLatin1String("payment_request_id")).toString(), QStringLiteral("pr_9"));
        // The request is checked in the failing rows as well, since what is sent must not depend
        // on the answer.
        const FakeRequest request = m_teya->requests(QStringLiteral("poslink/v1/payment-requests"), "POST").last();
        // Compared as bytes, so the order of the members and the number format count. The amount
        // stays a whole number of minor units: 1250, not 12.5. QJsonObject would sort the keys and
        // could not produce this order.
        QCOMPARE(request.body,
                 QByteArray(R"({"store_id":"st_1","terminal_id":"tt_1","transaction_type":"SALE","capture_mode":"AUTO",)"
                            R"("auto_capture":true,"integration_type":"KIOSK","requested_amount":{"amount":1250,"currency":"GBP"}})"));
        QCOMPARE(request.header("Content-Type"), QByteArray("application/json"));
        QCOMPARE(request.header("Authorization"), QByteArray("Bearer tok"));
    }

    // Each failure a payment request can meet, by the kind its callers decide on.
    void failureKinds_data()
    {
        // "failure" chooses how the fault is made, "answer" is used only when the server is to
        // take part, and a status of -1 means that no HTTP answer arrived.
        QTest::addColumn<QString>("failure");
        QTest::addColumn<FakeAnswer>("answer");
        QTest::addColumn<FailureKind>("kind");
        QTest::addColumn<int>("status");

        QTest::newRow("refused port") << "refused" << FakeAnswer() << FailureKind::Offline << -1;
        // The fake accepts the request and stays silent, so the client's own time limit has to end
        // the call.
        QTest::newRow("no answer in time") << "answer" << FakeAnswer::hang() << FailureKind::TimedOut << -1;
        QTest::newRow("connection dropped") << "answer" << FakeAnswer::drop() << FailureKind::ConnectionLost << -1;
        QTest::newRow("500") << "answer" << FakeAnswer::jsonText(R"({"title":"Down"})", 500) << FailureKind::Server << 500;
        QTest::newRow("401") << "answer" << FakeAnswer::jsonText(R"({"title":"Unauthorized"})", 401)
                             << FailureKind::Server << 401;
        // The status stays 200 although the call failed: the server did answer, but with something
        // unusable.
        QTest::newRow("invalid JSON") << "answer" << FakeAnswer::raw(200, "not json") << FailureKind::BadAnswer << 200;
    }

    void failureKinds()
    {
        QFETCH(QString, failure);
        QFETCH(FakeAnswer, answer);
        QFETCH(FailureKind, kind);
        QFETCH(int, status);
        // A refused port cannot be scripted as an answer, because the request never gets to the
        // fake. The address is changed instead.
        if (failure == QLatin1String("refused"))
            TeyaService::setBaseUrls(m_teya->baseUrl(), FakeHttpServer::refusedUrl().toString());
        else
            m_teya->queue("POST", QStringLiteral("poslink/v1/payment-requests"), {answer});

        const auto out = runTeya(TeyaService::createPaymentRequest(QStringLiteral("tok"), 1250, QStringLiteral("GBP"),
                                                                   QStringLiteral("st_1"), QStringLiteral("tt_1")));
        QVERIFY(out.failed);
        QCOMPARE(out.kind, kind);
        // The status tells a server's refusal from silence, which matters to a caller deciding
        // whether a request may exist.
        QCOMPARE(out.httpStatus, status);
        // The kind means what the text has always meant.
        QCOMPARE(isNetworkFailure(out.kind), test::carriesNetworkMarker(out.error));
    }

    // Follows one request through its life: created, polled, cancelled, and then the same calls
    // with an unknown id and without a network.
    void statusPollsAndCancels()
    {
        const QString token = m_teya->issueAccessToken(QStringLiteral("cc"));
        m_teya->setLifecycle({{QStringLiteral("PENDING"), QStringLiteral("InitiateRequested")}});
        const auto created = runTeya(TeyaService::createPaymentRequest(token, 500, QStringLiteral("EUR"),
                                                                       QStringLiteral("st_1"), QStringLiteral("tt_1")));
        QVERIFY(!created.failed);
        const QString id = created.value->value(QLatin1String("payment_request_id")).toString();

        const auto status = runTeya(TeyaService::getPaymentStatus(token, id));
        QVERIFY2(!status.failed, qPrintable(status.error));
        QCOMPARE(status.value->value(QLatin1String("status")).toString(), QStringLiteral("PENDING"));
        // The URL of a poll is the same each time, so a cached answer would freeze the status on
        // the screen. The headers therefore forbid caching, and the query carries an extra _t
        // item.
        const FakeRequest get = m_teya->requests(QStringLiteral("poslink/v1/payment-requests/*"), "GET").last();
        QVERIFY(get.query.hasQueryItem(QStringLiteral("_t")));
        QCOMPARE(get.header("Cache-Control"), QByteArray("no-cache, no-store, must-revalidate"));
        QCOMPARE(get.header("Pragma"), QByteArray("no-cache"));
        QCOMPARE(get.header("Expires"), QByteArray("0"));

        const auto cancel = runTeya(TeyaService::cancelSession(token, id));
        // A cancel reports the HTTP status it got, wrapped in an optional that is empty when no
        // answer came. In neither case does the caller have to treat the cancel itself as failed.
        QCOMPARE(*cancel.value, std::optional<int>(200));
        // Cancels go to the v2 path while creating and polling use v1. The kiosk asks for
        // CANCELLING, and the fake then sets CANCELLED, so the final status has to be read with
        // another poll.
        const FakeRequest patch = m_teya->requests(QStringLiteral("poslink/v2/payment-requests/") + id, "PATCH").last();
        QCOMPARE(patch.body, QByteArray(R"({"status":"CANCELLING"})"));
        QCOMPARE(m_teya->requestStatus(id), QStringLiteral("CANCELLED"));

        // A request Teya does not know is only logged; no network is only logged too.
        QCOMPARE(*runTeya(TeyaService::cancelSession(token, QStringLiteral("pr_none"))).value, std::optional<int>(404));
        // The same unknown id is an error for a status poll, because its caller needs the status
        // to go on.
        const auto notFound = runTeya(TeyaService::getPaymentStatus(token, QStringLiteral("pr_none")));
        QCOMPARE(notFound.error, QStringLiteral("Failed to get payment status (404)"));
        TeyaService::setBaseUrls(m_teya->baseUrl(), FakeHttpServer::refusedUrl().toString());
        // An empty optional, not a failed outcome: a caller that is giving up can go on to confirm
        // the status.
        QCOMPARE(*runTeya(TeyaService::cancelSession(token, id)).value, std::optional<int>());
        QVERIFY(!test::LogCapture::lineContainingAny({QStringLiteral("[Teya] Error cancelling session: ")}).isEmpty());
    }

    void statusAnswerThatIsNotAnObjectFails()
    {
        // The body is valid JSON, so parsing succeeds and only the shape is wrong. Without this
        // check a list would look like an answer with no status.
        m_teya->queue("GET", QStringLiteral("poslink/v1/payment-requests/*"), {FakeAnswer::jsonText("[1,2]")});
        const auto out = runTeya(TeyaService::getPaymentStatus(QStringLiteral("t"), QStringLiteral("pr_1")));
        QVERIFY(out.failed);
        QVERIFY(out.error.startsWith(QStringLiteral("TypeError")));
    }

private:
    // Created in init() and destroyed in cleanup(), so queued answers and request counts do not
    // carry over between tests or between the rows of a table.
    std::unique_ptr<FakeTeyaServer> m_teya;
    std::unique_ptr<FakeBackend> m_backend;
};

QTEST_MAIN(TestTeyaService)
#include "tst_teya_service.moc"
