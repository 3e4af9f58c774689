// The activation screen against a fake backend on loopback: which answers enrol the kiosk, what
// each failure shows, and what is stored.

#include "support/startup_fixture.h"

#include "core/navigator.h"
#include "entry/activation_screen_state.h"
#include "entry/out_of_order_screen_state.h"
#include "staff/control_panel_pin_dialog.h"
#include "shell/kiosk_shell.h"
#include "support/log_capture.h"
#include "components/virtual_keyboard_controller.h"

#include <QSignalSpy>
#include <QtTest>

using namespace kelvo;
using namespace kelvo::test;

namespace {

// Two different values, so a stored token tells which enrolment wrote it: init() saves a session
// with the old one, and the scripted answers carry the new one.
const QString kNewToken = QStringLiteral("tok-activated-7");
const QString kOldToken = QStringLiteral("tok-old-1");

// Comparing the whole list checks the order of the routes too, and that no extra route, such as
// the activation screen, is left on the stack.
QStringList stackNames(const Navigator &nav)
{
    QStringList names;
    for (const Route &route : nav.stack())
        names << route.name;
    return names;
}

// Types text on the on-screen keyboard as staff would: shift for capitals, the symbol page for
// digits and signs.
void typeOnKeyboard(VirtualKeyboardController &keyboard, const QString &text)
{
    for (const QChar c : text) {
        // A space counts as no symbol, so it is typed from the letters page: after a digit the
        // page switches back first. In "Demo-1234" the page switches once, at the hyphen, and the
        // digits then stay on the symbol page.
        const bool symbol = !c.isLetter() && c != QLatin1Char(' ');
        if (symbol != keyboard.symbolsMode())
            keyboard.pressKey(VirtualKeyboardController::kSwitchPage);
        // Compares with the keyboard's present state instead of counting presses, so it works
        // whether or not shift drops by itself after a capital. For "De", shift is pressed before
        // D, and pressed again before e only if it is still on.
        if (c.isLetter() && c.isUpper() != keyboard.shiftOn())
            keyboard.pressKey(VirtualKeyboardController::kShift);
        if (c == QLatin1Char(' '))
            keyboard.pressKey(VirtualKeyboardController::kSpace);
        else
            keyboard.pressKey(QString(c).toLower());
    }
}

} // namespace

// One fake backend serves the whole run, while the shell and its navigator live for one test or
// data row. Services such as the poller, the menu cache and the stored session are shared by the
// process, so init() and cleanup() must put them back between rows.
class TestActivationScreen : public QObject
{
    Q_OBJECT

private:
    FakeBackend m_backend;
    // The real shell: it answers the closed and inactive flags by replacing the route stack.
    std::unique_ptr<KioskShell> m_shell;
    // Belongs to the shell's side: it is set when openScreen() makes the shell and dropped
    // together with it in cleanup(), and is never deleted here.
    Navigator *m_nav = nullptr;
    // A guarded pointer, because replacing the route stack can destroy the screen's state in the
    // middle of an activation. It then reads as null, which answers() checks before it looks at
    // the error line.
    QPointer<ActivationScreenState> m_state;

    void openScreen()
    {
        if (!m_shell) {
            m_shell = std::make_unique<KioskShell>();
            m_nav = m_shell->createNavigator(makeScreenRoute(Screen::Activation));
        } else {
            m_nav->replaceAll(makeScreenRoute(Screen::Activation));
        }
        m_state = qobject_cast<ActivationScreenState *>(m_nav->topState());
        QVERIFY(m_state);
    }

