// The configuration poll, the forced refresh, session expiry and the Worldpay credential renewal,
// against the fake backend over loopback with every duration shortened.

#include "core/kiosk_config.h"
#include "core/kiosk_storage.h"
#include "core/time_scale.h"
#include "fakes/fake_backend.h"
#include "core/config_poller.h"
#include "core/device_id.h"
#include "core/kiosk_api.h"
#include "core/kiosk_error.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QtTest>

#include <QCoroTimer>

#include <stdexcept>

using namespace kelvo;

// Runs the real poller against a fake backend and checks what it leaves behind: flags in
// KioskConfig, the stored session, the requests received and the signals sent. init gives each
// test a new backend, a stored session with kToken and shortened times. The test then sets the
// answers, starts the poll or forces a refresh, and waits for a signal or a request count.
// FakeRenewer takes the place of the Worldpay client through static hooks. Poller, storage and
// configuration are shared static state, so they are reset between tests, and cleanup searches the
// captured log for secrets.
Q_DECLARE_METATYPE(kelvo::FakeAnswer)

namespace {

// 5 s ticks become 250 ms, the 8 s / 10 s limits 400 / 500 ms, the 4-minute renewal 12 s.
constexpr double kScale = 0.05;
// Generous upper bound for "it happens within a few ticks".
constexpr int kWaitMs = 5000;

// The stored session starts with this token and a re-login hands out kNewToken, so the bearer
// token of a request shows on which side of a re-login it was sent. cleanup looks for these values
// in the log, so they must be texts no ordinary log line would contain.
const QString kToken = QStringLiteral("tok-1-secret");
const QString kNewToken = QStringLiteral("tok-2-secret");
const QString kDeviceId = QStringLiteral("KIOSK-0a1b-2c3d-4e5f-6a7b");
const QString kLicenseKey = QStringLiteral("wp-old-license-secret");
const QString kNewLicenseKey = QStringLiteral("wp-new-license-secret");

// Single quotes stand for double ones to spare the escapes, so a fixture text cannot contain an
// apostrophe. Anything but an object stops the program, because going on with an empty object
// would test something else.
QJsonObject json(const char *text)
{
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(QByteArray(text).replace('\'', '"'), &error);
    if (!doc.isObject())
        qFatal("bad fixture JSON: %s (%s)", text, qPrintable(error.errorString()));
    return doc.object();
}

QVariantMap variant(const char *text)
{
    return json(text).toVariantMap();
}

// The configuration as the backend answers it: active, open, with PINs and Worldpay settings.
QJsonObject configData(const QString &name = QStringLiteral("Kiosk A"))
{
    QJsonObject data = json("{'kiosk':{'status':1,'admin_pin':'1111','staff_pin':'2222',"
                            "'admin_permissions':{'orders':true},'staff_permissions':{'orders':false},"
                            "'integration':{'worldpay_paypoint_ref':'PP-1','worldpay_pos_id':'POS-7',"
                            "'worldpay_environment':'prod'}},"
                            "'branch':{'status':1,'is_open':true},'vendor':{'status':1}}");
    // value() returns a copy, so the changed kiosk object has to be inserted back for the name to
    // take effect.
    QJsonObject kiosk = data.value("kiosk").toObject();
    kiosk.insert("name", name);
    data.insert("kiosk", kiosk);
    return data;
}

// "extra" occurs in no answer, and the PIN 9999 differs from the backend's 1111. This shows what a
// step replaced: a poll keeps "extra" and changes the PIN, a re-login drops "extra" and keeps the
// PIN.
QVariantMap storedSession()
{
    return {{"data", QVariantMap{{"token", kToken}, {"kiosk", QVariantMap{{"name", "Stored"}}}, {"extra", 7}}},
            {"device_id", kDeviceId},
            {"admin_pin", "9999"}};
}

// Has the shape of the session's "data", which an accepted re-login replaces whole. It brings no
// "extra" and no PINs.
FakeAnswer enrolment(const QString &token = kNewToken)
{
    return FakeAnswer::ok(QJsonObject{{"token", token}, {"kiosk", QJsonObject{{"name", "Re-enrolled"}}}});
}

// Every log line of the test program, so that no secret ever shows up in one.
QStringList g_log;
// The handler in place before ours; captureMessages passes each message on to it, so capturing the
// log does not silence it.
QtMessageHandler g_previousHandler = nullptr;

void captureMessages(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    g_log.append(message);
    if (g_previousHandler)
        g_previousHandler(type, context, message);
}

// The fake Worldpay gateway that the renewal talks to.
struct FakeRenewer
{
    struct Call
    {
        QString key, paypointRef, posId;
        bool production = false;
    };
    QList<Call> calls;
    QString error;       // throw this text instead of answering
    bool denied = false; // the failure is the gateway refusing the credential (whatever its text)
    int delayMs = 0;     // answer after this long (scaled)
    QString answer = kNewLicenseKey;
    QStringList expiredKeys; // isJwtExpired says true for these

    // The texts are taken by value because a coroutine copies such parameters into its own frame;
    // references could dangle once it is suspended in the wait below.
    static QCoro::Task<QString> renew(FakeRenewer *self, QString key, QString paypointRef, QString posId,
                                      bool production)
    {
        // Recorded before the wait, so a renewal still in progress is already counted.
        // renewalNeverRunsTwice relies on this.
        self->calls.append({key, paypointRef, posId, production});
        // The outcome is copied before the wait and self is not touched afterwards, since the
        // renewer is a local of the test and may be gone when the sleep ends.
        const QString error = self->error;
        const bool denied = self->denied;
        const QString answer = self->answer;
        if (self->delayMs > 0)
            co_await QCoro::sleepFor(std::chrono::milliseconds(TimeScale::scaled(self->delayMs)));
        // The kind is Server in both cases; only the status tells them apart, 403 for a denial and
        // -1 for any other failure.
        if (!error.isEmpty())
            throw KioskError(error, FailureKind::Server, denied ? 403 : -1);
        co_return answer;
    }

