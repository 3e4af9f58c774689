// The Worldpay registration and key renewal of the control panel, against the fake gateway and the
// fake backend, with the presenter answered by the test: the confirmation, missing settings, a
// registration kept although the panel closed meanwhile, failures, the renewal's outcomes, the
// payment-status report with the paypoint reference, and no secret in the log.

#include "app/feature_hooks.h"
#include "core/kiosk_config.h"
#include "core/kiosk_storage.h"
#include "core/presenter.h"
#include "core/time_scale.h"
#include "payments/worldpay/worldpay_payment_dialog_state.h"
#include "payments/worldpay/worldpay_service.h"
#include "payments/worldpay/worldpay_setup.h"
#include "support/log_capture.h"
#include "staff/control_panel_screen_state.h"
#include "support/screen_fixture.h"

#include "worldpay_test_support.h"

#include <QJsonDocument>
#include <QtTest>

#include <memory>

using namespace kelvo;
using namespace kelvo::test;

namespace {

constexpr double kScale = 0.05;
// Real milliseconds for Qt's waiting macros. It is a ceiling for work that ends on its own,
// including the rows where the gateway stays silent and the set-up has to give up by itself.
constexpr int kWaitMs = 15000;
const QString kPaypoint = QStringLiteral("PP-SETUP");
const QString kPosId = QStringLiteral("POS-5");
// cleanup() searches the log for this text, so it has to stay distinctive: a short or common value
// would match harmless log lines.
const QString kActivationCode = QStringLiteral("ACT-9Q7W-ONCE");

// The co_return is what makes this function a coroutine. It finishes without touching KioskConfig,
// so the settings written by configure() are still in place when the set-up reads them after its
// refresh.
QCoro::Task<> noRefresh()
{
    co_return;
}

} // namespace

// Qt Test runs init() and cleanup() around each test function and each data row, so every row gets
// a new gateway and empty recordings. The log check in cleanup() therefore applies to all of them
// without being repeated in the tests.
class TestWorldpaySetup : public QObject
{
    Q_OBJECT

private:
    ScreenFixture m_fx;
    std::unique_ptr<FakeWorldpayGateway> m_gateway;
    QStringList m_secrets;
    // Everything the presenter was asked to show during the current test, in order. resultSheet()
    // hands out pointers into this list, so they are good only until the next request is appended.
    QList<PresenterRequest> m_requests;
    // The answer given to the confirmation sheet: 1 agrees, 0 declines. Other requests that get an
    // answer receive 0.
    int m_confirmAnswer = 1;
    bool m_shown = true;
    bool m_closePanelWhenRegistering = false;
    QList<QString> m_registered;
    // One entry per onRenewed call: the credential and the session state, where an empty optional
    // means that the state could not be determined.
    QList<QPair<std::optional<QString>, std::optional<bool>>> m_renewed;

    // The callbacks capture this and only record what they receive. isShown reads m_shown at the
    // time of the call, so a panel that closes halfway through a registration is seen by the
    // running task.
    WorldpaySetupContext context(std::optional<QString> licenseKey = std::nullopt, bool otherProvider = false)
    {
        WorldpaySetupContext c;
        c.isShown = [this] { return m_shown; };
        c.brandColor = QColor(Qt::red);
        c.otherProviderConfigured = otherProvider;
        c.licenseKey = licenseKey;
        c.onRegistered = [this](const QString &key) { m_registered << key; };
        c.onRenewed = [this](const std::optional<QString> &key, std::optional<bool> valid) { m_renewed.append({key, valid}); };
        c.refreshConfig = [] { return noRefresh(); };
        return c;
    }

    void run(QCoro::Task<> task)
    {
        bool done = false;
        // The task and the flag's address are passed as parameters because a coroutine keeps its
        // parameters in its own frame. Captures would live in the temporary lambda, which is
        // destroyed at the end of this statement while the coroutine may still be suspended.
        [](QCoro::Task<> t, bool *d) -> QCoro::Task<> {
            co_await std::move(t);
            *d = true;
        }(std::move(task), &done);
        // The wait keeps the event loop turning. Without that, neither the queued presenter
        // answers nor the socket traffic would be delivered and the task could not finish.
        QTRY_VERIFY_WITH_TIMEOUT(done, kWaitMs);
    }

