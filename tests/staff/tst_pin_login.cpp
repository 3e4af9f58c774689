// The PIN sheet's login: the backend decides whenever it answers; the stored PIN of the role only
// when the request got no answer at all. No PIN reaches a log line.

#include "staff/pin_lockout.h"
#include "support/process_state.h"
#include "staff/staff_permissions.h"
#include "core/kiosk_config.h"
#include "core/kiosk_storage.h"
#include "core/presenter.h"
#include "core/time_scale.h"
#include "fakes/fake_staff_auth.h"
#include "core/kiosk_api.h"

#include "staff/control_panel_pin_dialog.h"
#include "components/virtual_keyboard_controller.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QtTest>

using namespace kelvo;

namespace {

// The bearer token that init() saves in the session. login() compares it with the token of each
// request that got an answer.
const QString kToken = QStringLiteral("tok-7f3e9a");
// The two PINs differ in every position, so one role's PIN cannot pass for the other's. Both have
// four characters because the fourth key starts the check.
const QString kAdminPin = QStringLiteral("4821");
const QString kStaffPin = QStringLiteral("1357");

// Collects the messages of all tests and is not emptied between them. cleanupTestCase() searches
// the whole list, while responseLogIsMasked() notes the size first and looks only at what came
// after.
QStringList g_logs;
// It lives at namespace scope because the clock function installed by init() captures nothing and
// reads it at each call. A test lets time pass by adding to it, without waiting.
qint64 g_now = 0; // the lock-out's wall clock
QtMessageHandler g_previousHandler = nullptr;

// Keeps a copy of the message and then hands it on to the handler that was installed before, so
// the normal test output stays complete.
void captureLog(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    g_logs.append(message);
    if (g_previousHandler)
        g_previousHandler(type, context, message);
}

// A JSON object becomes a QVariantMap whose values keep their JSON types, so 1 stays a number and
// "0" stays a string. Empty text gives an invalid QVariant.
QVariant json(const QString &text)
{
    if (text.isEmpty())
        return {};
    return QJsonDocument::fromJson(text.toUtf8()).toVariant();
}

// "key=1 other=0" as a map of flags; "all" all eight granted; "staff" the staff defaults.
QVariantMap flags(const QString &spec)
{
    if (spec == QLatin1String("all"))
        return StaffPermissions::allGranted();
    if (spec == QLatin1String("staff"))
        return StaffPermissions::roleDefaults(StaffPermissions::kRoleStaff);
    QVariantMap map;
    // Skipping empty parts makes an empty spec give an empty map instead of one broken pair. Each
    // remaining part needs a '=', because kv[1] is read without a check.
    for (const QString &pair : spec.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        const QStringList kv = pair.split(QLatin1Char('='));
        // Only "1" counts as granted: "orders=1 reports=0" becomes orders true and reports false.
        // Flags that are not named are absent from the map, and an absent flag is not equal to a
        // false one in the comparison.
        map.insert(kv[0], kv[1] == QLatin1String("1"));
    }
    return map;
}

// How the backend behaves in one row of login(). Unreachable is the only case without any HTTP
// answer, and so the only one in which a stored PIN may decide. In the other cases the request
// arrives and is answered, if only with an error or an unreadable body.
enum class Backend { Accounts, Rejects401WithText, Rejects401Bare, ServerErrorBare, Unreadable, Unreachable };

// What an earlier login left in force; no login may keep it.
const QString kEarlierLogin = QStringLiteral("orders=1 updates=1");

} // namespace

// Lets the enum travel through a QVariant as a test data column. The macro has to stand at global
// scope, hence after the namespace is closed.
Q_DECLARE_METATYPE(Backend)