    // Runs one activation to its end.
    void activateWith(const QString &code)
    {
        m_state->codeController()->setText(code);
        // The spy must exist before activate() is called, or a signal sent during the call would
        // be missed.
        QSignalSpy finished(m_state.data(), &ActivationScreenState::activationFinished);
        m_state->activate();
        // An activation can be over when activate() returns, as with a blank code. Waiting then
        // would run out the five seconds and fail, so the wait is only for one still under way.
        if (m_state->isActivating())
            QVERIFY(finished.wait(5000));
    }

private slots:
    void initTestCase()
    {
        // Shortens the program's scaled waits, so that a request that hangs reaches its time-out
        // within the five seconds the tests wait for it.
        TimeScale::setFactorForTests(kTimeFactor);
        LogCapture::install();
        QVERIFY(m_backend.start());
    }

    // Qt Test runs this before each test function and again before each data row, so no row sees
    // the session, routes or requests of the row before.
    void init()
    {
        resetStartupState();
        // Set anew each time because the "refused" row of answers() points the address at a place
        // where nothing answers.
        KioskConfig::setSiteAddress(m_backend.siteAddress());
        m_backend.clearRoutes();
        m_backend.clearRequests();
        // A successful enrolment can go on to ask for the menu; a fixed 404 gives those requests a
        // known answer. Tests that need other paths script them on top of this.
        m_backend.on("GET", QStringLiteral("menu/*"), FakeAnswer::failure(QStringLiteral("no menu"), 404));
        LogCapture::clear();
        // The session of an earlier enrolment, with things a staff member had set up.
        QVariantMap old = enrolledSession(kOldToken);
        // These extra entries make the old session easy to tell apart: a refused activation must
        // leave them in place and an accepted one must remove them. Saving an admin PIN in the
        // session also keeps its hash in a file that clear() does not delete.
        old.insert(QStringLiteral("admin_pin"), QStringLiteral("9999"));
        old.insert(QStringLiteral("printer_ip"), QStringLiteral("10.0.0.9"));
        KioskStorage::save(old);
    }

    void cleanup()
    {
        // The shell goes first, with its screens, while the poller and the menu cache they use
        // still exist; those two are reset only afterwards.
        m_shell.reset();
        m_nav = nullptr;
        ConfigPoller::resetForTests();
        MenuCacheService::resetForTests();
        // Runs the event loop briefly, so that queued calls and deferred deletions from this test
        // are done before the next init() builds its state.
        QTest::qWait(20);
    }

