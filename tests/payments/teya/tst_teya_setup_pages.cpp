// The Teya setup pages under the real app shell, against the fake Teya and the fake backend on
// loopback, with time scaled down 100 times: client credentials or device authorisation (pending,
// slow_down, one poll at a time, expiry, refusals, leaving), the store and terminal lists and their
// texts, and the choice that returns to the control panel.

#include "core/kiosk_config.h"
#include "core/kiosk_storage.h"
#include "core/presenter.h"
#include "fakes/fake_teya_server.h"
#include "payments/teya/teya_setup.h"
#include "payments/teya/teya_setup_page_state.h"
#include "payments/teya/teya_store_list_page_state.h"
#include "payments/teya/teya_terminal_list_page_state.h"
#include "payments/teya/teya_tokens.h"
#include "support/log_capture.h"
#include "support/screen_fixture.h"

#include "teya_test_support.h"

#include <QJsonDocument>
#include <QCoroTimer>
#include <chrono>
#include <QtTest>

#include <memory>

using namespace kelvo;
using Device = FakeTeyaServer::DeviceAnswer;

// Lets deviceStartFailures_data() keep a whole FakeAnswer in a column and QFETCH read it back. The
// macro belongs at global scope, so it stands outside the anonymous namespace below.
Q_DECLARE_METATYPE(FakeAnswer)

namespace {

// Text that does not parse, or that is not a JSON object, gives an empty object rather than an
// error. A typo in a test's raw string therefore looks like a store or terminal with no fields.
QJsonObject object(const QByteArray &json)
{
    return QJsonDocument::fromJson(json).object();
}

} // namespace