    void install()
    {
        // The hooks hold a pointer to this object, so it must stay in place for as long as the
        // poller may call them. The lambda is no coroutine itself: it hands its arguments to
        // renew, which copies them.
        ConfigPoller::setCredentialRenewer(
            [this](const QString &key, const QString &paypointRef, const QString &posId, bool production) {
                return renew(this, key, paypointRef, posId, production);
            });
        // Denial travels with the error, as the Worldpay client's does; its text decides nothing.
        ConfigPoller::setCredentialChecks(
            [](const std::exception_ptr &error) {
                // An exception_ptr can be examined only by throwing it again. Anything other than
                // a KioskError counts as not denied.
                try {
                    std::rethrow_exception(error);
                } catch (const KioskError &e) {
                    return e.httpStatus() == 403;
                } catch (...) {
                    return false;
                }
            },
            [this](const QString &key) { return expiredKeys.contains(key); });
    }
};

} // namespace

// QTest runs init and cleanup around every test and every data row, so each row starts with a
// fresh backend and session.
class TestConfigPoller : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<FakeBackend> m_backend;

    // Reads the storage anew on each call, so a map kept from an earlier call is a snapshot to
    // compare with. With nothing stored it is empty.
    static QVariantMap session() { return KioskStorage::load().value_or(QVariantMap{}); }

    // The backend accepts kNewToken only (so a re-login is needed to go on) unless told otherwise.
    void answerConfigFor(const QStringList &acceptedTokens, const QJsonObject &data = configData())
    {
        // Both arguments are captured by copy, because the handler answers long after this method
        // has returned. An empty token list refuses every request with 401. Calling this again
        // during a test replaces the earlier answer.
        m_backend->on("GET", "kiosk/config", [acceptedTokens, data](const FakeRequest &r) {
            return acceptedTokens.contains(r.bearerToken()) ? FakeAnswer::ok(data)
                                                            : FakeAnswer::failure("Unauthenticated.", 401);
        });
    }

    // Adds to the stored session instead of saving a new map, so that "data" and the device id
    // survive. The time is dated back by ageMs on the real clock, so the age must already be
    // scaled, as renewalAge() is.
    void setUpWorldpay(qint64 ageMs)
    {
        QVariantMap s = session();
        s.insert("worldpay_active", true);
        s.insert("worldpay_license_key", kLicenseKey);
        s.insert("worldpay_key_refreshed_at", QDateTime::currentMSecsSinceEpoch() - ageMs);
        KioskStorage::save(s);
    }

    // With the factor of 0.05 the four minutes, 240000 ms, come to 12000 ms.
    static qint64 renewalAge() { return TimeScale::scaled(int(ConfigPoller::kWorldpayRenewAfterMs)); }

