// The demo backend's back office: every call answers (behind the token), the menu follows the
// switches and prices staff set, and orders placed on the demo head the lists and count in the
// reports.

#include "demo_backend.h"
#include "fakes/http_probe.h"

#include <QJsonArray>
#include <QNetworkAccessManager>
#include <QTest>

using namespace kelvo;
using namespace kelvo::demo;

// Talks to a running demo backend over HTTP as a staff client would. QTest runs init() and
// cleanup() around each test function and each data row, so every one of them starts with its own
// backend object, network manager and token.
class TestDemoBackOffice : public QObject
{
    Q_OBJECT

    std::unique_ptr<DemoBackend> m_demo;
    std::unique_ptr<QNetworkAccessManager> m_nam;
    QString m_token;

    // Sends one request to the backend under test. Without the token only the Authorization header
    // is left out and the rest of the request stays the same, so a 401 can be put down to the
    // missing token.
    HttpProbeResult call(const QByteArray &method, const QString &path, const QByteArray &body = {}, bool withToken = true)
    {
        FakeHeaders headers{{"Accept", "application/json"}};
        if (withToken)
            headers.append(qMakePair(QByteArray("Authorization"), "Bearer " + m_token.toUtf8()));
        if (!body.isEmpty())
            headers.append(qMakePair(QByteArray("Content-Type"), QByteArray("application/json")));
        return httpProbe(*m_nam, method, m_demo->backend().url(path), body, headers);
    }

    // Does not look at the status: a refused call, or an answer whose "data" is not an object,
    // comes back as an empty object. The failure then shows in the caller's check of the values,
    // for example as a price of 0.
    QJsonObject data(const QByteArray &method, const QString &path, const QByteArray &body = {})
    {
        const HttpProbeResult r = call(method, path, body);
        return r.jsonObject().value("data").toObject();
    }

    // The product of the takeaway menu's first category page with this id, if it is there.
    QJsonObject menuProduct(int id)
    {
        // order_type=1 asks for the takeaway menu, so the "price" found here is compared with
        // kiosk_takeaway_price in the tests. The result is an empty object when no entry has the
        // id.
        for (const QJsonValue &p : data("GET", "menu/category-items?order_type=1&per_page=100").value("items").toArray()) {
            if (p.toObject().value("id").toInt() == id)
                return p.toObject();
        }
        return {};
    }

private slots:
    void init()
    {
        m_demo = std::make_unique<DemoBackend>(DemoBackend::Options{});
        QVERIFY2(m_demo->start(0), qPrintable(m_demo->errorString()));
        m_nam = std::make_unique<QNetworkAccessManager>();
        const HttpProbeResult r = httpProbe(*m_nam, "POST", m_demo->backend().url("kiosk/activate"),
                                            R"({"activation_code":"DEMO-1234","device_id":"KIOSK-1"})");
        m_token = r.jsonObject().value("data")["token"].toString();
        // A failed check in init() makes QTest skip the test function, so no test runs with an
        // empty token.
        QVERIFY(!m_token.isEmpty());
    }

    void cleanup()
    {
        // The manager goes first, so that its connections are closed while the server they lead to
        // still exists.
        m_nam.reset();
        m_demo.reset();
    }

    void everyCallAnswers_data()
    {
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("orders") << QByteArray("GET") << "control-panel/orders?limit=20&page=1&all_kiosks=1" << QByteArray();
        QTest::newRow("order logs") << QByteArray("GET") << "control-panel/order-logs?limit=20&page=1" << QByteArray();
        QTest::newRow("kiosks") << QByteArray("GET") << "control-panel/branch-kiosks" << QByteArray();
        QTest::newRow("reports") << QByteArray("GET") << "control-panel/reports?limit=20&page=1" << QByteArray();
        QTest::newRow("items") << QByteArray("GET") << "control-panel/items?limit=30&page=1" << QByteArray();
        QTest::newRow("toggle") << QByteArray("POST") << "control-panel/item-toggle" << QByteArray(R"({"item_id":101,"enabled":true})");
        // The price call needs all seven prices, each as a JSON number; menuFollowsStaff() shows
        // that a body with fewer, or with a price as text, gets 422.
        QTest::newRow("price") << QByteArray("POST") << "control-panel/item-price" << QByteArray(R"({"item_id":101,"kiosk_takeaway_price":8.99,"kiosk_dine_in_price":9.49,"kiosk_delivery_price":0,"kiosk_strike_price":0,"tavo_price":3,"meal_takeaway_price":0,"meal_dine_in_price":0})");
    }
    void everyCallAnswers()
    {
        QFETCH(QByteArray, method);
        QFETCH(QString, path);
        QFETCH(QByteArray, body);
        const HttpProbeResult r = call(method, path, body);
        QCOMPARE(r.status, 200);
        QCOMPARE(r.jsonObject().value("success").toBool(), true);
        QVERIFY(r.jsonObject().value("data").isObject());
        // The same request goes out a second time with nothing but the token missing, so the 401
        // cannot come from the path or the body.
        QCOMPARE(call(method, path, body, false).status, 401);
    }