// Each test scripts the two fakes first, then lets open() push the setup page above a placeholder
// panel and waits for the page stack to change. The pages move forward by themselves as answers
// arrive, so the tests mostly watch three things: which state is on top, what the page properties
// say, and how many requests reached each fake. The route ids, the current terminal and the
// selection flags are members because the callback given to the flow reads or writes them while a
// test is still running.
class TestTeyaSetupPages : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        test::ScreenFixture::initTestCase();
        // Installed once for the run. init() empties the capture before each test and cleanup()
        // searches it afterwards.
        test::LogCapture::install();
    }

    // The order matters. The fixture comes first because its backend and navigation are used
    // below, and the fake Teya has to be started before its base URL is handed to the service. The
    // fake backend starts device authorisation only for requests that carry the test's bearer
    // token.
    void init()
    {
        m_fx.init();
        // Presenter requests get no reply here. Tests that care about messages read history()
        // instead.
        Presenter::instance()->setResponder([](int, const PresenterRequest &) {});
        m_teya = std::make_unique<FakeTeyaServer>();
        QVERIFY(m_teya->start());
        m_teya->setClient(test::kClientId, test::kClientSecret);
        m_teya->setStoresBody(FakeTeyaServer::demoStores());
        m_teya->setTerminalsBody(QStringLiteral("st_demo_high_street"), FakeTeyaServer::demoTerminals());
        TeyaService::setBaseUrls(m_teya->baseUrl(), m_teya->baseUrl());
        installTeyaDeviceAuth(*m_fx.backend, *m_teya,
                              [](const FakeRequest &r) { return r.bearerToken() == test::kToken; });
        // The control panel the flow returns to.
        m_panelRoute = m_fx.nav->push(Route::page(QStringLiteral("Control Panel Screen"), QStringLiteral("PlaceholderScreen"),
                                                  new QObject));
        m_chosen.clear();
        m_failSelection = false;
        // Cleared last, so the search in cleanup() covers what is logged from here on and not the
        // preparation above.
        test::LogCapture::clear();
    }

    void cleanup()
    {
        // Looks for the client secret or the newest access token in the log of the test that just
        // ran. When no token was issued, a control character takes its place, because an empty
        // search text is contained in any line and would report a leak every time.
        const QString leaked = test::LogCapture::lineContainingAny(
            {test::kClientSecret, m_teya->lastAccessToken().isEmpty() ? QStringLiteral("\x01") : m_teya->lastAccessToken()});
        QVERIFY2(leaked.isEmpty(), qPrintable(leaked));
        // Handlers registered on the fixture's backend call into m_teya, so the fixture is cleaned
        // up while that server still exists.
        m_fx.cleanup();
        m_teya.reset();
        TeyaService::resetForTests();
    }

    // ---- the setup page ------------------------------------------------------------------------

    void clientCredentialsOpenTheStoreListAtOnce()
    {
        TeyaSetupPageState *setup = open();
        TeyaStoreListPageState *stores = waitForTop<TeyaStoreListPageState>();
        QVERIFY(stores);
        QCOMPARE(m_fx.nav->top()->view, QStringLiteral("TeyaStoreListPage"));
        // The client credentials were enough by themselves: the backend was never asked to start
        // device authorisation.
        QCOMPARE(m_fx.backend->count(QString::fromLatin1(kFakeTeyaDeviceAuthPath)), 0);
        // The page underneath keeps connecting; the token is stored for payments too.
        QCOMPARE(setup->step(), QStringLiteral("auth"));
        QVERIFY(setup->isLoading());
        // Dereferencing without a check relies on the order of the flow: the token is stored
        // before the store list opens.
        const QVariantMap auth = *KioskStorage::loadTeyaAuth();
        QCOMPARE(auth.value(QStringLiteral("token_type")).toString(), QStringLiteral("client_credentials"));
        QCOMPARE(auth.value(QStringLiteral("access_token")).toString(), m_teya->lastAccessToken());
        // The list page opens before the stores have arrived, so the row is waited for and not
        // read at once.
        QTRY_COMPARE(stores->rows().size(), 1);
    }

    void deviceAuthorisationStoresTheTokenAndOpensTheStores()
    {
        m_teya->setClientCredentialsAllowed(false);
        // Two polls are told to wait and the third gets the token. Together with the refused
        // client credentials request that makes the 1 + 3 token requests counted below.
        m_teya->setDeviceScript({Device::Pending, Device::Pending, Device::Token});
        TeyaSetupPageState *setup = open();
        QTRY_COMPARE(setup->step(), QStringLiteral("device_auth"));
        QVERIFY(!setup->isLoading());
        QCOMPARE(m_fx.backend->lastRequest(QString::fromLatin1(kFakeTeyaDeviceAuthPath)).bearerToken(), test::kToken);
        QVERIFY(setup->qrImageSource().startsWith(QStringLiteral("data:image/png;base64,")));
        QVERIFY(setup->userCode().startsWith(QStringLiteral("KLV-")));
        // The clock runs 100 times faster here, so the expected text is worked out from the page's
        // own elapsed seconds. A fixed "05:00" could already be out of date when it is compared.
        QCOMPARE(setup->countdownText(), TeyaSetupPageState::formatCountdown(300 - setup->elapsedSeconds()));
        TeyaStoreListPageState *stores = waitForTop<TeyaStoreListPageState>();
        QVERIFY(stores);
        QCOMPARE(m_teya->count(QStringLiteral("oauth/v2/oauth-token")), 1 + 3);
        const QVariantMap auth = *KioskStorage::loadTeyaAuth();
        QCOMPARE(auth.value(QStringLiteral("token_type")).toString(), QStringLiteral("device"));
        QCOMPARE(auth.value(QStringLiteral("access_token")).toString(), m_teya->lastAccessToken());
        QCOMPARE(auth.value(QStringLiteral("refresh_token")).toString(), m_teya->lastRefreshToken());
        // expires_at is wall clock time in milliseconds and is not scaled down like the timers:
        // the token must be good for more than 3000 real seconds.
        QVERIFY(auth.value(QStringLiteral("expires_at")).toLongLong() > QDateTime::currentMSecsSinceEpoch() + 3000 * 1000);
        // Underneath: still the device step, both timers stopped.
        QCOMPARE(setup->step(), QStringLiteral("device_auth"));
        QVERIFY(!setup->timersRunning());
        const int polls = m_teya->count(QStringLiteral("oauth/v2/oauth-token"));
        // At this scale 100 ms stand for 10 s on the page. The count must not move in that time,
        // which shows that polling ended with the token.
        QTest::qWait(100);
        QCOMPARE(m_teya->count(QStringLiteral("oauth/v2/oauth-token")), polls);
    }

    // The interval starts at 1 s and grows by 5 with each slow_down: 1 + 5 + 5 = 11. The Pending
    // answers between them check that the longer interval is kept and does not fall back after one
    // poll.
    void slowDownAddsFiveSecondsForGood()
    {
        m_teya->setClientCredentialsAllowed(false);
        m_teya->setDeviceScript({Device::SlowDown, Device::Pending, Device::SlowDown, Device::Pending, Device::Token});
        // Takes the place of the answer set up in init(), to get an interval of 1 s and a lifetime
        // of 600 s. The lifetime is about 6 s of real time, long enough for all five polls.
        m_fx.backend->on("POST", QString::fromLatin1(kFakeTeyaDeviceAuthPath),
                         [this](const FakeRequest &) { return FakeAnswer::ok(m_teya->startDeviceAuthorisation(1, 600)); });
        QElapsedTimer clock;
        clock.start();
        QList<qint64> polls;
        // Client credentials and device polls go to the same token endpoint. Only polls carry a
        // device_code, so the refused first request stays out of the list and polls.at(0) is the
        // first real poll.
        connect(&m_teya->http(), &FakeHttpServer::requestReceived, this, [&](const FakeRequest &r) {
            if (r.body.contains("device_code="))
                polls << clock.elapsed();
        });
        TeyaSetupPageState *setup = open();
        QVERIFY(waitForTop<TeyaStoreListPageState>());
        QCOMPARE(polls.size(), 5);
        QCOMPARE(setup->intervalSeconds(), 11);
        // 1 s, then 6 s after the first slow_down, 11 s after the second (scaled 100 times).
        QVERIFY2(polls.at(1) - polls.at(0) >= 55, qPrintable(QString::number(polls.at(1) - polls.at(0))));
        // The second poll was answered with Pending, so the gap is still 6 s, or 60 ms when
        // scaled. The limits of 55 and 105 ms sit a little under 60 and 110 to leave room for
        // timer tolerance.
        QVERIFY2(polls.at(2) - polls.at(1) >= 55, qPrintable(QString::number(polls.at(2) - polls.at(1))));
        QVERIFY2(polls.at(3) - polls.at(2) >= 105, qPrintable(QString::number(polls.at(3) - polls.at(2))));
    }

    void pollsNeverOverlap()
    {
        // Each answer takes far longer than the interval: still one poll at a time.
        m_teya->setClientCredentialsAllowed(false);
        // Far more pending answers than the test waits for, so approval cannot end the polling
        // early.
        m_teya->setDevicePollsUntilApproved(1000);
        m_fx.backend->on("POST", QString::fromLatin1(kFakeTeyaDeviceAuthPath),
                         [this](const FakeRequest &) { return FakeAnswer::ok(m_teya->startDeviceAuthorisation(1, 600)); });
        // The interval of 1 s is 10 ms here and each answer takes 60 ms. A timer that polled
        // without waiting for the answer would have about six requests open at once.
        m_teya->setAnswerDelay("POST", QStringLiteral("oauth/v2/oauth-token"), 60);
        int inFlight = 0;
        int most = 0;
        // inFlight rises when a request arrives and falls when it is answered; most keeps the
        // peak. Every request to the fake Teya counts, including the first one with client
        // credentials.
        connect(&m_teya->http(), &FakeHttpServer::requestReceived, this, [&](const FakeRequest &) { most = std::max(most, ++inFlight); });
        connect(&m_teya->http(), &FakeHttpServer::answered, this, [&](const FakeRequest &, int) { --inFlight; });
        TeyaSetupPageState *setup = open();
        QTRY_COMPARE(setup->step(), QStringLiteral("device_auth"));
        // Six token requests are the refused client credentials and five polls, enough for an
        // overlap to show.
        QVERIFY(m_teya->waitForRequests(QStringLiteral("oauth/v2/oauth-token"), 6, 5000));
        QCOMPARE(most, 1);
        setup->cancel();
    }

    // The error column holds the exact text on the page. A 404 gives the "not configured" text,
    // other refusals give the backend's message behind "Device auth failed: ", and a successful
    // answer that cannot be used gives the "invalid answer" text.
    void deviceStartFailures_data()
    {
        QTest::addColumn<FakeAnswer>("answer");
        QTest::addColumn<QString>("error");
        QTest::newRow("404 not JSON") << FakeAnswer::raw(404, "Not Found") << QString::fromLatin1(TeyaSetupPageState::kNotConfiguredText);
        QTest::newRow("message Not Found, capital N")
            << FakeAnswer::failure(QStringLiteral("Not Found"), 400) << "Device auth failed: Not Found";
        // The status decides, not the words: a 404 says so whatever its message, a refusal that
        // mentions "not found" or "404" is shown as it is.
        QTest::newRow("404 with a message of its own")
            << FakeAnswer::failure(QStringLiteral("No such route"), 404) << QString::fromLatin1(TeyaSetupPageState::kNotConfiguredText);
        QTest::newRow("400 saying not found")
            << FakeAnswer::failure(QStringLiteral("client not found"), 400) << "Device auth failed: client not found";
        QTest::newRow("422 quoting 404")
            << FakeAnswer::failure(QStringLiteral("upstream answered 404"), 422) << "Device auth failed: upstream answered 404";
        QTest::newRow("no verification address")
            << FakeAnswer::ok(QJsonObject{{QStringLiteral("device_code"), QStringLiteral("dc")},
                                          {QStringLiteral("qr_code"), FakeTeyaServer::sampleQrCode()}})
            << QString::fromLatin1(TeyaSetupPageState::kInvalidAnswerText);
        // An interval that is present but not a number makes the whole answer invalid. One that is
        // missing is accepted and replaced by a default, as
        // answerWithoutIntervalOrLifetimeUsesTheDefaults() shows.
        QTest::newRow("interval not a number")
            << FakeAnswer::ok(QJsonObject{{QStringLiteral("device_code"), QStringLiteral("dc")},
                                          {QStringLiteral("verification_uri"), QStringLiteral("https://x")},
                                          {QStringLiteral("interval"), QStringLiteral("soon")}})
            << QString::fromLatin1(TeyaSetupPageState::kInvalidAnswerText);
    }

    void deviceStartFailures()
    {
        QFETCH(FakeAnswer, answer);
        QFETCH(QString, error);
        m_teya->setClientCredentialsAllowed(false);
        m_fx.backend->on("POST", QString::fromLatin1(kFakeTeyaDeviceAuthPath), answer);
        TeyaSetupPageState *setup = open();
        // step() is "auth" while the page is still connecting as well, so the end of loading is
        // what tells that the attempt has failed.
        QTRY_VERIFY(!setup->isLoading());
        QCOMPARE(setup->step(), QStringLiteral("auth"));
        QCOMPARE(setup->errorMessage(), error);
        // "Retry" starts again with client credentials.
        m_teya->setClientCredentialsAllowed(true);
        // The retry runs on the same page state, so the earlier failure must not leave anything
        // behind that stops a new attempt from reaching the store list.
        setup->authenticate();
        QVERIFY(waitForTop<TeyaStoreListPageState>());
    }

    // Only the timing fields have defaults: 5 s between polls and a lifetime of 300 s. The QR code
    // and the user code may be missing too; their properties are then empty and the device step
    // still opens.
    void answerWithoutIntervalOrLifetimeUsesTheDefaults()
    {
        m_teya->setClientCredentialsAllowed(false);
        m_teya->setDevicePollsUntilApproved(1000);
        m_fx.backend->on("POST", QString::fromLatin1(kFakeTeyaDeviceAuthPath), [this](const FakeRequest &) {
            QJsonObject data = m_teya->startDeviceAuthorisation();
            data.remove(QStringLiteral("interval"));
            data.remove(QStringLiteral("expires_in"));
            data.remove(QStringLiteral("qr_code"));
            data.remove(QStringLiteral("user_code"));
            return FakeAnswer::ok(data);
        });
        TeyaSetupPageState *setup = open();
        QTRY_COMPARE(setup->step(), QStringLiteral("device_auth"));
        QCOMPARE(setup->intervalSeconds(), 5);
        QCOMPARE(setup->expiresIn(), 300);
        QCOMPARE(setup->qrImageSource(), QString());
        QCOMPARE(setup->userCode(), QString());
        QTRY_VERIFY(setup->elapsedSeconds() >= 1);
        // The countdown must run on the default lifetime as well: after 2 s it reads 298 s, shown
        // as "04:58".
        QCOMPARE(setup->countdownText(), TeyaSetupPageState::formatCountdown(300 - setup->elapsedSeconds()));
        setup->cancel();
        // Checked without waiting, since cancel() takes the page off the stack before it returns.
        QVERIFY(!m_fx.nav->contains(m_setupRoute));
    }

    // The polls stay pending and the lifetime is 3 s, about 30 ms here, so nothing but the expiry
    // can close the page. It then has to stop polling too, which the unchanged count at the end
    // confirms.
    void expiryClosesThePage()
    {
        m_teya->setClientCredentialsAllowed(false);
        m_teya->setDevicePollsUntilApproved(1000);
        m_fx.backend->on("POST", QString::fromLatin1(kFakeTeyaDeviceAuthPath),
                         [this](const FakeRequest &) { return FakeAnswer::ok(m_teya->startDeviceAuthorisation(1, 3)); });
        open();
        QTRY_VERIFY(!m_fx.nav->contains(m_setupRoute));
        QCOMPARE(m_fx.nav->top()->id, m_panelRoute);
        const int polls = m_teya->count(QStringLiteral("oauth/v2/oauth-token"));
        QTest::qWait(100);
        QCOMPARE(m_teya->count(QStringLiteral("oauth/v2/oauth-token")), polls);
    }

    void backStopsBothTimers()
    {
        m_teya->setClientCredentialsAllowed(false);
        m_teya->setDevicePollsUntilApproved(1000);
        m_fx.backend->on("POST", QString::fromLatin1(kFakeTeyaDeviceAuthPath),
                         [this](const FakeRequest &) { return FakeAnswer::ok(m_teya->startDeviceAuthorisation(1, 600)); });
        TeyaSetupPageState *setup = open();
        QTRY_COMPARE(setup->step(), QStringLiteral("device_auth"));
        // Three token requests are the refused client credentials and two polls, so polling is
        // known to be running when the page is left.
        QVERIFY(m_teya->waitForRequests(QStringLiteral("oauth/v2/oauth-token"), 3));
        m_fx.nav->pop(); // the header's BACK
        // Gives a poll that was already on its way time to arrive and be counted. Without this
        // pause it could land after the count is taken and look like a new poll.
        QTest::qWait(30);
        const int polls = m_teya->count(QStringLiteral("oauth/v2/oauth-token"));
        // 150 ms are about fifteen intervals of 10 ms, so a timer left running would be noticed.
        QTest::qWait(150);
        QCOMPARE(m_teya->count(QStringLiteral("oauth/v2/oauth-token")), polls);
        // Leaving before approval must not store a token.
        QVERIFY(!KioskStorage::loadTeyaAuth());
    }

    void pollRefusals_data()
    {
        // The enum value travels through the table as an int and is turned back into a Device in
        // the test, so the enum needs no metatype of its own.
        QTest::addColumn<int>("answer");
        QTest::addColumn<bool>("closes");
        QTest::newRow("expired_token") << int(Device::ExpiredToken) << true;
        QTest::newRow("bad_device_code") << int(Device::BadDeviceCode) << true;
    }

    void pollRefusals()
    {
        QFETCH(int, answer);
        QFETCH(bool, closes);
        m_teya->setClientCredentialsAllowed(false);
        m_teya->setDeviceScript({Device::Pending, Device(answer)});
        open();
        QTRY_COMPARE(!m_fx.nav->contains(m_setupRoute), closes);
        QCOMPARE(m_fx.nav->top()->id, m_panelRoute);
        QVERIFY(Presenter::instance()->history().isEmpty()); // without a message
    }

    // The refusal is known by its error code, not by the wording of its description.
    void refusalWithADescriptionCloses_data()
    {
        QTest::addColumn<QString>("code");
        QTest::newRow("expired_token") << "expired_token";
        QTest::newRow("bad_device_code") << "bad_device_code";
    }

    void refusalWithADescriptionCloses()
    {
        QFETCH(QString, code);
        m_teya->setClientCredentialsAllowed(false);
        m_teya->setDeviceScript({Device::Pending});
        TeyaSetupPageState *setup = open();
        QTRY_COMPARE(setup->step(), QStringLiteral("device_auth"));
        // Queued only once the device step is reached. The client credentials request uses the
        // same path and would otherwise take this answer before any poll was sent.
        m_teya->queue("POST", QStringLiteral("oauth/v2/oauth-token"),
                      {FakeAnswer::jsonText(R"({"error":")" + code.toLatin1()
                                                + R"(","error_description":"The code is no longer valid"})", 400)});
        QTRY_VERIFY(!m_fx.nav->contains(m_setupRoute));
        QCOMPARE(m_fx.nav->top()->id, m_panelRoute);
    }

    // Unlike an expired or unknown device code, any other refusal keeps the page open: it goes
    // back to the "auth" step with the description as its error, and both timers are stopped.
    void otherPollFailureShowsTheError()
    {
        m_teya->setClientCredentialsAllowed(false);
        m_teya->setDeviceScript({Device::Pending});
        TeyaSetupPageState *setup = open();
        QTRY_COMPARE(setup->step(), QStringLiteral("device_auth"));
        m_teya->queue("POST", QStringLiteral("oauth/v2/oauth-token"),
                      {FakeAnswer::jsonText(R"({"error":"access_denied","error_description":"The user denied access"})", 400)});
        QTRY_COMPARE(setup->step(), QStringLiteral("auth"));
        QCOMPARE(setup->errorMessage(), QStringLiteral("The user denied access"));
        QVERIFY(!setup->isLoading());
        QVERIFY(!setup->timersRunning());
    }

    void otherTokenFailureShowsTheError()
    {
        // The plain refusal used in the other tests leads on to device authorisation. With
        // invalid_scope the flow stops instead and shows the description, and the count of 0 below
        // proves that the backend was not asked.
        m_teya->setClientCredentialsAllowed(false, QStringLiteral("invalid_scope"), QStringLiteral("Scope not allowed"));
        TeyaSetupPageState *setup = open();
        QTRY_VERIFY(!setup->isLoading());
        QCOMPARE(setup->errorMessage(), QStringLiteral("Scope not allowed"));
        QCOMPARE(m_fx.backend->count(QString::fromLatin1(kFakeTeyaDeviceAuthPath)), 0);
    }

    void countdownFormat_data()
    {
        QTest::addColumn<int>("seconds");
        QTest::addColumn<QString>("text");
        QTest::newRow("300") << 300 << "05:00";
        QTest::newRow("7") << 7 << "00:07";
        // Minutes are not carried over into hours: 6000 / 60 = 100, so the text grows to three
        // digits.
        QTest::newRow("6000") << 6000 << "100:00";
        // A countdown read after the lifetime has passed is held at zero.
        QTest::newRow("negative") << -3 << "00:00";
    }

    void countdownFormat()
    {
        QFETCH(int, seconds);
        QFETCH(QString, text);
        QCOMPARE(TeyaSetupPageState::formatCountdown(seconds), text);
    }

    void qrCodeSources()
    {
        const QString bare = FakeTeyaServer::sampleQrCode();
        QVERIFY(!TeyaSetupPageState::qrImageSourceOf(bare).isEmpty());
        // A code that already has the data prefix gives the same source as the bare one, so the
        // prefix is not added twice. Input that cannot be used gives an empty source.
        QCOMPARE(TeyaSetupPageState::qrImageSourceOf(QStringLiteral("data:image/png;base64,") + bare),
                 TeyaSetupPageState::qrImageSourceOf(bare));
        QCOMPARE(TeyaSetupPageState::qrImageSourceOf(QStringLiteral("not base64 !!")), QString());
        QCOMPARE(TeyaSetupPageState::qrImageSourceOf(QStringLiteral("aGVsbG8=")), QString()); // not an image
    }

    // ---- the store list ------------------------------------------------------------------------

    void storeAddresses_data()
    {
        QTest::addColumn<QByteArray>("store");
        QTest::addColumn<QString>("address");
        QTest::newRow("object") << QByteArray(R"({"address":{"line_1":"1 High St","city":"Leeds","postal_code":"LS1 1AA"}})")
                                << "1 High St, Leeds, LS1 1AA";
        QTest::newRow("text") << QByteArray(R"({"address":"Unit 4, The Arcade"})") << "Unit 4, The Arcade";
        QTest::newRow("none") << QByteArray(R"({})") << "—";
        // An address object whose fields are all empty counts as no address, and the fields beside
        // it are used: street and city give "2 Low Rd, York".
        QTest::newRow("empty object, flat fields") << QByteArray(R"({"address":{"city":""},"street":"2 Low Rd","city":"York"})")
                                                   << "2 Low Rd, York";
        // Only empty parts are left out. A single space is kept as a part, so joining it to "Z1"
        // with ", " gives " , Z1".
        QTest::newRow("blanks count") << QByteArray(R"({"address":{"street":" ","zip_code":"Z1"}})") << " , Z1";
        QTest::newRow("number") << QByteArray(R"({"address":42})") << "42";
    }

    void storeAddresses()
    {
        QFETCH(QByteArray, store);
        QFETCH(QString, address);
        QCOMPARE(TeyaStoreListPageState::formatStoreAddress(object(store)), address);
    }

    void storeRowsAndCount()
    {
        // Each store tests a different fallback. The first has both ids, and store_id wins over
        // id. The second has only id and no name. The third has neither an id nor a status, so it
        // shows a dash and an empty status.
        m_teya->setStoresBody(R"([{"store_id":"s1","id":"x","name":"One","status":"ACTIVE"},)"
                              R"({"id":"s2","status":"Inactive"},{"name":"Three"}])");
        open();
        TeyaStoreListPageState *stores = waitForTop<TeyaStoreListPageState>();
        QTRY_COMPARE(stores->rows().size(), 3);
        const QVariantList rows = stores->rows();
        QCOMPARE(rows.at(0).toMap().value("storeId").toString(), QStringLiteral("s1"));
        QCOMPARE(rows.at(0).toMap().value("statusActive").toBool(), true);
        QCOMPARE(rows.at(1).toMap().value("name").toString(), QStringLiteral("Unknown Store"));
        QCOMPARE(rows.at(1).toMap().value("storeId").toString(), QStringLiteral("s2"));
        QCOMPARE(rows.at(1).toMap().value("statusActive").toBool(), false);
        QCOMPARE(rows.at(2).toMap().value("storeId").toString(), QStringLiteral("—"));
        QCOMPARE(rows.at(2).toMap().value("status").toString(), QString());
        QCOMPARE(stores->countText(), QStringLiteral("3 stores found — tap to select"));

        // A rejected token: the failed view; "Retry" asks again with the same token.
        m_teya->revokeAccessTokens();
        stores->fetchStores();
        QTRY_VERIFY(stores->hasError());
        QCOMPARE(stores->errorMessage(), QStringLiteral("Failed to get stores (HTTP 401)"));
        QCOMPARE(stores->rows().size(), 3); // the old list stays
    }

    void storeWithoutAnIdIsRefusedBeforeSending()
    {
        m_teya->setStoresBody(R"([{"name":"No id"}])");
        open();
        TeyaStoreListPageState *stores = waitForTop<TeyaStoreListPageState>();
        QTRY_COMPARE(stores->rows().size(), 1);
        // A row without an id can still be opened. The terminal page does the refusing and shows
        // the error itself.
        stores->openStore(0);
        TeyaTerminalListPageState *terminals = waitForTop<TeyaTerminalListPageState>();
        QTRY_VERIFY(terminals->hasError());
        QCOMPARE(terminals->errorMessage(), QStringLiteral("Invalid Teya store id"));
        // The wildcard covers the terminal requests of any store: none was sent.
        QCOMPARE(m_teya->count(QStringLiteral("poslink/v1/stores/*")), 0);
        QCOMPARE(terminals->storeName(), QStringLiteral("No id"));
    }

    // ---- the terminal list ---------------------------------------------------------------------

    void terminalRows()
    {
        // The first terminal has a blank terminal_name and a date that cannot be read, the second
        // uses other field names for its id and serial number, and the third has a state in place
        // of is_active.
        m_teya->setTerminalsBody(QStringLiteral("st_demo_high_street"),
                                 R"([{"terminal_id":"T-9","terminal_name":"   ","name":"Till","is_active":true,"updated_at":"soon"},)"
                                 R"({"id":"T-2","name":"Till 2","is_active":false,"serialNumber":"SN2","updated_at":"2025-03-07T09:05:00Z"},)"
                                 R"({"id":"T-3","state":"available"}])");
        // The current terminal is matched to a row by its id: T-9 marks the first row as selected
        // although the names differ. The banner takes "name" and passes over terminal_name.
        TeyaTerminalListPageState *terminals = openTerminals(object(R"({"name":"Till 1","terminal_id":"T-9","terminal_name":"X"})"));
        QTRY_COMPARE(terminals->rows().size(), 3);
        const QVariantList rows = terminals->rows();
        const QVariantMap first = rows.at(0).toMap();
        QCOMPARE(first.value("name").toString(), QStringLiteral("—")); // blank terminal_name: "name" not tried
        QCOMPARE(first.value("status").toString(), QStringLiteral("Active"));
        QCOMPARE(first.value("statusActive").toBool(), true);
        QCOMPARE(first.value("lastUpdated").toString(), QStringLiteral("soon"));
        QCOMPARE(first.value("selected").toBool(), true);
        QCOMPARE(rows.at(1).toMap().value("status").toString(), QStringLiteral("Inactive"));
        QCOMPARE(rows.at(1).toMap().value("serial").toString(), QStringLiteral("SN2"));
        QCOMPARE(rows.at(1).toMap().value("selected").toBool(), false);
        // The state "available" counts as active although is_active is missing.
        QCOMPARE(rows.at(2).toMap().value("statusActive").toBool(), true);
        QCOMPARE(rows.at(2).toMap().value("lastUpdated").toString(), QString());
        QCOMPARE(terminals->activeTerminalText(), QStringLiteral("Active terminal: Till 1 (T-9)"));
        QCOMPARE(terminals->countText(), QStringLiteral("3 terminals found — tap to select"));
        QCOMPARE(terminals->storeName(), QStringLiteral("Kelvo High Street"));
    }

    // The name is trimmed before it is shown. terminal_name is not used as a name here, so the
    // second row falls back to the id alone, and "id" stands in when terminal_id is missing.
    void bannerTexts_data()
    {
        QTest::addColumn<QByteArray>("current");
        QTest::addColumn<QString>("text");
        QTest::newRow("name and id") << QByteArray(R"({"name":" Till 1 ","terminal_id":"T-9"})") << "Active terminal: Till 1 (T-9)";
        QTest::newRow("no name") << QByteArray(R"({"terminal_name":"Till","terminal_id":"T-9"})") << "Active terminal: T-9";
        QTest::newRow("id only") << QByteArray(R"({"id":"T-1"})") << "Active terminal: T-1";
    }

    void bannerTexts()
    {
        QFETCH(QByteArray, current);
        QFETCH(QString, text);
        TeyaTerminalListPageState *terminals = openTerminals(object(current));
        QCOMPARE(terminals->activeTerminalText(), text);
    }

    void dates_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("text");
        QTest::newRow("none") << "" << "";
        QTest::newRow("unparsable") << "yesterday" << "yesterday";
        // The expected text is worked out from local time so that the test holds in any time zone.
        // 09:05 UTC can be 6 or 7 March depending on the offset but never leaves March, which is
        // why the month can be fixed in the text.
        const QDateTime utc(QDate(2025, 3, 7), QTime(9, 5), Qt::UTC);
        const QDateTime local = utc.toLocalTime();
        QTest::newRow("UTC") << "2025-03-07T09:05:00Z"
                             << QStringLiteral("%1 Mar 2025 · %2").arg(local.date().day()).arg(local.toString(QStringLiteral("HH:mm")));
    }

    void dates()
    {
        QFETCH(QString, value);
        QFETCH(QString, text);
        QCOMPARE(TeyaTerminalListPageState::formatDate(value), text);
    }

    void choosingATerminalReturnsToTheControlPanel()
    {
        TeyaTerminalListPageState *terminals = openTerminals(std::nullopt);
        QTRY_COMPARE(terminals->rows().size(), 2);
        QCOMPARE(terminals->activeTerminalText(), QString());
        QVERIFY(!terminals->rows().first().toMap().value("selected").toBool());
        // Holds the callback in its waiting loop, so the page stays in the selecting state long
        // enough for a second choice to be tried.
        m_holdSelection = true;
        terminals->selectTerminal(1);
        QVERIFY(terminals->isSelecting());
        terminals->selectTerminal(0); // ignored while the first choice is stored
        m_holdSelection = false;
        QTRY_COMPARE(m_fx.nav->top()->id, m_panelRoute);
        // One stored terminal, from index 1, shows that the second call was dropped and not put in
        // a queue.
        QCOMPARE(m_chosen.size(), 1);
        QCOMPARE(m_chosen.first().value(QLatin1String("terminal_id")).toString(), QStringLiteral("tt_demo_window"));
        QCOMPARE(m_chosen.first().value(QLatin1String("store_id")).toString(), QStringLiteral("st_demo_high_street"));
        QCOMPARE(m_chosen.first().value(QLatin1String("serial_number")).toString(), QStringLiteral("TEYA-0002"));
        // The whole flow is taken off the stack, down to the setup page, and not just the terminal
        // list.
        QVERIFY(!m_fx.nav->contains(m_setupRoute));
    }

    // An exception from the callback must not leave the page locked: it stays on top, reports the
    // message, and a second choice goes through once the callback succeeds.
    void failingCallbackFreesThePage()
    {
        TeyaTerminalListPageState *terminals = openTerminals(std::nullopt);
        QTRY_COMPARE(terminals->rows().size(), 2);
        m_failSelection = true;
        terminals->selectTerminal(0);
        QTRY_VERIFY(!terminals->isSelecting());
        QCOMPARE(m_fx.nav->topState(), terminals);
        // Checked first because last() must not be called on an empty list.
        QVERIFY(!Presenter::instance()->history().isEmpty());
        // The callback throws the text with "Exception: " in front; the user sees it without that
        // prefix.
        QCOMPARE(Presenter::instance()->history().last().message, QStringLiteral("Could not save the terminal"));
        m_failSelection = false;
        terminals->selectTerminal(0);
        QTRY_COMPARE(m_fx.nav->top()->id, m_panelRoute);
    }