private slots:
    void initTestCase()
    {
        g_previousHandler = qInstallMessageHandler(captureMessages);
    }

    void init()
    {
        TimeScale::setFactorForTests(kScale);
        KioskStorage::clear();
        KioskStorage::resetForTests();
        KioskConfig::resetForTests();
        KioskApi::resetForTests();
        DeviceId::resetForTests();
        ConfigPoller::resetForTests();
        m_backend = std::make_unique<FakeBackend>();
        QVERIFY2(m_backend->start(), qPrintable(m_backend->errorString()));
        // Comes after the resets and after start(), so that the freshly reset configuration points
        // at the server now listening.
        KioskConfig::setSiteAddress(m_backend->siteAddress());
        // Re-logins are refused unless a test says otherwise, so one that nobody expected cannot
        // quietly supply a new token.
        m_backend->on("POST", "kiosk/auto-login", FakeAnswer::failure("Kiosk not found.", 404));
        m_backend->on("POST", "kiosk/update-payment-status", FakeAnswer::ok());
        KioskStorage::save(storedSession());
        // Emptied last, so that cleanup judges only what the test itself logged.
        g_log.clear();
    }

    void cleanup()
    {
        // The poller is reset before the backend goes, so that no poll is left running against a
        // server being destroyed.
        ConfigPoller::resetForTests();
        m_backend.reset();
        for (const QString &line : std::as_const(g_log)) {
            for (const QString &secret : {kToken, kNewToken, kLicenseKey, kNewLicenseKey})
                QVERIFY2(!line.contains(secret), qPrintable("a secret in the log: " + line));
        }
    }

    // ---- the tick ------------------------------------------------------------------------

    void tickMergesSavesAndApplies()
    {
        answerConfigFor({kToken}, configData("Polled Kiosk"));
        // Set beforehand so that finding it false later shows that the tick cleared it.
        KioskConfig::setInternetOffline(true);
        QSignalSpy applied(KioskConfig::instance(), &KioskConfig::configUpdatedChanged);

        ConfigPoller::startBackgroundRefresh(kToken);
        QVERIFY(ConfigPoller::isRunning());
        QTRY_VERIFY_WITH_TIMEOUT(applied.count() >= 1, kWaitMs);

        const FakeRequest request = m_backend->request("kiosk/config");
        QCOMPARE(request.method, QByteArray("GET"));
        QCOMPARE(request.bearerToken(), kToken);
        QCOMPARE(request.header("Accept"), QByteArray("application/json"));
        QCOMPARE(KioskConfig::kioskName(), QStringLiteral("Polled Kiosk"));
        QCOMPARE(KioskConfig::internetOffline(), false);

        // Three sources meet here: the token and "extra" come from the stored session, the kiosk
        // name from the answer, and the PINs and permissions are copied from the answer's kiosk
        // object up to the top level of the session.
        const QVariantMap s = session();
        const QVariantMap data = s.value("data").toMap();
        QCOMPARE(data.value("token").toString(), kToken); // only the session had it
        QCOMPARE(data.value("extra").toInt(), 7);
        QCOMPARE(data.value("kiosk").toMap().value("name").toString(), QStringLiteral("Polled Kiosk"));
        QCOMPARE(s.value("admin_pin").toString(), QStringLiteral("1111"));
        QCOMPARE(s.value("staff_pin").toString(), QStringLiteral("2222"));
        QCOMPARE(s.value("staff_permissions").toMap(), QVariantMap({{"orders", false}}));
        QCOMPARE(s.value("device_id").toString(), kDeviceId);
    }

    void mergeConfigAnswer_data()
    {
        QTest::addColumn<QVariantMap>("session");
        QTest::addColumn<QJsonObject>("answer");
        QTest::addColumn<bool>("withPins");
        QTest::addColumn<QVariantMap>("expected");

        // The merge goes one level deep. "kiosk" is replaced whole, so its logo is lost, while its
        // neighbour "token", which the answer lacks, stays.
        QTest::newRow("answer wins key by key, nested objects whole")
            << variant("{'data':{'token':'t','kiosk':{'name':'A','logo':'l'}}}")
            << json("{'success':true,'data':{'kiosk':{'name':'B'}}}") << false
            << variant("{'data':{'token':'t','kiosk':{'name':'B'}}}");
        QTest::newRow("session data not an object")
            << variant("{'data':'x','k':1}") << json("{'data':{'kiosk':{'name':'B'}}}") << false
            << variant("{'data':{'kiosk':{'name':'B'}},'k':1}");
        QTest::newRow("answer data not an object: unchanged")
            << variant("{'data':{'token':'t'},'admin_pin':'1'}") << json("{'success':true,'data':[1]}") << true
            << variant("{'data':{'token':'t'},'admin_pin':'1'}");
        // The blank PIN still arrives inside "data", but the top-level 1234 is not overwritten by
        // it. Permissions are not merged key by key: "reports" disappears because the answer does
        // not have it.
        QTest::newRow("empty PIN keeps the stored one, permissions replaced")
            << variant("{'admin_pin':'1234','admin_permissions':{'orders':true,'reports':true}}")
            << json("{'data':{'kiosk':{'admin_pin':'  ','admin_permissions':{'orders':false}}}}") << true
            << variant("{'data':{'kiosk':{'admin_pin':'  ','admin_permissions':{'orders':false}}},"
                       "'admin_pin':'1234','admin_permissions':{'orders':false}}");
        // The number stays a number inside "data" and becomes the text "4321" only in the
        // top-level copy.
        QTest::newRow("numeric PIN as trimmed text, null permissions ignored")
            << variant("{'staff_permissions':{'orders':true}}")
            << json("{'data':{'kiosk':{'staff_pin':4321,'staff_permissions':null}}}") << true
            << variant("{'data':{'kiosk':{'staff_pin':4321,'staff_permissions':null}},"
                       "'staff_pin':'4321','staff_permissions':{'orders':true}}");
        QTest::newRow("forced refresh copies no PINs")
            << variant("{'admin_pin':'1234'}") << json("{'data':{'kiosk':{'admin_pin':'5555'}}}") << false
            << variant("{'data':{'kiosk':{'admin_pin':'5555'}},'admin_pin':'1234'}");
    }

    void mergeConfigAnswer()
    {
        QFETCH(QVariantMap, session);
        QFETCH(QJsonObject, answer);
        QFETCH(bool, withPins);
        QFETCH(QVariantMap, expected);
        const QVariantMap merged = ConfigPoller::mergeConfigAnswer(session, answer, withPins);
        // Compared as JSON text: map keys are sorted, so equal maps give equal text, and an
        // integer and a double of the same value do not count as different.
        QCOMPARE(QJsonDocument::fromVariant(merged).toJson(QJsonDocument::Compact),
                 QJsonDocument::fromVariant(expected).toJson(QJsonDocument::Compact));
    }

    void unsuccessfulAnswerChangesNothing()
    {
        m_backend->on("GET", "kiosk/config", FakeAnswer::failure("Busy"));
        KioskConfig::setInternetOffline(true);
        const QVariantMap before = session();
        QSignalSpy ticks(ConfigPoller::instance(), &ConfigPoller::tickFinished);
        ConfigPoller::startBackgroundRefresh(kToken);
        // The second tick shows that an unsuccessful answer does not stop the poll.
        QTRY_VERIFY_WITH_TIMEOUT(ticks.count() >= 2, kWaitMs);
        // An answer without success does not count as being back online for the poll. The forced
        // refresh differs: there the same answer clears the flag.
        QCOMPARE(KioskConfig::internetOffline(), true);
        QCOMPARE(KioskConfig::configUpdated(), 0);
        QCOMPARE(session(), before);
    }

    // ---- rejected tokens -----------------------------------------------------------------

    void reLoginOn401RestartsWithNewToken()
    {
        // The old token is refused, so a configuration can be applied only after a re-login has
        // supplied the new one.
        answerConfigFor({kNewToken});
        m_backend->on("POST", "kiosk/auto-login", enrolment());
        QSignalSpy applied(KioskConfig::instance(), &KioskConfig::configUpdatedChanged);

        ConfigPoller::startBackgroundRefresh(kToken);
        QVERIFY(m_backend->waitForRequests("kiosk/auto-login", 1, kWaitMs));
        QTRY_VERIFY_WITH_TIMEOUT(applied.count() >= 1, kWaitMs);

        const FakeRequest login = m_backend->request("kiosk/auto-login");
        QCOMPARE(login.method, QByteArray("POST"));
        QCOMPARE(login.jsonObject(), QJsonObject({{"device_id", kDeviceId}}));
        // The device id alone identifies the kiosk here; the token just refused is not sent along.
        QVERIFY(!login.hasHeader("Authorization"));
        QCOMPARE(login.header("Content-Type"), QByteArray("application/json"));
        QCOMPARE(login.header("Accept"), QByteArray("application/json"));

        // One request with the old token, then only the new one.
        const QList<FakeRequest> configs = m_backend->requests("kiosk/config");
        QVERIFY(configs.size() >= 2);
        QCOMPARE(configs.first().bearerToken(), kToken);
        for (qsizetype i = 1; i < configs.size(); ++i)
            QCOMPARE(configs.at(i).bearerToken(), kNewToken);
        QCOMPARE(ConfigPoller::autoLoginFailures(), 0);
        QCOMPARE(session().value("data").toMap().value("token").toString(), kNewToken);
        QCOMPARE(KioskConfig::sessionExpired(), false);
    }

    // The re-login answer replaces only "data" and "device_id" of the session as it is when the
    // answer arrives: what was saved while the re-login was on its way stays.
    void saveDuringReLoginSurvives()
    {
        answerConfigFor({kNewToken});
        // The held request opens a gap between sending the re-login and its answer, in which the
        // test can save settings of its own before releasing it.
        m_backend->on("POST", "kiosk/auto-login", FakeAnswer::hang());
        ConfigPoller::startBackgroundRefresh(kToken);
        QTRY_VERIFY_WITH_TIMEOUT(m_backend->heldCount("kiosk/auto-login") == 1, kWaitMs);
        // Without this, further ticks would get their own 401 while the first re-login is held.
        // Stopping does not cancel the re-login under way, which starts the poll again when it
        // succeeds.
        ConfigPoller::stopBackgroundRefresh(); // one re-login is enough here

        KioskStorage::savePrinterSettings(true, "10.0.0.9", "9100");
        KioskStorage::saveWorldpayLicenseKey(kNewLicenseKey);
        QVERIFY(m_backend->releaseHeld("kiosk/auto-login", enrolment()));
        QTRY_COMPARE_WITH_TIMEOUT(session().value("data").toMap().value("token").toString(), kNewToken, kWaitMs);

        const QVariantMap s = session();
        QVERIFY(!s.value("data").toMap().contains("extra")); // "data" replaced whole
        QCOMPARE(s.value("device_id").toString(), kDeviceId);
        QCOMPARE(KioskStorage::loadPrinterSettings().value("ip").toString(), QStringLiteral("10.0.0.9"));
        QCOMPARE(KioskStorage::loadWorldpayLicenseKey(), std::optional<QString>(kNewLicenseKey));
        QCOMPARE(s.value("admin_pin").toString(), QStringLiteral("9999"));
        QVERIFY(ConfigPoller::isRunning()); // restarted with the new token
    }

    void rejectedReLoginsEndTheSession_data()
    {
        // A FakeAnswer can be a column only because it is declared as a metatype at the top. Both
        // rows are refusals and must count alike, whether the status says so or only the body.
        QTest::addColumn<FakeAnswer>("rejection");
        QTest::newRow("404") << FakeAnswer::failure("Kiosk not found.", 404);
        QTest::newRow("200 without success") << FakeAnswer::failure("Unknown device");
    }

    void rejectedReLoginsEndTheSession()
    {
        QFETCH(FakeAnswer, rejection);
        answerConfigFor({});
        m_backend->on("POST", "kiosk/auto-login", rejection);
        QSignalSpy expired(KioskConfig::instance(), &KioskConfig::sessionExpiredChanged);

        ConfigPoller::startBackgroundRefresh(kToken);
        // The third refusal ends the session and sets the count back to 0, so 2 is visible only
        // between the second and the third. Checking it first proves that two refusals are not
        // enough.
        QTRY_COMPARE_WITH_TIMEOUT(ConfigPoller::autoLoginFailures(), 2, kWaitMs);
        QCOMPARE(expired.count(), 0);
        QTRY_COMPARE_WITH_TIMEOUT(expired.count(), 1, kWaitMs);

        QCOMPARE(m_backend->count("kiosk/auto-login"), 3);
        QCOMPARE(KioskConfig::sessionExpired(), true);
        QVERIFY(!ConfigPoller::isRunning());
        QCOMPARE(ConfigPoller::autoLoginFailures(), 0);
        QVERIFY(!session().contains("data"));
        QCOMPARE(session().value("admin_pin").toString(), QStringLiteral("9999")); // only "data" goes

        // No further tick after expiry.
        const int configs = m_backend->count("kiosk/config");
        // Three intervals of 250 ms give a poll that was still running time for several more
        // requests.
        QTest::qWait(TimeScale::scaled(ConfigPoller::kPollIntervalMs) * 3);
        QCOMPARE(m_backend->count("kiosk/config"), configs);
    }

    // Any other re-login answer starts the count again: rejection, 500, rejection, rejection is
    // no expiry; one more rejection is.
    void otherReLoginAnswerResetsTheCount()
    {
        answerConfigFor({});
        // The answers are used in order, one per re-login, and take the count through 1, 0, 1 and
        // 2 before the fifth ends the session. Without the reset, the fourth would already be the
        // third refusal.
        m_backend->on("POST", "kiosk/auto-login",
                      QList<FakeAnswer>{FakeAnswer::failure("Kiosk not found.", 404),
                                        FakeAnswer::raw(500, "<html>oops</html>", "text/html"),
                                        FakeAnswer::failure("Kiosk not found.", 404),
                                        FakeAnswer::failure("Kiosk not found.", 404),
                                        FakeAnswer::failure("Kiosk not found.", 404)});
        QSignalSpy expired(KioskConfig::instance(), &KioskConfig::sessionExpiredChanged);
        ConfigPoller::startBackgroundRefresh(kToken);
        // The fourth request is awaited first so that the 2 checked next is the count reached
        // after the reset.
        QVERIFY(m_backend->waitForRequests("kiosk/auto-login", 4, kWaitMs));
        QTRY_COMPARE_WITH_TIMEOUT(ConfigPoller::autoLoginFailures(), 2, kWaitMs);
        QCOMPARE(expired.count(), 0);
        QTRY_COMPARE_WITH_TIMEOUT(expired.count(), 1, kWaitMs);
        QCOMPARE(m_backend->count("kiosk/auto-login"), 5);
    }

    void unauthorisedWithoutSessionExpiresAtOnce()
    {
        answerConfigFor({});
        // Removes what init stored while the poll still gets a token. The 401 then finds no
        // session to log in from, so expiry comes at once and not after three refusals.
        KioskStorage::clear();
        KioskStorage::resetForTests();
        QSignalSpy expired(KioskConfig::instance(), &KioskConfig::sessionExpiredChanged);
        ConfigPoller::startBackgroundRefresh(kToken);
        QTRY_COMPARE_WITH_TIMEOUT(expired.count(), 1, kWaitMs);
        QCOMPARE(m_backend->count("kiosk/auto-login"), 0);
        QVERIFY(!ConfigPoller::isRunning());
    }

    void blankStoredDeviceIdAsksDeviceId()
    {
        answerConfigFor({});
        QVariantMap s = session();
        // Blanks count as no id at all. What is sent instead is not known to the test, so it
        // checks only the form: not empty and without surrounding spaces.
        s.insert("device_id", "   ");
        KioskStorage::save(s);
        ConfigPoller::startBackgroundRefresh(kToken);
        QVERIFY(m_backend->waitForRequests("kiosk/auto-login", 1, kWaitMs));
        const QString sent = m_backend->request("kiosk/auto-login").jsonObject().value("device_id").toString();
        QVERIFY(!sent.trimmed().isEmpty());
        QCOMPARE(sent, sent.trimmed());
    }

    // ---- flags ---------------------------------------------------------------------------

    void forbiddenMarksInactiveAndSkipsRenewal()
    {
        m_backend->on("GET", "kiosk/config", FakeAnswer::failure("Kiosk disabled", 403));
        FakeRenewer renewer;
        renewer.install();
        setUpWorldpay(renewalAge() * 2);
        // The 403 brings no configuration that could supply these two, and a renewal is not tried
        // without them. Setting them by hand, with a credential long overdue, leaves the 403 as
        // the reason for the missing call.
        KioskConfig::setWorldpayPaypointRef("PP-1");
        KioskConfig::setWorldpayPosId("POS-7");
        QSignalSpy ticks(ConfigPoller::instance(), &ConfigPoller::tickFinished);
        ConfigPoller::startBackgroundRefresh(kToken);
        QTRY_VERIFY_WITH_TIMEOUT(ticks.count() >= 2, kWaitMs);
        QCOMPARE(KioskConfig::kioskInactive(), true);
        QCOMPARE(renewer.calls.size(), 0);

        // A later answer whose statuses are all 1 clears it through the configuration.
        answerConfigFor({kToken});
        QTRY_COMPARE_WITH_TIMEOUT(KioskConfig::kioskInactive(), false, kWaitMs);
    }

    void networkFailureSetsOffline_data()
    {
        QTest::addColumn<QString>("failure");
        QTest::addColumn<bool>("inactive");
        QTest::addColumn<bool>("offline");
        QTest::newRow("refused") << "refused" << false << true;
        QTest::newRow("time-out") << "hang" << false << true;
        QTest::newRow("dropped connection") << "drop" << false << true;
        // A kiosk already marked inactive is not marked offline as well by the poll.
        QTest::newRow("refused while inactive") << "refused" << true << false;
        // An answer that arrived but cannot be read is no network failure, so the flag stays as it
        // was.
        QTest::newRow("not JSON") << "html" << false << false;
    }

    void networkFailureSetsOffline()
    {
        QFETCH(QString, failure);
        QFETCH(bool, inactive);
        QFETCH(bool, offline);
        if (failure == "refused")
            m_backend->stop();
        else if (failure == "hang")
            m_backend->on("GET", "kiosk/config", FakeAnswer::hang());
        else if (failure == "drop")
            m_backend->on("GET", "kiosk/config", FakeAnswer::drop());
        else
            m_backend->on("GET", "kiosk/config", FakeAnswer::raw(200, "<html>", "text/html"));
        KioskConfig::setKioskInactive(inactive);

        QSignalSpy ticks(ConfigPoller::instance(), &ConfigPoller::tickFinished);
        ConfigPoller::startBackgroundRefresh(kToken);
        QTRY_VERIFY_WITH_TIMEOUT(ticks.count() >= 1, kWaitMs);
        QCOMPARE(KioskConfig::internetOffline(), offline);
        // In these rows the flag was never set, so there is no recovery to check.
        if (!offline)
            return;

        // Back online: the next successful answer clears the flag.
        answerConfigFor({kToken});
        if (failure == "refused")
            QVERIFY(m_backend->restart());
        QTRY_COMPARE_WITH_TIMEOUT(KioskConfig::internetOffline(), false, kWaitMs);
    }

    // The poll carries the bearer token every few seconds: an answer that sends it to another
    // host (another loopback address here) must not take the token there.
    void redirectElsewhereReachesNothing()
    {
        FakeHttpServer elsewhere;
        QVERIFY2(elsewhere.start(0, QHostAddress(QStringLiteral("127.0.0.2"))), qPrintable(elsewhere.errorString()));
        // The other server would give a perfectly usable configuration, so a redirect that was
        // followed would show twice: in its list of requests and in the kiosk's name.
        elsewhere.setFallback(FakeAnswer::ok(configData("Stolen")));
        FakeAnswer away = FakeAnswer::raw(302, QByteArray());
        away.headers.append({"Location", elsewhere.url(QStringLiteral("kiosk/config")).toEncoded()});
        m_backend->on("GET", "kiosk/config", away);

        QSignalSpy ticks(ConfigPoller::instance(), &ConfigPoller::tickFinished);
        ConfigPoller::startBackgroundRefresh(kToken);
        QTRY_VERIFY_WITH_TIMEOUT(ticks.count() >= 2, kWaitMs);
        ConfigPoller::stopBackgroundRefresh();

        QVERIFY(m_backend->count("kiosk/config") >= 2);
        QCOMPARE(elsewhere.requests().size(), 0);
        QVERIFY(KioskConfig::kioskName() != QStringLiteral("Stolen"));
    }

    // Ticks do not wait for each other, but each request is cut off at its time limit, so a
    // backend that never answers does not pile them up.
    void overlappingTicksStayBounded()
    {
        // In scaled time a request sent at 0 ms is still open at the 250 ms tick and is cut off at
        // 400 ms, before the tick at 500 ms.
        m_backend->on("GET", "kiosk/config", FakeAnswer::hang());
        // Sampled whenever the backend receives a request, since the number in flight can only
        // rise when one is sent.
        int most = 0;
        connect(m_backend.get(), &FakeHttpServer::requestReceived, this,
                [&most] { most = std::max(most, ConfigPoller::requestsInFlight()); });
        ConfigPoller::startBackgroundRefresh(kToken);
        // Every tick reaches the backend: requests cut off at their limit free their connection.
        QVERIFY(m_backend->waitForRequests("kiosk/config", 10, kWaitMs * 2));
        ConfigPoller::stopBackgroundRefresh();
        // 8 s limit over 5 s ticks: two at a time, a third only if a tick came late.
        QVERIFY2(most <= 3, qPrintable(QString::number(most)));
        // Stopping the poll ends the ticks; requests already sent may still be open and need until
        // their own limit to finish.
        QTRY_COMPARE_WITH_TIMEOUT(ConfigPoller::requestsInFlight(), 0, kWaitMs);
        QCOMPARE(KioskConfig::internetOffline(), true);
    }

    void sessionExpiryAlwaysNotifies()
    {
        ConfigPoller::startBackgroundRefresh(kToken);
        QSignalSpy expired(KioskConfig::instance(), &KioskConfig::sessionExpiredChanged);
        ConfigPoller::handleSessionExpired();
        // The flag is already set by now, so a signal sent only on a change would leave the count
        // at 1.
        ConfigPoller::handleSessionExpired();
        QCOMPARE(expired.count(), 2);
        QVERIFY(!ConfigPoller::isRunning());
        QVERIFY(!session().contains("data"));
        QCOMPARE(session().value("device_id").toString(), kDeviceId);
    }

    // ---- forced refresh ------------------------------------------------------------------

    void forcedRefresh_data()
    {
        // forcedRefresh starts every row offline, so false in the "offline" column means that the
        // refresh cleared the flag. "token" is what the session holds at the end, empty once
        // "data" has been removed.
        QTest::addColumn<FakeAnswer>("config");
        QTest::addColumn<FakeAnswer>("login");
        QTest::addColumn<bool>("inactiveBefore");
        QTest::addColumn<bool>("inactive");
        QTest::addColumn<bool>("offline");
        QTest::addColumn<bool>("expired");
        QTest::addColumn<int>("logins");
        QTest::addColumn<QString>("token");

        const FakeAnswer notFound = FakeAnswer::failure("Kiosk not found.", 404);
        QTest::newRow("success clears inactive and offline")
            << FakeAnswer::ok(configData("Forced")) << notFound << true << false << false << false << 0 << kToken;
        QTest::newRow("403 marks inactive")
            << FakeAnswer::failure("Disabled", 403) << notFound << false << true << true << false << 0 << kToken;
        QTest::newRow("success false: offline cleared, inactive kept")
            << FakeAnswer::failure("Busy") << notFound << true << true << false << false << 0 << kToken;
        // One refused re-login is enough here, whereas the poll allows two before it gives up.
        QTest::newRow("first rejection ends the session")
            << FakeAnswer::failure("Unauthenticated.", 401) << notFound << false << false << true << true << 1
            << QString();
        QTest::newRow("accepted re-login")
            << FakeAnswer::failure("Unauthenticated.", 401) << enrolment() << false << false << true << false << 1
            << kNewToken;
        // A 500 neither accepts nor refuses the kiosk, so the session and its token stay for a
        // later attempt.
        QTest::newRow("re-login 500 changes nothing")
            << FakeAnswer::failure("Unauthenticated.", 401) << FakeAnswer::raw(500, "x") << false << false << true
            << false << 1 << kToken;
        // Unlike the poll, the forced refresh reports offline even when the kiosk is marked
        // inactive.
        QTest::newRow("time-out sets offline while inactive")
            << FakeAnswer::hang() << notFound << true << true << true << false << 0 << kToken;
    }

    void forcedRefresh()
    {
        QFETCH(FakeAnswer, config);
        QFETCH(FakeAnswer, login);
        QFETCH(bool, inactiveBefore);
        QFETCH(bool, inactive);
        QFETCH(bool, offline);
        QFETCH(bool, expired);
        QFETCH(int, logins);
        QFETCH(QString, token);

        m_backend->on("GET", "kiosk/config", config);
        m_backend->on("POST", "kiosk/auto-login", login);
        KioskConfig::setKioskInactive(inactiveBefore);
        KioskConfig::setInternetOffline(true);
        QSignalSpy expiredSpy(KioskConfig::instance(), &KioskConfig::sessionExpiredChanged);
        QSignalSpy done(ConfigPoller::instance(), &ConfigPoller::forcedRefreshFinished);

        ConfigPoller::forceRefresh();
        QTRY_COMPARE_WITH_TIMEOUT(done.count(), 1, kWaitMs);

        QCOMPARE(m_backend->request("kiosk/config").bearerToken(), kToken);
        QCOMPARE(KioskConfig::kioskInactive(), inactive);
        QCOMPARE(KioskConfig::internetOffline(), offline);
        QCOMPARE(expiredSpy.count(), expired ? 1 : 0);
        QCOMPARE(m_backend->count("kiosk/auto-login"), logins);
        QCOMPARE(session().value("data").toMap().value("token").toString(), token);
        QCOMPARE(ConfigPoller::autoLoginFailures(), 0); // the forced refresh counts nothing
        QCOMPARE(session().value("admin_pin").toString(), QStringLiteral("9999")); // never copies PINs
        // No poll was started in this test, so one that is running now was started by the accepted
        // re-login.
        if (QTest::currentDataTag() == QLatin1String("accepted re-login"))
            QVERIFY(ConfigPoller::isRunning());
    }

    void forcedRefreshWithoutTokenSendsNothing()
    {
        // A token of blanks counts as none. The second half of the test covers a session that is
        // missing altogether.
        KioskStorage::save(variant("{'data':{'token':'   '},'device_id':'x'}"));
        // Returns once the refresh has ended, so a count of 0 means that nothing was sent, not
        // that it was read too early.
        co_awaitForcedRefresh();
        QCOMPARE(m_backend->count("kiosk/config"), 0);
        KioskStorage::clear();
        KioskStorage::resetForTests();
        co_awaitForcedRefresh();
        QCOMPARE(m_backend->count("kiosk/config"), 0);
    }

    // ---- Worldpay credential renewal -----------------------------------------------------

    void worldpayRenewal_data()
    {
        QTest::addColumn<qint64>("ageOffsetMs"); // age = the renewal age + this
        QTest::addColumn<QString>("error");
        QTest::addColumn<bool>("denied");
        QTest::addColumn<bool>("expired");
        QTest::addColumn<bool>("renewed");
        QTest::addColumn<bool>("kept");

        // An age 50 ms over the limit is due at the first tick. One 2000 ms short of it stays that
        // way while the test waits for two ticks of 250 ms.
        QTest::newRow("due") << qint64(50) << QString() << false << false << true << true;
        QTest::newRow("not yet due") << qint64(-2000) << QString() << false << false << false << true;
        // The set-up goes only when the gateway denies the credential and the credential has also
        // expired; the rows where just one of these holds keep it.
        QTest::newRow("access denied, expired: set-up removed")
            << qint64(50) << "Access denied" << true << true << false << false;
        QTest::newRow("access denied, still valid: kept") << qint64(50) << "Access denied" << true << false << false << true;
        QTest::newRow("other failure, expired: kept")
            << qint64(50) << "Worldpay token refresh timed out" << false << true << false << true;
        // The error's own verdict counts, not its words.
        QTest::newRow("denied in other words, expired: set-up removed")
            << qint64(50) << "Terminal T-9 refused" << true << true << false << false;
        QTest::newRow("words of a denial that is none, expired: kept")
            << qint64(50) << "Access denied to the log store (code 401)" << false << true << false << true;
    }

    void worldpayRenewal()
    {
        QFETCH(qint64, ageOffsetMs);
        QFETCH(QString, error);
        QFETCH(bool, denied);
        QFETCH(bool, expired);
        QFETCH(bool, renewed);
        QFETCH(bool, kept);

        answerConfigFor({kToken});
        FakeRenewer renewer;
        renewer.error = error;
        renewer.denied = denied;
        if (expired)
            renewer.expiredKeys << kLicenseKey;
        renewer.install();
        setUpWorldpay(renewalAge() + ageOffsetMs);
        const qint64 storedAt = KioskStorage::loadWorldpayKeyRefreshedAt().value_or(0);
        QSignalSpy ticks(ConfigPoller::instance(), &ConfigPoller::tickFinished);
        QSignalSpy renewals(ConfigPoller::instance(), &ConfigPoller::worldpayRenewalFinished);

        ConfigPoller::startBackgroundRefresh(kToken);
        // A credential not yet due produces no renewal signal to wait for, so that case lets two
        // ticks pass and checks that the gateway was never asked.
        const bool attempted = ageOffsetMs >= 0;
        if (attempted) {
            QTRY_VERIFY_WITH_TIMEOUT(renewals.count() >= 1, kWaitMs);
            // Stopped straight away, because a failed renewal would be tried again at the next
            // tick.
            ConfigPoller::stopBackgroundRefresh();
            QCOMPARE(renewals.first().first().toBool(), renewed);
            QCOMPARE(renewer.calls.first().key, kLicenseKey);
            QCOMPARE(renewer.calls.first().paypointRef, QStringLiteral("PP-1"));
            QCOMPARE(renewer.calls.first().posId, QStringLiteral("POS-7"));
            QCOMPARE(renewer.calls.first().production, true);
        } else {
            QTRY_VERIFY_WITH_TIMEOUT(ticks.count() >= 2, kWaitMs);
            ConfigPoller::stopBackgroundRefresh();
            QCOMPARE(renewer.calls.size(), 0);
        }

        QCOMPARE(KioskStorage::loadWorldpayActive(), kept);
        if (renewed) {
            QCOMPARE(KioskStorage::loadWorldpayLicenseKey(), std::optional<QString>(kNewLicenseKey));
            QVERIFY(KioskStorage::loadWorldpayKeyRefreshedAt().value_or(0) > storedAt);
            QVERIFY(m_backend->waitForRequests("kiosk/update-payment-status", 1, kWaitMs));
            const FakeRequest report = m_backend->request("kiosk/update-payment-status");
            // The backend keeps the new credential as the terminal id.
            QCOMPARE(report.body, QByteArray(R"({"gateway":"worldpay","status":"connected","terminal_id":")") + kNewLicenseKey.toUtf8() + "\"}");
            QCOMPARE(report.bearerToken(), kToken);
        } else if (kept) {
            QCOMPARE(KioskStorage::loadWorldpayLicenseKey(), std::optional<QString>(kLicenseKey));
            QCOMPARE(KioskStorage::loadWorldpayKeyRefreshedAt(), std::optional<qint64>(storedAt));
            QCOMPARE(m_backend->count("kiosk/update-payment-status"), 0);
        } else {
            QCOMPARE(KioskStorage::loadWorldpayLicenseKey(), std::nullopt);
            QCOMPARE(KioskStorage::loadWorldpayKeyRefreshedAt(), std::nullopt);
        }
    }

    // A failed renewal leaves the stored time alone, so the next tick tries again.
    void failedRenewalIsRetriedNextTick()
    {
        answerConfigFor({kToken});
        FakeRenewer renewer;
        // Denied, but with no key listed as expired, so the set-up survives and there is something
        // to try again.
        renewer.error = "Access denied";
        renewer.denied = true;
        renewer.install();
        setUpWorldpay(renewalAge() + 50);
        ConfigPoller::startBackgroundRefresh(kToken);
        QTRY_VERIFY_WITH_TIMEOUT(renewer.calls.size() >= 2, kWaitMs);
        ConfigPoller::stopBackgroundRefresh();
        QVERIFY(KioskStorage::loadWorldpayActive());
    }

    // A renewal that outlasts several ticks runs once.
    void renewalNeverRunsTwice()
    {
        answerConfigFor({kToken});
        FakeRenewer renewer;
        // Given in unscaled time: four intervals are 20000 ms, which renew scales to 1000 ms, so
        // three ticks pass while the first renewal is still waiting.
        renewer.delayMs = ConfigPoller::kPollIntervalMs * 4;
        renewer.install();
        setUpWorldpay(renewalAge() + 50);
        QSignalSpy ticks(ConfigPoller::instance(), &ConfigPoller::tickFinished);
        QSignalSpy renewals(ConfigPoller::instance(), &ConfigPoller::worldpayRenewalFinished);
        ConfigPoller::startBackgroundRefresh(kToken);
        QTRY_VERIFY_WITH_TIMEOUT(ticks.count() >= 3, kWaitMs);
        QVERIFY(ConfigPoller::worldpayRefreshing());
        QCOMPARE(renewer.calls.size(), 1);
        QTRY_COMPARE_WITH_TIMEOUT(renewals.count(), 1, kWaitMs);
        ConfigPoller::stopBackgroundRefresh();
        QCOMPARE(renewer.calls.size(), 1); // renewed: not due any more
    }

    void renewalNeedsPaypointAndPosId()
    {
        QJsonObject data = configData();
        QJsonObject kiosk = data.value("kiosk").toObject();
        // The paypoint and the POS id arrive inside this object, so without it the poller has
        // neither, although the credential is due.
        kiosk.remove("integration");
        data.insert("kiosk", kiosk);
        answerConfigFor({kToken}, data);
        FakeRenewer renewer;
        renewer.install();
        setUpWorldpay(renewalAge() + 50);
        QSignalSpy renewals(ConfigPoller::instance(), &ConfigPoller::worldpayRenewalFinished);
        ConfigPoller::startBackgroundRefresh(kToken);
        // The signal also comes when a renewal is given up before the gateway is asked. A second
        // one shows that giving up does not block the next tick's attempt.
        QTRY_VERIFY_WITH_TIMEOUT(renewals.count() >= 2, kWaitMs);
        ConfigPoller::stopBackgroundRefresh();
        QCOMPARE(renewer.calls.size(), 0);
        QVERIFY(!ConfigPoller::worldpayRefreshing());
    }

    // In test-payment mode the stored credential is the test one; it is renewed with the test
    // configuration's paypoint, POS id and gateway.
    void testModeRenewsWithTestSettings()
    {
        QJsonObject data = configData();
        QJsonObject kiosk = data.value("kiosk").toObject();
        kiosk.insert("is_test_payment_enabled", 1);
        kiosk.insert("test_payment_config",
                     json("{'worldpay_paypoint_ref':'PP-T','worldpay_pos_id':'POS-T','worldpay_environment':'test'}"));
        data.insert("kiosk", kiosk);
        answerConfigFor({kToken}, data);
        FakeRenewer renewer;
        renewer.install();
        QVariantMap s = session();
        // The test credential has keys of its own. The renewed one must be stored there, and the
        // live key must not appear as a side effect.
        s.insert("worldpay_active_test", true);
        s.insert("worldpay_license_key_test", kLicenseKey);
        KioskStorage::save(s); // no stored time: due at once
        QSignalSpy renewals(ConfigPoller::instance(), &ConfigPoller::worldpayRenewalFinished);
        ConfigPoller::startBackgroundRefresh(kToken);
        QTRY_VERIFY_WITH_TIMEOUT(renewals.count() >= 1, kWaitMs);
        ConfigPoller::stopBackgroundRefresh();
        QCOMPARE(renewer.calls.size(), 1);
        QCOMPARE(renewer.calls.first().paypointRef, QStringLiteral("PP-T"));
        QCOMPARE(renewer.calls.first().posId, QStringLiteral("POS-T"));
        QCOMPARE(renewer.calls.first().production, false);
        QCOMPARE(session().value("worldpay_license_key_test").toString(), kNewLicenseKey);
        QVERIFY(!session().contains("worldpay_license_key"));
    }

private:
    // A QCoro task starts running when it is called, so the caller need not keep or await it. The
    // flag lives in the caller, which waits for it.
    static QCoro::Task<> runForcedRefresh(bool *finished)
    {
        co_await ConfigPoller::forceRefresh();
        *finished = true;
    }

    // Lets an ordinary test function wait for the coroutine: the event loop runs until the flag is
    // set or the time is up.
    static void co_awaitForcedRefresh()
    {
        bool finished = false;
        runForcedRefresh(&finished);
        QTRY_VERIFY_WITH_TIMEOUT(finished, kWaitMs);
    }
};

QTEST_GUILESS_MAIN(TestConfigPoller)
#include "tst_config_poller.moc"