    void answers_data()
    {
        QTest::addColumn<QByteArray>("answer"); // JSON or other text; "hang" and "refused" script no answer
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("error");     // the line under the field; "" for none
        QTest::addColumn<QStringList>("stack"); // the routes afterwards
        QTest::addColumn<bool>("stored");       // the answer replaced the session
        QTest::addColumn<bool>("inactive");

        // The three bodies differ only in what a row is about: the same configuration with a
        // token, without one, and with a token but the branch flags that lead to Out of Order.
        const QByteArray data = QJsonDocument(withToken(configData(), kNewToken)).toJson(QJsonDocument::Compact);
        const QByteArray noToken = QJsonDocument(configData()).toJson(QJsonDocument::Compact);
        const QByteArray closedBranch = QJsonDocument(withToken(configData({1, 0, 1}), kNewToken)).toJson(QJsonDocument::Compact);
        const QStringList activation{QStringLiteral("Activation Screen")};
        const QStringList homeAndPanel{QStringLiteral("Home Screen"), QStringLiteral("Control Panel Screen")};
        const QStringList outOfOrder{QStringLiteral("Out of Order Screen")};
        const QString connection = ActivationScreenState::kConnectionFailedText;
        const QString invalid = ActivationScreenState::kInvalidCodeText;

        // The first three rows show the marks that each count as acceptance: success true, the
        // status text "success", or error_type 200. All three come with HTTP status 200 and a
        // token.
        QTest::newRow("accepted") << QByteArray(R"({"success":true,"data":)" + data + "}") << 200 << ""
                                  << homeAndPanel << true << false;
        QTest::newRow("accepted by status text") << QByteArray(R"({"status":"success","data":)" + data + "}") << 200
                                                 << "" << homeAndPanel << true << false;
        // Here success is false and the activation is still accepted, because error_type 200 comes
        // with a token. The next row has a 200 in the body but no token, and is refused with the
        // backend's own message.
        QTest::newRow("accepted by error_type 200 with a token")
            << QByteArray(R"({"success":false,"error_type":200,"data":)" + data + "}") << 200 << "" << homeAndPanel
            << true << false;
        QTest::newRow("success false, status 200, no token")
            << QByteArray(R"({"success":false,"status":200,"message":"Code expired"})") << 200 << "Code expired"
            << activation << false << false;
        // A success mark alone does not enrol: without a token the kiosk would have nothing to
        // poll with. The answer holds no text to show, so the general invalid code line appears.
        QTest::newRow("success true without a token")
            << QByteArray(R"({"success":true,"data":)" + noToken + "}") << 200 << invalid << activation << false << false;
        // A token of two spaces is not empty as a string but counts as none, so it must not be
        // stored.
        QTest::newRow("blank token") << QByteArray(R"({"success":true,"data":{"token":"  "}})") << 200 << invalid
                                     << activation << false << false;
        // A null message must not show as an empty line; the text is taken from the error field
        // instead. The row after it does the same with only msg, and "no text" ends at the general
        // line.
        QTest::newRow("null message, error text")
            << QByteArray(R"({"success":false,"message":null,"error":"Wrong code"})") << 200 << "Wrong code"
            << activation << false << false;
        QTest::newRow("msg only") << QByteArray(R"({"msg":"Nope"})") << 422 << "Nope" << activation << false << false;
        QTest::newRow("no text") << QByteArray(R"({"success":false})") << 422 << invalid << activation << false << false;
        // The body is the one the first row accepts; only the HTTP status differs. 201 instead of
        // 200 is enough to refuse it and to leave the old session alone.
        QTest::newRow("accepted answer with status 201") << QByteArray(R"({"success":true,"data":)" + data + "}") << 201
                                                         << invalid << activation << false << false;
        // The kiosk is marked inactive although nothing is stored, so the flag comes from this
        // refusal and not from a saved configuration. The 403 after it, without the entry in
        // errors, is an ordinary refusal with its message under the field.
        QTest::newRow("403 kiosk_inactive")
            << QByteArray(R"({"success":false,"message":"Kiosk inactive","errors":{"kiosk_inactive":true}})") << 403
            << "" << outOfOrder << false << true;
        QTest::newRow("403 without kiosk_inactive")
            << QByteArray(R"({"success":false,"message":"Device blocked","errors":{}})") << 403 << "Device blocked"
            << activation << false << false;
        // An answer that is not a JSON object says nothing about the code, so staff see the
        // connection text. That holds for status 200 as well, as the next two rows show with plain
        // text and with an array.
        QTest::newRow("500 HTML") << QByteArray("<html><body>Bad gateway</body></html>") << 500 << connection
                                  << activation << false << false;
        QTest::newRow("200 not JSON") << QByteArray("OK") << 200 << connection << activation << false << false;
        QTest::newRow("JSON array") << QByteArray("[1,2]") << 200 << connection << activation << false << false;
        QTest::newRow("time-out") << QByteArray("hang") << 0 << connection << activation << false << false;
        QTest::newRow("no network") << QByteArray("refused") << 0 << connection << activation << false << false;
        // The one row that is both stored and inactive: the enrolment succeeds and is kept, yet
        // the kiosk ends on Out of Order because the branch is off.
        QTest::newRow("accepted, branch inactive")
            << QByteArray(R"({"success":true,"data":)" + closedBranch + "}") << 200 << "" << outOfOrder << true << true;
    }

