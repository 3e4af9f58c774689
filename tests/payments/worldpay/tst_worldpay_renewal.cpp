// The configuration poll's renewal of the stored Worldpay POS credential, end to end: the poll
// against the fake backend, the renewal through WorldpayService against the fake Worldpay gateway
// over a real secure WebSocket (the test CA is trusted for the run). Durations are shortened.

#include "support/process_state.h"
#include "core/kiosk_config.h"
#include "core/kiosk_storage.h"
#include "core/time_scale.h"
#include "fakes/fake_backend.h"
#include "fakes/fake_worldpay_gateway.h"
#include "core/config_poller.h"
#include "core/device_id.h"
#include "core/kiosk_api.h"
#include "support/log_capture.h"
#include "payments/worldpay/worldpay_service.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QtTest>

#include <memory>

using namespace kelvo;
using kelvo::test::LogCapture;
using Reply = FakeWorldpayGateway::Reply;

namespace {

// 5 s ticks become 250 ms, the 4-minute renewal age 12 s, the gateway's 30 s answer limit 1.5 s.
constexpr double kScale = 0.05;
// Upper bound for "it happens within a few ticks"; only a hung test waits this long.
constexpr int kWaitMs = 10000;

const QString kTlsDir = QStringLiteral(KELVO_TEST_DATA_DIR "/tls");
const QString kToken = QStringLiteral("tok-renewal-secret");
const QString kPaypoint = QStringLiteral("PP-1");
const QString kPosId = QStringLiteral("POS-7");
const QString kRefreshDestination = QStringLiteral("/v1/pos/registration/refresh");

QString base64Url(const QByteArray &bytes)
{
    return QString::fromLatin1(bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

// A POS credential as the gateway issues it: a JWT expiring expOffsetSeconds from now.
QString credential(qint64 expOffsetSeconds, const QString &id)
{
    const QJsonObject payload{{"exp", double(QDateTime::currentSecsSinceEpoch() + expOffsetSeconds)}, {"jti", id}};
    return base64Url(R"({"alg":"RS256","typ":"JWT"})") + QLatin1Char('.')
        + base64Url(QJsonDocument(payload).toJson(QJsonDocument::Compact)) + QStringLiteral(".c2lnbmF0dXJl");
}

// The configuration as the backend answers it, with the Worldpay settings of the kiosk.
QJsonObject configData(bool withPaypoint = true)
{
    QJsonObject integration{{"worldpay_pos_id", kPosId}, {"worldpay_environment", "prod"}};
    if (withPaypoint)
        integration.insert("worldpay_paypoint_ref", kPaypoint);
    return QJsonObject{{"kiosk", QJsonObject{{"name", "Kiosk A"}, {"status", 1}, {"integration", integration}}},
                       {"branch", QJsonObject{{"status", 1}, {"is_open", true}}},
                       {"vendor", QJsonObject{{"status", 1}}}};
}

} // namespace

class TestWorldpayRenewal : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<FakeBackend> m_backend;
    std::unique_ptr<FakeWorldpayGateway> m_gateway;
    // Credentials of the running case; no log line may carry one, whole or its payload.
    QStringList m_secrets;

    static qint64 renewalAge() { return TimeScale::scaled(int(ConfigPoller::kWorldpayRenewAfterMs)); }

    // Worldpay set up on this kiosk with the credential, last renewed ageMs ago.
    void storeCredential(const QString &licenseKey, qint64 ageMs)
    {
        m_secrets << licenseKey << licenseKey.section(QLatin1Char('.'), 1, 1);
        KioskStorage::saveWorldpayActive();
        QVariantMap session = KioskStorage::load().value_or(QVariantMap());
        session.insert("worldpay_license_key", licenseKey);
        session.insert("worldpay_key_refreshed_at", QDateTime::currentMSecsSinceEpoch() - ageMs);
        KioskStorage::save(session);
    }

    void answerRefresh(const QList<Reply> &replies) { m_gateway->setReplies(kRefreshDestination, replies); }

private slots:
    void initTestCase()
    {
        LogCapture::install();
        TimeScale::setFactorForTests(kScale); // the _data functions read scaled durations too
    }

    void init()
    {
        TimeScale::setFactorForTests(kScale);
        KioskStorage::clear();
        test::resetProcessState();
        WorldpayService::installAsPollRenewer(); // the real renewer
        WorldpayService::setExtraCaCertificatesForTests(FakeWorldpayGateway::testCaCertificates(kTlsDir));

        m_gateway = std::make_unique<FakeWorldpayGateway>(kTlsDir);
        QVERIFY(m_gateway->listen());
        WorldpayService::setGatewayUrlOverrideForTests(m_gateway->baseUrl());

        m_backend = std::make_unique<FakeBackend>();
        QVERIFY2(m_backend->start(), qPrintable(m_backend->errorString()));
        KioskConfig::setSiteAddress(m_backend->siteAddress());
        m_backend->on("GET", "kiosk/config", FakeAnswer::ok(configData()));
        m_backend->on("POST", "kiosk/update-payment-status", FakeAnswer::ok());
        KioskStorage::save({{"data", QVariantMap{{"token", kToken}}}, {"device_id", "KIOSK-1"}});

        m_secrets = {kToken};
        LogCapture::clear();
    }

    void cleanup()
    {
        ConfigPoller::resetForTests();
        // Lets the renewal's connection close before the gateway goes.
        for (int c = 1; c <= m_gateway->connectionCount(); ++c)
            QTRY_VERIFY_WITH_TIMEOUT(!m_gateway->isOpen(c), 15000);
        m_gateway.reset();
        m_backend.reset();
        WorldpayService::resetForTests();
        const QString leaked = LogCapture::lineContainingAny(m_secrets);
        QVERIFY2(leaked.isEmpty(), qPrintable(QStringLiteral("a credential in the log: ") + leaked));
    }

    // A credential older than the renewal age is traded for a new one on the gateway; the new one
    // and its time are stored and reported to the backend, which keeps it as the terminal id. A
    // refusal that quotes the credential back brings it into no log line (checked in cleanup).
    void dueCredentialIsRenewed_data()
    {
        QTest::addColumn<bool>("refused");
        QTest::newRow("report accepted") << false;
        QTest::newRow("report refused, quoting it") << true;
    }
    void dueCredentialIsRenewed()
    {
        QFETCH(bool, refused);
        const QString oldKey = credential(600, "old");
        const QString newKey = credential(3600, "new");
        m_secrets << newKey << newKey.section(QLatin1Char('.'), 1, 1);
        if (refused)
            m_backend->on("POST", "kiosk/update-payment-status",
                          FakeAnswer::failure(QStringLiteral("Unknown terminal_id ") + newKey, 422));
        storeCredential(oldKey, renewalAge() + 50);
        answerRefresh({Reply::message(QStringLiteral(R"({"pointOfSaleLicenseKey":"%1"})").arg(newKey))});
        QSignalSpy renewals(ConfigPoller::instance(), &ConfigPoller::worldpayRenewalFinished);
        const qint64 startedAt = QDateTime::currentMSecsSinceEpoch();

        ConfigPoller::startBackgroundRefresh(kToken);
        QTRY_VERIFY_WITH_TIMEOUT(renewals.count() >= 1, kWaitMs);
        ConfigPoller::stopBackgroundRefresh();
        QCOMPARE(renewals.first().first().toBool(), true);

        // One connection, to the configured paypoint, presenting the stored credential.
        QCOMPARE(m_gateway->connectionCount(), 1);
        QVERIFY2(m_gateway->requestPath(1).endsWith(QLatin1Char('/') + kPaypoint), qPrintable(m_gateway->requestPath(1)));
        QCOMPARE(m_gateway->framesWithCommand("CONNECT").value(0).header("x-wp-authorization"), oldKey);
        const QList<FakeWorldpayGateway::Frame> sends = m_gateway->sendsTo(kRefreshDestination);
        QCOMPARE(sends.size(), 1);
        QCOMPARE(sends.first().header("x-wp-publisher-id"), kPosId);
        QCOMPARE(sends.first().body, QStringLiteral("{}"));

        QCOMPARE(KioskStorage::loadWorldpayLicenseKey(), std::optional<QString>(newKey));
        QVERIFY(KioskStorage::loadWorldpayActive());
        const qint64 refreshedAt = KioskStorage::loadWorldpayKeyRefreshedAt().value_or(0);
        QVERIFY(refreshedAt >= startedAt);
        QVERIFY(refreshedAt <= QDateTime::currentMSecsSinceEpoch());

        QVERIFY(m_backend->waitForRequests("kiosk/update-payment-status", 1, kWaitMs));
        const QJsonObject report = QJsonDocument::fromJson(m_backend->request("kiosk/update-payment-status").body).object();
        QCOMPARE(report, (QJsonObject{{"gateway", "worldpay"}, {"status", "connected"}, {"terminal_id", newKey}}));
        QTRY_VERIFY_WITH_TIMEOUT(!m_gateway->isOpen(1), kWaitMs);
    }

    // The gateway refuses the credential. Only a refusal of a credential that has expired removes
    // the Worldpay set-up; a refused credential that is still valid stays and is tried again.
    // A failure that is no refusal leaves even an expired credential alone, whatever its words.
    void refusedCredential_data()
    {
        QTest::addColumn<qint64>("expOffsetSeconds");
        QTest::addColumn<int>("upgradeStatus"); // the WebSocket upgrade refused with it; 0: an ERROR frame
        QTest::addColumn<QString>("text");      // the ERROR frame's message, or the refusal's reason phrase
        QTest::addColumn<bool>("removed");

        QTest::newRow("ERROR access denied, expired: set-up removed") << qint64(-60) << 0 << "access denied" << true;
        QTest::newRow("ERROR access denied, still valid: kept") << qint64(600) << 0 << "access denied" << false;
        QTest::newRow("upgrade refused 403, expired: set-up removed") << qint64(-60) << 403 << QString() << true;
        QTest::newRow("upgrade refused 401 in other words, expired: set-up removed")
            << qint64(-60) << 401 << "Go away" << true;
        QTest::newRow("upgrade refused 503 saying access denied, expired: kept")
            << qint64(-60) << 503 << "Access Denied 401" << false;
        QTest::newRow("ERROR naming terminal T-14013, expired: kept") << qint64(-60) << 0 << "Terminal T-14013 busy" << false;
        QTest::newRow("ERROR quoting the request's id, expired: kept")
            << qint64(-60) << 0 << "Terminal busy (x-wp-correlation-id 7c9e401a-55b2-4c1e-9f0a-2b3c4d5e6f70)" << false;
    }

    void refusedCredential()
    {
        QFETCH(qint64, expOffsetSeconds);
        QFETCH(int, upgradeStatus);
        QFETCH(QString, text);
        QFETCH(bool, removed);
        const bool upgradeRefused = upgradeStatus != 0;

        const QString oldKey = credential(expOffsetSeconds, "old");
        storeCredential(oldKey, renewalAge() + 50);
        const qint64 storedAt = KioskStorage::loadWorldpayKeyRefreshedAt().value_or(0);
        if (upgradeStatus == 403 && text.isEmpty())
            m_gateway->setRejectUpgrade(true);
        else if (upgradeRefused)
            m_gateway->setUpgradeStatus(upgradeStatus, text.toUtf8());
        else
            answerRefresh({Reply::error(text)});
        QSignalSpy ticks(ConfigPoller::instance(), &ConfigPoller::tickFinished);
        QSignalSpy renewals(ConfigPoller::instance(), &ConfigPoller::worldpayRenewalFinished);

        ConfigPoller::startBackgroundRefresh(kToken);
        QTRY_VERIFY_WITH_TIMEOUT(renewals.count() >= 1, kWaitMs);
        QCOMPARE(renewals.first().first().toBool(), false);
        if (!upgradeRefused)
            QCOMPARE(m_gateway->sendsTo(kRefreshDestination).size(), 1);

        if (removed) {
            QVERIFY(!KioskStorage::loadWorldpayActive());
            QCOMPARE(KioskStorage::loadWorldpayLicenseKey(), std::nullopt);
            QCOMPARE(KioskStorage::loadWorldpayKeyRefreshedAt(), std::nullopt);
            // Worldpay is off until staff set it up again: later ticks leave the gateway alone.
            const int ticksAtRemoval = ticks.count();
            QTRY_VERIFY_WITH_TIMEOUT(ticks.count() >= ticksAtRemoval + 3, kWaitMs);
            QCOMPARE(renewals.count(), 1);
        } else {
            // Nothing stored changes, so the next tick tries again on a new connection.
            QTRY_VERIFY_WITH_TIMEOUT(renewals.count() >= 2, kWaitMs);
            if (!upgradeRefused)
                QVERIFY(m_gateway->sendsTo(kRefreshDestination).size() >= 2);
            QVERIFY(KioskStorage::loadWorldpayActive());
            QCOMPARE(KioskStorage::loadWorldpayLicenseKey(), std::optional<QString>(oldKey));
            QCOMPARE(KioskStorage::loadWorldpayKeyRefreshedAt(), std::optional<qint64>(storedAt));
        }
        ConfigPoller::stopBackgroundRefresh();
        QCOMPARE(m_backend->count("kiosk/update-payment-status"), 0);
        // The session itself survives the renewal's failure.
        QCOMPARE(KioskStorage::load().value_or(QVariantMap()).value("data").toMap().value("token").toString(), kToken);
    }

    // Staff register the kiosk anew (the old credential had expired) while the gateway still
    // works on the renewal of the old one. Its refusal of the old credential is no word on the new
    // one: the new set-up stays.
    void refusalOfAReplacedCredentialKeepsTheNewOne()
    {
        const QString oldKey = credential(-60, "old");
        const QString newKey = credential(3600, "new");
        m_secrets << newKey << newKey.section(QLatin1Char('.'), 1, 1);
        storeCredential(oldKey, renewalAge() + 50);
        answerRefresh({Reply::silence()});
        QSignalSpy renewals(ConfigPoller::instance(), &ConfigPoller::worldpayRenewalFinished);

        ConfigPoller::startBackgroundRefresh(kToken);
        QTRY_VERIFY_WITH_TIMEOUT(m_gateway->sendsTo(kRefreshDestination).size() == 1, kWaitMs);
        KioskStorage::saveWorldpayActive();
        KioskStorage::saveWorldpayLicenseKey(newKey);

        m_gateway->sendRaw(1, QByteArray("ERROR\nmessage:access denied\n\n") + '\0');
        QTRY_VERIFY_WITH_TIMEOUT(renewals.count() >= 1, kWaitMs);
        ConfigPoller::stopBackgroundRefresh();

        QCOMPARE(renewals.first().first().toBool(), false);
        QVERIFY(KioskStorage::loadWorldpayActive());
        QCOMPARE(KioskStorage::loadWorldpayLicenseKey(), std::optional<QString>(newKey));
    }

    // The kiosk is deactivated, or staff remove the Worldpay set-up, while the gateway still
    // works on the renewal. Its late answer must not bring a credential back: after a
    // deactivation that would write a session file again, holding only the old set-up's key.
    void lateAnswerAfterRemoval_data()
    {
        QTest::addColumn<bool>("deactivated"); // else only the Worldpay set-up is removed
        QTest::newRow("kiosk deactivated") << true;
        QTest::newRow("Worldpay set-up removed") << false;
    }

    void lateAnswerAfterRemoval()
    {
        QFETCH(bool, deactivated);
        const QString oldKey = credential(600, "old");
        const QString newKey = credential(3600, "new");
        m_secrets << newKey << newKey.section(QLatin1Char('.'), 1, 1);
        storeCredential(oldKey, renewalAge() + 50);
        answerRefresh({Reply::silence()});
        QSignalSpy renewals(ConfigPoller::instance(), &ConfigPoller::worldpayRenewalFinished);

        ConfigPoller::startBackgroundRefresh(kToken);
        QTRY_VERIFY_WITH_TIMEOUT(m_gateway->sendsTo(kRefreshDestination).size() == 1, kWaitMs);
        if (deactivated) {
            ConfigPoller::stopBackgroundRefresh();
            QVERIFY(KioskStorage::clear());
        } else {
            KioskStorage::clearWorldpayConfig();
        }

        const QByteArray body = QStringLiteral(R"({"pointOfSaleLicenseKey":"%1"})").arg(newKey).toUtf8();
        m_gateway->sendRaw(1, "MESSAGE\ndestination:/client/v1/pos/registration/refresh\nsubscription:sub-refresh\n"
                              "message-id:late-1\ncontent-length:"
                                  + QByteArray::number(body.size()) + "\n\n" + body + '\0');
        QTRY_VERIFY_WITH_TIMEOUT(renewals.count() >= 1, kWaitMs);
        ConfigPoller::stopBackgroundRefresh();

        if (deactivated) {
            QCOMPARE(KioskStorage::load(), std::nullopt);
            QVERIFY(!QFile::exists(KioskStorage::filePath()));
        } else {
            QVERIFY(!KioskStorage::loadWorldpayActive());
            QCOMPARE(KioskStorage::loadWorldpayLicenseKey(), std::nullopt);
            QCOMPARE(KioskStorage::loadWorldpayKeyRefreshedAt(), std::nullopt);
            QCOMPARE(KioskStorage::load().value_or(QVariantMap()).value("data").toMap().value("token").toString(),
                     kToken);
        }
        QCOMPARE(m_backend->count("kiosk/update-payment-status"), 0);
        QCOMPARE(renewals.first().first().toBool(), false);
    }

    // No connection to the gateway while the credential is fresh, or while the configuration
    // lacks the paypoint reference.
    void noRenewal_data()
    {
        QTest::addColumn<qint64>("ageMs");
        QTest::addColumn<bool>("withPaypoint");

        // Half the renewal age: 6 s of the shortened time, far more than the ticks waited for.
        QTest::newRow("fresh credential") << renewalAge() / 2 << true;
        QTest::newRow("just renewed") << qint64(0) << true;
        QTest::newRow("due, but no paypoint reference") << renewalAge() + 50 << false;
    }

    void noRenewal()
    {
        QFETCH(qint64, ageMs);
        QFETCH(bool, withPaypoint);
        m_backend->on("GET", "kiosk/config", FakeAnswer::ok(configData(withPaypoint)));
        const QString key = credential(600, "current");
        storeCredential(key, ageMs);
        const qint64 storedAt = KioskStorage::loadWorldpayKeyRefreshedAt().value_or(0);
        answerRefresh({Reply::message(R"({"pointOfSaleLicenseKey":"should-never-be-asked-for"})")});
        QSignalSpy ticks(ConfigPoller::instance(), &ConfigPoller::tickFinished);

        ConfigPoller::startBackgroundRefresh(kToken);
        QTRY_VERIFY_WITH_TIMEOUT(ticks.count() >= 4, kWaitMs);
        ConfigPoller::stopBackgroundRefresh();

        QCOMPARE(m_gateway->connectionCount(), 0);
        QVERIFY(m_gateway->frames().isEmpty());
        QVERIFY(KioskStorage::loadWorldpayActive());
        QCOMPARE(KioskStorage::loadWorldpayLicenseKey(), std::optional<QString>(key));
        QCOMPARE(KioskStorage::loadWorldpayKeyRefreshedAt(), std::optional<qint64>(storedAt));
        QCOMPARE(m_backend->count("kiosk/update-payment-status"), 0);
    }
};

QTEST_GUILESS_MAIN(TestWorldpayRenewal)
#include "tst_worldpay_renewal.moc"