    QStringList titlesOf(PresenterRequest::Kind kind) const
    {
        QStringList out;
        for (const auto &r : m_requests) {
            // Requests without a title are listed by their message, which lets the tests look up
            // snack bars and the progress dialog by their text.
            if (r.kind == kind)
                out << (r.title.isEmpty() ? r.message : r.title);
        }
        return out;
    }

    // Returns the first request carrying the result tag, or null when staff were shown no result,
    // so check it before reading through it.
    const PresenterRequest *resultSheet() const
    {
        for (const auto &r : m_requests) {
            if (r.tag == WorldpaySetup::kResultTag)
                return &r;
        }
        return nullptr;
    }

    void configure(const QString &activationCode = kActivationCode)
    {
        KioskConfig::setWorldpayPaypointRef(kPaypoint);
        KioskConfig::setWorldpayPosId(kPosId);
        KioskConfig::setWorldpayPosReference(QStringLiteral("Front kiosk"));
        KioskConfig::setWorldpayActivationCode(activationCode);
        KioskConfig::setWorldpayEnvironment(QStringLiteral("test"));
    }

    QString key(const QString &id, qint64 exp = 3600)
    {
        const QString k = wpCredential(exp, id);
        // Both the whole credential and its second dot-separated part are registered: for "a.b.c"
        // these are "a.b.c" and "b". A log line that holds only the middle part then fails the
        // test too.
        m_secrets << k << k.section(QLatin1Char('.'), 1, 1);
        return k;
    }

private slots:
    void initTestCase()
    {
        ScreenFixture::initTestCase();
        LogCapture::install();
    }

    void init()
    {
        // The fixture comes first because the backend used further down belongs to it. The gateway
        // has to be listening before its address is handed to the service, and the service is
        // reset before it receives any test setting.
        m_fx.init();
        TimeScale::setFactorForTests(kScale);
        WorldpayService::resetForTests();
        WorldpayService::setExtraCaCertificatesForTests(FakeWorldpayGateway::testCaCertificates(kWpTlsDir));
        m_gateway = std::make_unique<FakeWorldpayGateway>(kWpTlsDir);
        QVERIFY(m_gateway->listen());
        WorldpayService::setGatewayUrlOverrideForTests(m_gateway->baseUrl());
        m_fx.backend->on("POST", "kiosk/update-payment-status", FakeAnswer::ok());
        m_requests.clear();
        m_registered.clear();
        m_renewed.clear();
        m_confirmAnswer = 1;
        m_shown = true;
        m_closePanelWhenRegistering = false;
        // Starts again from the fixed secrets. key() adds the credentials issued in each test, so
        // a credential that a test creates in another way would not be searched for in the log.
        m_secrets = {kToken, kActivationCode};
        // Plays the staff member. Each request is recorded first, then progress dialogs and snack
        // bars are left unanswered, the confirmation gets m_confirmAnswer and anything else gets
        // 0.
        Presenter::instance()->setResponder([this](int id, const PresenterRequest &request) {
            m_requests << request;
            if (request.tag == WorldpaySetup::kProgressTag) {
                // The exact message marks the moment when the registration starts. If the wording
                // changes, the panel stays open and registrationKeptWhenThePanelClosed() fails
                // because onRegistered is called.
                if (m_closePanelWhenRegistering && request.message == QStringLiteral("Registering…"))
                    m_shown = false;
                return; // closed by the set-up
            }
            if (request.kind == PresenterRequest::Kind::SnackBar)
                return;
            const int answer = request.title == WorldpaySetup::kConfirmTitle ? m_confirmAnswer : 0;
            // Queued, so the answer arrives from the event loop after this responder has returned,
            // not in the middle of the call that is still presenting the request.
            QMetaObject::invokeMethod(Presenter::instance(), [id, answer] { Presenter::instance()->answer(id, answer); },
                                      Qt::QueuedConnection);
        });
        // Cleared last, so that the search in cleanup() covers this test and not the preparation
        // above.
        LogCapture::clear();
    }

