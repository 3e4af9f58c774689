// Deactivation from the control panel, under the app shell against a fake backend: the request
// body, a refusal that changes nothing, success (also after the panel has closed), and a session
// file that cannot be deleted.

#include "support/screen_fixture.h"
#include "support/log_capture.h"

#include "core/config_poller.h"
#include "payments/payment_journal.h"
#include "staff/control_panel_screen_state.h"
#include "staff/staff_permissions.h"

#include <QDir>
#include <QFileInfo>
#include <QtTest>

using namespace kelvo;

namespace {

// An upper limit for anything that needs a round trip to the fake backend; the waits end as soon
// as their condition holds.
constexpr int kWaitMs = 5000;
const QString kPath = QStringLiteral("kiosk/deactivate");

// Looks at the disk and not at KioskStorage::load(), so that a leftover backup or temporary file
// counts even when no session can be loaded from it.
bool anySessionFile()
{
    for (const QString &path : {KioskStorage::filePath(), KioskStorage::backupPath(), KioskStorage::temporaryPath()}) {
        if (QFileInfo::exists(path))
            return true;
    }
    return false;
}

} // namespace

// Each test opens the panel over the home screen, queues its answers in m_answers and calls
// confirmDeactivate(). The responder hands the answers out one at a time, so the queue must be
// filled before the call. What follows is then read from the backend's requests, the presenter's
// history, the navigator and the files on disk.
class TestKioskDeactivation : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { test::ScreenFixture::initTestCase(); }

    void init()
    {
        m_fx.init();
        m_fx.backend->answerControlPanelRoutes();
        // The panel's configuration refresh finishes at once, so it adds no request of its own.
        ControlPanelScreenState::setConfigRefresherForTests([]() -> QCoro::Task<void> { co_return; });
        KioskConfig::setPermissions(StaffPermissions::allGranted());
        m_answers.clear();
        Presenter::instance()->setResponder([this](int id, const PresenterRequest &request) {
            // A snack bar must not use up an answer, or the next question would get the wrong one.
            // With the queue empty, a question simply stays open.
            if (request.kind == PresenterRequest::Kind::SnackBar || m_answers.isEmpty())
                return;
            // The zero timer answers from the event loop, after the presenter has returned from
            // this callback. The answer is taken from the queue now, not when the timer fires, so
            // the order of the questions decides who gets which.
            QTimer::singleShot(0, [id, answer = m_answers.takeFirst()] { Presenter::instance()->answer(id, answer); });
        });
        // Two saves: the session file and its backup.
        QVariantMap session{{"data", QVariantMap{{"token", test::kToken}}}, {"activation_code", "DEMO-1"}};
        KioskStorage::save(session);
        KioskStorage::save(session);
        // Polling has to be running beforehand, or the checks that it stops or carries on would
        // prove nothing.
        ConfigPoller::startBackgroundRefresh(test::kToken);
        m_fx.openHome();
    }

    void cleanup()
    {
        // undeletableSessionFile() leaves a folder where the session file belongs. It has to go,
        // or the next test could not save a session there.
        QDir(KioskStorage::filePath()).removeRecursively();
        m_fx.cleanup();
    }

    void body_data()
    {
        QTest::addColumn<QVariant>("code"); // invalid: absent
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("absent") << QVariant() << QByteArray("{}");
        // An empty or blank code is left out of the body altogether, not sent as an empty string,
        // so these rows expect the same "{}" as a missing one.
        QTest::newRow("empty") << QVariant(QString()) << QByteArray("{}");
        QTest::newRow("blank") << QVariant(QStringLiteral("  ")) << QByteArray("{}");
        QTest::newRow("text") << QVariant(QStringLiteral("DEMO-1234")) << QByteArray(R"({"activation_code":"DEMO-1234"})");
        // A code stored as a number still leaves as a JSON string: 123456 becomes "123456".
        QTest::newRow("number") << QVariant(qlonglong(123456)) << QByteArray(R"({"activation_code":"123456"})");
    }

    void body()
    {
        QFETCH(QVariant, code);
        QFETCH(QByteArray, body);
        QVariantMap session{{"data", QVariantMap{{"token", test::kToken}}}};
        if (code.isValid())
            session.insert("activation_code", code);
        // Replaces the session from init(), whose "DEMO-1" code would otherwise be sent in the
        // rows that expect none.
        KioskStorage::save(session);
        auto *panel = openPanel();
        m_answers = {1};
        panel->confirmDeactivate();
        QVERIFY(m_fx.backend->waitForRequests(kPath, 1, kWaitMs));
        // Compared byte for byte, so the body must be compact JSON with no other key.
        QCOMPARE(m_fx.backend->request(kPath).body, body);
        QCOMPARE(m_fx.backend->request(kPath).bearerToken(), test::kToken);
    }

    // "No" or a sheet closed otherwise sends nothing.
    void declinedSendsNothing()
    {
        auto *panel = openPanel();
        // One answer for each call below: 0 declines the first question, -1 ends the second
        // without a choice. Only 1 means yes.
        m_answers = {0, -1};
        panel->confirmDeactivate();
        QTRY_COMPARE(Presenter::instance()->history().size(), 1);
        QCOMPARE(Presenter::instance()->history().first().title, QStringLiteral("Deactivate Kiosk?"));
        QCOMPARE(Presenter::instance()->history().first().message,
                 QStringLiteral("This will deactivate the kiosk and return to the activation screen."));
        // The first question must be closed before the second call, so that the second answer
        // belongs to a new question.
        QTRY_VERIFY(Presenter::instance()->openIds().isEmpty());
        panel->confirmDeactivate();
        QTRY_COMPARE(Presenter::instance()->history().size(), 2);
        // Nothing signals that a request was not sent, so a wrong one gets 50 ms to arrive before
        // the count is read.
        QTest::qWait(50);
        QCOMPARE(m_fx.backend->count(kPath), 0);
        QVERIFY(!panel->isDeactivating());
    }

    void refusalKeepsEverything_data()
    {
        QTest::addColumn<int>("status");
        // An HTTP 200 can still be a refusal, when the answer itself reports failure.
        QTest::newRow("success false") << 200;
        QTest::newRow("server error") << 500;
        // Even a 401 must not make the kiosk drop its session here: the token, the file and the
        // polling all stay.
        QTest::newRow("session rejected") << 401;
    }

    void refusalKeepsEverything()
    {
        QFETCH(int, status);
        m_fx.backend->on("POST", kPath, FakeAnswer::failure(QStringLiteral("No"), status));
        auto *panel = openPanel();
        m_answers = {1};
        panel->confirmDeactivate();
        // The answer arrives through the event loop, so the busy state has to be seen first.
        // Waiting only for it to be false would succeed before anything had been sent.
        QTRY_VERIFY(panel->isDeactivating());
        QTRY_VERIFY_WITH_TIMEOUT(!panel->isDeactivating(), kWaitMs);
        // The failure notice is the latest entry in the history, after the question itself.
        QCOMPARE(Presenter::instance()->history().last().message, QStringLiteral("Failed to deactivate kiosk"));
        QCOMPARE(Presenter::instance()->history().last().durationMs, 2000);
        QVERIFY(ConfigPoller::isRunning());
        QCOMPARE(KioskApi::token().value_or(QString()), test::kToken);
        QVERIFY(QFileInfo::exists(KioskStorage::filePath()));
        QCOMPARE(m_fx.nav->currentScreenName(), QStringLiteral("Control Panel Screen"));
    }

    void successStartsAgainAtActivation()
    {
        auto *panel = openPanel();
        // What replaced the whole stack first: the start-up screen, named "Activation Screen".
        QStringList replacements;
        // Connected before the deactivation starts, and it records every replacement: the start-up
        // screen soon gives way to the activation screen, so looking at the top of the stack later
        // could miss the first step.
        connect(m_fx.nav, &Navigator::replacedAll, this, [&] {
            const Route *top = m_fx.nav->top();
            // Name, view, transition with its duration, and stack depth in one string. "Activation
            // Screen/SplashScreen/fade 400/1" thus also proves that no screen is left underneath
            // to go back to.
            replacements << QStringLiteral("%1/%2/%3 %4/%5").arg(top->name, top->view).arg(RouteTransition::kindName(top->transition.kind)).arg(top->transition.durationMs).arg(m_fx.nav->depth());
        });
        m_answers = {1};
        panel->confirmDeactivate();
        QTRY_VERIFY_WITH_TIMEOUT(!replacements.isEmpty(), kWaitMs);
        QCOMPARE(replacements.first(), QStringLiteral("Activation Screen/SplashScreen/fade 400/1"));
        // Checked without a further wait: the polling and the session must already be gone when
        // the new stack is seen.
        QVERIFY(!ConfigPoller::isRunning());
        QVERIFY(!KioskStorage::load());
        QVERIFY(!anySessionFile());
        // The start-up screen finds no session and shows the activation screen.
        QTRY_COMPARE_WITH_TIMEOUT(m_fx.nav->top()->view, QStringLiteral("ActivationScreen"), kWaitMs);
    }

    // The backend agrees after the panel has closed: the kiosk still forgets its session and stops
    // polling; only the navigation needed the panel.
    void successAfterThePanelClosed()
    {
        // The request is held without an answer until releaseHeld(), which leaves room to close
        // the panel in between.
        m_fx.backend->on("POST", kPath, FakeAnswer::hang());
        auto *panel = openPanel();
        // Taken while the panel is open, since the pointer is not used again once its route has
        // been closed.
        const int panelId = panel->routeId();
        m_answers = {1};
        panel->confirmDeactivate();
        QVERIFY(m_fx.backend->waitForRequests(kPath, 1, kWaitMs));
        m_fx.nav->close(panelId);
        QVERIFY(m_fx.backend->releaseHeld(kPath, FakeAnswer::ok()));
        QTRY_VERIFY_WITH_TIMEOUT(!ConfigPoller::isRunning(), kWaitMs);
        QTRY_VERIFY(!anySessionFile());
        QVERIFY(!KioskStorage::load());
        // The home screen under the closed panel stays: with the panel gone, success replaces no
        // stack.
        QCOMPARE(m_fx.nav->currentScreenName(), QStringLiteral("Home Screen"));
    }

    // A session file that cannot be deleted: tried again, staff told, and the kiosk still goes to
    // Activation and never uses the old token again.
    void undeletableSessionFile()
    {
        auto *panel = openPanel();
        // A folder that is not empty cannot be deleted as a file.
        QVERIFY(QFile::remove(KioskStorage::filePath()));
        // Creates a folder at the session file's own path with another folder inside it, so that
        // each attempt to delete it fails.
        QVERIFY(QDir().mkpath(KioskStorage::filePath() + QStringLiteral("/blocker")));
        // Capturing starts after the set-up, so that only errors from the deactivation are
        // counted.
        test::LogCapture::install();
        test::LogCapture::clear();
        m_answers = {1};
        panel->confirmDeactivate();
        QTRY_COMPARE_WITH_TIMEOUT(m_fx.nav->top()->view, QStringLiteral("ActivationScreen"), kWaitMs);
        // Each failed attempt logs one line, so the number of lines is the number of attempts.
        QCOMPARE(test::LogCapture::linesStartingWith(QStringLiteral("KioskStorage.clear error: ")).size(),
                 ControlPanelScreenState::kClearAttempts);
        bool told = false;
        // The whole history is searched, because the notice shares it with the question and its
        // place is not fixed.
        for (const PresenterRequest &r : Presenter::instance()->history())
            told = told || r.message == ControlPanelScreenState::kSessionNotDeletedText;
        QVERIFY(told);
        QVERIFY(!KioskStorage::load());
        QVERIFY(!KioskApi::token());
        QVERIFY(!ConfigPoller::isRunning());
        // The backup must go even though the main file could not, since it holds the same token.
        QVERIFY(!QFileInfo::exists(KioskStorage::backupPath()));
    }


    // Deactivation waits for what this enrolment still owes: a card payment live at a terminal
    // (named), and order log entries not sent yet (counted). Entries another enrolment made are
    // never this one's to send, and hold nothing up.
    void refusedWhileMoneyIsOutstanding_data()
    {
        QTest::addColumn<bool>("livePayment");
        QTest::addColumn<int>("ownEntries");
        QTest::addColumn<int>("otherEntries");
        QTest::addColumn<QString>("says"); // empty: goes ahead
        QTest::newRow("payment live at the terminal") << true << 0 << 0 << QStringLiteral("Dojo payment of");
        QTest::newRow("two unsent entries") << false << 2 << 0 << QStringLiteral("Order log entries not sent yet: 2.");
        // A count of -1 stands for a single entry without an enrolment. It is treated as this
        // enrolment's own, so the message counts 1.
        QTest::newRow("entries from before they were tied") << false << -1 << 0
                                                           << QStringLiteral("Order log entries not sent yet: 1.");
        QTest::newRow("only another enrolment's entries") << false << 0 << 3 << QString();
    }

    void refusedWhileMoneyIsOutstanding()
    {
        QFETCH(bool, livePayment);
        QFETCH(int, ownEntries);
        QFETCH(int, otherEntries);
        QFETCH(QString, says);
        // The refusal prints the amount with this symbol.
        KioskConfig::setCurrencySymbol(QString::fromUtf8("£"));
        QString liveId;
        // The amount is in minor units: 1250 must appear as £12.50 in the refusal. The returned id
        // is needed later to end the payment.
        if (livePayment)
            liveId = PaymentJournal::begin("Dojo", {"dojo", {}}, 1250, "GBP", "key-1");
        const QString mine = PaymentJournal::currentEnrolment();
        QVERIFY(!mine.isEmpty());
        // This value is written into stored log entries, so it must not carry the session token.
        QVERIFY(!mine.contains(test::kToken));
        // The callback edits the stored lists in place. Only the second one, the order log,
        // matters here; the payment list is left alone.
        KioskStorage::updatePayments([&](QVariantList &, QVariantList &log) {
            // -1: one entry kept by a version that did not tie entries to an enrolment.
            if (ownEntries < 0)
                log.append(QVariantMap{{"id", "legacy"}, {"log_id", 4}, {"body", "{}"}});
            for (int i = 0; i < ownEntries; ++i)
                log.append(QVariantMap{{"id", QString::number(i)}, {"log_id", 4}, {"body", "{}"}, {"enrolment", mine}});
            for (int i = 0; i < otherEntries; ++i)
                log.append(QVariantMap{{"id", "o" + QString::number(i)}, {"log_id", 4}, {"body", "{}"}, {"enrolment", "another"}});
        });

        auto *panel = openPanel();
        m_answers = {1};
        panel->confirmDeactivate();
        if (says.isEmpty()) {
            QVERIFY(m_fx.backend->waitForRequests(kPath, 1, kWaitMs));
            return;
        }
        QTRY_VERIFY(!Presenter::instance()->history().isEmpty());
        // The refusal is the first thing presented, so what is outstanding is checked before staff
        // are asked to confirm.
        const PresenterRequest refusal = Presenter::instance()->history().first();
        QVERIFY2(refusal.message.contains(says), qPrintable(refusal.message));
        if (livePayment)
            QVERIFY2(refusal.message.contains("key-1") && refusal.message.contains(QString::fromUtf8("£12.50")),
                     qPrintable(refusal.message));
        QCOMPARE(m_fx.backend->count(kPath), 0);

        // Once the payment has ended and the entries are sent, it goes ahead.
        PaymentJournal::endWithoutMoney(liveId);
        KioskStorage::updatePayments([](QVariantList &, QVariantList &log) { log.clear(); });
        // Set afresh, so that exactly one yes is waiting whether or not the refusal used up the
        // earlier answer.
        m_answers = {1};
        panel->confirmDeactivate();
        QVERIFY(m_fx.backend->waitForRequests(kPath, 1, kWaitMs));
    }

private:
    // Returns null if some other state ends up on top. The caller does not own the panel: it lives
    // as long as its route.
    ControlPanelScreenState *openPanel()
    {
        m_fx.nav->push(ControlPanelScreenState::makeRoute(300));
        return qobject_cast<ControlPanelScreenState *>(m_fx.nav->topState());
    }

    test::ScreenFixture m_fx;
    // Answers still to be given, first in first out: 1 confirms, 0 and -1 do not.
    QList<int> m_answers;
};

QTEST_MAIN(TestKioskDeactivation)
#include "tst_kiosk_deactivation.moc"
