// Which ways of paying checkout offers: the counter, and at most one card provider in the order
// Dojo, Teya, Worldpay, from the configuration and what staff stored.

#include "payments/card_payment_offer.h"
#include "support/process_state.h"

#include <QJsonArray>
#include <QtTest>

using namespace kelvo;
using namespace kelvo::test;

namespace {

// Checks which payment ways are offered for a given configuration and stored set-up. The bits name
// what a row has stored, are joined with `|` into one integer column, and are unpacked by
// `offer()`, which builds the configuration, writes the storage and then asks for the result.
// Configuration and storage are reached through static calls and outlive a row, so `init()` clears
// them before the next one.
enum Stored { DojoTerminal = 1, TeyaActive = 2, WorldpayActive = 4, WorldpayKey = 8 };

} // namespace

class TestCardPaymentOffer : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        // Qt Test calls this before each data row; a Dojo terminal left from one row could
        // otherwise make Dojo win in the next.
        resetProcessState();
        KioskStorage::clear();
    }

    void offer_data()
    {
        QTest::addColumn<QStringList>("methods");   // payment method names
        QTest::addColumn<QStringList>("providers"); // providers named by the online method
        QTest::addColumn<bool>("dojoKey");
        QTest::addColumn<int>("stored");
        QTest::addColumn<bool>("withheld");
        QTest::addColumn<bool>("counter");
        QTest::addColumn<int>("card");

        const int none = int(CardProvider::None);
        const int dojo = int(CardProvider::Dojo);
        const int teya = int(CardProvider::Teya);
        const int worldpay = int(CardProvider::Worldpay);
        const QStringList all{"dojo", "teya", "worldpay"};

        // Dojo has its key and a terminal here, yet without an online method no card provider is
        // offered.
        QTest::newRow("counter only") << QStringList{"COD"} << QStringList{} << true << int(DojoTerminal) << false
                                      << true << none;
        // The provider list is empty and Dojo is still offered: its key and stored terminal
        // decide, not its name in the list.
        QTest::newRow("names compared upper-cased") << QStringList{"cod", "Online"} << QStringList{} << true
                                                    << int(DojoTerminal) << false << true << dojo;
        // A lone flag is cast to int because the row's values must match the column type exactly;
        // flags joined with `|` are int already.
        QTest::newRow("dojo needs its key") << QStringList{"Online"} << all << false << int(DojoTerminal) << false
                                            << false << none;
        QTest::newRow("dojo before teya") << QStringList{"COD", "Online"} << all << true
                                          << (DojoTerminal | TeyaActive) << false << true << dojo;
        // Teya gets by with its active flag alone, and wins although Worldpay is fully set up.
        QTest::newRow("teya before worldpay") << QStringList{"Online"} << all << false
                                              << (TeyaActive | WorldpayActive | WorldpayKey) << false << false << teya;
        QTest::newRow("worldpay ready") << QStringList{"Online"} << all << false << (WorldpayActive | WorldpayKey)
                                        << false << false << worldpay;
        // Worldpay, unlike Dojo, has to be named by the online method: active and with a
        // credential, it is still not offered.
        QTest::newRow("worldpay not named") << QStringList{"Online"} << QStringList{"dojo"} << false
                                            << (WorldpayActive | WorldpayKey) << false << false << none;
        QTest::newRow("worldpay without credential") << QStringList{"Online"} << all << false << int(WorldpayActive)
                                                     << false << false << none;
        // Withholding removes card payment as a whole: Dojo qualifies, but Teya does not step in
        // for it, and the counter stays.
        QTest::newRow("withheld for this run") << QStringList{"COD", "Online"} << all << true
                                               << (DojoTerminal | TeyaActive) << true << true << none;
    }

    void offer()
    {
        QFETCH(QStringList, methods);
        QFETCH(QStringList, providers);
        QFETCH(bool, dojoKey);
        QFETCH(int, stored);
        QFETCH(bool, withheld);
        QFETCH(bool, counter);
        QFETCH(int, card);

        QJsonArray list;
        for (int i = 0; i < methods.size(); ++i) {
            QJsonObject m{{"id", i + 1}, {"name", methods[i]}};
            // Compared in upper case so that the row's "Online" gets its provider list; the
            // counter method carries none.
            if (methods[i].toUpper() == "ONLINE")
                m.insert("methods", QJsonArray::fromStringList(providers));
            list.append(m);
        }
        QJsonObject kiosk{{"payment_methods", list}};
        // Without the flag the key is absent from the object, not present with an empty value.
        if (dojoKey)
            kiosk.insert("dojo_api_key", "dojo-key");
        KioskConfig::initialize(QJsonObject{{"data", QJsonObject{{"kiosk", kiosk}}}});
        KioskConfig::setCardPaymentWithheld(withheld);
        if (stored & DojoTerminal)
            KioskStorage::saveDojoTerminal({{"terminalId", "tm-1"}});
        if (stored & TeyaActive)
            KioskStorage::saveTeyaActive(true);
        if (stored & WorldpayActive)
            KioskStorage::saveWorldpayActive();
        if (stored & WorldpayKey)
            KioskStorage::saveWorldpayLicenseKey("pos-credential");

        // Settings and storage must be complete before this call, since the offer is worked out
        // from them.
        const PaymentOffer offer = currentPaymentOffer();
        QCOMPARE(offer.counter, counter);
        QCOMPARE(int(offer.card), card);
        // The short query must agree with the full offer, so both are checked against the same
        // column.
        QCOMPARE(int(offeredCardProvider()), card);
    }
};

QTEST_GUILESS_MAIN(TestCardPaymentOffer)
#include "tst_card_payment_offer.moc"
