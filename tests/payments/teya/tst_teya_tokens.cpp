// The stored Teya token for a payment, against the fake Teya on loopback: a token that lasts is
// used as it is; an expired one is renewed by its refresh token (the old refresh token kept when
// the answer brings none) or, when the client itself was granted it, asked for again with the
// same client; in test mode every request uses the test client; anything else needs a new setup.

#include "core/kiosk_config.h"
#include "core/kiosk_storage.h"
#include "core/network_errors.h"
#include "core/time_scale.h"
#include "fakes/fake_teya_server.h"
#include "payments/teya/teya_tokens.h"
#include "support/log_capture.h"
#include "support/process_state.h"

#include "teya_test_support.h"
#include "core/test_network_markers.h"

#include <QDateTime>
#include <QtTest>

#include <memory>

using namespace kelvo;
using test::runTeya;

// Each slot writes a stored auth record with a chosen remaining life, runs
// TeyaTokens::resolveAccessToken() through runTeya, and checks both the outcome and what reached
// the fake server. An outcome carries a token, an error text, or a request for a new setup, and
// the record is read back from KioskStorage to see what was kept. Process state, storage, fake and
// configured client are rebuilt before every test, so the slots don't depend on each other. After
// every test the captured log is searched for secrets, so a slot can also fail in cleanup.
class TestTeyaTokens : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // Set once for the whole run, before any test, with the log capture that cleanup() later
        // searches.
        TimeScale::setFactorForTests(0.01);
        test::LogCapture::install();
    }

    void init()
    {
        // The reset comes first, so the base URLs and client set below are not wiped by it. The
        // saved session holds the kiosk's own token but no Teya token, which is the starting point
        // of the "nothing stored" row.
        test::resetProcessState();
        KioskStorage::clear();
        KioskStorage::save({{QStringLiteral("data"), QVariantMap{{QStringLiteral("token"), QStringLiteral("kiosk")}}}});
        m_teya = std::make_unique<FakeTeyaServer>();
        QVERIFY(m_teya->start());
        // The fake and KioskConfig get the same client id and secret. If only one side were
        // changed, renewals would be refused.
        m_teya->setClient(test::kClientId, test::kClientSecret);
        TeyaService::setBaseUrls(m_teya->baseUrl(), m_teya->baseUrl());
        KioskConfig::setTeyaClientId(test::kClientId);
        KioskConfig::setTeyaClientSecret(test::kClientSecret);
        // Cleared last, so cleanup() judges only lines written by the test itself.
        test::LogCapture::clear();
    }

    void cleanup()
    {
        // Whatever a test did, neither the client secret nor a refresh token may appear in a log
        // line. "stored-refresh" is the literal several tests save, and tokens the fake handed out
        // are added when there are any.
        QStringList secrets{test::kClientSecret, QStringLiteral("stored-refresh")};
        if (!m_teya->lastAccessToken().isEmpty())
            secrets << m_teya->lastAccessToken() << m_teya->lastRefreshToken();
        // An empty string is contained in every string, so an empty entry could match any log line
        // and report a leak that isn't there.
        secrets.removeAll(QString());
        const QString leaked = test::LogCapture::lineContainingAny(secrets);
        QVERIFY2(leaked.isEmpty(), qPrintable(leaked));
        m_teya.reset();
        KioskStorage::clear();
        test::resetProcessState();
    }

    void lastingTokenIsUsedAsItIs()
    {
        // The second argument is the remaining life in seconds: 3600 is an hour, 0 has already run
        // out.
        KioskStorage::saveTeyaAuth(QStringLiteral("stored"), 3600, QStringLiteral("stored-refresh"));
        const auto out = runTeya(TeyaTokens::resolveAccessToken());
        QCOMPARE(*out.value, QStringLiteral("stored"));
        // "*" counts requests to any path, so this proves that the stored token was returned
        // without asking Teya.
        QCOMPARE(m_teya->count(QStringLiteral("*")), 0);
    }

    void expiredTokenIsRefreshed_data()
    {
        QTest::addColumn<bool>("newRefreshToken");
        QTest::newRow("answer with a refresh token") << true;
        QTest::newRow("answer without one: the old one is kept") << false;
    }

    void expiredTokenIsRefreshed()
    {
        QFETCH(bool, newRefreshToken);
        // The refresh token must come from the fake itself, as it refuses one it did not issue.
        const QString refresh = m_teya->issueRefreshToken();
        m_teya->setRefreshIssuesRefreshToken(newRefreshToken);
        KioskStorage::saveTeyaAuth(QStringLiteral("old"), 0, refresh);
        // Taken before the request, so the stored expiry can't be earlier than this time plus the
        // granted life.
        const qint64 before = QDateTime::currentMSecsSinceEpoch();
        const auto out = runTeya(TeyaTokens::resolveAccessToken());
        QVERIFY2(!out.failed, qPrintable(out.error));
        QCOMPARE(*out.value, m_teya->lastAccessToken());

        const QVariantMap auth = *KioskStorage::loadTeyaAuth();
        QCOMPARE(auth.value(QStringLiteral("access_token")).toString(), *out.value);
        // With a new refresh token in the answer, the stored one is replaced. Without it, the one
        // saved above must survive, or the next expiry would have nothing to renew with.
        QCOMPARE(auth.value(QStringLiteral("refresh_token")).toString(), newRefreshToken ? m_teya->lastRefreshToken() : refresh);
        QCOMPARE(auth.value(QStringLiteral("token_type")).toString(), QStringLiteral("device"));
        // The record keeps its expiry in milliseconds since the epoch, while lives are given in
        // seconds: with before = 1,000,000 and a life of 3600 s, expires_at must be at least
        // 4,600,000.
        QVERIFY(auth.value(QStringLiteral("expires_at")).toLongLong() >= before + 3600 * 1000);
        // The last request to the token path is the renewal, and its first form field carries the
        // grant.
        const auto fields = FakeTeyaServer::formFields(m_teya->requests(QStringLiteral("oauth/v2/oauth-token")).last());
        QCOMPARE(fields.first().second, QStringLiteral("refresh_token"));

        // The next expiry renews again with what was kept.
        KioskStorage::saveTeyaAuth(*out.value, 0, auth.value(QStringLiteral("refresh_token")).toString());
        // In the row without a new refresh token, this sends the first one a second time, so the
        // fake must accept it again.
        QVERIFY(!runTeya(TeyaTokens::resolveAccessToken()).failed);
    }

    void tokenAboutToRunOutIsRenewedAhead()
    {
        // Sixty seconds left already counts as too little, so a renewal is tried although the
        // token has not expired.
        KioskStorage::saveTeyaAuth(QStringLiteral("short"), 60, m_teya->issueRefreshToken());
        const auto out = runTeya(TeyaTokens::resolveAccessToken());
        QCOMPARE(*out.value, m_teya->lastAccessToken());
        // Refused renewal of a token that still lasts a minute: the minute is used.
        KioskStorage::saveTeyaAuth(QStringLiteral("short"), 60, QStringLiteral("stored-refresh"));
        // The fake never issued "stored-refresh" and refuses it. Unlike the same refusal with 0
        // seconds left, this gives no error, because the old token still works.
        QCOMPARE(*runTeya(TeyaTokens::resolveAccessToken()).value, QStringLiteral("short"));
    }

    void noUsableTokenNeedsANewSetup_data()
    {
        QTest::addColumn<QString>("which");
        QTest::newRow("nothing stored") << "none";
        QTest::newRow("expired without a refresh token") << "no refresh";
        QTest::newRow("refresh refused") << "refused";
        QTest::newRow("bare token of an older version") << "bare";
        QTest::newRow("empty token") << "empty";
    }

    void noUsableTokenNeedsANewSetup()
    {
        // "none" matches no branch below and leaves the session as init() saved it.
        QFETCH(QString, which);
        if (which == QLatin1String("no refresh"))
            KioskStorage::saveTeyaAuth(QStringLiteral("old"), 0, std::nullopt);
        else if (which == QLatin1String("refused"))
            KioskStorage::saveTeyaAuth(QStringLiteral("old"), 0, QStringLiteral("stored-refresh"));
        else if (which == QLatin1String("bare")) {
            // The bare token is written straight into the session map, without the expiry and
            // refresh token that saveTeyaAuth records. It is loaded and saved back whole, so the
            // kiosk's other data stays.
            QVariantMap session = *KioskStorage::load();
            session.insert(QStringLiteral("teya_token"), QStringLiteral("bare"));
            KioskStorage::save(session);
        }
        else if (which == QLatin1String("empty"))
            KioskStorage::saveTeyaAuth(QString(), 3600, std::nullopt);
        const auto out = runTeya(TeyaTokens::resolveAccessToken());
        QVERIFY(out.reAuthRequired);
        QCOMPARE(out.error, QStringLiteral("Teya session expired. Please re-configure in Control Panel."));
        // Only the refused row has a refresh token to try, so it makes exactly one request. The
        // other rows must give up without any traffic.
        QCOMPARE(m_teya->count(QStringLiteral("*")), which == QLatin1String("refused") ? 1 : 0);
    }

    void clientCredentialsSetupPaysLater()
    {
        // A terminal set up with a client-credentials token: once it runs out, the same client
        // asks for a new one.
        KioskStorage::saveTeyaAuth(QStringLiteral("cc-old"), 0, std::nullopt,
                                   QString::fromLatin1(TeyaTokens::kClientCredentialsType));
        // There is no refresh token here. The same record without the client-credentials type is
        // the "no refresh" row above, which ends in a new setup, so the stored type alone decides.
        const auto out = runTeya(TeyaTokens::resolveAccessToken());
        QVERIFY2(!out.failed, qPrintable(out.error));
        QCOMPARE(*out.value, m_teya->lastAccessToken());
        QVERIFY(m_teya->isValidAccessToken(*out.value));
        const QVariantMap auth = *KioskStorage::loadTeyaAuth();
        // The type must be stored again with the new token, or the expiry after this one could not
        // be renewed in the same way.
        QCOMPARE(auth.value(QStringLiteral("token_type")).toString(), QStringLiteral("client_credentials"));
        QCOMPARE(auth.value(QStringLiteral("access_token")).toString(), *out.value);
        QCOMPARE(FakeTeyaServer::formFields(m_teya->requests(QStringLiteral("oauth/v2/oauth-token")).last()).first().second,
                 QStringLiteral("client_credentials"));
    }

    void testModeUsesTheTestClient()
    {
        // The live client is another one: the fake accepts only the test client.
        KioskConfig::setTeyaClientId(QStringLiteral("live-client"));
        KioskConfig::setTeyaClientSecret(QStringLiteral("live-secret"));
        KioskConfig::setIsTestPaymentEnabled(true);
        // The id is given with a space on each side, while the request must carry it without them.
        KioskConfig::setTestPaymentConfig({{QStringLiteral("teya_client_id"), QStringLiteral(" %1 ").arg(test::kClientId)},
                                           {QStringLiteral("teya_client_secret"), test::kClientSecret}});
        // Test mode is switched on before the record is saved, because the mode decides which twin
        // of the storage is written and read.
        KioskStorage::setTestMode(true);
        const QString refresh = m_teya->issueRefreshToken();
        KioskStorage::saveTeyaAuth(QStringLiteral("old"), 0, refresh);
        const auto out = runTeya(TeyaTokens::resolveAccessToken());
        QVERIFY2(!out.failed, qPrintable(out.error));
        const auto fields = FakeTeyaServer::formFields(m_teya->requests(QStringLiteral("oauth/v2/oauth-token")).last());
        // The second form field is the client id: it must be the trimmed test id, not
        // "live-client".
        QCOMPARE(fields.at(1).second, test::kClientId);
        // Stored under the test twin.
        KioskStorage::setTestMode(false);
        // Back in live mode there must be no Teya record, so a test token can never be used for
        // live payments.
        QVERIFY(!KioskStorage::loadTeyaAuth());
    }

    void unreachableTeyaIsANetworkErrorNotANewSetup()
    {
        KioskStorage::saveTeyaAuth(QStringLiteral("old"), 0, QStringLiteral("stored-refresh"));
        // Only the first base URL is made to refuse connections, and that is the one the renewal
        // goes to. init() sets both again for the next test.
        TeyaService::setBaseUrls(FakeHttpServer::refusedUrl().toString(), m_teya->baseUrl());
        const auto out = runTeya(TeyaTokens::resolveAccessToken());
        QVERIFY(out.failed);
        // If the fake were reached, it would refuse this refresh token and a new setup would be
        // asked for. A failed connection says nothing about the token, so the record must not be
        // given up.
        QVERIFY(!out.reAuthRequired);
        QVERIFY2(test::carriesNetworkMarker(out.error), qPrintable(out.error));
    }

private:
    std::unique_ptr<FakeTeyaServer> m_teya;
};

// The class is declared in this source file, so its generated moc code has to be included after
// it.
QTEST_MAIN(TestTeyaTokens)
#include "tst_teya_tokens.moc"
