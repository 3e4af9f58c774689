// The control panel's Integrations section: one provider at a time in storage (live and test
// mode), the payment status reports and their resending, the rows per provider text, the Worldpay
// token line and credential preview, and the Dojo set-up's credentials, confirmation and page,
// under the app shell against a fake backend.

#include "support/screen_fixture.h"
#include "support/log_capture.h"

#include "fakes/fake_dojo_server.h"
#include "fakes/fake_teya_server.h"

#include "core/payment_status_report.h"
#include "payments/dojo/dojo_terminal_page_state.h"
#include "payments/teya/teya_service.h"
#include "payments/teya/teya_setup_page_state.h"
#include "payments/teya/teya_store_list_page_state.h"
#include "payments/teya/teya_terminal_list_page_state.h"
#include "staff/control_panel_screen_state.h"
#include "staff/staff_permissions.h"

#include <QJsonDocument>
#include <QPointer>
#include <QtTest>

using namespace kelvo;

namespace {

// Upper limit in milliseconds for the slower waits. A QTRY wait ends as soon as its condition
// holds, so a passing run does not spend the whole five seconds.
constexpr int kWaitMs = 5000;

// The live names of the stored keys, grouped by the provider they belong to. twin() derives the
// test-mode names, so the expected removals are written once and hold for both modes.
const QStringList kDojoKeys{"dojo_terminal"};
const QStringList kTeyaKeys{"teya_active", "teya_token", "teya_terminal", "teya_auth"};
const QStringList kWorldpayKeys{"worldpay_active", "worldpay_license_key", "worldpay_key_refreshed_at"};

// Gives the stored name of a key on one side: "teya_token" stays as it is for live mode and
// becomes "teya_token_test" for test mode.
QString twin(const QString &key, bool test)
{
    return test ? key + QStringLiteral("_test") : key;
}

// Every provider key, in both modes, each with a value naming its mode.
QVariantMap sessionWithEverything()
{
    // The sign-in token sits in the same stored map as the provider keys and has no test twin, so
    // a comparison of the whole map also shows that a provider change leaves it alone.
    QVariantMap session{{"data", QVariantMap{{"token", test::kToken}}}};
    for (const bool test : {false, true}) {
        for (const QStringList &keys : {kDojoKeys, kTeyaKeys, kWorldpayKeys}) {
            // The suffix is checked on the bare key, before twin() is applied, because
            // "teya_active_test" no longer ends in "_active". Flags become true and the other keys
            // get a small map saying "live" or "test", so an entry taken from the wrong side shows
            // up in a comparison.
            for (const QString &key : keys)
                session.insert(twin(key, test), key.endsWith(QLatin1String("_active"))
                                                    ? QVariant(true)
                                                    : QVariant(QVariantMap{{"old", test ? "test" : "live"}}));
        }
    }
    // Replaces the maps the loop has just put under the two licence keys, since this entry is read
    // as text.
    session.insert(twin("worldpay_license_key", false), QStringLiteral("live-credential"));
    session.insert(twin("worldpay_license_key", true), QStringLiteral("test-credential"));
    return session;
}

// Replaces the offered payment methods with a single "Online" entry listing the given provider
// texts unchanged, so a test can also offer a text whose case does not match.
void offer(const QStringList &providers)
{
    QVariantList methods;
    for (const QString &p : providers)
        methods.append(p);
    KioskConfig::setPaymentMethods({QVariantMap{{"id", 2}, {"name", "Online"}, {"methods", methods}}});
}

// Keeps the order of the rows, so comparing the result checks both which providers are shown and
// how they are sorted.
QStringList rowProviders(const QVariantList &rows)
{
    QStringList out;
    for (const QVariant &row : rows)
        out.append(row.toMap().value("provider").toString());
    return out;
}

// The rows are read from the panel at each call, so a map fetched before a change has to be
// fetched again. If the provider has no row the result is empty, and flags looked up in it read as
// false.
QVariantMap rowOf(const ControlPanelScreenState *panel, const QString &provider)
{
    for (const QVariant &row : panel->integrationRows()) {
        if (row.toMap().value("provider").toString() == provider)
            return row.toMap();
    }
    return {};
}

} // namespace