    void cleanup()
    {
        // No progress dialog is left over the kiosk.
        for (int id : Presenter::instance()->openIds())
            QVERIFY(Presenter::instance()->request(id)->tag != WorldpaySetup::kProgressTag);
        // Connections that were still closing.
        for (int c = 1; c <= m_gateway->connectionCount(); ++c)
            QTRY_VERIFY_WITH_TIMEOUT(!m_gateway->isOpen(c), 15000);
        m_fx.cleanup();
        m_gateway.reset();
        WorldpayService::resetForTests();
        // Searched after the fixture, gateway and service are torn down, so lines logged while
        // they shut down are covered as well.
        const QString leaked = LogCapture::lineContainingAny(m_secrets);
        QVERIFY2(leaked.isEmpty(), qPrintable(QStringLiteral("a secret in the log: ") + leaked));
        // A second net for bearer credentials that are not in m_secrets: a token whose first part
        // is Base64-encoded JSON starts with "ey".
        for (const QString &line : LogCapture::lines())
            QVERIFY2(!line.contains(QLatin1String("Bearer ey")), qPrintable(line));
    }

    // The credential is kept with the provider switch and reported as the terminal id, although the panel closed while the gateway answered.
    void registrationKeptWhenThePanelClosed()
    {
        configure();
        const QString issued = key(QStringLiteral("issued"));
        // Two other providers are stored beforehand, so the checks below can show that registering
        // Worldpay removes both and not just one.
        KioskStorage::saveDojoTerminal({{"terminal_id", "tm-1"}});
        KioskStorage::saveTeyaActive(true);
        // The answer is held back a little, so it comes after the panel has been marked as closed.
        m_gateway->setReplies(kRegistrationDestination,
                              {WpReply::message(wpJson({{"pointOfSaleLicenseKey", issued}})).after(50)});
        m_closePanelWhenRegistering = true;
        run(openWorldpaySetup(context(std::nullopt, true)));

        QCOMPARE(KioskStorage::loadWorldpayLicenseKey(), std::optional<QString>(issued));
        QVERIFY(KioskStorage::loadWorldpayActive());
        QCOMPARE(KioskStorage::loadDojoTerminal(), std::nullopt);
        QVERIFY(!KioskStorage::loadTeyaActive());
        // The report may reach the backend after the task has finished, hence a wait and not an
        // immediate look at the request.
        QVERIFY(m_fx.backend->waitForRequests("kiosk/update-payment-status", 1, kWaitMs));
        QCOMPARE(QJsonDocument::fromJson(m_fx.backend->request("kiosk/update-payment-status").body).object(),
                 (QJsonObject{{"gateway", "Worldpay"}, {"status", "Connected"}, {"terminal_id", issued}}));
        QVERIFY(m_registered.isEmpty()); // the panel is gone: nothing to update, no sheet
        QVERIFY(!resultSheet());
        const auto sent = m_gateway->sendsTo(kRegistrationDestination);
        // Exactly one send: a repeated registration would present the same activation code a
        // second time.
        QCOMPARE(sent.size(), 1);
        QCOMPARE(QJsonDocument::fromJson(sent.first().body.toUtf8()).object().value("pointOfSaleActivationCode").toString(),
                 kActivationCode);
    }

    void registrationShownToStaff()
    {
        configure();
        const QString issued = key(QStringLiteral("issued"));
        m_gateway->setReplies(kRegistrationDestination, {WpReply::message(wpJson({{"pointOfSaleLicenseKey", issued}}))});
        run(openWorldpaySetup(context()));
        QVERIFY(!titlesOf(PresenterRequest::Kind::Sheet).contains(WorldpaySetup::kConfirmTitle)); // nothing to replace
        QCOMPARE(m_registered, QList<QString>{issued});
        QVERIFY(resultSheet());
        QCOMPARE(resultSheet()->title, QStringLiteral("Registration Successful"));
        QCOMPARE(resultSheet()->message, QStringLiteral("Worldpay terminal is now active on this kiosk."));
    }