    void listsHoldTheDemoData()
    {
        const QJsonObject kiosks = data("GET", "control-panel/branch-kiosks");
        QCOMPARE(kiosks.value("kiosks").toArray().size(), 3);
        const QJsonObject reports = data("GET", "control-panel/reports?limit=20&page=1");
        // A full page of 20 together with has_more means that the demo holds at least 21 report
        // records; fewer would break one of these two checks.
        QCOMPARE(reports.value("records").toArray().size(), 20);
        QVERIFY(reports.value("has_more").toBool());
        const QJsonArray items = data("GET", "control-panel/items?limit=100&page=1").value("items").toArray();
        QVERIFY(items.size() > 20);
        // The list's order matters here: Margherita must stay the first item, with its takeaway
        // and dine-in prices unchanged.
        QCOMPARE(items.first().toObject().value("name").toString(), QStringLiteral("Margherita"));
        QCOMPARE(items.first().toObject().value("kiosk_takeaway_price").toDouble(), 8.99);
        QCOMPARE(items.first().toObject().value("kiosk_dine_in_price").toDouble(), 9.49);
    }

    // Off leaves the menu (and the availability check); a new takeaway price is the menu's.
    void menuFollowsStaff()
    {
        QCOMPARE(menuProduct(101).value("price").toDouble(), 8.99);
        data("GET", "control-panel/items?limit=30&page=1");
        // A strict backend: a body without all seven prices is refused and changes nothing.
        QCOMPARE(call("POST", "control-panel/item-price", R"({"item_id":101,"kiosk_takeaway_price":7.5})").status, 422);
        // The refused body carried 7.5, so finding 8.99 again shows that nothing was stored before
        // the refusal.
        QCOMPARE(menuProduct(101).value("price").toDouble(), 8.99);
        QCOMPARE(call("POST", "control-panel/item-price", R"({"item_id":101,"kiosk_takeaway_price":7.5,"kiosk_dine_in_price":9.49,"kiosk_delivery_price":0,"kiosk_strike_price":0,"tavo_price":0,"meal_takeaway_price":0,"meal_dine_in_price":0})").status, 200);
        // Takeaway was set to 7.5 and dine-in to 9.49, so 7.5 also proves that the menu picked the
        // price belonging to its order type.
        QCOMPARE(menuProduct(101).value("price").toDouble(), 7.5);
        QCOMPARE(call("POST", "control-panel/item-toggle", R"({"item_id":101,"enabled":false})").status, 200);
        QVERIFY(menuProduct(101).isEmpty());
        const QJsonArray available = call("POST", "menu/check-availability?order_type=1", R"({"item_ids":[101]})").jsonObject().value("data").toArray();
        QVERIFY(!available.contains(QJsonValue(101)));
        QCOMPARE(call("POST", "control-panel/item-toggle", R"({"item_id":101,"enabled":true})").status, 200);
        // Switching the item off and on again keeps the price staff set; it does not fall back to
        // 8.99.
        QCOMPARE(menuProduct(101).value("price").toDouble(), 7.5);
        QCOMPARE(call("POST", "control-panel/item-toggle", R"({"item_id":99999,"enabled":true})").status, 404);
        // The body differs from the accepted one above only in tavo_price, sent as the text "3",
        // so the 422 is about the type of that one value.
        QCOMPARE(call("POST", "control-panel/item-price", R"({"item_id":101,"kiosk_takeaway_price":7.5,"kiosk_dine_in_price":9.49,"kiosk_delivery_price":0,"kiosk_strike_price":0,"tavo_price":"3","meal_takeaway_price":0,"meal_dine_in_price":0})").status, 422);
    }

    void placedOrdersAppear()
    {
        // The same day is used for both ends of the range: arg() replaces every %1 in the path at
        // once.
        const QString today = QDate::currentDate().toString(Qt::ISODate);
        const QString reportsToday = QStringLiteral("control-panel/reports?limit=20&page=1&from_date=%1&to_date=%1").arg(today);
        // The day's summary may already hold card sales, so the test compares it before and after
        // the order instead of expecting a fixed total.
        const QJsonObject before = data("GET", reportsToday).value("summary").toObject();
        const HttpProbeResult placed = call("POST", "kiosk/place-order",
                                            R"({"order_type":1,"payment_method":2,"total":12.5,"subtotal":12.5,"items":[{"item_type":1,"item_id":101,"item_name":"Margherita","quantity":1,"item_price":12.5,"item_total_price":12.5}]})");
        QCOMPARE(placed.status, 200);
        const QString number = placed.jsonObject().value("data").toObject().value("order_number").toString();
        const QJsonArray orders = data("GET", "control-panel/orders?limit=20&page=1&all_kiosks=1").value("orders").toArray();
        // The new order has to be first in the list, ahead of the orders that come with the demo.
        QCOMPARE(orders.first().toObject().value("order_number").toString(), number);
        QCOMPARE(orders.first().toObject().value("items").toArray().size(), 1);
        const QJsonObject after = data("GET", reportsToday).value("summary").toObject();
        // Amounts are compared in whole hundredths, because sums of doubles may differ in their
        // last digits. The order's 12.5 becomes 1250, and payment_method 2 is what puts it under
        // card_amount.
        QCOMPARE(qRound64(after.value("card_amount").toDouble() * 100), qRound64(before.value("card_amount").toDouble() * 100) + 1250);
    }
};

// The GUI-less main gives the test a QCoreApplication, which the event loop in finishHttpProbe()
// needs, without requiring a display.
QTEST_GUILESS_MAIN(TestDemoBackOffice)
#include "tst_demo_back_office.moc"
