// The splash screen: which screen the kiosk starts with, and the start-up work on the way, driven
// through the app shell's navigator against a fake backend on loopback.

#include "support/startup_fixture.h"

#include "shell/kiosk_shell.h"
#include "staff/control_panel_screen_state.h"
#include "core/navigator.h"
#include "entry/splash_screen_state.h"
#include "support/log_capture.h"
#include "staff/control_panel_pin_dialog.h"

#include <QSignalSpy>
#include "staff/staff_permissions.h"
#include "entry/home_screen_state.h"
#include <QtTest>

using namespace kelvo;
using namespace kelvo::test;

namespace {

// The two tokens differ so that a bearer header or the session file shows which enrolment it
// belongs to: the one stored before the start, or the one that the scripted re-login hands out.
const QString kToken = QStringLiteral("tok-stored-1");
const QString kNewToken = QStringLiteral("tok-new-2");
const QString kDeviceId = QStringLiteral("KIOSK-aaaa-bbbb-cccc-dddd");

// Works the value out at each call because the time factor is only set in initTestCase(). A
// constant at namespace scope would be initialised before that and miss the factor.
int minimumStayMs()
{
    return TimeScale::scaled(SplashScreenState::kMinimumStayMs);
}

} // namespace

// Each case, and each data row, runs between init() and cleanup(). A case first writes the session
// file and scripts the backend's answers, then calls startKiosk(), waits for the splash to go, and
// checks the navigator, the stored session and the requests that the backend recorded. Scripts and
// stored state have to be in place before startKiosk(), because the start begins there. PIN sheets
// are answered by the responder that init() installs.
class TestSplashScreen : public QObject
{
    Q_OBJECT

private:
    // One server for the whole run, started in initTestCase(). Its routes and recorded requests
    // are cleared before each case, so request counts start from zero.
    FakeBackend m_backend;
    std::unique_ptr<KioskShell> m_shell;
    // Comes from m_shell and is not deleted here. cleanup() sets it to null together with the
    // shell, so it is valid only between startKiosk() and the end of the case.
    Navigator *m_nav = nullptr;
    // Titles of the PIN sheets in the order they were shown. The size also picks the answer for
    // the current sheet, so a title has to be added before the answer is looked up.
    QStringList m_pinSheets;
    // The PIN sheet's answers in turn; the last one repeats. Empty: never answered.
    QList<int> m_pinAnswers;

    // The shell with the splash as its first route: the start begins.
    void startKiosk()
    {
        m_shell = std::make_unique<KioskShell>();
        m_nav = m_shell->createNavigator();
    }

    // Waits until the splash has made way for another screen, and then for as long again as the
    // splash could still take to navigate on its own, so that a second navigation would show.
    bool waitForFirstScreen(int timeoutMs = 5000)
    {
        // The limit is real time and is not scaled by TimeScale. The wait goes through
        // QTest::qWait() because the start needs a running event loop; a plain sleep would hold up
        // its timers and replies.
        QElapsedTimer timer;
        timer.start();
        while (m_nav->currentScreenName() == QLatin1String("/") && timer.elapsed() < timeoutMs)
            QTest::qWait(10);
        // Asks for the screen again instead of relying on the clock: if the splash leaves during
        // the last 10 ms step, the loop ends with the time used up, yet the start has succeeded.
        if (m_nav->currentScreenName() == QLatin1String("/"))
            return false;
        QTest::qWait(150);
        return true;
    }

    // The responder reads m_pinAnswers when a sheet is shown, not when it is installed. A case can
    // therefore change the list after init() has called this, as long as it does so before the
    // sheet appears.
    void answerPinSheets()
    {
        Presenter::instance()->setResponder([this](int id, const PresenterRequest &r) {
            // Requests other than the PIN sheet are neither recorded nor answered, so they stay
            // open until something else closes them.
            if (r.tag != ControlPanelPinDialogState::kTag)
                return;
            m_pinSheets << r.title;
            // The title is already recorded at this point, so a case that leaves the sheet
            // unanswered can still count it.
            if (m_pinAnswers.isEmpty())
                return;
            // The current sheet is already in m_pinSheets, hence the minus one. With three
            // answers, sheet 1 takes index 0 and sheet 3 takes index 2; sheet 4 is past the end
            // and gets the last answer again.
            const int answer = m_pinSheets.size() <= m_pinAnswers.size() ? m_pinAnswers.at(m_pinSheets.size() - 1)
                                                                         : m_pinAnswers.constLast();
            // Answers from the event loop, after the responder has returned, and not from inside
            // the request. The id and the answer are captured by value because the locals are gone
            // by then.
            QTimer::singleShot(0, Presenter::instance(), [id, answer] { Presenter::instance()->answer(id, answer); });
        });
    }