// Each private slot is run by Qt Test, with init() and cleanup() around each data row as well as
// each plain test. A slot whose name ends in _data supplies the rows for the slot of the same
// name. The tests share the fixture and the queue of dialog answers, both set up again for each
// run.
class TestPaymentIntegrations : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { test::ScreenFixture::initTestCase(); }

    void init()
    {
        // Has to come first, because the following lines already use the backend the fixture
        // provides.
        m_fx.init();
        // Gives the panel's routes their normal answers. A test that needs a refusal or a held
        // request sets its own answer for the route afterwards.
        m_fx.backend->answerControlPanelRoutes();
        // The replacement refresher finishes at once and does nothing, so a refresh made through
        // it cannot overwrite the configuration a test has set.
        ControlPanelScreenState::setConfigRefresherForTests([]() -> QCoro::Task<void> { co_return; });
        // Each test begins with every right granted, so a refused action has to come from the
        // permission the test itself takes away.
        KioskConfig::setPermissions(StaffPermissions::allGranted());
        KioskConfig::setStaffRole(QStringLiteral("admin"));
        offer({"dojo", "teya", "worldpay"});
        m_answers.clear();
        // Plays the staff member. Each dialog takes the next number from m_answers (1 for "Yes", 0
        // for "No" in the Dojo confirmation), and with the queue empty it stays open and
        // unanswered.
        Presenter::instance()->setResponder([this](int id, const PresenterRequest &request) {
            // Notices must not use up an answer, or the one meant for a following dialog would be
            // gone.
            if (request.kind == PresenterRequest::Kind::SnackBar)
                return;
            // The answer is taken from the queue now but delivered on the next turn of the event
            // loop, after the code that asked has returned and can be waiting for it. Taking it
            // now ties it to this request's id, even if another dialog appears first.
            if (!m_answers.isEmpty())
                QTimer::singleShot(0, [id, answer = m_answers.takeFirst()] { Presenter::instance()->answer(id, answer); });
        });
    }

    void cleanup() { m_fx.cleanup(); }

    // One provider at a time: what each change stores and removes, on the side of the mode in
    // force only ("_test" keys while test payments are on).
    void oneProviderAtATime_data()
    {
        // The removed column holds bare key names, and the test turns them into the names of the
        // mode in force.
        QTest::addColumn<bool>("testMode");
        QTest::addColumn<QString>("change");
        QTest::addColumn<QStringList>("removed");

        for (const bool test : {false, true}) {
            const char *mode = test ? "test" : "live";
            // dojo_terminal is not listed as removed because the choice overwrites it. The other
            // two providers lose all seven of their keys, the Teya tokens included.
            QTest::addRow("%s: Dojo chosen", mode) << test << "dojo" << (kTeyaKeys + kWorldpayKeys);
            QTest::addRow("%s: Teya chosen", mode)
                << test << "teya" << (kDojoKeys + kWorldpayKeys); // the Teya tokens stay
            // Disconnecting clears Worldpay's three keys and leaves what is stored for Dojo and
            // Teya.
            QTest::addRow("%s: Worldpay disconnected", mode) << test << "disconnect" << kWorldpayKeys;
        }
    }

    void oneProviderAtATime()
    {
        QFETCH(bool, testMode);
        QFETCH(QString, change);
        QFETCH(QStringList, removed);

        // Starts from a map holding every provider in both modes, which makes any key removed,
        // kept or touched by mistake visible in one comparison.
        const QVariantMap before = sessionWithEverything();
        KioskStorage::save(before);
        // The mode is held in two places, the configuration and the storage, and they are set
        // together before the panel opens so that both work on the same side.
        KioskConfig::setIsTestPaymentEnabled(testMode);
        KioskStorage::setTestMode(testMode);
        const QVariantMap terminal{{"id", "tm_new"}, {"store_id", "s1"}};
        auto *panel = openPanel();

        if (change == QLatin1String("dojo"))
            runToEnd(ControlPanelScreenState::chooseDojoTerminal(panel, QJsonObject::fromVariantMap(terminal)));
        else if (change == QLatin1String("teya"))
            runToEnd(ControlPanelScreenState::chooseTeyaTerminal(panel, terminal));
        else
            panel->disconnectWorldpay();
        // Each of the three changes ends in one report. Waiting for it also covers the disconnect,
        // which is not passed through runToEnd().
        QTRY_COMPARE_WITH_TIMEOUT(m_fx.backend->paymentReports().size(), 1, kWaitMs);

        // The expectation is the starting map with this change applied. For Dojo in live mode the
        // unsuffixed Teya and Worldpay keys go, dojo_terminal becomes tm_new, and each "_test" key
        // stays as seeded.
        QVariantMap expected = before;
        for (const QString &key : removed)
            expected.remove(twin(key, testMode));
        if (change == QLatin1String("dojo"))
            expected.insert(twin("dojo_terminal", testMode), terminal);
        if (change == QLatin1String("teya")) {
            // A Teya choice is stored under two keys, the terminal and the active flag, while Dojo
            // has only its terminal.
            expected.insert(twin("teya_terminal", testMode), terminal);
            expected.insert(twin("teya_active", testMode), true);
        }
        // With nothing stored this yields an empty map, so the comparison fails with a readable
        // difference.
        QVariantMap after = KioskStorage::load().value_or(QVariantMap());
        // A report waiting to be accepted is kept in this same map, and whether it is still there
        // depends on how quickly the answer came back. It is taken out so that timing cannot
        // decide the result.
        after.remove(QString::fromLatin1(PaymentStatusReport::kPendingKey));
        QCOMPARE(after, expected);

        // Choosing the same provider again replaces only its own entry.
        if (change != QLatin1String("disconnect")) {
            // This terminal has no store_id while the first one had "s1", so an entry that was
            // merged with the old one, not replaced by it, would fail the comparison.
            const QVariantMap other{{"id", "tm_other"}};
            if (change == QLatin1String("dojo"))
                runToEnd(ControlPanelScreenState::chooseDojoTerminal(panel, QJsonObject::fromVariantMap(other)));
            else
                runToEnd(ControlPanelScreenState::chooseTeyaTerminal(panel, other));
            // The key is built from the provider text: "dojo" in test mode gives
            // "dojo_terminal_test".
            expected.insert(twin(change + QStringLiteral("_terminal"), testMode), other);
            after = KioskStorage::load().value_or(QVariantMap());
            after.remove(QString::fromLatin1(PaymentStatusReport::kPendingKey));
            QCOMPARE(after, expected);
        }
    }

    // The report of each change, byte for byte (key order), exactly as in live mode when test
    // payments are on.
    void reportBodies_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<QVariantMap>("terminal");
        QTest::addColumn<bool>("testMode");
        QTest::addColumn<QByteArray>("body");

        // The number is found one level down when the terminal has no tid of its own.
        QTest::newRow("Dojo: tid only inside properties")
            << "dojo" << QVariantMap{{"properties", QVariantMap{{"tid", "T-77"}}}} << false
            << QByteArray(R"({"gateway":"Dojo","status":"Connected","terminal_id":"T-77"})");
        // A tid wins over an id. The following rows show the rest of the order, with terminalId
        // and terminal_id both ahead of a plain id.
        QTest::newRow("Dojo: top-level tid") << "dojo" << QVariantMap{{"tid", "T-1"}, {"id", "tm_1"}} << false
                                            << QByteArray(R"({"gateway":"Dojo","status":"Connected","terminal_id":"T-1"})");
        QTest::newRow("Dojo: terminalId before id")
            << "dojo" << QVariantMap{{"terminalId", "tm_a"}, {"id", "x"}} << false
            << QByteArray(R"({"gateway":"Dojo","status":"Connected","terminal_id":"tm_a"})");
        QTest::newRow("Dojo: terminal_id") << "dojo" << QVariantMap{{"terminal_id", "tm_b"}, {"id", "x"}} << false
                                          << QByteArray(R"({"gateway":"Dojo","status":"Connected","terminal_id":"tm_b"})");
        // With nothing else present the id is reported, and the body carries no sign of test mode.
        QTest::newRow("Dojo: id only, test mode") << "dojo" << QVariantMap{{"id", "tm_c"}} << true
                                                 << QByteArray(R"({"gateway":"Dojo","status":"Connected","terminal_id":"tm_c"})");
        // A terminal without any known id is still reported as connected, with an empty
        // terminal_id and not a missing one.
        QTest::newRow("Dojo: no id at all") << "dojo" << QVariantMap{{"status", "Available"}} << false
                                           << QByteArray(R"({"gateway":"Dojo","status":"Connected","terminal_id":""})");
        QTest::newRow("Teya: tid first") << "teya" << QVariantMap{{"tid", "9"}, {"terminal_id", "t"}} << false
                                        << QByteArray(R"({"gateway":"Teya","status":"Connected","terminal_id":"9"})");
        QTest::newRow("Teya: terminal_id") << "teya" << QVariantMap{{"terminal_id", "t"}, {"id", "i"}} << true
                                          << QByteArray(R"({"gateway":"Teya","status":"Connected","terminal_id":"t"})");
        // A disconnect names no provider: the gateway is "None" and the terminal column of this
        // row is not used.
        QTest::newRow("Worldpay disconnected") << "disconnect" << QVariantMap() << false
                                              << QByteArray(R"({"gateway":"None","status":"Disconnected","terminal_id":""})");
    }

    void reportBodies()
    {
        QFETCH(QString, change);
        QFETCH(QVariantMap, terminal);
        QFETCH(bool, testMode);
        QFETCH(QByteArray, body);
        KioskConfig::setIsTestPaymentEnabled(testMode);
        KioskStorage::setTestMode(testMode);
        // Gives the disconnect row a registration to end. For the other rows it is one more
        // provider that the choice replaces, and it must not show in the report.
        KioskStorage::saveWorldpayActive();
        test::LogCapture::install();
        // Drops lines left from earlier rows, so the log check at the end covers only this change.
        test::LogCapture::clear();
        auto *panel = openPanel();
        if (change == QLatin1String("dojo"))
            runToEnd(ControlPanelScreenState::chooseDojoTerminal(panel, QJsonObject::fromVariantMap(terminal)));
        else if (change == QLatin1String("teya"))
            runToEnd(ControlPanelScreenState::chooseTeyaTerminal(panel, terminal));
        else
            panel->disconnectWorldpay();
        // Waits first for the request to arrive and then for the pending report to clear. The
        // second step shows that the answer has been handled, so the log check that follows
        // includes its handling.
        QVERIFY(m_fx.backend->waitForRequests(QStringLiteral("kiosk/update-payment-status"), 1, kWaitMs));
        QTRY_VERIFY(!PaymentStatusReport::pending());
        const FakeRequest request = m_fx.backend->request(QStringLiteral("kiosk/update-payment-status"));
        // Compares raw bytes, so a different key order or an added space fails even though the
        // JSON would mean the same.
        QCOMPARE(request.body, body);
        QCOMPARE(request.bearerToken(), test::kToken);
        // One change must send one report, with no second copy from the panel opening or from a
        // resend.
        QCOMPARE(m_fx.backend->count(QStringLiteral("kiosk/update-payment-status")), 1);
        // The answer (which echoes the gateway) is not logged.
        QCOMPARE(test::LogCapture::lineContainingAny({QStringLiteral("\"gateway\"")}), QString());
    }

    // A report the backend does not take is shown to staff, marked on its row, and sent again
    // after each configuration poll and at the next panel opening until it is accepted; only the
    // latest change is sent again.
    void failedReportIsResentUntilAccepted()
    {
        // Each report is refused from here on, until the normal answers are put back further down.
        m_fx.backend->on("POST", QStringLiteral("kiosk/update-payment-status"),
                         FakeAnswer::failure(QStringLiteral("Server busy"), 500));
        auto *panel = openPanel();
        // Both choices run to their end although their reports are refused, so a refused report
        // does not hold up the choice itself.
        runToEnd(ControlPanelScreenState::chooseDojoTerminal(panel, QJsonObject{{"id", "tm_1"}}));
        runToEnd(ControlPanelScreenState::chooseTeyaTerminal(panel, QVariantMap{{"terminal_id", "teya-1"}}));
        // One request for each choice: the refused Dojo report is not sent along with the Teya
        // one.
        QCOMPARE(m_fx.backend->count(QStringLiteral("kiosk/update-payment-status")), 2);
        QVERIFY(hasSnack(ControlPanelScreenState::kNotReportedText));
        // There is room for only one pending report, so the Teya change has taken the place of the
        // Dojo one.
        QCOMPARE(PaymentStatusReport::pending()->gateway, QStringLiteral("Teya"));
        QVERIFY(rowOf(panel, "teya").value("notReported").toBool());
        // The mark follows the gateway of the pending report, so the Dojo row no longer has it.
        QVERIFY(!rowOf(panel, "dojo").value("notReported").toBool());

        // The poll's tick sends it again; still refused.
        emit ConfigPoller::instance()->tickFinished();
        // The count runs on from the start of the test: two choices and one tick make three.
        QVERIFY(m_fx.backend->waitForRequests(QStringLiteral("kiosk/update-payment-status"), 3, kWaitMs));
        // The request has arrived but its refusal may not have been handled yet. The pause leaves
        // time for it, so that the next check does not pass too early.
        QTest::qWait(50);
        QVERIFY(PaymentStatusReport::pending());

        // The backend takes it now: the next panel opening sends it, and only the latest change.
        m_fx.backend->answerControlPanelRoutes();
        // The old panel is closed so that the next call is a real new opening, which is what
        // starts the resend.
        m_fx.nav->close(panel->routeId());
        auto *again = openPanel();
        QVERIFY(m_fx.backend->waitForRequests(QStringLiteral("kiosk/update-payment-status"), 4, kWaitMs));
        QTRY_VERIFY(!PaymentStatusReport::pending());
        QCOMPARE(m_fx.backend->paymentReports().last(),
                 (QJsonObject{{"gateway", "Teya"}, {"status", "Connected"}, {"terminal_id", "teya-1"}}));
        // Polled because the new panel's row may be updated a little after the pending report
        // clears.
        QTRY_VERIFY(!rowOf(again, "teya").value("notReported").toBool());
        // With nothing pending a tick has nothing to send, so the count has to stay at four.
        emit ConfigPoller::instance()->tickFinished();
        QTest::qWait(50);
        QCOMPARE(m_fx.backend->count(QStringLiteral("kiosk/update-payment-status")), 4);
    }

    // A report still on its way when its run ends: its late answer reaches nothing of the run that
    // went and clears nothing for the next one, which keeps the report pending and sends it again
    // after its own first configuration poll.
    void reportAnsweredAfterItsRunEnded()
    {
        const QString path = QStringLiteral("kiosk/update-payment-status");
        // Leaves the request open without an answer until the test releases it.
        m_fx.backend->on("POST", path, FakeAnswer::hang());
        auto *panel = openPanel();
        // The task is kept and not run to its end, because it cannot finish while the answer is
        // held. It is finished further down, after the run it started in has gone.
        QCoro::Task<> choosing = ControlPanelScreenState::chooseDojoTerminal(panel, QJsonObject{{"id", "tm_1"}});
        QVERIFY(m_fx.backend->waitForRequests(path, 1, kWaitMs));
        // A QPointer turns null when its object is destroyed, which lets the test prove that the
        // old run is really gone before the late answer arrives.
        QPointer<PaymentStatusReport> endedRun(PaymentStatusReport::current());
        QVERIFY(PaymentStatusReport::pending());

        // Starts a new run in the same process. What the old one kept only in memory is lost,
        // while the pending report is found again.
        test::composeFreshApp();
        QVERIFY(!endedRun);
        // Set before the held request is released, so the resend of the new run gets a normal
        // answer.
        m_fx.backend->on("POST", path, FakeAnswer::ok());
        QVERIFY(m_fx.backend->releaseHeld(path, FakeAnswer::ok()));
        // The old coroutine resumes on the late answer and has to end without needing the object
        // that was destroyed.
        runToEnd(std::move(choosing));
        // The late answer was a success, yet the report is still pending: only an answer received
        // by the run now in force may clear it.
        QCOMPARE(PaymentStatusReport::pending()->gateway, QStringLiteral("Dojo"));

        emit ConfigPoller::instance()->tickFinished();
        // The first request was the held one, so the second is the new run's own resend.
        QVERIFY(m_fx.backend->waitForRequests(path, 2, kWaitMs));
        QTRY_VERIFY(!PaymentStatusReport::pending());
    }

    // A Worldpay report carries the POS credential; a refusal whose message echoes it must not
    // bring it into the log either.
    void refusedWorldpayReportNeverLogsTheCredential()
    {
        const QString credential = QStringLiteral("eyJhbGciOiJIUzI1NiJ9.pos-credential-body.c2lnbmF0dXJl");
        // The refusal text ends with the credential itself, so logging the backend's message
        // unchanged would be enough to fail this test.
        m_fx.backend->on("POST", QStringLiteral("kiosk/update-payment-status"),
                         FakeAnswer::failure(QStringLiteral("Invalid terminal_id: ") + credential, 422));
        openPanel();
        test::LogCapture::install();
        test::LogCapture::clear();
        // Starts as true so that the later check proves send() returned false and the flag was not
        // simply left alone.
        bool accepted = true;
        // Turns the bool result of send() into a task that runToEnd() accepts. The lambda captures
        // nothing and takes its values as parameters, because a coroutine copies parameters into
        // its own frame while captures stay with the lambda object.
        auto sending = [](QString terminalId, bool *out) -> QCoro::Task<> {
            *out = co_await PaymentStatusReport::current()->send(QStringLiteral("Worldpay"), QStringLiteral("Connected"), terminalId);
        };
        runToEnd(sending(credential, &accepted));
        QVERIFY(!accepted);
        // The failure itself must still be logged. This also shows that the capture works, so the
        // missing credential in the next check means something.
        QVERIFY(!test::LogCapture::linesStartingWith(QStringLiteral("FAILED to update backend payment: ")).isEmpty());
        QCOMPARE(test::LogCapture::lineContainingAny({credential}), QString());
    }

    // Rows only for the exact provider texts; in test mode the test settings decide.
    void rowsPerProviderText_data()
    {
        QTest::addColumn<QStringList>("offered");
        QTest::addColumn<QVariantMap>("testSettings"); // empty: live mode
        QTest::addColumn<QStringList>("rows");
        QTest::addColumn<bool>("banner");

        // The providers are offered in reverse, but the rows keep their fixed order of dojo, teya,
        // worldpay.
        QTest::newRow("all three") << QStringList{"worldpay", "teya", "dojo"} << QVariantMap() << QStringList{"dojo", "teya", "worldpay"} << false;
        // The match is case-sensitive, so "Dojo" is not taken for "dojo".
        QTest::newRow("capitalised Dojo gives none") << QStringList{"Dojo", "teya"} << QVariantMap() << QStringList{"teya"} << false;
        QTest::newRow("nothing offered") << QStringList{} << QVariantMap() << QStringList{} << false;
        // The unused entry only keeps the map from being empty, which is how the test tells that
        // this row wants test mode. The offered Dojo gives no row because there is no test key for
        // it.
        QTest::newRow("test mode, empty settings") << QStringList{"dojo"} << QVariantMap{{"unused", ""}} << QStringList{} << true;
        // The offered Teya is ignored. The Dojo row comes from dojo_api_key and the Worldpay row
        // from worldpay_activation_code.
        QTest::newRow("test mode, Dojo and Worldpay")
            << QStringList{"teya"} << QVariantMap{{"dojo_api_key", "k"}, {"worldpay_activation_code", "a"}}
            << QStringList{"dojo", "worldpay"} << true;
    }

    void rowsPerProviderText()
    {
        QFETCH(QStringList, offered);
        QFETCH(QVariantMap, testSettings);
        QFETCH(QStringList, rows);
        QFETCH(bool, banner);
        offer(offered);
        if (!testSettings.isEmpty()) {
            KioskConfig::setIsTestPaymentEnabled(true);
            KioskConfig::setTestPaymentConfig(testSettings);
        }
        auto *panel = openPanel();
        QCOMPARE(rowProviders(panel->integrationRows()), rows);
        QCOMPARE(panel->showTestModeBanner(), banner);
    }

    // What a set-up row shows, from the stored maps.
    void setUpRows()
    {
        // Saved before the panel opens, because the row is expected to show what was already
        // stored. The tid and the id differ so that the checks can tell which one ends up in the
        // status and which in the details.
        KioskStorage::saveDojoTerminal({{"properties", QVariantMap{{"tid", "T-9"}}}, {"id", "tm_9"}});
        auto *panel = openPanel();
        QVariantMap dojo = rowOf(panel, "dojo");
        QCOMPARE(dojo["status"].toString(), QStringLiteral("TID: T-9"));
        QCOMPARE(dojo["pill"].toString(), QStringLiteral("Active"));
        QCOMPARE(dojo["details"].toList().at(0).toMap().value("value").toString(), QStringLiteral("tm_9"));
        QCOMPARE(rowOf(panel, "teya")["status"].toString(), QStringLiteral("Tap to select a Teya terminal"));
        QCOMPARE(rowOf(panel, "worldpay")["status"].toString(), QStringLiteral("Tap to register with Worldpay"));

        // Teya active without a terminal is not set up on its row.
        panel->setDojoTerminal(QVariantMap{{"name", "no ids"}});
        // From here the panel's own properties are set directly and storage is left as it was, so
        // the rows must follow the panel's values.
        panel->setTeyaActive(true);
        dojo = rowOf(panel, "dojo");
        // A stored terminal with no usable id still counts as set up, with a general word in place
        // of the number and a dash for a missing detail.
        QCOMPARE(dojo["status"].toString(), QStringLiteral("TID: Configured"));
        QCOMPARE(dojo["details"].toList().at(1).toMap().value("value").toString(), QStringLiteral("—"));
        QVERIFY(!rowOf(panel, "teya")["setUp"].toBool());

        // Worldpay: a credential that cannot be read is an expired session.
        panel->setWorldpayActive(true);
        panel->setWorldpayLicenseKey(QStringLiteral("not-a-jwt-credential-0123456789"));
        // Validity is a separate value on the panel, set by hand here. The row has to follow it
        // even though Worldpay is active and a credential is present.
        panel->setWorldpaySessionValid(false);
        const QVariantMap worldpay = rowOf(panel, "worldpay");
        QCOMPARE(worldpay["status"].toString(), QStringLiteral("Session expired — re-register needed"));
        QCOMPARE(worldpay["pill"].toString(), QStringLiteral("Expired"));
        // No expiry is available for this credential, so there is no date to show in a token line.
        QVERIFY(worldpay["tokenLine"].toMap().isEmpty());
        QVERIFY(!worldpay["licenseLine"].toString().contains(QStringLiteral("not-a-jwt-credential-0123456789")));
    }

    void tokenLine_data()
    {
        QTest::addColumn<qint64>("secondsLeft");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("expired");
        const QDateTime expiry(QDate(2026, 5, 20), QTime(14, 30));
        // 90000 seconds are one full day and an hour. Only whole days count, and exactly one uses
        // the singular "day".
        QTest::newRow("one day") << qint64(86400 + 3600) << "Token valid for 1 more day (expires 2026-05-20)" << false;
        // 3600 seconds round down to 0 days, written in the plural, and the token is still valid.
        QTest::newRow("under a day") << qint64(3600) << "Token valid for 0 more days (expires 2026-05-20)" << false;
        QTest::newRow("three days") << qint64(3 * 86400) << "Token valid for 3 more days (expires 2026-05-20)" << false;
        // One minute past the expiry the wording changes and the time of day is added to the date.
        QTest::newRow("expired") << qint64(-60) << "Token expired 2026-05-20 14:30" << true;
    }

    void tokenLine()
    {
        QFETCH(qint64, secondsLeft);
        QFETCH(QString, text);
        QFETCH(bool, expired);
        // The current time is passed in and counted back from a fixed expiry, so the result does
        // not depend on the day the test runs. With -60 seconds left, "now" is 14:31.
        const QDateTime expiry(QDate(2026, 5, 20), QTime(14, 30));
        const QVariantMap line = ControlPanelScreenState::tokenLine(expiry, expiry.addSecs(-secondsLeft));
        QCOMPARE(line.value("text").toString(), text);
        QCOMPARE(line.value("expired").toBool(), expired);
    }

    void licenseKeyPreview_data()
    {
        QTest::addColumn<QString>("credential");
        QTest::addColumn<QString>("shown");
        // The 200 characters begin with the alphabet, so the cut can be seen: the first 24 letters
        // remain, up to "x", followed by an ellipsis.
        QTest::newRow("long credential") << QString(200, QLatin1Char('x')).replace(0, 26, "abcdefghijklmnopqrstuvwxyz")
                                         << "abcdefghijklmnopqrstuvwx…";
        // A credential of exactly 24 characters would be shown whole by that cut, so only half of
        // it is kept, here 12.
        QTest::newRow("24 characters") << "abcdefghijklmnopqrstuvwx" << "abcdefghijkl…";
        QTest::newRow("short") << "abcd" << "ab…";
        // Half of one character rounds down to none, which leaves just the ellipsis.
        QTest::newRow("one character") << "a" << "…";
    }

    void licenseKeyPreview()
    {
        QFETCH(QString, credential);
        QFETCH(QString, shown);
        QCOMPARE(ControlPanelScreenState::licenseKeyPreview(credential), shown);
    }

    // The Dojo row: without an API key (configuration, then stored session) a notice and no
    // page; with another provider set up, a confirmation first; then the page with the saved
    // terminal, and a choice stored, reported and shown on the row.
    void dojoSetUp()
    {
        // An active Teya counts as another provider in use, which is what makes the panel ask
        // before going on to Dojo.
        KioskStorage::saveTeyaActive(true);
        auto *panel = openPanel();
        m_answers = {1}; // "Yes"
        panel->openIntegration(QStringLiteral("dojo"));
        QTRY_VERIFY(hasSnack(ControlPanelScreenState::kNoDojoKeyText));
        // The question is the first entry in the history and the notice about the key comes after
        // it, so the key is looked for only once staff have agreed.
        QCOMPARE(Presenter::instance()->history().first().title, QStringLiteral("Configure Dojo?"));
        QCOMPARE(m_fx.nav->currentScreenName(), QStringLiteral("Control Panel Screen"));
        QVERIFY(KioskStorage::loadTeyaActive()); // nothing changed

        // "No": nothing opens.
        QVariantMap session = KioskStorage::load().value();
        // Inserting "data" replaces the whole entry, so the sign-in token has to be written again.
        // The spaces around the key are deliberate: the value read back later is the trimmed
        // "sk_stored".
        session.insert("data", QVariantMap{{"token", test::kToken},
                                           {"kiosk", QVariantMap{{"integration", QVariantMap{{"dojo_api_key", " sk_stored "},
                                                                                            {"dojo_reseller_id", "r-1"}}}}}});
        KioskStorage::save(session);
        // The history already holds the earlier question and notice, so the next step is measured
        // against this count.
        const qsizetype asked = Presenter::instance()->history().size();
        QTRY_VERIFY(Presenter::instance()->openIds().isEmpty() || m_fx.nav->depth() == 2);
        m_answers = {0};
        panel->openIntegration(QStringLiteral("dojo"));
        // Exactly one new entry, the question: after "No" neither a page nor a notice follows.
        QTRY_COMPARE(Presenter::instance()->history().size(), asked + 1);
        QTRY_COMPARE(m_fx.nav->depth(), 2);
        // Gives a page opened by mistake time to appear before the depth is checked again.
        QTest::qWait(20);
        QCOMPARE(m_fx.nav->depth(), 2);

        // "Yes": the page, with the key found in the stored session (and kept).
        FakeDojoServer dojo;
        QVERIFY(dojo.start());
        // Has to point at the fake server before the page opens, because the page loads its
        // terminals on its own.
        DojoService::setBaseUrl(dojo.baseUrl());
        dojo.setTerminals(FakeDojoServer::demoTerminals());
        m_answers = {1};
        panel->openIntegration(QStringLiteral("dojo"));
        QTRY_VERIFY(qobject_cast<DojoTerminalPageState *>(m_fx.nav->topState()));
        QCOMPARE(m_fx.nav->depth(), 3);
        QCOMPARE(m_fx.nav->top()->view, QStringLiteral("DojoTerminalPage"));
        QCOMPARE(KioskConfig::dojoApiKey(), QStringLiteral("sk_stored"));
        QCOMPARE(KioskConfig::dojoResellerId(), QStringLiteral("r-1"));
        auto *page = qobject_cast<DojoTerminalPageState *>(m_fx.nav->topState());
        QVERIFY(page);
        // The cards can be selected by index only after the list has loaded.
        QTRY_VERIFY(!page->isLoading());
        page->selectCard(0);
        // The selection is finished only after the choice has been handled, so the checks below
        // look at settled storage and a report already sent.
        QTRY_VERIFY(!page->isSelecting());
        // The earlier "Yes" without a key and the "No" sent nothing, so the only report belongs to
        // this choice.
        QCOMPARE(m_fx.backend->paymentReports().size(), 1);
        QCOMPARE(KioskStorage::loadDojoTerminal()->value("id").toString(), QStringLiteral("tm_demo_counter"));
        // Taking Dojo ends Teya in storage as well as on the open panel, so both are checked.
        QVERIFY(!KioskStorage::loadTeyaActive());
        QVERIFY(rowOf(panel, "dojo")["setUp"].toBool());
        QVERIFY(!panel->teyaActive());
        QVERIFY(hasSnack(QStringLiteral("Terminal selected successfully")));
        QCOMPARE(KioskConfig::readyCardProvider(), QStringLiteral("dojo"));
        // The base URL lives in the service and not in this test, so it is reset before the fake
        // server goes away.
        DojoService::resetForTests();
    }

    // Teya: no client id, a notice before any question; Worldpay's registration and Teya's pages
    // come through their hooks.
    void otherProvidersGoThroughTheirHooks()
    {
        auto *panel = openPanel();
        panel->openIntegration(QStringLiteral("teya"));
        QTRY_VERIFY(hasSnack(ControlPanelScreenState::kNoTeyaClientText));
        QStringList opened;
        // These hooks only note that they were called, so the order and number of calls can be
        // compared without any page opening.
        ControlPanelActions::installed()->add({PanelAction::TeyaSetup, [&](ControlPanelScreenState *) { opened << "teya"; }});
        ControlPanelActions::installed()->add(
            {PanelAction::WorldpaySetup, [&](ControlPanelScreenState *) { opened << "worldpay"; }});
        KioskConfig::setTeyaClientId(QStringLiteral("client-1"));
        panel->openIntegration(QStringLiteral("teya"));
        panel->openIntegration(QStringLiteral("worldpay"));
        // The first Teya tap, made without a client id, is not in the list, so it stopped before
        // reaching a hook.
        QTRY_COMPARE(opened, (QStringList{"teya", "worldpay"}));
        // A registered Worldpay row has no tap action.
        panel->setWorldpayActive(true);
        panel->openIntegration(QStringLiteral("worldpay"));
        QTest::qWait(20);
        QCOMPARE(opened.size(), 2);
    }

    // Staff refused the right to set up payment do not see the section; its actions asked for
    // directly are refused as well: nothing opens, nothing stored is removed, nobody is told.
    void integrationActionsNeedThePermission()
    {
        // Stored beforehand so that a disconnect that wrongly ran would have something to remove.
        KioskStorage::saveWorldpayLicenseKey(QStringLiteral("live-credential"));
        KioskStorage::saveWorldpayActive();
        // With a client id present, a missing configuration cannot be what stops the Teya action.
        KioskConfig::setTeyaClientId(QStringLiteral("client-1"));
        // Starts from all rights and turns off a single one, so nothing else can explain the
        // refusals.
        QVariantMap refused = StaffPermissions::allGranted();
        refused.insert(StaffPermissions::kPaymentIntegration, false);
        KioskConfig::setPermissions(refused);
        auto *panel = openPanel();
        QVERIFY(!panel->showIntegrations());
        QStringList opened;
        // The action is captured by value because the loop variable changes with each turn, while
        // the list is captured by reference so that all three hooks write to the same one.
        for (const PanelAction action : {PanelAction::TeyaSetup, PanelAction::WorldpaySetup, PanelAction::WorldpayRefresh})
            ControlPanelActions::installed()->add({action, [&opened, action](ControlPanelScreenState *) {
                opened << panelActionLabel(action);
            }});
        const int depth = m_fx.nav->depth();

        panel->openIntegration(QStringLiteral("dojo"));
        panel->openIntegration(QStringLiteral("teya"));
        panel->refreshWorldpayToken();
        panel->disconnectWorldpay();
        // A registered Worldpay row has no tap action anyway. Clearing the flag on the panel alone
        // means the next call can be stopped only by the permission, and the stored flag stays for
        // the check below.
        panel->setWorldpayActive(false);
        panel->openIntegration(QStringLiteral("worldpay"));

        QCOMPARE(opened, QStringList());
        QCOMPARE(m_fx.nav->depth(), depth);
        // The refusal is silent: neither a question nor a notice has been shown.
        QVERIFY(Presenter::instance()->history().isEmpty());
        QVERIFY(KioskStorage::loadWorldpayActive());
        QCOMPARE(KioskStorage::loadWorldpayLicenseKey(), std::optional<QString>(QStringLiteral("live-credential")));

        // Granted again (or left out of the map), the same calls run.
        KioskConfig::setPermissions(StaffPermissions::allGranted());
        // The same panel is used without being reopened, so the right is checked at each call and
        // not just when the panel opens.
        panel->openIntegration(QStringLiteral("teya"));
        panel->openIntegration(QStringLiteral("worldpay"));
        QTRY_COMPARE(opened, (QStringList{panelActionLabel(PanelAction::TeyaSetup),
                                          panelActionLabel(PanelAction::WorldpaySetup)}));
    }

    // The Teya row, as the app wires it: the setup pages on the configured client, and the chosen
    // terminal (with its store) stored, reported and shown on the panel it came from.
    void teyaRowOpensTheSetupPages()
    {
        FakeTeyaServer teya;
        QVERIFY(teya.start());
        // One fake server plays both addresses the service needs.
        TeyaService::setBaseUrls(teya.baseUrl(), teya.baseUrl());
        // A plus sign is read as a space in form-encoded data, so a secret sent that way without
        // escaping would not match.
        teya.setClient(QStringLiteral("teya-client"), QStringLiteral("teya+secret"));
        teya.setStoresBody(FakeTeyaServer::demoStores());
        // The terminals are registered under one store's id, the same id expected in the stored
        // terminal at the end.
        teya.setTerminalsBody(QStringLiteral("st_demo_high_street"), FakeTeyaServer::demoTerminals());
        KioskConfig::setTeyaClientId(QStringLiteral("teya-client"));
        KioskConfig::setTeyaClientSecret(QStringLiteral("teya+secret"));

        auto *panel = openPanel();
        // The setup pages open on top of the panel and hand their result back to it. The guard
        // shows that this very object was still alive at that point.
        QPointer<ControlPanelScreenState> panelGuard(panel);
        panel->openIntegration(QStringLiteral("teya"));
        QTRY_VERIFY(qobject_cast<TeyaSetupPageState *>(m_fx.nav->topState()));
        // The client's own token, then the stores.
        QTRY_VERIFY_WITH_TIMEOUT(qobject_cast<TeyaStoreListPageState *>(m_fx.nav->topState()), kWaitMs);
        auto *stores = qobject_cast<TeyaStoreListPageState *>(m_fx.nav->topState());
        // Opening a store goes by its index, so the list has to be loaded and not empty first.
        QTRY_VERIFY(!stores->isLoading() && !stores->stores().isEmpty());
        stores->openStore(0);
        QTRY_VERIFY(qobject_cast<TeyaTerminalListPageState *>(m_fx.nav->topState()));
        auto *terminals = qobject_cast<TeyaTerminalListPageState *>(m_fx.nav->topState());
        QTRY_VERIFY(!terminals->isLoading() && !terminals->hasError());
        terminals->selectTerminal(0);

        // The test closes nothing itself: after the choice the setup pages have to leave the
        // screen on their own.
        QTRY_COMPARE_WITH_TIMEOUT(m_fx.nav->currentScreenName(), QStringLiteral("Control Panel Screen"), kWaitMs);
        QVERIFY(panelGuard);
        QTRY_VERIFY(panel->teyaActive());
        const std::optional<QVariantMap> stored = KioskStorage::loadTeyaTerminal();
        QVERIFY(stored);
        // The terminal is stored together with the id of the store it was chosen from.
        QCOMPARE(stored->value("store_id").toString(), QStringLiteral("st_demo_high_street"));
        QCOMPARE(panel->teyaTerminal(), stored);
        QVERIFY(KioskStorage::loadTeyaActive());
        TeyaService::resetForTests();
    }

