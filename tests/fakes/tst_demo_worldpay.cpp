// The demo's Worldpay gateway with the kiosk's own client, as a demo user meets it: reached through
// the installation settings (address and authority) as run-demo.sh sets them; the demo
// activation code registers (another is refused), the credential renews, and a sale is approved
// after the terminal's texts with a customer receipt. The kiosk trusts the demo's authority for
// this test only.

#include "core/time_scale.h"
#include "demo_worldpay.h"
#include "payments/worldpay/worldpay_sale.h"
#include "payments/worldpay/worldpay_service.h"

#include <QSslCertificate>
#include <QtTest>

#include <QCoroTask>

using namespace kelvo;

namespace {

template <typename T>
std::pair<T, QString> runTask(QCoro::Task<T> task)
{
    std::pair<T, QString> out;
    QCoro::waitFor([&]() -> QCoro::Task<> {
        try {
            out.first = co_await std::move(task);
        } catch (const std::exception &e) {
            out.second = QString::fromUtf8(e.what());
        }
    }());
    return out;
}

} // namespace

class TestDemoWorldpay : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        TimeScale::setFactorForTests(1.0);
        WorldpayService::resetForTests();
        WorldpayService::setExtraCaCertificatesForTests(QSslCertificate::fromPath(demo::DemoWorldpay::caFile()));
    }

    void cleanup() { WorldpayService::resetForTests(); }

    // As the demo kiosk is started: the gateway address and its authority are installation
    // settings (here the environment), with no test override and no test authority.
    void installationSettingsReachTheGateway()
    {
        WorldpayService::resetForTests();
        demo::DemoWorldpay gateway;
        QVERIFY(gateway.listen(0));
        qputenv("KELVO_WORLDPAY_URL", gateway.baseUrl().toString().toUtf8());
        qputenv("KELVO_WORLDPAY_CA", demo::DemoWorldpay::caFile().toUtf8());
        QCOMPARE(WorldpayService::gatewayBaseUrl(true), gateway.baseUrl());
        const auto registered = runTask(WorldpayService::registerPointOfSale(
            QStringLiteral("DEMO-PAYPOINT-1"), QString::fromLatin1(demo::kDemoWorldpayActivationCode),
            QStringLiteral("DEMO-POS-1"), QStringLiteral("Demo kiosk"), true));
        QVERIFY2(registered.second.isEmpty(), qPrintable(registered.second));
        QVERIFY(!registered.first.isEmpty());
    }

    void registerRenewAndPay()
    {
        demo::DemoWorldpay gateway;
        QVERIFY(gateway.listen(0));
        WorldpayService::setGatewayUrlOverrideForTests(gateway.baseUrl());

        const auto refused = runTask(WorldpayService::registerPointOfSale(
            QStringLiteral("DEMO-PAYPOINT-1"), QStringLiteral("WRONG"), QStringLiteral("DEMO-POS-1"),
            QStringLiteral("Demo kiosk"), false));
        QCOMPARE(refused.second, QStringLiteral("Invalid or already used activation code"));

        const auto registered = runTask(WorldpayService::registerPointOfSale(
            QStringLiteral("DEMO-PAYPOINT-1"), QString::fromLatin1(demo::kDemoWorldpayActivationCode),
            QStringLiteral("DEMO-POS-1"), QStringLiteral("Demo kiosk"), false));
        QVERIFY2(registered.second.isEmpty(), qPrintable(registered.second));
        QVERIFY(!WorldpayService::isJwtExpired(registered.first));
        QVERIFY(WorldpayService::jwtExpiryDate(registered.first).has_value());

        const auto renewed = runTask(WorldpayService::refreshToken(registered.first, QStringLiteral("DEMO-PAYPOINT-1"),
                                                                   QStringLiteral("DEMO-POS-1"), false));
        QVERIFY2(renewed.second.isEmpty(), qPrintable(renewed.second));
        QVERIFY(renewed.first != registered.first);

        WorldpaySaleRequest request;
        request.amountMinor = 1999;
        request.currencyCode = QStringLiteral("GBP");
        request.credential = renewed.first;
        request.paypointRef = QStringLiteral("DEMO-PAYPOINT-1");
        request.posId = QStringLiteral("DEMO-POS-1");
        QList<CardCapture> captures;
        QStringList texts;
        WorldpaySale *sale = WorldpayService::initiatePayment(request, [&captures](CardCapture c) -> QCoro::Task<> {
            captures << c;
            co_return;
        });
        connect(sale, &WorldpaySale::statusUpdate, this, [&texts](const QString &t) { texts << t; });
        QTRY_COMPARE_WITH_TIMEOUT(captures.size(), 1, 20000);
        QCOMPARE(texts, (QStringList{"waiting", "PRESENT CARD", "Enter PIN", "Please wait"}));
        QVERIFY(captures.first().customerReceipt.contains(QLatin1String("AMOUNT 19.99")));
        QVERIFY(captures.first().reference.startsWith(QLatin1String("DEMO-WP-")));
        QTRY_COMPARE_WITH_TIMEOUT(WorldpaySale::liveCount(), 0, 20000);
    }
};

QTEST_GUILESS_MAIN(TestDemoWorldpay)
#include "tst_demo_worldpay.moc"