    // Installs the answer for the configuration request from a short script. Words are searched
    // for anywhere in the text, so they combine: "ok closed vendor 0" gives an open flag of false
    // and a vendor status of 0. "refused" installs no route, since the caller points the kiosk at
    // an address that refuses connections. An unknown script fails the test, but QFAIL only leaves
    // this helper, not the calling test.
    void scriptConfig(const QString &script)
    {
        const QString path = QStringLiteral("kiosk/config");
        Statuses statuses;
        bool open = true;
        if (script.contains(QLatin1String("kiosk 0")))
            statuses.kiosk = 0;
        if (script.contains(QLatin1String("branch 2")))
            statuses.branch = 2;
        if (script.contains(QLatin1String("vendor 0")))
            statuses.vendor = 0;
        if (script.contains(QLatin1String("closed")))
            open = false;
        const FakeAnswer ok = FakeAnswer::ok(configData(statuses, open, script.contains(QLatin1String("card"))));
        const FakeAnswer unauthorised = FakeAnswer::failure(QStringLiteral("Unauthenticated."), 401);

        // A prefix match, so that "ok", "ok card" and "ok kiosk 0" all end here with their flags
        // already in the answer. "401 then ok" begins differently and reaches its own branch,
        // where the list gives the first request the 401 and the next one the configuration.
        if (script.startsWith(QLatin1String("ok")))
            m_backend.on("GET", path, ok);
        else if (script == QLatin1String("401"))
            m_backend.on("GET", path, unauthorised);
        else if (script == QLatin1String("401 then ok"))
            m_backend.on("GET", path, QList<FakeAnswer>{unauthorised, ok});
        else if (script == QLatin1String("403"))
            m_backend.on("GET", path, FakeAnswer::failure(QStringLiteral("Kiosk is inactive."), 403));
        else if (script == QLatin1String("hang"))
            m_backend.on("GET", path, FakeAnswer::hang());
        else if (script == QLatin1String("500"))
            m_backend.on("GET", path, FakeAnswer::failure(QStringLiteral("Server error"), 500));
        else if (script == QLatin1String("success false"))
            m_backend.on("GET", path, FakeAnswer::failure(QStringLiteral("Try later")));
        else if (script == QLatin1String("html"))
            m_backend.on("GET", path, FakeAnswer::raw(200, "<html>maintenance</html>", "text/html"));
        else if (script != QLatin1String("refused"))
            QFAIL(qPrintable(QStringLiteral("unknown script ") + script));
    }

    // Installs the answer for the login by device id. An empty script adds no route; the rows that
    // use it expect no re-login at all. Only "ok" carries a token, and it is the new one, so later
    // requests show whether it was taken over.
    void scriptReLogin(const QString &script)
    {
        const QString path = QStringLiteral("kiosk/auto-login");
        if (script == QLatin1String("ok"))
            m_backend.on("POST", path, FakeAnswer::ok(withToken(configData(), kNewToken)));
        else if (script == QLatin1String("404"))
            m_backend.on("POST", path, FakeAnswer::failure(QStringLiteral("Kiosk not found."), 404));
        else if (script == QLatin1String("success false"))
            m_backend.on("POST", path, FakeAnswer::failure(QStringLiteral("Device unknown")));
        else if (script == QLatin1String("500"))
            m_backend.on("POST", path, FakeAnswer::failure(QStringLiteral("Server error"), 500));
    }

private slots:
    void initTestCase()
    {
        // Has to come before the first case, because the splash's times and the limits in the
        // checks are both scaled by this factor.
        TimeScale::setFactorForTests(kTimeFactor);
        LogCapture::install();
        // If the server can't start, Qt Test runs none of the cases, so they don't fail one by one
        // for the same reason.
        QVERIFY(m_backend.start());
    }