class TestPinLogin : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // Installed before the first test, so that no login of the program escapes the search in
        // cleanupTestCase().
        g_previousHandler = qInstallMessageHandler(captureLog);
        TimeScale::setFactorForTests(0.01);
    }

    // Runs before every test and every data row, so each starts from the same stored session,
    // permissions and time. If a check in here fails, Qt Test does not run the test itself.
    void init()
    {
        test::resetProcessState();
        KioskStorage::clear();
        m_backend = std::make_unique<FakeBackend>();
        // The server has to be running before its root is asked for and handed to KioskApi on the
        // next line.
        QVERIFY(m_backend->start());
        KioskApi::setApiRootForTests(m_backend->apiRoot().toString());
        // The session holds the token at data.token. login() also relies on this save when it
        // dereferences the result of KioskStorage::load() without a check.
        KioskStorage::save({{QStringLiteral("data"), QVariantMap{{QStringLiteral("token"), kToken}}}});
        // Permissions are in force before each login, so a refusal can be seen to leave them alone
        // and an accepted login to replace them entirely.
        KioskConfig::setPermissions(flags(kEarlierLogin));
        // A fixed start makes the expected lock times exact. It is also large enough to be set
        // back: a day earlier is 1,699,913,600,000, still far above zero.
        g_now = 1'700'000'000'000;
        PinLockout::setClockForTests([] { return g_now; });
    }

    // Runs after each test, also after a failed one. The clock override goes first, then the
    // server, then the API root that pointed at it.
    void cleanup()
    {
        PinLockout::setClockForTests({});
        m_backend.reset();
        KioskApi::resetForTests();
    }

    void cleanupTestCase()
    {
        // With the old handler back in place nothing more is appended to g_logs, so the list stays
        // unchanged while the loop walks it.
        qInstallMessageHandler(g_previousHandler);
        // Every login of this program, accepted or not, online or not: no PIN in any line.
        for (const QString &line : std::as_const(g_logs)) {
            // These are the right PINs and the two wrong ones that the tests type in full. A test
            // that types a new PIN has to add it here, or its log lines are not searched for it.
            for (const QString &pin : {kAdminPin, kStaffPin, QStringLiteral("1111"), QStringLiteral("9090")})
                QVERIFY2(!line.contains(pin), qPrintable(QStringLiteral("a PIN in the log: ") + line));
        }
    }

    // Each row gives its values in the order of the columns below. The stored values describe the
    // kiosk before the login; the last four columns are what login() expects afterwards.
    void login_data()
    {
        QTest::addColumn<Backend>("backend");
        QTest::addColumn<bool>("markedOffline");
        QTest::addColumn<QString>("role");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("storedAdminPin");
        QTest::addColumn<QString>("storedStaffPin");
        QTest::addColumn<QString>("storedStaffPermissions"); // JSON, "" for none
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<QString>("error");
        QTest::addColumn<QString>("permissions"); // flags after the login
        QTest::addColumn<QString>("savedPin");    // the role's stored PIN afterwards ("" none)

        const QString adminOffline = ControlPanelPinDialogState::kAdminOfflineText;
        const QString staffOffline = ControlPanelPinDialogState::kStaffOfflineText;
        // login() gives the admin account orders as true and reports as the text "no". The row
        // expects the text to be read as a refusal, not as true because it is not empty.
        const QString fromAnswer = QStringLiteral("orders=1 reports=0");

        QTest::newRow("online admin accepted")
            << Backend::Accounts << false << "admin" << kAdminPin << "" << "" << "" << true << "" << fromAnswer << kAdminPin;
        // The account in login() has no staff permissions set, so the role defaults apply. The row
        // also expects the accepted PIN to be stored, although none was stored before.
        QTest::newRow("online staff accepted, answer without permissions, none stored")
            << Backend::Accounts << false << "staff" << kStaffPin << "" << "" << "" << true << "" << "staff" << kStaffPin;
        // Stored permissions take precedence over the role defaults when the answer brings none.
        // The number 1 has to read as granted and the string "0" as denied, and the result holds
        // just these two flags.
        QTest::newRow("online staff accepted, answer without permissions, stored ones")
            << Backend::Accounts << false << "staff" << kStaffPin << "" << "" << R"({"reports": 1, "orders": "0"})"
            << true << "" << "reports=1 orders=0" << kStaffPin;
        // The offline mark does not keep the sheet from asking: no PIN is stored here, so only the
        // backend can have accepted this login, and login() expects exactly one request.
        QTest::newRow("online staff accepted while marked offline")
            << Backend::Accounts << true << "staff" << kStaffPin << "" << "" << "" << true << "" << "staff" << kStaffPin;
        QTest::newRow("online wrong PIN")
            << Backend::Accounts << false << "admin" << "1111" << "" << "" << "" << false
            << "Invalid PIN. Please try again." << kEarlierLogin << "";
        // The PIN is valid, but for the other role. It has to be refused, and it must not end up
        // stored as the admin PIN.
        QTest::newRow("staff PIN under the admin role")
            << Backend::Accounts << false << "admin" << kStaffPin << "" << "" << "" << false
            << "Invalid PIN. Please try again." << kEarlierLogin << "";
        QTest::newRow("401 with text")
            << Backend::Rejects401WithText << false << "admin" << kAdminPin << "" << "" << "" << false
            << "This PIN is locked" << kEarlierLogin << "";
        // The body carries no message, so the sheet has to supply its own text from the status:
        // the wrong-PIN text for 401, the server error text with the number for 500 in the next
        // row.
        QTest::newRow("401 without text")
            << Backend::Rejects401Bare << false << "staff" << kStaffPin << "" << "" << "" << false
            << "Invalid PIN. Please try again." << kEarlierLogin << "";
        QTest::newRow("500 without text")
            << Backend::ServerErrorBare << false << "admin" << kAdminPin << "" << "" << "" << false
            << "Server error (HTTP 500)." << kEarlierLogin << "";
        // The 502 body is HTML and not JSON. It still counts as an answer, so the login ends with
        // an error that names the status.
        QTest::newRow("unreadable answer")
            << Backend::Unreadable << false << "admin" << kAdminPin << "" << "" << "" << false
            << "Server returned an invalid response (HTTP 502)." << kEarlierLogin << "";
        // Any answer is final, also while the kiosk is marked offline and the stored PIN matches.
        QTest::newRow("rejected while marked offline, stored PIN matches")
            << Backend::Rejects401WithText << true << "admin" << kAdminPin << kAdminPin << "" << "" << false
            << "This PIN is locked" << kEarlierLogin << kAdminPin;
        // The stored staff PIN 1357 equals the typed one, so a fallback to it would accept. The
        // 500 is an answer all the same, and the login stays refused.
        QTest::newRow("server error while marked offline, stored PIN matches")
            << Backend::ServerErrorBare << true << "staff" << kStaffPin << "" << kStaffPin << "" << false
            << "Server error (HTTP 500)." << kEarlierLogin << kStaffPin;
        // No answer at all: the stored PIN of the role decides.
        QTest::newRow("no answer, admin PIN matches")
            << Backend::Unreachable << false << "admin" << kAdminPin << kAdminPin << "" << "" << true << "" << "all"
            << kAdminPin;
        // 9090 is compared with the stored 4821 and refused. The stored PIN must survive the
        // failed try, or a later offline login with the right PIN would fail.
        QTest::newRow("no answer, admin PIN differs")
            << Backend::Unreachable << false << "admin" << "9090" << kAdminPin << "" << "" << false << adminOffline
            << kEarlierLogin << kAdminPin;
        // The typed PIN is stored, but only as the staff PIN. The admin role must look at its own
        // entry alone, which is empty here, and a refusal must not fill it.
        QTest::newRow("no answer, no admin PIN stored")
            << Backend::Unreachable << false << "admin" << kAdminPin << "" << kAdminPin << "" << false << adminOffline
            << kEarlierLogin << "";
        QTest::newRow("no answer, staff PIN matches, no permissions stored")
            << Backend::Unreachable << false << "staff" << kStaffPin << "" << kStaffPin << "" << true << "" << "staff"
            << kStaffPin;
        // The stored permissions replace the staff defaults and the earlier login's flags: with
        // only updates stored as true, the result is updates=1 and no entry for orders.
        QTest::newRow("no answer, staff PIN matches, permissions stored")
            << Backend::Unreachable << false << "staff" << kStaffPin << "" << kStaffPin << R"({"updates": true})"
            << true << "" << "updates=1" << kStaffPin;
        QTest::newRow("no answer, staff PIN differs")
            << Backend::Unreachable << false << "staff" << "9090" << "" << kStaffPin << "" << false << staffOffline
            << kEarlierLogin << kStaffPin;
        // Both PINs are stored and the typed 4821 matches the admin one. For the staff role only
        // 1357 counts, so the higher role's PIN is refused as well.
        QTest::newRow("no answer, the admin PIN does not open the staff role")
            << Backend::Unreachable << false << "staff" << kAdminPin << kAdminPin << kStaffPin << "" << false
            << staffOffline << kEarlierLogin << kStaffPin;
    }

    void login()
    {
        QFETCH(Backend, backend);
        QFETCH(bool, markedOffline);
        QFETCH(QString, role);
        QFETCH(QString, typed);
        QFETCH(QString, storedAdminPin);
        QFETCH(QString, storedStaffPin);
        QFETCH(QString, storedStaffPermissions);
        QFETCH(bool, accepted);
        QFETCH(QString, error);
        QFETCH(QString, permissions);
        QFETCH(QString, savedPin);

        // An empty column means that nothing is saved, which is the state of a kiosk that never
        // had a PIN, rather than an empty PIN being stored.
        if (!storedAdminPin.isEmpty())
            KioskStorage::saveAdminPin(storedAdminPin);
        if (!storedStaffPin.isEmpty())
            KioskStorage::saveStaffPin(storedStaffPin);
        if (!storedStaffPermissions.isEmpty()) {
            // The session is loaded, extended and saved whole. Saving a map with only the
            // permissions would lose the token that the request check below expects.
            QVariantMap session = *KioskStorage::load();
            session.insert(QStringLiteral("staff_permissions"), json(storedStaffPermissions));
            KioskStorage::save(session);
        }
        KioskConfig::setInternetOffline(markedOffline);

        const QString path = QString::fromLatin1(kFakeStaffAuthPath);
        switch (backend) {
        case Backend::Accounts: {
            FakeStaffAccounts accounts;
            accounts.token = kToken;
            accounts.adminPin = kAdminPin;
            accounts.staffPin = kStaffPin;
            // One real boolean and one text value, so the row with fromAnswer covers both ways a
            // flag can arrive.
            accounts.adminPermissions = QJsonObject{{"orders", true}, {"reports", "no"}};
            installStaffAuth(*m_backend, accounts);
            break;
        }
        case Backend::Rejects401WithText:
            m_backend->on("POST", path, FakeAnswer::failure(QStringLiteral("This PIN is locked"), 401));
            break;
        case Backend::Rejects401Bare:
            m_backend->on("POST", path, FakeAnswer::jsonText(R"({"success": false})", 401));
            break;
        case Backend::ServerErrorBare:
            m_backend->on("POST", path, FakeAnswer::jsonText(R"({"success": false})", 500));
            break;
        case Backend::Unreadable:
            m_backend->on("POST", path, FakeAnswer::raw(502, "<html>Bad gateway</html>", "text/html"));
            break;
        case Backend::Unreachable:
            // Requests now go to an address that refuses the connection. No HTTP status comes
            // back, which is what separates this case from the error answers above.
            KioskApi::setApiRootForTests(FakeHttpServer::refusedUrl().toString() + QLatin1String(FakeBackend::kApiRoot));
            break;
        }

        ControlPanelPinDialogState sheet(QStringLiteral("Kiosk"));
        QSignalSpy finished(&sheet, &ControlPanelPinDialogState::finished);
        // The role is chosen before the first digit: changing it later would clear the PIN, and
        // once the check runs it cannot be changed.
        sheet.selectRole(role);
        VirtualKeyboardController pad(sheet.pinController(), true);
        for (const QChar c : typed)
            pad.pressKey(QString(c));
        // The fourth character starts the check.
        QVERIFY(sheet.isLoading());
        // The check ends asynchronously, so the event loop has to run here. The results below are
        // final only after isLoading() has turned false.
        QTRY_VERIFY_WITH_TIMEOUT(!sheet.isLoading(), 10000);

        // A refusal does not emit finished(): the sheet stays open for another try. The signal
        // comes once, with true, when the login is accepted.
        QCOMPARE(finished.count(), accepted ? 1 : 0);
        if (accepted)
            QCOMPARE(finished.first().first().toBool(), true);
        QCOMPARE(sheet.isShown(), !accepted);
        QCOMPARE(sheet.errorMessage(), error);
        QCOMPARE(KioskConfig::permissions(), flags(permissions));
        // Only the entry of the role under test is read. A missing PIN becomes an empty string, to
        // match the empty savedPin column.
        const std::optional<QString> stored =
            role == QLatin1String("admin") ? KioskStorage::loadAdminPin() : KioskStorage::loadStaffPin();
        QCOMPARE(stored.value_or(QString()), savedPin);
        if (!accepted)
            QCOMPARE(sheet.pin(), QString()); // the boxes are cleared after a refusal

        // In the unreachable case the request went to another address, so this server has nothing
        // to compare.
        if (backend != Backend::Unreachable) {
            QCOMPARE(m_backend->count(path), 1);
            const FakeRequest request = m_backend->lastRequest(path);
            QCOMPARE(request.bearerToken(), kToken);
            // The body is compared byte for byte, key order and missing spaces included, for
            // example {"pin":"4821","role":"admin"}.
            QCOMPARE(request.body, (QStringLiteral(R"({"pin":"%1","role":"%2"})").arg(typed, role).toUtf8()));
        }
    }

    void tooFewDigitsKeepsThePin()
    {
        // An accepting answer is ready, so a request sent by mistake would be answered and counted
        // instead of going unnoticed.
        m_backend->on("POST", QString::fromLatin1(kFakeStaffAuthPath), FakeAnswer::ok());
        ControlPanelPinDialogState sheet(QStringLiteral("Kiosk"));
        VirtualKeyboardController pad(sheet.pinController(), true);
        pad.pressKey(QStringLiteral("4"));
        pad.pressKey(QStringLiteral("8"));
        sheet.submit();
        QCOMPARE(sheet.errorMessage(), ControlPanelPinDialogState::kEnterAllDigitsText);
        QCOMPARE(sheet.pin(), QStringLiteral("48"));
        QVERIFY(!sheet.isLoading());
        // A request would leave only once the event loop runs, so the count is taken after a short
        // wait and not directly after submit().
        QTest::qWait(50);
        QCOMPARE(m_backend->count(QString::fromLatin1(kFakeStaffAuthPath)), 0);
        // The next key clears the error line.
        pad.pressKey(QStringLiteral("2"));
        QCOMPARE(sheet.errorMessage(), QString());
    }

    void fifthCharacterIsDroppedAndChecksNothing()
    {
        const QString path = QString::fromLatin1(kFakeStaffAuthPath);
        // The answer is held back, which keeps the check running for as long as the test needs to
        // try the other actions.
        m_backend->on("POST", path, FakeAnswer::hang());
        ControlPanelPinDialogState sheet(QStringLiteral("Kiosk"));
        QSignalSpy pinChanged(&sheet, &ControlPanelPinDialogState::pinChanged);
        VirtualKeyboardController pad(sheet.pinController(), true);
        for (const QChar c : QStringLiteral("48217"))
            pad.pressKey(QString(c));
        QCOMPARE(sheet.pin(), kAdminPin);
        QCOMPARE(sheet.pinController()->text(), kAdminPin);
        // Five keys give four changes: 4, 48, 482 and 4821. The 7 is dropped before it reaches the
        // PIN, so it raises no signal and starts no second check.
        QCOMPARE(pinChanged.count(), 4);
        QVERIFY(m_backend->waitForRequests(path));
        QTest::qWait(50);
        QCOMPARE(m_backend->count(path), 1);
        // While the check runs, Submit and Cancel are inert.
        QVERIFY(sheet.isLoading());
        sheet.submit();
        sheet.cancel();
        QVERIFY(sheet.isShown());
        QTest::qWait(50);
        QCOMPARE(m_backend->count(path), 1);
        // The held request is answered only now, so everything above ran during one and the same
        // check.
        QVERIFY(m_backend->releaseHeld(path, FakeAnswer::failure(QStringLiteral("Nope"), 401)));
        QTRY_VERIFY(!sheet.isLoading());
        QCOMPARE(sheet.errorMessage(), QStringLiteral("Nope"));
    }

    // Guessing is bounded per role: 5 wrong PINs in a row lock the role's keypad, for longer at
    // each further wrong PIN; the lock outlasts a restart; a right PIN during the lock is not
    // even checked. Online rejections and offline mismatches count alike.
    void lockOut_data()
    {
        QTest::addColumn<bool>("offline");
        QTest::addColumn<QString>("wrongRole");  // the role of the wrong PINs
        QTest::addColumn<int>("wrong");          // wrong PINs in a row
        QTest::addColumn<bool>("restart");       // the process starts again before the last try
        QTest::addColumn<qint64>("waitMs");      // time passing before the last try
        QTest::addColumn<QString>("lastPin");    // the last try, as admin
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<qint64>("lockedMs");    // the admin lock afterwards

        const qint64 first = PinLockout::kFirstLockMs;
        // Each case runs in both modes with the same expectations, because the count must not
        // depend on who found the PIN wrong.
        for (const bool offline : {false, true}) {
            const char *mode = offline ? "offline: " : "online: ";
            // Four wrong PINs stay one below the limit, so the right one is still checked and
            // accepted, and it clears the count.
            QTest::addRow("%s4 wrong, then right", mode) << offline << "admin" << 4 << false << 0LL << kAdminPin << true << 0LL;
            QTest::addRow("%s5 wrong, then right", mode) << offline << "admin" << 5 << false << 0LL << kAdminPin << false << first;
            // The lock has to come back from storage with one second used up: with 1000 ms passed,
            // first - 1000 remain. A lock that began anew after a restart would show the full
            // length.
            QTest::addRow("%s5 wrong, restart, then right", mode)
                << offline << "admin" << 5 << true << 1000LL << kAdminPin << false << first - 1000;
            // The wait is exactly the length of the lock, so this row fixes the boundary: at that
            // moment the lock is over, not one millisecond later.
            QTest::addRow("%s5 wrong, lock over, then right", mode)
                << offline << "admin" << 5 << true << first << kAdminPin << true << 0LL;
            // The count of five survives the end of the lock, so one more wrong PIN locks at once,
            // for twice the first time.
            QTest::addRow("%s5 wrong, lock over, wrong again", mode)
                << offline << "admin" << 5 << false << first << QStringLiteral("9090") << false << 2 * first;
            QTest::addRow("%s5 wrong as staff, then admin right", mode)
                << offline << "staff" << 5 << false << 0LL << kAdminPin << true << 0LL;
        }
    }

    void lockOut()
    {
        QFETCH(bool, offline);
        QFETCH(QString, wrongRole);
        QFETCH(int, wrong);
        QFETCH(bool, restart);
        QFETCH(qint64, waitMs);
        QFETCH(QString, lastPin);
        QFETCH(bool, accepted);
        QFETCH(qint64, lockedMs);

        const QString path = QString::fromLatin1(kFakeStaffAuthPath);
        if (offline) {
            // Both PINs are stored, so that 9090 fails as a mismatch for either role and the right
            // admin PIN can be accepted without a backend.
            KioskStorage::saveAdminPin(kAdminPin);
            KioskStorage::saveStaffPin(kStaffPin);
            KioskApi::setApiRootForTests(FakeHttpServer::refusedUrl().toString() + QLatin1String(FakeBackend::kApiRoot));
        } else {
            FakeStaffAccounts accounts;
            accounts.token = kToken;
            accounts.adminPin = kAdminPin;
            accounts.staffPin = kStaffPin;
            installStaffAuth(*m_backend, accounts);
        }
        // Types a whole PIN through a new keypad and waits until its check has ended, so the next
        // PIN does not run into a busy sheet. On a locked keypad no check starts and the wait ends
        // at once.
        auto typePin = [](ControlPanelPinDialogState &sheet, const QString &pin) {
            VirtualKeyboardController pad(sheet.pinController(), true);
            for (const QChar c : pin)
                pad.pressKey(QString(c));
            QTRY_VERIFY_WITH_TIMEOUT(!sheet.isLoading(), 10000);
        };
        {
            ControlPanelPinDialogState sheet(QStringLiteral("Kiosk"));
            sheet.selectRole(wrongRole);
            for (int i = 0; i < wrong; ++i)
                typePin(sheet, QStringLiteral("9090"));
            QCOMPARE(PinLockout::failures(wrongRole), wrong);
            QCOMPARE(sheet.isLocked(), wrong >= PinLockout::kFailuresBeforeLock);
            // The clock has not moved since the last wrong PIN, so the text has to name the full
            // first lock.
            if (sheet.isLocked())
                QCOMPARE(sheet.errorMessage(), ControlPanelPinDialogState::lockedText(PinLockout::kFirstLockMs));
        }
        if (restart)
            KioskStorage::resetForTests(); // the session is read from its file again
        // Time moves before the second sheet is built, so that sheet meets the lock as it stands
        // after the wait. It keeps the default role, admin, also when the wrong PINs were typed as
        // staff.
        g_now += waitMs;
        const int requestsBefore = m_backend->count(path);

        ControlPanelPinDialogState sheet(QStringLiteral("Kiosk"));
        QSignalSpy finished(&sheet, &ControlPanelPinDialogState::finished);
        typePin(sheet, lastPin);
        QCOMPARE(finished.count(), accepted ? 1 : 0);
        QCOMPARE(PinLockout::remainingMs(QStringLiteral("admin")), lockedMs);
        QCOMPARE(sheet.isLocked(), lockedMs > 0);
        if (lockedMs > 0) {
            QCOMPARE(sheet.errorMessage(), ControlPanelPinDialogState::lockedText(lockedMs));
            QCOMPARE(sheet.pin(), QString());
        }
        // A locked keypad sends nothing; the check of a wrong PIN after the lock does.
        const bool checked = accepted || lastPin != kAdminPin;
        // Offline requests do not reach this server. Online, the right PIN typed during the lock
        // must add no request, while 9090 typed after the lock adds one.
        if (!offline)
            QCOMPARE(m_backend->count(path), requestsBefore + (checked ? 1 : 0));
        if (accepted)
            QCOMPARE(PinLockout::failures(QStringLiteral("admin")), 0);
    }

    // A deactivated kiosk has no session: the activation screen's admin-only sheet checks the PIN
    // against the hash of the last admin PIN known, and wrong PINs lock it out all the same.
    void deactivatedKioskChecksTheAdminPinHash()
    {
        KioskStorage::saveAdminPin(kAdminPin);
        // Clearing the session must leave the hash of the admin PIN behind, since the sheets below
        // have nothing else to compare with.
        QVERIFY(KioskStorage::clear());
        // Drops what is held in memory, so the next lines see only what the storage really kept,
        // as after a restart.
        KioskStorage::resetForTests();
        QVERIFY(!KioskStorage::load());
        auto typePin = [](ControlPanelPinDialogState &sheet, const QString &pin) {
            VirtualKeyboardController pad(sheet.pinController(), true);
            for (const QChar c : pin)
                pad.pressKey(QString(c));
            QTRY_VERIFY_WITH_TIMEOUT(!sheet.isLoading(), 10000);
        };
        {
            ControlPanelPinDialogState sheet(QStringLiteral("Kiosk"), nullptr, true);
            QSignalSpy finished(&sheet, &ControlPanelPinDialogState::finished);
            for (int i = 0; i < PinLockout::kFailuresBeforeLock; ++i)
                typePin(sheet, QStringLiteral("9090"));
            QVERIFY(sheet.isLocked());
            // Even the right PIN must not finish the sheet while the lock lasts; the same PIN is
            // accepted below once the lock time has passed.
            typePin(sheet, kAdminPin);
            QCOMPARE(finished.count(), 0);
        }
        g_now += PinLockout::kFirstLockMs;
        ControlPanelPinDialogState sheet(QStringLiteral("Kiosk"), nullptr, true);
        QSignalSpy finished(&sheet, &ControlPanelPinDialogState::finished);
        typePin(sheet, kAdminPin);
        QCOMPARE(finished.count(), 1);
        QCOMPARE(finished.first().first().toBool(), true);
    }

    // The wall clock goes back (a clock that ran ahead is corrected, the clock battery fails):
    // the lock still ends after its own length, not when the clock catches up again.
    void lockEndsAfterTheClockIsSetBack_data()
    {
        QTest::addColumn<qint64>("setBackMs");
        QTest::addColumn<bool>("restart");
        // A day is 86,400,000 ms and ten minutes are 600,000 ms. The restart row checks that the
        // rule also holds for a lock read back from storage.
        QTest::newRow("a day") << 24 * 3600'000LL << false;
        QTest::newRow("a day, restart") << 24 * 3600'000LL << true;
        QTest::newRow("ten minutes") << 10 * 60'000LL << false;
    }

    void lockEndsAfterTheClockIsSetBack()
    {
        QFETCH(qint64, setBackMs);
        QFETCH(bool, restart);
        KioskStorage::saveAdminPin(kAdminPin);
        KioskApi::setApiRootForTests(FakeHttpServer::refusedUrl().toString() + QLatin1String(FakeBackend::kApiRoot));
        auto typePin = [](ControlPanelPinDialogState &sheet, const QString &pin) {
            VirtualKeyboardController pad(sheet.pinController(), true);
            for (const QChar c : pin)
                pad.pressKey(QString(c));
            QTRY_VERIFY_WITH_TIMEOUT(!sheet.isLoading(), 10000);
        };
        {
            ControlPanelPinDialogState sheet(QStringLiteral("Kiosk"));
            for (int i = 0; i < PinLockout::kFailuresBeforeLock; ++i)
                typePin(sheet, QStringLiteral("9090"));
            QVERIFY(sheet.isLocked());
        }
        g_now -= setBackMs;
        if (restart)
            KioskStorage::resetForTests();
        // A plain difference between the lock's end and the clock would now give the lock length
        // plus the time set back, a whole day too much in the first row. The remaining time must
        // not exceed the lock's own length.
        QCOMPARE(PinLockout::remainingMs(QStringLiteral("admin")), PinLockout::kFirstLockMs);
        g_now += PinLockout::kFirstLockMs;
        // One lock length on the new clock ends the lock, although the clock still stands before
        // the moment at which the lock began.
        QCOMPARE(PinLockout::remainingMs(QStringLiteral("admin")), 0);

        ControlPanelPinDialogState sheet(QStringLiteral("Kiosk"));
        QSignalSpy finished(&sheet, &ControlPanelPinDialogState::finished);
        QVERIFY(!sheet.isLocked());
        typePin(sheet, kAdminPin);
        QCOMPARE(finished.count(), 1);
        QCOMPARE(PinLockout::failures(QStringLiteral("admin")), 0);
    }

    // While a check runs the keypad takes no digits and the role stays; one check at a time.
    void oneCheckAtATime()
    {
        const QString path = QString::fromLatin1(kFakeStaffAuthPath);
        m_backend->on("POST", path, FakeAnswer::hang());
        ControlPanelPinDialogState sheet(QStringLiteral("Kiosk"));
        VirtualKeyboardController pad(sheet.pinController(), true);
        for (const QChar c : QStringLiteral("1111"))
            pad.pressKey(QString(c));
        QVERIFY(sheet.isLoading());
        // The request has to have arrived before the keys below are pressed, so they meet a check
        // that is really under way.
        QVERIFY(m_backend->waitForRequests(path));
        // Deleting the fourth digit and typing it anew would start a second check.
        pad.pressKey(VirtualKeyboardController::kBackspace);
        // If the keypad took these keys, the PIN would become 111 and then 1112, four characters
        // again, and a second request would go out.
        pad.pressKey(QStringLiteral("2"));
        sheet.selectRole(QStringLiteral("staff"));
        QCOMPARE(sheet.pin(), QStringLiteral("1111"));
        QCOMPARE(sheet.pinController()->text(), QStringLiteral("1111"));
        QCOMPARE(sheet.role(), QStringLiteral("admin"));
        QTest::qWait(50);
        QCOMPARE(m_backend->count(path), 1);
        QVERIFY(m_backend->releaseHeld(path, FakeAnswer::failure(QStringLiteral("Nope"), 401)));
        QTRY_VERIFY(!sheet.isLoading());
        // Free again.
        pad.pressKey(QStringLiteral("3"));
        // The refusal emptied the boxes, so the new digit stands alone and does not follow the old
        // 1111.
        QCOMPARE(sheet.pin(), QStringLiteral("3"));
    }

    // The sheet closes (tapped away, or the shell replaced the screens) while a check runs: its
    // result changes nothing; a wrong PIN still counts.
    void resultOfAClosedSheetIsDropped_data()
    {
        QTest::addColumn<bool>("rightPin");
        QTest::newRow("accepted") << true;
        QTest::newRow("refused") << false;
    }

    void resultOfAClosedSheetIsDropped()
    {
        QFETCH(bool, rightPin);
        const QString path = QString::fromLatin1(kFakeStaffAuthPath);
        m_backend->on("POST", path, FakeAnswer::hang());
        ControlPanelPinDialogState sheet(QStringLiteral("Kiosk"));
        QSignalSpy finished(&sheet, &ControlPanelPinDialogState::finished);
        PresenterRequest request;
        request.view = ControlPanelPinDialogState::kView;
        request.state = &sheet;
        const int id = Presenter::instance()->open(request);
        // Ties the sheet to its request, so that closing the request by its id reaches the sheet.
        sheet.attachToRequest(id);
        VirtualKeyboardController pad(sheet.pinController(), true);
        for (const QChar c : rightPin ? kAdminPin : QStringLiteral("9090"))
            pad.pressKey(QString(c));
        // The close has to come while the backend holds the request; without this wait the sheet
        // could close before there is a result to drop.
        QVERIFY(m_backend->waitForRequests(path));
        Presenter::instance()->close(id);
        // Closing reports false at once, without waiting for the backend. The count is checked
        // again after the answer, because a late result must not emit a second time.
        QCOMPARE(finished.count(), 1);
        QCOMPARE(finished.first().first().toBool(), false);

        // The accepted answer grants only orders, unlike the earlier login's orders and updates,
        // so applying it by mistake would show in the permissions.
        QVERIFY(m_backend->releaseHeld(path, rightPin
            ? FakeAnswer::ok(QJsonObject{{"permissions", QJsonArray{"orders"}}})
            : FakeAnswer::failure(QStringLiteral("Invalid PIN. Please try again."), 401)));
        QTRY_VERIFY(!sheet.isLoading());
        QCOMPARE(finished.count(), 1);
        QCOMPARE(KioskConfig::permissions(), flags(kEarlierLogin));
        QCOMPARE(KioskConfig::staffRole(), QString());
        QVERIFY(!KioskStorage::loadAdminPin());
        // The wrong PIN counts although nobody sees its result; otherwise closing the sheet during
        // each check would allow guessing without end.
        QCOMPARE(PinLockout::failures(QStringLiteral("admin")), rightPin ? 0 : 1);
    }

    void roleChangeClearsPinAndError()
    {
        m_backend->on("POST", QString::fromLatin1(kFakeStaffAuthPath), FakeAnswer::failure(QStringLiteral("Nope"), 401));
        ControlPanelPinDialogState sheet(QStringLiteral("Kiosk"));
        QCOMPARE(sheet.role(), QStringLiteral("admin"));
        VirtualKeyboardController pad(sheet.pinController(), true);
        for (const QChar c : QStringLiteral("1111"))
            pad.pressKey(QString(c));
        QTRY_VERIFY(!sheet.isLoading());
        QCOMPARE(sheet.errorMessage(), QStringLiteral("Nope"));
        // Leaves one digit in the boxes, so the change of role below has a PIN to clear.
        pad.pressKey(QStringLiteral("5"));
        sheet.selectRole(QStringLiteral("staff"));
        QCOMPARE(sheet.role(), QStringLiteral("staff"));
        QCOMPARE(sheet.errorMessage(), QString());
        QCOMPARE(sheet.pin(), QString());
        // The sheet's PIN and the keypad's text are checked separately: if only one were cleared,
        // the next digit would be added to the old text.
        QCOMPARE(sheet.pinController()->text(), QString());
        // A role the sheet does not know is ignored, and the current role stays.
        sheet.selectRole(QStringLiteral("manager"));
        QCOMPARE(sheet.role(), QStringLiteral("staff"));
    }

    // An answer that echoes secrets: the response line masks them and never holds the PIN.
    void responseLogIsMasked()
    {
        const QString path = QString::fromLatin1(kFakeStaffAuthPath);
        // The PINs and a token stand under keys of their own, and the admin PIN also inside the
        // free text of note, where masking by key name alone would not catch it.
        m_backend->on("POST", path, FakeAnswer::ok(QJsonObject{
            {"pin", kAdminPin}, {"staff_pin", kStaffPin}, {"token", "tok-other"}, {"note", "welcome " + kAdminPin},
            {"role", "admin"}, {"permissions", QJsonArray{}}}));
        const qsizetype before = g_logs.size();
        ControlPanelPinDialogState sheet(QStringLiteral("Kiosk"));
        VirtualKeyboardController pad(sheet.pinController(), true);
        for (const QChar c : kAdminPin)
            pad.pressKey(QString(c));
        QTRY_VERIFY(!sheet.isLoading());
        QVERIFY(!sheet.isShown());
        // An empty list of permissions in the answer still gives the admin role every flag.
        QCOMPARE(KioskConfig::permissions(), StaffPermissions::allGranted());
        const QStringList lines = g_logs.mid(before);
        const QStringList response = lines.filter(QStringLiteral("[ControlPanelAuth] Response: "));
        QCOMPARE(response.size(), 1);
        // The role has to remain readable, so a line that masks everything would fail as well. The
        // PINs themselves are searched for in cleanupTestCase(), which covers this line too.
        QVERIFY(response.first().contains(QLatin1String("\"role\":\"admin\"")));
        QVERIFY(!response.first().contains(QLatin1String("tok-other")));
        QCOMPARE(lines.filter(QStringLiteral("[ControlPanelAuth] Parsed permissions: ")).size(), 1);
    }

    void pinsMatchWholly_data()
    {
        QTest::addColumn<QString>("a");
        QTest::addColumn<QString>("b");
        QTest::addColumn<bool>("match");
        QTest::newRow("equal") << "4821" << "4821" << true;
        QTest::newRow("last digit") << "4821" << "4822" << false;
        QTest::newRow("prefix") << "482" << "4821" << false;
        QTest::newRow("longer") << "48210" << "4821" << false;
        QTest::newRow("empty vs pin") << "" << "4821" << false;
        QTest::newRow("both empty") << "" << "" << true;
        // The first string has five characters and the second four. The NUL has to count as a
        // character, which a comparison that stops at it would miss.
        QTest::newRow("trailing NUL is not equal") << QString(QStringLiteral("4821") + QChar(0)) << "4821" << false;
    }

    void pinsMatchWholly()
    {
        QFETCH(QString, a);
        QFETCH(QString, b);
        QFETCH(bool, match);
        QCOMPARE(ControlPanelPinDialogState::pinsMatch(a, b), match);
        // The arguments are swapped as well, so a shorter and a longer PIN are tried on both
        // sides: 482 against 4821 and 4821 against 482.
        QCOMPARE(ControlPanelPinDialogState::pinsMatch(b, a), match);
    }

private:
    // A new server for each test or data row, made in init() and destroyed in cleanup(), so
    // request counts start at zero and no prepared answer carries over.
    std::unique_ptr<FakeBackend> m_backend;
};

// Runs on an event loop without a GUI application: the tests drive the sheet's state and the
// keypad controller directly and need no window.
QTEST_GUILESS_MAIN(TestPinLogin)
#include "tst_pin_login.moc"