    void registrationDeclinedOrNotConfigured_data()
    {
        QTest::addColumn<bool>("answerNo");
        QTest::addColumn<QString>("activationCode");
        QTest::newRow("No to Configure Worldpay?") << true << kActivationCode;
        // Staff agree in this row, so it is the empty activation code that stops the set-up, not
        // the confirmation.
        QTest::newRow("no activation code") << false << QString();
    }

    void registrationDeclinedOrNotConfigured()
    {
        QFETCH(bool, answerNo);
        QFETCH(QString, activationCode);
        configure(activationCode);
        KioskStorage::saveDojoTerminal({{"terminal_id", "tm-1"}});
        m_confirmAnswer = answerNo ? 0 : 1;
        run(openWorldpaySetup(context(std::nullopt, true)));
        // Both rows must stop before any connection is opened, and the provider configured earlier
        // must still be there.
        QCOMPARE(m_gateway->connectionCount(), 0);
        QVERIFY(KioskStorage::loadDojoTerminal().has_value());
        QVERIFY(!KioskStorage::loadWorldpayActive());
        if (!answerNo) {
            QVERIFY(titlesOf(PresenterRequest::Kind::SnackBar).contains(WorldpaySetup::kMissingText));
            // The configuration was fetched first, behind the progress dialog.
            QVERIFY(titlesOf(PresenterRequest::Kind::Dialog).contains(QStringLiteral("Fetching latest config…")));
        }
    }

    void registrationFails_data()
    {
        QTest::addColumn<int>("how");
        QTest::addColumn<QString>("message");
        QTest::newRow("ERROR frame") << 0 << "Activation code already used";
        // Value 1 has no branch in registrationFails(): the gateway is given no reply, so the
        // set-up's own time limit ends the wait.
        QTest::newRow("gateway silence") << 1
            << "Worldpay server ignored the registration request. Please verify the activation code is valid and unused.";
        // The gateway sends "Request Timed Out upstream" here and staff read the advice instead,
        // while the text of row 0 reaches them unchanged.
        QTest::newRow("error text saying timed out") << 2
            << "Registration timed out. Please verify your Paypoint Reference and ensure the Activation Code has not already been used.";
        // Only the gateway's own ERROR frame gets the advice: the words "timed out" elsewhere (a
        // refused upgrade's reason phrase) are shown as they are.
        QTest::newRow("refused upgrade whose reason says timed out") << 3
            << "SocketWebSocket upgrade rejected with HTTP status 503 (Upstream Timed Out)";
    }

    void registrationFails()
    {
        QFETCH(int, how);
        QFETCH(QString, message);
        configure();
        if (how == 0)
            m_gateway->setReplies(kRegistrationDestination, {WpReply::error(QStringLiteral("Activation code already used"))});
        else if (how == 2)
            m_gateway->setReplies(kRegistrationDestination, {WpReply::error(QStringLiteral("Request Timed Out upstream"))});
        else if (how == 3)
            m_gateway->setUpgradeStatus(503, "Upstream Timed Out");
        run(openWorldpaySetup(context()));
        QVERIFY(resultSheet());
        QCOMPARE(resultSheet()->title, QStringLiteral("Registration Failed"));
        QCOMPARE(resultSheet()->message, message);
        // A failed registration leaves no trace: Worldpay is not active, no credential is stored
        // and nothing is reported to the backend.
        QVERIFY(!KioskStorage::loadWorldpayActive());
        QCOMPARE(KioskStorage::loadWorldpayLicenseKey(), std::nullopt);
        QCOMPARE(m_fx.backend->count("kiosk/update-payment-status"), 0);
    }