    void init()
    {
        // The reset comes first, so that the address and routes set below are not undone by it.
        resetStartupState();
        KioskConfig::setSiteAddress(m_backend.siteAddress());
        m_backend.clearRoutes();
        m_backend.clearRequests();
        // Answers for the side requests of a start, so that a case only scripts what it is about.
        // A case may register the same path again to get another answer, as crashResendIsLimited()
        // does with the error report. The menu gets a quick 404, which leaves the pre-cache
        // nothing to load.
        m_backend.on("POST", QStringLiteral("kiosk/update-version"), FakeAnswer::ok());
        m_backend.on("POST", QStringLiteral("kiosk/report-error"), FakeAnswer::ok());
        m_backend.on("GET", QStringLiteral("menu/*"), FakeAnswer::failure(QStringLiteral("no menu"), 404));
        LogCapture::clear();
        m_pinSheets.clear();
        // By default every PIN sheet is accepted, as the single answer repeats.
        m_pinAnswers = {ControlPanelPinDialogState::kAccepted};
        answerPinSheets();
    }

    void cleanup()
    {
        // The shell goes before the poller and the menu cache are reset, so that no screen of this
        // case is left to use them.
        m_shell.reset();
        m_nav = nullptr;
        ConfigPoller::resetForTests();
        MenuCacheService::resetForTests();
        // Requests still held by the fake end with the next case's routes.
        QTest::qWait(20);
    }

    // The first screen for each kind of answer, and what the start left behind.
    void firstScreen_data()
    {
        QTest::addColumn<QString>("session");   // "none", "blank token", "stored", "stored card"
        QTest::addColumn<QString>("config");    // the configuration answers (see scriptConfig)
        QTest::addColumn<QString>("reLogin");   // the re-login answer
        QTest::addColumn<QString>("payment");   // "", "teya", "dojo without key"
        QTest::addColumn<QString>("screen");
        // Counts requests that arrived at the fake backend, not attempts: "offline" expects 0
        // because the connection is refused, while "time-out" expects 1 because the request
        // arrives and is never answered.
        QTest::addColumn<int>("configRequests");
        QTest::addColumn<int>("reLogins");
        QTest::addColumn<bool>("pollRunning");
        QTest::addColumn<bool>("preCache");
        QTest::addColumn<bool>("versionReported"); // reached the backend

        const QString home = QStringLiteral("Home Screen");
        const QString activation = QStringLiteral("Activation Screen");
        const QString outOfOrder = QStringLiteral("Out of Order Screen");
        const QString closed = QStringLiteral("Store Closed Screen");
        const QString panel = QStringLiteral("Control Panel Screen");

        // The backend would answer "ok" here and in the next row. The expected count of 0 shows
        // that without a usable token the kiosk doesn't ask at all.
        QTest::newRow("no session") << "none" << "ok" << "" << "" << activation << 0 << 0 << false << false << false;
        QTest::newRow("blank token") << "blank token" << "ok" << "" << "" << activation << 0 << 0 << false << false << false;
        QTest::newRow("all active") << "stored" << "ok" << "" << "" << home << 1 << 0 << true << true << true;
        QTest::newRow("kiosk status 0") << "stored" << "ok kiosk 0" << "" << "" << outOfOrder << 1 << 0 << true << true << true;
        QTest::newRow("branch status 2") << "stored" << "ok branch 2" << "" << "" << outOfOrder << 1 << 0 << true << true << true;
        QTest::newRow("branch closed") << "stored" << "ok closed" << "" << "" << closed << 1 << 0 << true << true << true;
        // Both flags are set, and Out of Order wins over Store Closed.
        QTest::newRow("closed, vendor 0") << "stored" << "ok closed vendor 0" << "" << "" << outOfOrder << 1 << 0 << true << true << true;
        QTest::newRow("401, re-login accepted") << "stored" << "401 then ok" << "ok" << "" << home << 2 << 1 << true << true << true;
        // The re-login is tried once only. The second 401 doesn't start another round: two
        // configuration requests, one re-login, then Home with the session it has.
        QTest::newRow("401 again after re-login") << "stored" << "401" << "ok" << "" << home << 2 << 1 << true << true << true;
        // A 404 or a refusal in the answer counts as a rejection of the device: Activation, with
        // no polling and no pre-cache. The 500 two rows down is no verdict on the device, so the
        // kiosk keeps its session and goes Home, without asking for the configuration a second
        // time.
        QTest::newRow("401, re-login 404") << "stored" << "401" << "404" << "" << activation << 1 << 1 << false << false << false;
        QTest::newRow("401, re-login refused") << "stored" << "401" << "success false" << "" << activation << 1 << 1 << false << false << false;
        QTest::newRow("401, re-login 500") << "stored" << "401" << "500" << "" << home << 1 << 1 << true << true << true;
        // Unlike a 401, a 403 leads to no re-login. The poll still runs, although neither the
        // pre-cache nor the version report is started.
        QTest::newRow("403") << "stored" << "403" << "" << "" << outOfOrder << 1 << 0 << true << false << false;
        // From here to "not JSON" no usable configuration arrives, and the kiosk opens Home from
        // the stored session with the poll running. The version report is expected in all of them
        // but this one, where nothing can reach the backend.
        QTest::newRow("offline") << "stored" << "refused" << "" << "" << home << 0 << 0 << true << false << false;
        QTest::newRow("time-out") << "stored" << "hang" << "" << "" << home << 1 << 0 << true << false << true;
        QTest::newRow("500") << "stored" << "500" << "" << "" << home << 1 << 0 << true << false << true;
        QTest::newRow("success false") << "stored" << "success false" << "" << "" << home << 1 << 0 << true << false << true;
        QTest::newRow("not JSON") << "stored" << "html" << "" << "" << home << 1 << 0 << true << false << true;
        QTest::newRow("card payment, no terminal") << "stored" << "ok card" << "" << "" << panel << 1 << 0 << true << true << true;
        QTest::newRow("card payment, Teya active") << "stored" << "ok card" << "" << "teya" << home << 1 << 0 << true << true << true;
        // A chosen Dojo terminal is not enough for card payment without its key, so this row ends
        // in the control panel just like the one with no terminal.
        QTest::newRow("card payment, Dojo terminal without key") << "stored" << "ok card" << "" << "dojo without key" << panel << 1 << 0 << true << true << true;
        // The need for payment setup comes from the stored session here, since no answer arrives;
        // that is why this row uses "stored card".
        QTest::newRow("card payment, offline") << "stored card" << "refused" << "" << "" << panel << 0 << 0 << true << false << false;
    }