    void answers()
    {
        QFETCH(QByteArray, answer);
        QFETCH(int, status);
        QFETCH(QString, error);
        QFETCH(QStringList, stack);
        QFETCH(bool, stored);
        QFETCH(bool, inactive);

        const QString path = QStringLiteral("kiosk/activate");
        // The answer text picks how it is served: two words stand for no answer at all, a leading
        // brace or bracket means JSON with the row's status, and anything else goes out as HTML.
        // So "OK" arrives with status 200 and type text/html.
        if (answer == "hang")
            m_backend.on("POST", path, FakeAnswer::hang());
        else if (answer == "refused")
            KioskConfig::setSiteAddress(FakeHttpServer::refusedUrl().toString());
        else if (answer.startsWith('{') || answer.startsWith('['))
            m_backend.on("POST", path, FakeAnswer::jsonText(answer, status));
        else
            m_backend.on("POST", path, FakeAnswer::raw(status, answer, "text/html"));
        // init() has just saved a session, so load() holds a value here and may be dereferenced.
        const QVariantMap before = *KioskStorage::load();

        openScreen();
        // The spaces around the code are there to be trimmed: the session must later hold "CODE-9"
        // exactly.
        activateWith(QStringLiteral("  CODE-9  "));

        QCOMPARE(stackNames(*m_nav), stack);
        QCOMPARE(KioskConfig::kioskInactive(), inactive);
        // When the shell has replaced the stack the state may be gone, and there is no error line
        // left to compare.
        if (m_state) {
            QCOMPARE(m_state->activationError(), error);
            QCOMPARE(m_state->hasError(), !error.isEmpty());
            QVERIFY(!m_state->isActivating());
        }

        const QVariantMap after = *KioskStorage::load();
        if (!stored) {
            // Comparing the whole map proves that a refusal changes nothing, down to the old
            // token, PIN and printer address.
            QCOMPARE(after, before);
            QVERIFY(!ConfigPoller::isRunning());
            return;
        }
        // The answer, the code as sent and the device id: nothing of the old session survives.
        QVariantMap expected = QJsonDocument::fromJson(answer).object().toVariantMap();
        const FakeRequest request = m_backend.lastRequest(path);
        expected.insert(QStringLiteral("activation_code"), QStringLiteral("CODE-9"));
        // The device id is not fixed by the test, so it is read from the request that was sent.
        // This also proves that the stored id and the sent id are the same.
        expected.insert(QStringLiteral("device_id"), request.jsonObject().value(QStringLiteral("device_id")).toString());
        QCOMPARE(after, expected);
        QCOMPARE(storedToken(), kNewToken);
        QVERIFY(ConfigPoller::isRunning());
        QCOMPARE(KioskConfig::kioskName(), QStringLiteral("Front Kiosk"));
    }

    // Enrolled at a branch that is closed or switched off: the shell takes the kiosk to Store
    // Closed or Out of Order while the activation is still applying the answer. The poll must run
    // all the same, for it alone takes the kiosk back once the backend opens the branch.
    void leavesClosedOrOffBranchWhenTheBackendOpens_data()
    {
        QTest::addColumn<QJsonObject>("data");
        QTest::addColumn<QString>("first");
        QTest::newRow("branch closed") << configData({}, false) << QStringLiteral("Store Closed Screen");
        QTest::newRow("branch switched off") << configData({1, 0, 1}) << QStringLiteral("Out of Order Screen");
    }

    void leavesClosedOrOffBranchWhenTheBackendOpens()
    {
        QFETCH(QJsonObject, data);
        QFETCH(QString, first);
        m_backend.on("POST", QStringLiteral("kiosk/activate"),
            FakeAnswer::jsonText(QJsonDocument(QJsonObject{{"success", true}, {"data", withToken(data, kNewToken)}})
                                     .toJson(QJsonDocument::Compact)));
        // Until the test changes it, the poll gets the same closed or switched-off data as the
        // activation, so a poll that comes early does not move the kiosk off its first page.
        m_backend.on("GET", QStringLiteral("kiosk/config"), FakeAnswer::ok(data));
        openScreen();
        activateWith(QStringLiteral("CODE-9"));
        QCOMPARE(stackNames(*m_nav), QStringList{first});
        QVERIFY(ConfigPoller::isRunning());
        QVERIFY(MenuCacheService::instance()->isReloadScheduled());

        // The backend opens the branch: the next poll leaves the page, the splash opens Home.
        m_backend.on("GET", QStringLiteral("kiosk/config"), FakeAnswer::ok(configData()));
        // Retries until Home is the only route, so the splash in between may come and go.
        QTRY_COMPARE_WITH_TIMEOUT(stackNames(*m_nav), QStringList{QStringLiteral("Home Screen")}, 10000);
        QCOMPARE(m_backend.lastRequest(QStringLiteral("kiosk/config")).bearerToken(), kNewToken);
    }