    // The renewal's outcomes: what staff read, the session state and the stored credential.
    void renewal_data()
    {
        QTest::addColumn<QString>("scenario");
        QTest::addColumn<QString>("title");
        QTest::addColumn<int>("sessionValid"); // 1 true, 0 false, -1 undetermined
        // The 9 is a filler outside the three meanings: renewal() returns for this row before it
        // compares the session state.
        QTest::newRow("no credential") << "none" << "Not Registered" << 9;
        QTest::newRow("renewed") << "ok" << "Session Valid" << 1;
        QTest::newRow("denied, credential valid") << "deniedValid" << "Terminal Unavailable" << -1;
        // The gateway answers "Access Denied" as in the row above. Only the credential's expiry
        // differs, and it turns an undetermined session into an expired one.
        QTest::newRow("denied, credential expired") << "deniedExpired" << "Session Expired" << 0;
        QTest::newRow("other error") << "error" << "Refresh Failed" << 0;
        // The refusal's status decides, not its words.
        QTest::newRow("upgrade refused 403, reason in other words") << "status403" << "Terminal Unavailable" << -1;
        QTest::newRow("upgrade refused 503, reason saying access denied") << "fake503" << "Refresh Failed" << 0;
        QTest::newRow("silence") << "silence" << "Refresh Failed" << 0;
    }

    void renewal()
    {
        QFETCH(QString, scenario);
        QFETCH(QString, title);
        QFETCH(int, sessionValid);
        configure();
        // An expiry of -60 gives a credential that has already run out, while the other rows use
        // 3600, which is still ahead.
        const QString current = key(QStringLiteral("current"), scenario == QLatin1String("deniedExpired") ? -60 : 3600);
        const QString renewed = key(QStringLiteral("renewed"));
        KioskStorage::saveWorldpayActive();
        // Stored for the "none" row as well, whose context carries no key. Its "Not Registered"
        // result shows that the renewal goes by the key in the context, not by the stored one.
        KioskStorage::saveWorldpayLicenseKey(current);
        if (scenario == QLatin1String("ok"))
            m_gateway->setReplies(kRefreshDestination, {WpReply::message(wpJson({{"pointOfSaleLicenseKey", renewed}}))});
        else if (scenario.startsWith(QLatin1String("denied")))
            m_gateway->setConnectAnswers({QStringLiteral("Access Denied")});
        else if (scenario == QLatin1String("error"))
            m_gateway->setReplies(kRefreshDestination, {WpReply::error(QStringLiteral("Terminal busy"))});
        else if (scenario == QLatin1String("status403"))
            m_gateway->setUpgradeStatus(403, "Go away");
        else if (scenario == QLatin1String("fake503"))
            m_gateway->setUpgradeStatus(503, "Access Denied for now");

        run(refreshWorldpayToken(context(scenario == QLatin1String("none") ? std::nullopt : std::optional<QString>(current))));
        QVERIFY(resultSheet());
        QCOMPARE(resultSheet()->title, title);
        if (scenario == QLatin1String("none")) {
            QCOMPARE(resultSheet()->message, QStringLiteral("No Worldpay license key found. Please register first."));
            QCOMPARE(m_gateway->connectionCount(), 0);
            return;
        }
        QCOMPARE(m_renewed.size(), 1);
        // Turns the column into the optional that onRenewed reports: -1 becomes empty, 0 becomes
        // false and 1 becomes true.
        const std::optional<bool> expected = sessionValid < 0 ? std::nullopt : std::optional<bool>(sessionValid == 1);
        QCOMPARE(m_renewed.first().second, expected);
        // Only a successful renewal replaces the stored credential. After any failure in the table
        // the old one stays, even when it has expired.
        QCOMPARE(KioskStorage::loadWorldpayLicenseKey(),
                 std::optional<QString>(scenario == QLatin1String("ok") ? renewed : current));
        if (scenario == QLatin1String("deniedValid"))
            QVERIFY(resultSheet()->message.startsWith(QStringLiteral("Terminal \"PP-SETUP\" is currently unavailable.")));
        if (scenario == QLatin1String("error"))
            QCOMPARE(resultSheet()->message, QStringLiteral("Terminal busy"));
        if (scenario == QLatin1String("silence"))
            QCOMPARE(resultSheet()->message, QStringLiteral("Worldpay token refresh timed out"));
    }