    void firstScreen()
    {
        QFETCH(QString, session);
        QFETCH(QString, config);
        QFETCH(QString, reLogin);
        QFETCH(QString, payment);
        QFETCH(QString, screen);
        QFETCH(int, configRequests);
        QFETCH(int, reLogins);
        QFETCH(bool, pollRunning);
        QFETCH(bool, preCache);
        QFETCH(bool, versionReported);

        // "none" matches no branch and leaves the kiosk without a session file. The blank token is
        // made of spaces, so a check for an empty string alone would let it through.
        if (session == QLatin1String("blank token"))
            KioskStorage::save(enrolledSession(QStringLiteral("   ")));
        else if (session == QLatin1String("stored"))
            KioskStorage::save(enrolledSession(kToken));
        else if (session == QLatin1String("stored card"))
            KioskStorage::save(enrolledSession(kToken, configData({}, true, true)));
        if (payment == QLatin1String("teya"))
            KioskStorage::saveTeyaActive(true);
        else if (payment == QLatin1String("dojo without key"))
            KioskStorage::saveDojoTerminal({{QStringLiteral("id"), QStringLiteral("tid-1")}});
        scriptConfig(config);
        scriptReLogin(reLogin);
        // Overrides the address set by init(), so that every request of this row fails to connect.
        if (config == QLatin1String("refused"))
            KioskConfig::setSiteAddress(FakeHttpServer::refusedUrl().toString());

        startKiosk();
        // The navigator has to exist before the spy can be attached. Nothing runs the event loop
        // between the two lines, so a replacement triggered by a timer or a reply can't slip past.
        QSignalSpy replaced(m_nav, &Navigator::replacedAll);
        // The requests of the start, before the configuration poll's first tick adds its own.
        int configCount = -1;
        int reLoginCount = -1;
        // Context object for the connection below. The lambda refers to locals of this function,
        // and the stack may still change when cleanup() destroys the shell. When this object goes
        // out of scope, also after a failed check, the connection ends with it.
        QObject snapshotScope;
        connect(m_nav, &Navigator::stackChanged, &snapshotScope, [&] {
            // The negative start value makes this a one-time snapshot: the counts are taken when
            // the splash is first no longer the current screen, and later stack changes leave them
            // alone.
            if (configCount < 0 && m_nav->currentScreenName() != QLatin1String("/")) {
                configCount = m_backend.count(QStringLiteral("kiosk/config"));
                reLoginCount = m_backend.count(QStringLiteral("kiosk/auto-login"));
            }
        });
        QVERIFY(waitForFirstScreen());

        QCOMPARE(m_nav->currentScreenName(), screen);
        QCOMPARE(m_nav->depth(), 1);
        // One whole-stack replacement: the splash's, or the shell's when a status flag changed
        // first, never both. A configuration that closes the branch and disables the vendor flips
        // two flags, and the shell follows each (the last one wins).
        QCOMPARE(replaced.count(), config == QLatin1String("ok closed vendor 0") ? 2 : 1);
        QCOMPARE(configCount, configRequests);
        QCOMPARE(reLoginCount, reLogins);
        QCOMPARE(ConfigPoller::isRunning(), pollRunning);
        // The home screen starts the pre-cache itself whoever opened it.
        QCOMPARE(MenuCacheService::instance()->isReloadScheduled(), preCache || screen == QLatin1String("Home Screen"));
        // The report may arrive after the first screen has opened, so it is waited for. Where none
        // is expected, the extra wait in waitForFirstScreen() has already given a stray one time
        // to show up.
        if (versionReported)
            QVERIFY(m_backend.waitForRequests(QStringLiteral("kiosk/update-version"), 1, 2000));
        else
            QCOMPARE(m_backend.count(QStringLiteral("kiosk/update-version")), 0);

        if (screen == QLatin1String("Control Panel Screen")) {
            // Exactly one sheet, with the kiosk's name in its title: the name "Front Kiosk"
            // followed by "Control Panel".
            QCOMPARE(m_pinSheets, QStringList{QStringLiteral("Front Kiosk Control Panel")});
            auto *panel = qobject_cast<ControlPanelScreenState *>(m_nav->topState());
            QVERIFY(panel);
            // Tells this panel apart from one opened in the normal way: it is in payment setup
            // mode, and it was handed the session with the stored token.
            QVERIFY(panel->requirePaymentSetup());
            QVERIFY(panel->kioskData().has_value());
            QCOMPARE(panel->kioskData()->value(QStringLiteral("data")).toMap().value(QStringLiteral("token")).toString(), kToken);
        } else {
            QVERIFY(m_pinSheets.isEmpty());
        }
    }

