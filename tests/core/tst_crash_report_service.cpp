// Crash reports against the fake backend: the body and its key order, the 300 s cooldown per kind
// and screen, no token, any answer counts as sent, failures are only logged.
#include "core/app_state.h"
#include "core/kiosk_config.h"
#include "core/kiosk_storage.h"
#include "core/time_scale.h"
#include "fakes/fake_backend.h"
#include "platform/platform.h"
#include "core/crash_report_service.h"
#include "core/kiosk_api.h"
#include "support/log_capture.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTest>

#include <QCoroTask>

using namespace kelvo;
using kelvo::test::LogCapture;

namespace {

// Distinctive text, so that cleanup() can search the captured log for it after each test and fail
// if the bearer token was ever written there.
const QString kToken = QStringLiteral("tok-CRASH-bearer-SECRET");
// The 123 ms part is deliberate: bodyKeysInOrder() expects "2026-03-01T12:00:00.123", so a
// timestamp cut to whole seconds would fail.
const QDateTime kStart(QDate(2026, 3, 1), QTime(12, 0, 0, 123));

// Saves the token nested under "data", the shape these tests rely on for the Authorization header.
// init() calls it for each test, and noTokenSendsNothingButCounts() calls it again after clearing
// the storage.
void storeToken()
{
    KioskStorage::save(QVariantMap{{"data", QVariantMap{{"token", kToken}}}});
}

// Blocks until the report coroutine has finished, so callers can check request counts and log
// lines straight afterwards. With no screen given, the service takes the current screen name from
// AppState.
void runReport(const QString &message, const QString &type, std::optional<QString> screen = std::nullopt,
               const QString &stack = {})
{
    QCoro::waitFor(CrashReportService::report(message, type, screen, stack));
}

} // namespace