    // The backend refuses an inactive kiosk: nothing is stored, so there is no session to poll
    // with. Out of Order does not stay for ever: after a pause the kiosk asks for a code again.
    void inactiveKioskComesBackToActivation()
    {
        m_backend.on("POST", QStringLiteral("kiosk/activate"),
            FakeAnswer::jsonText(R"({"success":false,"message":"Kiosk inactive","errors":{"kiosk_inactive":true}})", 403));
        // init() saved an enrolled session, whose token would give the kiosk something to poll
        // with; it has to go before the refusal.
        KioskStorage::clear();
        openScreen();
        activateWith(QStringLiteral("CODE-9"));
        QCOMPARE(stackNames(*m_nav), QStringList{QStringLiteral("Out of Order Screen")});
        QVERIFY(!ConfigPoller::isRunning());
        // Allows three times the scaled pause, so that a slow machine does not fail the test.
        QTRY_COMPARE_WITH_TIMEOUT(stackNames(*m_nav), QStringList{QStringLiteral("Activation Screen")},
            TimeScale::scaled(OutOfOrderScreenState::kRestartWithoutPollMs) * 3);
        // The flag has to be down again, or the shell would have reason to take the kiosk straight
        // back to Out of Order.
        QVERIFY(!KioskConfig::kioskInactive());
        QCOMPARE(m_backend.count(QStringLiteral("kiosk/config")), 0); // nothing to ask with
    }

    // The request: the trimmed code and the device id, JSON, no bearer token.
    void requestShape()
    {
        m_backend.on("POST", QStringLiteral("kiosk/activate"), FakeAnswer::failure(QStringLiteral("Nope"), 422));
        openScreen();
        activateWith(QStringLiteral("\tCODE-9 "));
        const FakeRequest request = m_backend.lastRequest(QStringLiteral("kiosk/activate"));
        QVERIFY(request.isValid());
        QCOMPARE(request.header("Content-Type"), QByteArray("application/json"));
        QCOMPARE(request.header("Accept"), QByteArray("application/json"));
        // The old session from init() has a token at this moment, so this shows that the
        // activation leaves it out on purpose and not for lack of one.
        QVERIFY(!request.hasHeader("Authorization"));
        const QJsonObject body = request.jsonObject();
        QCOMPARE(body.value(QStringLiteral("activation_code")).toString(), QStringLiteral("CODE-9"));
        QVERIFY(!body.value(QStringLiteral("device_id")).toString().trimmed().isEmpty());
        // Exactly the two entries checked above; any further field in the body fails here.
        QCOMPARE(body.keys().size(), 2);
    }

    void blankCodeSendsNothing()
    {
        openScreen();
        activateWith(QStringLiteral("   "));
        QCOMPARE(m_state->activationError(), ActivationScreenState::kEmptyCodeText);
        QCOMPARE(m_backend.count(QStringLiteral("kiosk/activate")), 0);
    }