    // A configuration answer is merged into the stored session, the PINs copied to its top level.
    void successfulAnswerIsMergedAndSaved()
    {
        QVariantMap stored = enrolledSession(kToken);
        // The stored PIN meets a blank one in the answer, set below, and must survive it. The
        // "printer" entry is not part of the answer and shows that the merge leaves other keys
        // alone.
        stored.insert(QStringLiteral("staff_pin"), QStringLiteral("2222"));
        stored.insert(QStringLiteral("printer"), QStringLiteral("kept"));
        KioskStorage::save(stored);
        QJsonObject data = configData();
        QJsonObject kiosk = data.value(QStringLiteral("kiosk")).toObject();
        kiosk.insert(QStringLiteral("staff_pin"), QStringLiteral("  "));
        data.insert(QStringLiteral("kiosk"), kiosk);
        m_backend.on("GET", QStringLiteral("kiosk/config"), FakeAnswer::ok(data));

        startKiosk();
        QVERIFY(waitForFirstScreen());
        QCOMPARE(m_nav->currentScreenName(), QStringLiteral("Home Screen"));

        const FakeRequest request = m_backend.lastRequest(QStringLiteral("kiosk/config"));
        QCOMPARE(request.bearerToken(), kToken);
        QCOMPARE(request.header("Accept"), QByteArray("application/json"));
        const auto session = KioskStorage::load();
        QVERIFY(session);
        QCOMPARE(storedToken(), kToken); // the answer has no token: the stored one stays
        QCOMPARE(session->value(QStringLiteral("admin_pin")).toString(), QStringLiteral("4321"));
        QCOMPARE(session->value(QStringLiteral("staff_pin")).toString(), QStringLiteral("2222")); // blank: kept
        QCOMPARE(session->value(QStringLiteral("staff_permissions")).toMap().value(QStringLiteral("orders")).toBool(), true);
        QCOMPARE(session->value(QStringLiteral("printer")).toString(), QStringLiteral("kept"));
        QCOMPARE(KioskConfig::kioskName(), QStringLiteral("Front Kiosk"));
        QCOMPARE(KioskConfig::rawConfig().value(QStringLiteral("admin_pin")).toString(), QStringLiteral("4321"));

        const QJsonObject version = m_backend.lastRequest(QStringLiteral("kiosk/update-version")).jsonObject();
        // Compared as raw bytes, so the order of the keys and the absence of spaces count too,
        // which a comparison of parsed JSON would not notice.
        const QByteArray expectedBody = "{\"app_version\":\"" + AppState::appVersion().toUtf8()
                                        + "\",\"platform\":\"windows\"}";
        QCOMPARE(m_backend.lastRequest(QStringLiteral("kiosk/update-version")).body, expectedBody);
        QCOMPARE(version.value(QStringLiteral("platform")).toString(), QStringLiteral("windows"));
    }