    // The Integrations section's Worldpay row, as the app wires it: a tap registers, the panel
    // shows Worldpay active with the credential, the report carries the credential; "Refresh Token"
    // renews it.
    void panelRow()
    {
        configure();
        const QString issued = key(QStringLiteral("issued"));
        const QString renewed = key(QStringLiteral("renewed"));
        // Replies are set per destination, so both can be prepared now without the renewal's
        // answer being used for the registration.
        m_gateway->setReplies(kRegistrationDestination, {WpReply::message(wpJson({{"pointOfSaleLicenseKey", issued}}))});
        m_gateway->setReplies(kRefreshDestination, {WpReply::message(wpJson({{"pointOfSaleLicenseKey", renewed}}))});
        m_fx.nav->push(ControlPanelScreenState::makeRoute(0));
        auto *panel = qobject_cast<ControlPanelScreenState *>(m_fx.nav->topState());
        QVERIFY(panel);
        panel->openIntegration(QStringLiteral("worldpay"));
        // The panel starts the work itself and hands back no task for run(), so the test polls its
        // state. The renewal further down needs the credential that this registration delivers.
        QTRY_VERIFY_WITH_TIMEOUT(panel->worldpayActive(), kWaitMs);
        QCOMPARE(panel->worldpayLicenseKey(), std::optional<QString>(issued));
        QVERIFY(m_fx.backend->waitForRequests("kiosk/update-payment-status", 1, kWaitMs));
        QCOMPARE(QJsonDocument::fromJson(m_fx.backend->request("kiosk/update-payment-status").body).object(),
                 (QJsonObject{{"gateway", "Worldpay"}, {"status", "Connected"}, {"terminal_id", issued}}));

        panel->refreshWorldpayToken();
        QTRY_COMPARE_WITH_TIMEOUT(panel->worldpaySessionValid(), std::optional<bool>(true), kWaitMs);
        QCOMPARE(panel->worldpayLicenseKey(), std::optional<QString>(renewed));
        QCOMPARE(KioskStorage::loadWorldpayLicenseKey(), std::optional<QString>(renewed));
    }

    // Test payments: the test settings, with the environment in any case, choose production.
    void testSettings()
    {
        KioskConfig::setIsTestPaymentEnabled(true);
        // The spaces around " PP-T " are deliberate: the settings must come out trimmed, as
        // "PP-T".
        KioskConfig::setTestPaymentConfig({{"worldpay_paypoint_ref", " PP-T "}, {"worldpay_pos_id", "POS-T"},
                                           {"worldpay_pos_reference", "Ref"}, {"worldpay_activation_code", "A-1"},
                                           {"worldpay_environment", "PROD"}});
        // The same "PROD" goes into the ordinary configuration, so the last check differs from the
        // earlier one only in the source: accepted from the test settings, not accepted from here.
        KioskConfig::setWorldpayEnvironment(QStringLiteral("PROD"));
        const WorldpaySettings s = WorldpaySettings::current();
        QCOMPARE(s.paypointRef, QStringLiteral("PP-T"));
        QVERIFY(s.isProduction);
        // The payment dialog pays on the same settings as the credential it is given.
        const auto inputs = WorldpayPaymentDialogState::Inputs::fromSettings(QStringLiteral("cred"));
        QCOMPARE(inputs.paypointRef, QStringLiteral("PP-T"));
        QCOMPARE(inputs.posId, QStringLiteral("POS-T"));
        QCOMPARE(inputs.posReference, QStringLiteral("Ref"));
        QCOMPARE(inputs.posCredential, QStringLiteral("cred"));
        QVERIFY(inputs.isProduction);
        KioskConfig::setIsTestPaymentEnabled(false);
        QVERIFY(!WorldpaySettings::current().isProduction); // "PROD" in the configuration is not production
    }
};

// The moc file is included below because the Q_OBJECT class is declared in this .cpp file. Without
// it the class would have no meta-object code to link against.
QTEST_MAIN(TestWorldpaySetup)
#include "tst_worldpay_setup.moc"