    // A new activation clears the error as it starts; typing does not.
    void errorLifecycle()
    {
        m_backend.on("POST", QStringLiteral("kiosk/activate"), FakeAnswer::failure(QStringLiteral("Nope"), 422));
        openScreen();
        activateWith(QStringLiteral("A"));
        QCOMPARE(m_state->activationError(), QStringLiteral("Nope"));
        m_state->codeController()->setText(QStringLiteral("AB"));
        QVERIFY(m_state->hasError());

        // A hanging answer keeps the second activation open, so the checks below see the moment
        // when the old error is gone and no new one has come. It ends through the time-out.
        m_backend.on("POST", QStringLiteral("kiosk/activate"), FakeAnswer::hang());
        m_state->activate();
        QVERIFY(m_state->isActivating());
        QVERIFY(!m_state->hasError());
        QTRY_VERIFY_WITH_TIMEOUT(!m_state->isActivating(), 5000);
        QCOMPARE(m_state->activationError(), ActivationScreenState::kConnectionFailedText);
    }

    // The code typed on the on-screen keyboard; its return key twice in a row sends one request.
    void keyboardReturnTwiceSendsOnce()
    {
        // The delay of 100 ms keeps the first request in flight while the second return key is
        // pressed.
        m_backend.on("POST", QStringLiteral("kiosk/activate"),
                     FakeAnswer::failure(QStringLiteral("Nope"), 422).delayed(100));
        openScreen();
        VirtualKeyboardController keyboard(m_state->codeController(), false);
        connect(&keyboard, &VirtualKeyboardController::returnPressed, m_state.data(), &ActivationScreenState::activate);
        typeOnKeyboard(keyboard, QStringLiteral("Demo-1234"));
        // Checked before sending, so that a typing fault shows here and not as a wrong code in the
        // request.
        QCOMPARE(m_state->codeController()->text(), QStringLiteral("Demo-1234"));
        QSignalSpy finished(m_state.data(), &ActivationScreenState::activationFinished);
        keyboard.pressKey(VirtualKeyboardController::kReturn);
        keyboard.pressKey(VirtualKeyboardController::kReturn);
        QVERIFY(finished.wait(5000));
        // Waits on past the first answer: a second request, itself answered after 100 ms, would
        // have arrived and finished by now and would raise both counts.
        QTest::qWait(200);
        QCOMPARE(m_backend.count(QStringLiteral("kiosk/activate")), 1);
        QCOMPARE(finished.count(), 1);
        QCOMPARE(m_backend.lastRequest(QStringLiteral("kiosk/activate")).jsonObject().value(QStringLiteral("activation_code")).toString(),
                 QStringLiteral("Demo-1234"));
    }

    // Neither the activation code nor the token reaches the log.
    void secretsStayOutOfTheLog()
    {
        // The accepted path is used because it handles both secrets: the code goes out in the
        // request and the token comes back and is stored.
        m_backend.on("POST", QStringLiteral("kiosk/activate"),
                     FakeAnswer::ok(withToken(configData(), kNewToken)));
        openScreen();
        activateWith(QStringLiteral("SECRET-CODE-77"));
        QCOMPARE(storedToken(), kNewToken);
        // Guards the next check, which would also pass if nothing had been captured. The
        // comparison with an empty string then shows the offending line when it fails.
        QVERIFY(!LogCapture::lines().isEmpty());
        QCOMPARE(LogCapture::lineContainingAny({QStringLiteral("SECRET-CODE-77"), kNewToken}), QString());
    }

    // Every opening of the screen empties the menu cache and stops its reload.
    void openingClearsTheMenuCache()
    {
        MenuCacheService::instance()->start();
        // Confirms that a reload was scheduled first; otherwise the final check would hold even if
        // opening the screen did nothing.
        QVERIFY(MenuCacheService::instance()->isReloadScheduled());
        openScreen();
        QVERIFY(!MenuCacheService::instance()->isReloadScheduled());
    }