    // The re-login: the stored device id (or DeviceId's when it is blank), no bearer token; the new
    // enrolment replaces "data" whole and the configuration is fetched again with its token.
    void reLoginReplacesTheEnrolment_data()
    {
        QTest::addColumn<QString>("storedDeviceId");
        QTest::newRow("stored device id") << kDeviceId;
        QTest::newRow("blank device id") << QStringLiteral("  ");
    }

    void reLoginReplacesTheEnrolment()
    {
        QFETCH(QString, storedDeviceId);
        QVariantMap stored = enrolledSession(kToken, configData(), storedDeviceId);
        QVariantMap data = stored.value(QStringLiteral("data")).toMap();
        // A marker that the new enrolment doesn't have. If "data" were merged and not replaced, it
        // would still be there after the re-login.
        data.insert(QStringLiteral("only_in_old_enrolment"), true);
        stored.insert(QStringLiteral("data"), data);
        KioskStorage::save(stored);
        scriptConfig(QStringLiteral("401 then ok"));
        scriptReLogin(QStringLiteral("ok"));

        startKiosk();
        QVERIFY(waitForFirstScreen());
        QCOMPARE(m_nav->currentScreenName(), QStringLiteral("Home Screen"));

        const FakeRequest reLogin = m_backend.lastRequest(QStringLiteral("kiosk/auto-login"));
        // The old token has just been rejected, so the device id in the body has to identify the
        // kiosk alone.
        QVERIFY(!reLogin.hasHeader("Authorization"));
        QCOMPARE(reLogin.header("Content-Type"), QByteArray("application/json"));
        // Empty stands for "no particular value expected". For the blank stored id the test only
        // requires that some non-blank id was sent; for the other row it must be kDeviceId.
        const QString expectedId = storedDeviceId.trimmed().isEmpty() ? QString() : kDeviceId;
        const QString sentId = reLogin.jsonObject().value(QStringLiteral("device_id")).toString();
        QVERIFY(!sentId.trimmed().isEmpty());
        if (!expectedId.isEmpty())
            QCOMPARE(sentId, expectedId);
        // Uses the request's index and not the last request, because the poll may add more.
        // Request 0 is the one answered with 401, and request 1 follows the re-login.
        QCOMPARE(m_backend.request(QStringLiteral("kiosk/config"), 0).bearerToken(), kToken);
        QCOMPARE(m_backend.request(QStringLiteral("kiosk/config"), 1).bearerToken(), kNewToken);

        const auto session = KioskStorage::load();
        QVERIFY(session);
        QCOMPARE(storedToken(), kNewToken);
        // The id that was sent is the one stored, also when the session held only a blank one
        // before. The next re-login then uses the same id.
        QCOMPARE(session->value(QStringLiteral("device_id")).toString(), sentId);
        QVERIFY(!session->value(QStringLiteral("data")).toMap().contains(QStringLiteral("only_in_old_enrolment")));
        // Neither bearer token reaches the log.
        QCOMPARE(LogCapture::lineContainingAny({kToken, kNewToken}), QString());
    }

    // A rejected re-login ends the session: "data" leaves the session file, the rest stays.
    void rejectedReLoginEndsTheSession()
    {
        QVariantMap stored = enrolledSession(kToken);
        stored.insert(QStringLiteral("printer"), QStringLiteral("kept"));
        KioskStorage::save(stored);
        scriptConfig(QStringLiteral("401"));
        scriptReLogin(QStringLiteral("404"));
        // Attached before the start so that the change is counted from the beginning. One signal
        // is expected, so the session must not be reported as expired twice.
        QSignalSpy expired(KioskConfig::instance(), &KioskConfig::sessionExpiredChanged);

        startKiosk();
        QVERIFY(waitForFirstScreen());
        QCOMPARE(m_nav->currentScreenName(), QStringLiteral("Activation Screen"));
        QCOMPARE(expired.count(), 1);
        const auto session = KioskStorage::load();
        QVERIFY(session);
        QVERIFY(!session->contains(QStringLiteral("data")));
        QCOMPARE(session->value(QStringLiteral("printer")).toString(), QStringLiteral("kept"));
    }