private:
    // Starts the flow with the current terminal and a callback that stands in for saving the
    // choice. The state is looked up as soon as the route is pushed, so tests can watch the page
    // from its first step. m_setupRoute stays behind for checking later whether the page is still
    // on the stack.
    TeyaSetupPageState *open()
    {
        m_setupRoute = openTeyaSetup(
            m_fx.nav, m_current,
            [this](QJsonObject terminal) -> QCoro::Task<> {
                // The flag is read again every 5 ms, so a test can release the callback while it
                // waits. The terminal is taken by value and so lives on across the co_await; the
                // captured this belongs to the lambda object, which has to outlive the suspended
                // call.
                while (m_holdSelection)
                    co_await QCoro::sleepFor(std::chrono::milliseconds(5));
                if (m_failSelection)
                    throw KioskError(QStringLiteral("Exception: Could not save the terminal"));
                // Reached only after the hold and the failure check, so m_chosen lists just the
                // choices that were really stored.
                m_chosen.append(terminal);
            },
            test::client());
        return qobject_cast<TeyaSetupPageState *>(m_fx.nav->find(m_setupRoute)->state);
    }

    // Walks the real path: setup page, store list, first store. current is put into m_current
    // before open() because open() is what hands it to the flow.
    TeyaTerminalListPageState *openTerminals(const std::optional<QJsonObject> &current)
    {
        m_current = current;
        open();
        TeyaStoreListPageState *stores = waitForTop<TeyaStoreListPageState>();
        if (!stores)
            return nullptr;
        // The QTRY_ macros return without a value on failure, so they cannot be used in a function
        // that returns a pointer. The helpers keep their own deadline of 5 s instead.
        QDeadlineTimer deadline(5000);
        while (stores->rows().isEmpty() && !deadline.hasExpired())
            QTest::qWait(5);
        stores->openStore(0);
        return waitForTop<TeyaTerminalListPageState>();
    }

    // Returns the top page's state once it has type T, or null after 5 s. The wait goes through
    // QTest::qWait() because it runs the event loop; a plain sleep would hold up the timers and
    // answers that bring the page.
    template <typename T>
    T *waitForTop()
    {
        QDeadlineTimer deadline(5000);
        while (!deadline.hasExpired()) {
            if (auto *state = qobject_cast<T *>(m_fx.nav->topState()))
                return state;
            QTest::qWait(5);
        }
        return nullptr;
    }

    test::ScreenFixture m_fx;
    // Made anew for each test, so scripts, queued answers and request counts do not carry over.
    std::unique_ptr<FakeTeyaServer> m_teya;
    int m_panelRoute = 0;
    int m_setupRoute = 0;
    std::optional<QJsonObject> m_current;
    // Filled by the callback in open(), in the order in which the choices were stored.
    QList<QJsonObject> m_chosen;
    bool m_failSelection = false;
    bool m_holdSelection = false;
};

// Builds main() with an application object and runs the private slots. The class is declared in
// this .cpp file, so the moc output is included after it; without that the Q_OBJECT code would be
// missing at link time.
QTEST_MAIN(TestTeyaSetupPages)
#include "tst_teya_setup_pages.moc"