    // The power icon's long press opens the system settings to anyone only while the kiosk has
    // never been activated (an installer may need Wi-Fi first); once there has been a session, an
    // admin PIN first. A failure to open them is only logged.
    void powerIconOpensTheSettings_data()
    {
        QTest::addColumn<QString>("session"); // "none", "deactivated", "device id only", "expired", "enrolled"
        QTest::addColumn<int>("sheetAnswer"); // the admin PIN sheet's answer
        QTest::addColumn<bool>("sheet");
        QTest::addColumn<bool>("opened");
        const int accepted = ControlPanelPinDialogState::kAccepted;
        const int dismissed = Presenter::kDismissed;
        // With no sheet expected, the answer column plays no part. In the other rows the settings
        // open exactly when the sheet is accepted.
        QTest::newRow("never activated") << "none" << dismissed << false << true;
        QTest::newRow("deactivated after an admin PIN was known") << "deactivated" << dismissed << true << false;
        QTest::newRow("deactivated, admin PIN accepted") << "deactivated" << accepted << true << true;
        QTest::newRow("only a device id so far") << "device id only" << dismissed << false << true;
        QTest::newRow("enrolled, admin PIN accepted") << "enrolled" << accepted << true << true;
        QTest::newRow("enrolled, sheet closed") << "enrolled" << dismissed << true << false;
        QTest::newRow("session expired, sheet closed") << "expired" << dismissed << true << false;
    }

    void powerIconOpensTheSettings()
    {
        QFETCH(QString, session);
        QFETCH(int, sheetAnswer);
        QFETCH(bool, sheet);
        QFETCH(bool, opened);
        // The value "enrolled" has no branch of its own: the session from init(), with its token
        // and admin PIN, is used as it is.
        if (session == QLatin1String("none")) {
            KioskStorage::clear();
            // clear() alone is not enough, since the PIN hash kept from init()'s session would
            // survive it and the kiosk would not count as never activated.
            KioskStorage::removeKeptFilesForTests();
        } else if (session == QLatin1String("deactivated")) {
            // The order matters: the PIN is saved first, and clear() then removes the session but
            // leaves the PIN's hash, as a deactivation does.
            KioskStorage::saveAdminPin(QStringLiteral("4321"));
            KioskStorage::clear();
        } else if (session == QLatin1String("device id only")) {
            KioskStorage::clear();
            KioskStorage::removeKeptFilesForTests();
            KioskStorage::save({{QStringLiteral("device_id"), QStringLiteral("KIOSK-aaaa-bbbb-cccc-dddd")}});
        } else if (session == QLatin1String("expired")) {
            KioskStorage::clearSessionOnly();
        }
        // Gets one entry for each PIN sheet shown, so a single comparison covers how many there
        // were and whether each took only the admin PIN.
        QList<bool> adminOnly;
        Presenter::instance()->setResponder([&](int id, const PresenterRequest &r) {
            if (r.tag != ControlPanelPinDialogState::kTag)
                return;
            adminOnly << qobject_cast<ControlPanelPinDialogState *>(r.state.data())->adminOnly();
            // The answer is given from the event loop, after this responder has returned. The id
            // and the answer are captured by value because the inner function runs when the outer
            // call is over.
            QTimer::singleShot(0, Presenter::instance(), [id, sheetAnswer] { Presenter::instance()->answer(id, sheetAnswer); });
        });
        int openedCount = 0;
        ActivationScreenState::setSettingsOpenerForTests([&] {
            ++openedCount;
            // Reports a failure each time, which makes the log line checked at the end appear
            // whenever the opener was called, and no real settings window opens.
            return platform::Status{false, QStringLiteral("no settings program")};
        });
        openScreen();
        QSignalSpy done(m_state.data(), &ActivationScreenState::settingsRequestFinished);
        m_state->openSettings();
        // Without a sheet the request can finish inside openSettings(), and the spy then already
        // holds the signal.
        if (done.isEmpty())
            QVERIFY(done.wait(5000));
        // The responder refers to local variables of this test, so it is removed before they go
        // out of scope.
        Presenter::instance()->setResponder({});
        QCOMPARE(adminOnly, sheet ? QList<bool>{true} : QList<bool>{});
        QCOMPARE(openedCount, opened ? 1 : 0);
        QCOMPARE(!LogCapture::linesStartingWith(QStringLiteral("Failed to open Windows settings: no settings program")).isEmpty(),
                 opened);
    }