    // The splash stays at least its minimum time, even when the answer is there at once.
    void minimumStay()
    {
        QElapsedTimer timer;
        timer.start();
        // No session is saved, so the start ends at Activation without a configuration request,
        // and no network answer lengthens it.
        startKiosk();
        QVERIFY(waitForFirstScreen());
        QVERIFY2(timer.elapsed() >= minimumStayMs(), qPrintable(QString::number(timer.elapsed())));
    }

    // The crash of the previous run is resent once, and its file deleted before the send.
    void pendingCrashIsResent_data()
    {
        QTest::addColumn<QVariantMap>("crash");
        QTest::addColumn<bool>("enrolled");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("screen");
        // Type and screen are passed on as they were saved; only the message gets a prefix that
        // marks it as coming from an earlier run.
        QTest::newRow("full report") << QVariantMap{{"error_message", "boom"}, {"error_type", "printer_error"},
                                                    {"stack_trace", "at x"}, {"current_screen", "Menu Screen"}}
                                     << true << "[Previous session crash] boom" << "printer_error" << "Menu Screen";
        // Has none of the fields that the report needs, so the fallbacks show: "Unknown error",
        // the type "crash", and "/" as the screen.
        QTest::newRow("bare report") << QVariantMap{{"timestamp", "2024-01-01T10:00:00.000"}} << true
                                     << "[Previous session crash] Unknown error" << "crash" << "/";
        QTest::newRow("not enrolled") << QVariantMap{{"error_message", "boom"}} << false << QString() << QString() << QString();
    }

    void pendingCrashIsResent()
    {
        QFETCH(QVariantMap, crash);
        QFETCH(bool, enrolled);
        QFETCH(QString, message);
        QFETCH(QString, type);
        QFETCH(QString, screen);
        if (enrolled) {
            KioskStorage::save(enrolledSession(kToken));
            scriptConfig(QStringLiteral("ok"));
        }
        KioskStorage::savePendingCrash(crash);

        startKiosk();
        QVERIFY(waitForFirstScreen());
        // Checked before the split below, so it holds for a kiosk without a session as well: the
        // file is gone although nothing was sent.
        QVERIFY(!KioskStorage::loadPendingCrash());
        if (!enrolled) {
            QCOMPARE(m_backend.count(QStringLiteral("kiosk/report-error")), 0);
            return;
        }
        QCOMPARE(m_backend.count(QStringLiteral("kiosk/report-error")), 1);
        const QJsonObject report = m_backend.lastRequest(QStringLiteral("kiosk/report-error")).jsonObject();
        QCOMPARE(report.value(QStringLiteral("error_message")).toString(), message);
        QCOMPARE(report.value(QStringLiteral("error_type")).toString(), type);
        QCOMPARE(report.value(QStringLiteral("current_screen")).toString(), screen);
    }

    // A crash report that never gets an answer holds the splash for at most 10 s.
    void crashResendIsLimited()
    {
        KioskStorage::save(enrolledSession(kToken));
        scriptConfig(QStringLiteral("ok"));
        // Replaces the success answer from init(). The request is received and recorded but gets
        // no reply, so only a time limit can let the splash go on.
        m_backend.on("POST", QStringLiteral("kiosk/report-error"), FakeAnswer::hang());
        KioskStorage::savePendingCrash({{QStringLiteral("error_message"), QStringLiteral("boom")}});

        QElapsedTimer timer;
        timer.start();
        startKiosk();
        // Makes sure that the report really went out; otherwise the times below would say nothing
        // about the resend.
        QVERIFY(m_backend.waitForRequests(QStringLiteral("kiosk/report-error")));
        QVERIFY(waitForFirstScreen());
        QCOMPARE(m_nav->currentScreenName(), QStringLiteral("Home Screen"));
        QVERIFY(timer.elapsed() >= TimeScale::scaled(SplashScreenState::kCrashResendLimitMs));
        // The report's own time limit (15 s) is longer: it was still on its way.
        QVERIFY(timer.elapsed() < TimeScale::scaled(CrashReportService::kSendTimeoutMs) + 150);
    }

