// The demo backend's Teya, through the kiosk's own client: the device authorisation start needs
// the kiosk's bearer token, the device flow is approved after a few polls, the token lists the
// demo store and its two terminals, and a payment request on a demo terminal is captured.

#include "core/kiosk_api.h"
#include "core/kiosk_storage.h"
#include "core/time_scale.h"
#include "demo_backend.h"
#include "payments/teya/teya_service.h"
#include "support/process_state.h"

#include "teya_test_support.h"

#include <QtTest>

using namespace kelvo;
using test::runTeya;

// Starts the demo backend in process and runs one Teya session against it from enrolment to
// capture. Each step feeds the next: the kiosk token opens the device flow, the device code yields
// the access token, and that token lists the store, its terminals and the payment. The QVERIFY
// macros return from the method on failure, so a failed step stops the run before its value is
// read.
class TestTeyaDemo : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { TimeScale::setFactorForTests(0.01); }

    void init()
    {
        test::resetProcessState();
        KioskStorage::clear();
    }

    void cleanup()
    {
        KioskStorage::clear();
        test::resetProcessState();
    }

    void deviceFlowStoresTerminalsAndAPayment()
    {
        demo::DemoBackend backend({});
        QVERIFY(backend.start(0));
        // Both client paths must point at this backend before the first call: the kiosk API for
        // the authorisation start, the two Teya addresses for tokens and payments.
        KioskApi::setApiRootForTests(backend.siteAddress() + QString::fromLatin1(FakeBackend::kApiRoot));
        TeyaService::setBaseUrls(backend.teyaAddress(), backend.teyaAddress());
        const TeyaClient client{QString::fromLatin1(demo::kTeyaClientId), QString::fromLatin1(demo::kTeyaClientSecret)};

        // Without an enrolment the backend refuses.
        KioskStorage::save({{QStringLiteral("data"), QVariantMap{{QStringLiteral("token"), QStringLiteral("unknown")}}}});
        QCOMPARE(runTeya(TeyaService::initiateDeviceAuth(client)).httpStatus, 401);

        KioskStorage::save({{QStringLiteral("data"), QVariantMap{{QStringLiteral("token"), backend.state().issueToken()}}}});
        // The direct grant is refused for this client, which is the answer that makes the device
        // flow necessary.
        QVERIFY(runTeya(TeyaService::getAccessToken(client)).unauthorizedClient);
        const auto start = runTeya(TeyaService::initiateDeviceAuth(client));
        QVERIFY2(!start.failed, qPrintable(start.error));
        const QString deviceCode = start.value->value(QLatin1String("device_code")).toString();
        QString token;
        // With N as the constant, polls 0 to N-1 must answer something other than a token and poll
        // N must bring it. An earlier or a later approval fails the comparison.
        for (int poll = 0; poll <= demo::kTeyaPollsUntilApproved && token.isEmpty(); ++poll) {
            const auto answer = runTeya(TeyaService::pollDeviceToken(client, deviceCode));
            QVERIFY2(!answer.failed, qPrintable(answer.error));
            QCOMPARE(answer.value->kind == TeyaDevicePoll::Kind::Token, poll == demo::kTeyaPollsUntilApproved);
            token = answer.value->token.value(QLatin1String("access_token")).toString();
        }
        QVERIFY(!token.isEmpty());

        const auto stores = runTeya(TeyaService::getStores(token));
        QCOMPARE(stores.value->size(), 1);
        const QString storeId = stores.value->first().value(QLatin1String("store_id")).toString();
        const auto terminals = runTeya(TeyaService::getTerminals(token, storeId));
        QCOMPARE(terminals.value->size(), 2);
        const QString terminalId = terminals.value->first().value(QLatin1String("terminal_id")).toString();

        // The amount is in minor units: 1250 with GBP is 12.50 pounds.
        const auto created = runTeya(TeyaService::createPaymentRequest(token, 1250, QStringLiteral("GBP"), storeId, terminalId));
        QVERIFY2(!created.failed, qPrintable(created.error));
        const QString id = created.value->value(QLatin1String("payment_request_id")).toString();
        QString status;
        // Ten polls bound the wait. A request that never succeeds leaves its last status for the
        // comparison below to show.
        for (int poll = 0; poll < 10 && status != QLatin1String("SUCCESSFUL"); ++poll)
            status = runTeya(TeyaService::getPaymentStatus(token, id)).value->value(QLatin1String("status")).toString();
        QCOMPARE(status, QStringLiteral("SUCCESSFUL"));
    }
};

QTEST_MAIN(TestTeyaDemo)
#include "tst_teya_demo.moc"