    // The long press asks for the admin PIN only where one entered could be checked; a sheet
    // nothing can check would lock staff out of the settings for good.
    void settingsAskForAPinOnlyWhenOneCanBeChecked_data()
    {
        QTest::addColumn<QString>("holds"); // what the session holds besides a device id
        QTest::addColumn<bool>("hashKept");
        QTest::addColumn<bool>("sheet");
        const QStringList holds{QStringLiteral("activation_code"), QStringLiteral("data without token"),
                                QStringLiteral("data with token"), QStringLiteral("admin_pin"),
                                QStringLiteral("staff_pin")};
        for (const QString &h : holds) {
            for (const bool hash : {false, true}) {
                // A kept hash, a token or an admin PIN makes an entered PIN checkable. A session
                // with only a staff PIN and no hash therefore opens the settings directly, while
                // the same session with a hash shows the sheet.
                const bool checkable = hash || h == QLatin1String("data with token") || h == QLatin1String("admin_pin");
                QTest::newRow(qPrintable(h + (hash ? QStringLiteral(", hash kept") : QStringLiteral(", no hash"))))
                    << h << hash << checkable;
            }
        }
    }

    void settingsAskForAPinOnlyWhenOneCanBeChecked()
    {
        QFETCH(QString, holds);
        QFETCH(bool, hashKept);
        QFETCH(bool, sheet);
        KioskStorage::clear();
        KioskStorage::removeKeptFilesForTests();
        // Leaves the hash as the only trace of an earlier PIN; the session that the row describes
        // is saved afterwards.
        if (hashKept) {
            KioskStorage::saveAdminPin(QStringLiteral("4321"));
            KioskStorage::clear();
        }
        QVariantMap session{{QStringLiteral("device_id"), QStringLiteral("KIOSK-aaaa-bbbb-cccc-dddd")}};
        if (holds == QLatin1String("activation_code"))
            session.insert(holds, QStringLiteral("OLD-CODE"));
        else if (holds == QLatin1String("data without token"))
            session.insert(QStringLiteral("data"), QVariantMap{{QStringLiteral("kiosk"), QVariantMap{}}});
        else if (holds == QLatin1String("data with token"))
            session.insert(QStringLiteral("data"), QVariantMap{{QStringLiteral("token"), kOldToken}});
        else
            session.insert(holds, QStringLiteral("2468"));
        KioskStorage::save(session);
        // Checks the starting point: saving a session with an admin PIN creates the hash by
        // itself, so the row "admin_pin, no hash" does have one by now. A staff PIN creates none.
        QCOMPARE(KioskStorage::hasAdminPinHash(), hashKept || holds == QLatin1String("admin_pin"));

        int sheets = 0;
        Presenter::instance()->setResponder([&](int id, const PresenterRequest &r) {
            if (r.tag != ControlPanelPinDialogState::kTag)
                return;
            ++sheets;
            // The sheet is dismissed every time, so the settings may open only when no sheet was
            // shown. That is why the two expected counts below are opposites.
            QTimer::singleShot(0, Presenter::instance(), [id] { Presenter::instance()->answer(id, Presenter::kDismissed); });
        });
        int openedCount = 0;
        ActivationScreenState::setSettingsOpenerForTests([&] {
            ++openedCount;
            return platform::Status{true, {}};
        });
        openScreen();
        QSignalSpy done(m_state.data(), &ActivationScreenState::settingsRequestFinished);
        m_state->openSettings();
        if (done.isEmpty())
            QVERIFY(done.wait(5000));
        Presenter::instance()->setResponder({});
        QCOMPARE(sheets, sheet ? 1 : 0);
        QCOMPARE(openedCount, sheet ? 0 : 1);
    }
};

// Creates the application object, whose event loop the timers and loopback requests need, and runs
// the test slots, each once for every row its data slot supplies.
QTEST_MAIN(TestActivationScreen)
#include "tst_activation_screen.moc"