    // Payment setup mode: a PIN sheet closed without a PIN comes back; the control panel opens
    // only after a PIN has been accepted.
    void setupModeShowsThePinSheetAgain()
    {
        KioskStorage::save(enrolledSession(kToken));
        scriptConfig(QStringLiteral("ok card"));
        // Two closed sheets and then an accepted PIN, so exactly three sheets are expected. A
        // fourth would mean that the sheet came back after the PIN had been accepted.
        m_pinAnswers = {Presenter::kDismissed, Presenter::kDismissed, ControlPanelPinDialogState::kAccepted};

        startKiosk();
        QTRY_COMPARE_WITH_TIMEOUT(m_nav->currentScreenName(), QStringLiteral("Control Panel Screen"), 5000);
        QCOMPARE(m_pinSheets.size(), 3);
        QCOMPARE(m_nav->depth(), 1);
        QVERIFY(qobject_cast<ControlPanelScreenState *>(m_nav->topState())->requirePaymentSetup());
    }

    // Payment setup mode accepts only a login that may set up payment. A staff PIN whose
    // permissions hide the Integrations section would find no way on from the panel: the kiosk
    // goes Home (with the configuration it loaded) without card payment, and staff are told.
    void setupModeWithALoginThatMayNotSetUpPayment()
    {
        KioskStorage::save(enrolledSession(kToken));
        scriptConfig(QStringLiteral("ok card"));
        m_pinAnswers = {ControlPanelPinDialogState::kAccepted};
        // What a staff login sets before the sheet closes.
        Presenter::instance()->setResponder([this](int id, const PresenterRequest &r) {
            if (r.tag != ControlPanelPinDialogState::kTag)
                return;
            m_pinSheets << r.title;
            // The role and its permissions are set before the answer is given, because the answer
            // is what lets the splash go on and judge the login.
            QTimer::singleShot(0, Presenter::instance(), [id] {
                KioskConfig::setPermissions(StaffPermissions::roleDefaults(StaffPermissions::kRoleStaff));
                KioskConfig::setStaffRole(StaffPermissions::kRoleStaff);
                Presenter::instance()->answer(id, ControlPanelPinDialogState::kAccepted);
            });
        });

        startKiosk();
        // Looks at the bottom of the stack and not at the current screen, since the notice lies on
        // top of Home.
        QTRY_COMPARE_WITH_TIMEOUT(m_nav->stack().first().name, QStringLiteral("Home Screen"), 5000);
        QCOMPARE(m_pinSheets.size(), 1);
        // Home alone, under the notice.
        QCOMPARE(m_nav->stack().size() - Presenter::instance()->openIds().size(), 1);
        auto *home = qobject_cast<HomeScreenState *>(m_nav->stack().first().state.data());
        QVERIFY(home);
        QCOMPARE(home->config().value(QStringLiteral("data")).toMap().value(QStringLiteral("token")).toString(), kToken);
        QVERIFY(KioskConfig::cardPaymentWithheld());
        QVERIFY(KioskConfig::onlinePaymentMethods().isEmpty());
        // Searches the history and not the open requests, so the notice counts even if it has been
        // closed by now.
        bool told = false;
        for (const PresenterRequest &r : Presenter::instance()->history())
            told = told || r.tag == ControlPanelScreenState::kCardPaymentWithheldTag;
        QVERIFY(told);
    }

    // While the PIN sheet waits, the shell may take the kiosk elsewhere: the sheet goes with the
    // splash and does not come back.
    void setupModeEndsWhenTheShellNavigates()
    {
        KioskStorage::save(enrolledSession(kToken));
        scriptConfig(QStringLiteral("ok card"));
        m_pinAnswers.clear(); // nobody answers

        startKiosk();
        QTRY_COMPARE_WITH_TIMEOUT(m_pinSheets.size(), 1, 5000);
        QCOMPARE(m_nav->depth(), 2); // the splash and the sheet over it
        // The next line checks the screen without running the event loop, so the shell has to
        // navigate within this very call.
        KioskConfig::setKioskInactive(true);
        QCOMPARE(m_nav->currentScreenName(), QStringLiteral("Out of Order Screen"));
        // Three times the delay after which a closed sheet is shown again. A re-show still pending
        // from the splash would come up in this time and raise the count to 2.
        QTest::qWait(TimeScale::scaled(SplashScreenState::kPinSheetReshowDelayMs) * 3);
        QCOMPARE(m_pinSheets.size(), 1);
        QCOMPARE(m_nav->depth(), 1);
        QVERIFY(Presenter::instance()->openIds().isEmpty());
        // The offline bypass must not stay on after payment setup mode has ended this way.
        QVERIFY(!ErrorHandler::bypassingOffline());
    }
};

// Supplies main(). The class with Q_OBJECT is defined in a .cpp file, so its moc file has to be
// included below, after the class.
QTEST_MAIN(TestSplashScreen)
#include "tst_splash_screen.moc"