private:
    // Pushes a new panel and returns its state, or null if something else is on top. The navigator
    // keeps hold of it, so the pointer must not be used after its route is closed.
    ControlPanelScreenState *openPanel()
    {
        m_fx.nav->push(ControlPanelScreenState::makeRoute(300));
        return qobject_cast<ControlPanelScreenState *>(m_fx.nav->topState());
    }

    // Runs a coroutine to its end from ordinary test code. The wrapper sets a flag after the task
    // has finished, and the wait keeps the event loop turning so that timers and network answers
    // can move the task on. On a timeout the macro returns from this helper only, so the calling
    // test is marked as failed but carries on.
    static void runToEnd(QCoro::Task<> task)
    {
        bool done = false;
        // The task is moved into a parameter so that it lives in the wrapper's own frame while it
        // is awaited.
        auto wrapper = [](QCoro::Task<> t, bool *flag) -> QCoro::Task<> {
            co_await std::move(t);
            *flag = true;
        };
        // Held in a variable so that the wrapper's task object lasts through the wait.
        auto running = wrapper(std::move(task), &done);
        QTRY_VERIFY_WITH_TIMEOUT(done, kWaitMs);
    }

    // Looks for the exact text among all requests shown so far, whatever their kind, so a notice
    // still counts after it has gone from the screen.
    static bool hasSnack(const QString &message)
    {
        for (const PresenterRequest &r : Presenter::instance()->history()) {
            if (r.message == message)
                return true;
        }
        return false;
    }

    test::ScreenFixture m_fx;
    // Answers for the coming dialogs, first in, first out. A test fills it just before the action
    // that asks.
    QList<int> m_answers;
};

QTEST_MAIN(TestPaymentIntegrations)
#include "tst_payment_integrations.moc"