// The service, storage, config and app state are reached through static calls, so nothing is
// isolated by constructing this object. Each test depends on init() to put that shared state back.
class TestCrashReportService : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        LogCapture::install();
    }

    // Runs before every test function and every data row, so a cooldown recorded by one row cannot
    // suppress the report of the next.
    void init()
    {
        TimeScale::setFactorForTests(1.0);
        KioskStorage::resetForTests();
        KioskStorage::clear();
        KioskConfig::resetForTests();
        AppState::resetForTests();
        CrashReportService::resetForTests();
        m_now = kStart;
        // The lambda reads m_now at each call, so a test moves time by assigning m_now and never
        // has to wait out a real cooldown.
        CrashReportService::setClockForTests([this] { return m_now; });
        m_backend = std::make_unique<FakeBackend>();
        // The backend must be running before apiRoot() is read below, as the service is pointed at
        // that address.
        QVERIFY(m_backend->start());
        m_backend->on("POST", CrashReportService::kPath, FakeAnswer::ok());
        KioskApi::setApiRootForTests(m_backend->apiRoot().toString());
        storeToken();
        // Comes last so that lines logged during setup don't count in a test's log checks.
        LogCapture::clear();
    }

    void cleanup()
    {
        // Applies the token check to every test, including the failing and skipped reports,
        // without each one having to repeat it.
        const QString leak = LogCapture::lineContainingAny({kToken});
        QVERIFY2(leak.isEmpty(), qPrintable(leak));
        m_backend.reset();
        KioskApi::resetForTests();
        CrashReportService::resetForTests();
        TimeScale::setFactorForTests(1.0);
    }

    void bodyKeysInOrder()
    {
        AppState::setAppVersion("2.4.1");
        AppState::setCurrentScreenName("Menu Screen");
        KioskConfig::setKioskName("Front Kiosk");

        runReport("Null check operator used", "crash", std::nullopt, "#0 main.cpp:12");
        QCOMPARE(m_backend->count(CrashReportService::kPath), 1);
        const FakeRequest req = m_backend->lastRequest(CrashReportService::kPath);
        QCOMPARE(req.method, QByteArray("POST"));
        QCOMPARE(req.header("Authorization"), "Bearer " + kToken.toUtf8());
        QCOMPARE(req.header("Accept"), QByteArray("application/json"));
        QCOMPARE(req.header("Content-Type"), QByteArray("application/json"));

        // The keys in the raw bytes, in the order they were written.
        static const QRegularExpression key(QStringLiteral(R"re("([a-z_]+)":)re"));
        // Order is read from the raw text because QJsonObject sorts its keys, so the parsed body
        // could not show the order in which they were sent. No value used in this test contains a
        // quoted lowercase word followed by a colon, which the pattern would take for a key.
        QStringList keys;
        for (auto it = key.globalMatch(QString::fromUtf8(req.body)); it.hasNext();)
            keys << it.next().captured(1);
        QCOMPARE(keys, (QStringList{"error_type", "error_message", "stack_trace", "current_screen", "device_model",
                                    "os_version", "app_version", "kiosk_name", "timestamp"}));

        const QJsonObject body = req.jsonObject();
        // isString() is false for both a missing key and a null, so this demands real text for
        // each field, even an empty one.
        for (const QString &k : keys)
            QVERIFY2(body.value(k).isString(), qPrintable(k));
        QCOMPARE(body.value("error_type").toString(), QStringLiteral("crash"));
        QCOMPARE(body.value("error_message").toString(), QStringLiteral("Null check operator used"));
        QCOMPARE(body.value("stack_trace").toString(), QStringLiteral("#0 main.cpp:12"));
        QCOMPARE(body.value("current_screen").toString(), QStringLiteral("Menu Screen"));
        QCOMPARE(body.value("app_version").toString(), QStringLiteral("2.4.1"));
        QCOMPARE(body.value("kiosk_name").toString(), QStringLiteral("Front Kiosk"));
        QCOMPARE(body.value("timestamp").toString(), QStringLiteral("2026-03-01T12:00:00.123"));
        const QString model = platform::computerName().trimmed();
        const QString os = CrashReportService::osVersionText(platform::osVersion());
        // Model and OS version go together: if either can't be read, both are expected empty. A
        // model of "K1" with an empty OS text, for example, gives "" for both.
        const bool readable = !model.isEmpty() && !os.isEmpty();
        QCOMPARE(body.value("device_model").toString(), readable ? model : QString());
        QCOMPARE(body.value("os_version").toString(), readable ? os : QString());

        QCOMPARE(LogCapture::linesStartingWith("[CrashReport] Sent: crash|Menu Screen").size(), 1);
    }

    void emptyFieldsStayTexts()
    {
        runReport("printer jammed", "printer_error", QStringLiteral("Menu"));
        const QJsonObject body = m_backend->lastRequest(CrashReportService::kPath).jsonObject();
        // Compared as QJsonValue because toString() also returns an empty string for null or a
        // missing key, which would hide the difference this test is about.
        QCOMPARE(body.value("stack_trace"), QJsonValue(QString()));
        QCOMPARE(body.value("kiosk_name"), QJsonValue(QString()));
        QCOMPARE(body.value("current_screen").toString(), QStringLiteral("Menu"));
    }

    // The 299 s and 300 s rows pin the boundary: a report exactly 300 s after the first is sent
    // again. The last two rows change one half of the key each, so 10 s is enough.
    void cooldown_data()
    {
        QTest::addColumn<int>("afterSeconds");
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("screen");
        QTest::addColumn<bool>("sent");
        QTest::newRow("same key at 299 s") << 299 << "crash" << "Menu Screen" << false;
        QTest::newRow("same key at 300 s") << 300 << "crash" << "Menu Screen" << true;
        QTest::newRow("same key at once") << 0 << "crash" << "Menu Screen" << false;
        QTest::newRow("other screen") << 10 << "crash" << "Home Screen" << true;
        QTest::newRow("other kind") << 10 << "no_response" << "Menu Screen" << true;
    }
    // Sends a first report at kStart, then a second one after the row's delay, type and screen
    // have been applied. The "second" message proves that the last request is the new one.
    void cooldown()
    {
        QFETCH(int, afterSeconds);
        QFETCH(QString, type);
        QFETCH(QString, screen);
        QFETCH(bool, sent);
        AppState::setCurrentScreenName("Menu Screen");
        runReport("first", "crash");
        QCOMPARE(m_backend->count(CrashReportService::kPath), 1);

        m_now = kStart.addSecs(afterSeconds);
        AppState::setCurrentScreenName(screen);
        runReport("second", type);
        QCOMPARE(m_backend->count(CrashReportService::kPath), sent ? 2 : 1);
        const QStringList skipped = LogCapture::linesStartingWith("[CrashReport] Skipping duplicate: ");
        if (sent) {
            QVERIFY(skipped.isEmpty());
            QCOMPARE(m_backend->lastRequest(CrashReportService::kPath).jsonObject().value("error_message").toString(),
                     QStringLiteral("second"));
        } else {
            // The literal key fits every skipped row, since only crash on Menu Screen repeats the
            // first report.
            QCOMPARE(skipped, QStringList{"[CrashReport] Skipping duplicate: crash|Menu Screen (cooldown 5m)"});
        }
    }

    // A skipped report does not renew the cooldown: it runs from the last report sent.
    void cooldownCountsFromTheRecordedReport()
    {
        // Sent at 0 s, skipped at 200 s, sent at 300 s, hence two requests. If the skip restarted
        // the cooldown, the third report would come only 100 s into it and the count would stay at
        // 1.
        runReport("a", "network_error", QStringLiteral("ErrorHandler"));
        m_now = kStart.addSecs(200);
        runReport("b", "network_error", QStringLiteral("ErrorHandler"));
        m_now = kStart.addSecs(300);
        runReport("c", "network_error", QStringLiteral("ErrorHandler"));
        QCOMPARE(m_backend->count(CrashReportService::kPath), 2);
    }

    void sameKeyTogetherSendsOnce()
    {
        // Both reports are started before either is awaited. One request in total means the key is
        // recorded when a report begins, not when its answer arrives.
        auto first = CrashReportService::report("one", "crash", QStringLiteral("Menu Screen"));
        auto second = CrashReportService::report("two", "crash", QStringLiteral("Menu Screen"));
        QCoro::waitFor(first);
        QCoro::waitFor(second);
        QCOMPARE(m_backend->count(CrashReportService::kPath), 1);
    }

    // A report made without a token still starts the cooldown, silently. Once the token is back,
    // the same report at 60 s is therefore skipped as a duplicate.
    void noTokenSendsNothingButCounts()
    {
        KioskStorage::clear();
        runReport("boom", "crash", QStringLiteral("Menu Screen"));
        QCOMPARE(m_backend->requests().size(), 0);
        QVERIFY(LogCapture::linesStartingWith("[CrashReport]").isEmpty());

        storeToken();
        m_now = kStart.addSecs(60);
        runReport("boom", "crash", QStringLiteral("Menu Screen"));
        QCOMPARE(m_backend->requests().size(), 0);
        QCOMPARE(LogCapture::linesStartingWith("[CrashReport] Skipping duplicate: ").size(), 1);
    }

    void anyAnswerIsSent()
    {
        // Replaces the ok answer set in init(). Neither the 500 status nor a body that isn't JSON
        // turns the report into a failure.
        m_backend->on("POST", CrashReportService::kPath, FakeAnswer::raw(500, "<html>oops</html>"));
        runReport("boom", "crash", QStringLiteral("Cart"));
        QCOMPARE(LogCapture::linesStartingWith("[CrashReport] Sent: crash|Cart").size(), 1);
        QCOMPARE(m_backend->count(CrashReportService::kPath), 1);
    }

    // No retry and no offline flag: a report that cannot be sent is only logged.
    void failureIsLoggedOnly_data()
    {
        QTest::addColumn<bool>("refused");
        QTest::addColumn<bool>("offlineBefore");
        QTest::addColumn<QString>("marker");
        // The refused case runs with the flag both off and on, to show that a failed report
        // neither sets nor clears it.
        QTest::newRow("refused, online") << true << false << "Connection refused";
        QTest::newRow("refused, offline") << true << true << "Connection refused";
        QTest::newRow("no answer in 15 s") << false << false << "TimeoutException";
    }
    void failureIsLoggedOnly()
    {
        QFETCH(bool, refused);
        QFETCH(bool, offlineBefore);
        QFETCH(QString, marker);
        // Shortens the 15 s timeout to about 0.15 s, so the row with no answer finishes quickly.
        TimeScale::setFactorForTests(0.01);
        KioskConfig::setInternetOffline(offlineBefore);
        if (refused)
            KioskApi::setApiRootForTests(FakeHttpServer::refusedUrl().toString() + FakeBackend::kApiRoot);
        else
            m_backend->on("POST", CrashReportService::kPath, FakeAnswer::hang());

        runReport("boom", "crash", QStringLiteral("Menu Screen"));
        const QStringList failed = LogCapture::linesStartingWith("[CrashReport] Failed to send report: ");
        QCOMPARE(failed.size(), 1);
        QVERIFY2(failed.first().contains(marker), qPrintable(failed.first()));
        QCOMPARE(KioskConfig::internetOffline(), offlineBefore);
        // Waits for a second request and expects it not to come, which gives a retry time to show
        // up before the final count.
        QVERIFY(!m_backend->waitForRequests(CrashReportService::kPath, 2, 100));
        // A refused connection never reaches the fake backend, so 0; a hanging one is received but
        // not answered, so 1.
        QCOMPARE(m_backend->count(CrashReportService::kPath), refused ? 0 : 1);
    }

    // The caller passes only the label of the tapped control; the service builds the message
    // around it and takes the screen from AppState.
    void noResponseText()
    {
        AppState::setCurrentScreenName("Payment - Teya Card Terminal");
        QCoro::waitFor(CrashReportService::reportNoResponse("Pay by Card (Teya)"));
        const QJsonObject body = m_backend->lastRequest(CrashReportService::kPath).jsonObject();
        QCOMPARE(body.value("error_type").toString(), QStringLiteral("no_response"));
        QCOMPARE(body.value("error_message").toString(),
                 QStringLiteral("User tapped \"Pay by Card (Teya)\" but received no response."));
        QCOMPARE(body.value("current_screen").toString(), QStringLiteral("Payment - Teya Card Terminal"));
    }

    // The adapters the shell and ErrorHandler are given.
    void reporterAdapters()
    {
        AppState::setCurrentScreenName("Home Screen");
        // The third argument differs between the adapters: a stack trace here, with the screen
        // taken from AppState, but the screen name in screenReporter().
        CrashReportService::shellReporter()("uncaught", "crash", "stack here");
        CrashReportService::screenReporter()("Network Error: SocketException", "network_error", "ErrorHandler");
        // The adapters are called without awaiting a task, so the test waits for the requests to
        // arrive. The two keys differ, so the cooldown holds back neither.
        QVERIFY(m_backend->waitForRequests(CrashReportService::kPath, 2));
        const QJsonObject crash = m_backend->request(CrashReportService::kPath, 0).jsonObject();
        const QJsonObject offline = m_backend->request(CrashReportService::kPath, 1).jsonObject();
        QCOMPARE(crash.value("current_screen").toString(), QStringLiteral("Home Screen"));
        QCOMPARE(crash.value("stack_trace").toString(), QStringLiteral("stack here"));
        QCOMPARE(offline.value("current_screen").toString(), QStringLiteral("ErrorHandler"));
        QCOMPARE(offline.value("error_type").toString(), QStringLiteral("network_error"));
    }

    // A Windows version is split at its last dot: "10.0.22631" becomes "10.0 (build 22631)".
    // Windows 11 still reports 10.0, so only the build tells it apart. "Windows" without a number
    // gives empty text, while Linux text passes through unchanged.
    void osVersionText_data()
    {
        QTest::addColumn<QString>("platform");
        QTest::addColumn<QString>("expected");
        QTest::newRow("Windows 10") << "Windows 10.0.19045" << "Windows 10.0 (build 19045)";
        QTest::newRow("Windows 11") << "Windows 10.0.22631" << "Windows 10.0 (build 22631)";
        QTest::newRow("unreadable") << "Windows" << "";
        QTest::newRow("empty") << "" << "";
        QTest::newRow("Linux") << "Linux 6.1.0-18-amd64" << "Linux 6.1.0-18-amd64";
    }
    void osVersionText()
    {
        QFETCH(QString, platform);
        QFETCH(QString, expected);
        QCOMPARE(CrashReportService::osVersionText(platform), expected);
    }

private:
    std::unique_ptr<FakeBackend> m_backend;
    // The service's current time during a test, read through the clock set in init().
    QDateTime m_now;
};

// Gives the tests a core application without a GUI, whose event loop QCoro::waitFor() and the
// network calls need.
QTEST_GUILESS_MAIN(TestCrashReportService)
#include "tst_crash_report_service.moc"
