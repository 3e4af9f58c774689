// The demo backend's content: enough for a kiosk to enrol, start and show its pictures.

#include "demo_backend.h"
#include "demo_routes.h"
#include "fakes/http_probe.h"
#include "printing/order_map_reader.h"
#include "printing/staff_documents.h"

#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QTest>

using namespace kelvo;
using namespace kelvo::demo;

// Checks the demo backend from the kiosk's side, over HTTP, and in places looks into its state
// directly. Every test function and data row gets a fresh backend from init(), which is why tests
// can rely on first numbers such as order 101. No token is kept in the fixture: a test that needs
// one enrols through activate().
class TestDemoBackend : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        m_demo = std::make_unique<DemoBackend>(DemoBackend::Options{});
        QVERIFY2(m_demo->start(0), qPrintable(m_demo->errorString()));
        m_nam = std::make_unique<QNetworkAccessManager>();
    }

    void cleanup()
    {
        // The manager is destroyed before the backend, so its connections close while the server
        // is still there.
        m_nam.reset();
        m_demo.reset();
    }

    // Each row gives a request, whether it carries a token, and the status and "success" flag
    // expected in return. Rows do not build on each other, since the backend is new for each.
    void everyAnswerIsAnEnvelope_data()
    {
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("withToken");
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("success");

        // The two adjacent raw strings are joined by the compiler into one JSON object; the comma
        // that separates the fields is at the end of the first.
        const QByteArray report = R"({"error_type":"crash","error_message":"x","stack_trace":"",)"
                                  R"("current_screen":"Menu Screen"})";
        const QByteArray version = R"({"app_version":"1.0.0","platform":"windows"})";
        // The spaces around the code are deliberate: a code typed with blanks at its ends must
        // still enrol the kiosk.
        QTest::newRow("activate") << QByteArray("POST") << "kiosk/activate"
                                  << QByteArray(R"({"activation_code":" DEMO-1234 ","device_id":"KIOSK-1"})")
                                  << false << 200 << true;
        QTest::newRow("activate wrong code") << QByteArray("POST") << "kiosk/activate"
                                             << QByteArray(R"({"activation_code":"DEMO-9999","device_id":"KIOSK-1"})")
                                             << false << 422 << false;
        QTest::newRow("activate without device") << QByteArray("POST") << "kiosk/activate"
                                                 << QByteArray(R"({"activation_code":"DEMO-1234"})") << false
                                                 << 422 << false;
        QTest::newRow("auto-login") << QByteArray("POST") << "kiosk/auto-login"
                                    << QByteArray(R"({"device_id":"KIOSK-1"})") << false << 200 << true;
        // A device id made only of blanks counts as none. Auto-login answers this with 404, while
        // activation without a device gets 422.
        QTest::newRow("auto-login without device") << QByteArray("POST") << "kiosk/auto-login"
                                                   << QByteArray(R"({"device_id":"  "})") << false << 404 << false;
        QTest::newRow("config") << QByteArray("GET") << "kiosk/config" << QByteArray() << true << 200 << true;
        QTest::newRow("config without token") << QByteArray("GET") << "kiosk/config" << QByteArray() << false
                                              << 401 << false;
        QTest::newRow("report") << QByteArray("POST") << "kiosk/report-error" << report << true << 200 << true;
        QTest::newRow("report without token") << QByteArray("POST") << "kiosk/report-error" << report << false
                                              << 401 << false;
        QTest::newRow("version") << QByteArray("POST") << "kiosk/update-version" << version << true << 200 << true;
        QTest::newRow("version without token") << QByteArray("POST") << "kiosk/update-version" << version
                                               << false << 401 << false;
        const QByteArray guest = R"({"name":"Hello Guest","login_text_option":"Hello Guest"})";
        QTest::newRow("guest") << QByteArray("POST") << "guest/register" << guest << true << 200 << true;
        QTest::newRow("guest without token") << QByteArray("POST") << "guest/register" << guest << false << 401
                                             << false;
        QTest::newRow("payment status") << QByteArray("POST") << "kiosk/update-payment-status"
                                        << QByteArray(R"({"gateway":"Dojo","status":"Connected","terminal_id":"t"})")
                                        << true << 200 << true;
        QTest::newRow("deactivate without token") << QByteArray("POST") << "kiosk/deactivate" << QByteArray("{}")
                                                  << false << 401 << false;
        // This row carries a token, so the 404 is about the path and not a matter of access.
        QTest::newRow("unknown path") << QByteArray("GET") << "menu/nothing" << QByteArray() << true << 404 << false;
        const QByteArray order = R"({"order_type":1,"payment_method":1,"total":4.5,"subtotal":4.5,"items":[]})";
        QTest::newRow("order log") << QByteArray("POST") << "kiosk/create-order-log"
                                   << QByteArray(R"({"order_type":1,"status":"pending","items":[]})") << true << 200
                                   << true;
        // The backend is new for this row and no log has been created in it, so no log 999 exists
        // to be updated.
        QTest::newRow("unknown order log") << QByteArray("PUT") << "kiosk/update-order-log/999"
                                           << QByteArray(R"({"event":"order_placed"})") << true << 404 << false;
        QTest::newRow("order") << QByteArray("POST") << "kiosk/place-order" << order << true << 200 << true;
        QTest::newRow("order without token") << QByteArray("POST") << "kiosk/place-order" << order << false << 401
                                             << false;
        // Above the demo's order limit (its "Order Failed"); at the limit it is taken.
        QTest::newRow("order over the limit")
            << QByteArray("POST") << "kiosk/place-order"
            << QByteArray(R"({"order_type":1,"payment_method":1,"total":100.01,"subtotal":100.01,"items":[]})") << true
            << 422 << false;
        QTest::newRow("order at the limit")
            << QByteArray("POST") << "kiosk/place-order"
            << QByteArray(R"({"order_type":1,"payment_method":1,"total":100,"subtotal":100,"items":[]})") << true
            << 200 << true;
    }

    // Orders are numbered from 101; a repeated request with the same key is the same order.
    void ordersAreNumberedOnceByKey()
    {
        const QString token = activate();
        // Places the same order each time, so that only the key can make a difference. An empty
        // key sends no Idempotency-Key header at all, and a refused order gives an empty number,
        // which fails the comparison.
        auto place = [&](const QByteArray &key) {
            FakeHeaders headers{{"Accept", "application/json"}, {"Authorization", "Bearer " + token.toUtf8()}};
            if (!key.isEmpty())
                headers.append({"Idempotency-Key", key});
            const HttpProbeResult r = httpProbe(*m_nam, "POST", m_demo->backend().url("kiosk/place-order"),
                                                R"({"order_type":1,"payment_method":2,"items":[]})", headers);
            return r.jsonObject().value("data").toObject().value("order_number").toString();
        };
        QCOMPARE(place("log-7"), "101");
        QCOMPARE(place("log-7"), "101");
        // The repeat of log-7 used up no number, so the next order is 102. Without a key there is
        // nothing to match an earlier order by, and a new one is made.
        QCOMPARE(place({}), "102");
        QCOMPARE(place("log-8"), "103");
    }

    // A create sent again under its key is the same log; another body under that key is refused.
    void orderLogsAreMadeOnceByKey()
    {
        const QString token = activate();
        // Returns the whole result and not just the id, because one of the calls below checks the
        // status of a refusal.
        auto create = [&](const QByteArray &key, const QByteArray &body) {
            FakeHeaders headers{{"Accept", "application/json"}, {"Authorization", "Bearer " + token.toUtf8()}};
            if (!key.isEmpty())
                headers.append({"Idempotency-Key", key});
            return httpProbe(*m_nam, "POST", m_demo->backend().url("kiosk/create-order-log"), body, headers);
        };
        const QByteArray pending = R"({"order_type":1,"status":"pending","items":[]})";
        // Gives 0 when the answer has no log_id, which is why the first id is checked to be above
        // 0 before others are compared with it.
        auto logId = [](const HttpProbeResult &r) { return r.jsonObject().value("data").toObject().value("log_id").toInt(); };
        const int first = logId(create("order-log:r-1", pending));
        QVERIFY(first > 0);
        QCOMPARE(logId(create("order-log:r-1", pending)), first);
        // Only order_type differs from the body first sent under this key, and that is enough for
        // the refusal.
        QCOMPARE(create("order-log:r-1", R"({"order_type":2,"status":"pending","items":[]})").status, 422);
        // Neither the repeat nor the refused create took an id, so this log follows the first one
        // directly.
        QCOMPARE(logId(create({}, pending)), first + 1);
        QCOMPARE(logId(create("order-log:r-2", pending)), first + 2);
        // Five creates were sent, but only three logs are held: r-1, the one without a key, and
        // r-2.
        QCOMPARE(m_demo->state().orderBook().logBodies().size(), 3);
    }

    // What the kiosk writes to an order's log about a card payment staff must settle (a refusal,
    // an outcome the terminal never confirmed, staff's resolution) is taken like any other event.
    void paymentEventsGoToTheOrderLog()
    {
        const QString token = activate();
        const FakeHeaders headers{{"Accept", "application/json"}, {"Authorization", "Bearer " + token.toUtf8()}};
        const HttpProbeResult created = httpProbe(*m_nam, "POST", m_demo->backend().url("kiosk/create-order-log"),
                                                  R"({"order_type":1,"status":"pending","items":[]})", headers);
        QCOMPARE(created.status, 200);
        const int logId = created.jsonObject().value("data").toObject().value("log_id").toInt();
        QVERIFY(logId > 0);
        // The three bodies are the same except for the event name, so the backend has to take each
        // name with the same set of fields.
        for (const char *event : {"order_failed", "payment_outcome_unknown", "payment_resolved"}) {
            const QByteArray body = QJsonDocument(QJsonObject{{"event", event},
                                                              {"error_message", "Kitchen is closed."},
                                                              {"transaction_id", "ts_1"},
                                                              {"event_data", QJsonObject{{"provider_reference", "ts_1"}}}})
                                        .toJson(QJsonDocument::Compact);
            const HttpProbeResult r = httpProbe(
                *m_nam, "PUT", m_demo->backend().url(QStringLiteral("kiosk/update-order-log/%1").arg(logId)), body, headers);
            QCOMPARE(r.status, 200);
        }
        // The list must match exactly and in the order sent. Creating the log therefore must not
        // add an event of its own.
        QCOMPARE(m_demo->state().orderBook().events(logId),
                 (QStringList{"order_failed", "payment_outcome_unknown", "payment_resolved"}));
    }

    void everyAnswerIsAnEnvelope()
    {
        QFETCH(QByteArray, method);
        QFETCH(QString, path);
        QFETCH(QByteArray, body);
        QFETCH(bool, withToken);
        QFETCH(int, status);
        QFETCH(bool, success);

        FakeHeaders headers{{"Accept", "application/json"}};
        // Enrols first, through a request of its own, and uses the new token for the row's
        // request. An activation that failed would show up here as an unexpected 401.
        if (withToken)
            headers.append({"Authorization", "Bearer " + activate().toUtf8()});
        const HttpProbeResult r = httpProbe(*m_nam, method, m_demo->backend().url(path), body, headers);
        QCOMPARE(r.status, status);
        QCOMPARE(r.contentType, QByteArray("application/json"));
        const QJsonObject answer = r.jsonObject();
        // The type is checked before the value because toBool() gives false for a missing field
        // too; without this line a failure row would pass with no "success" in the answer.
        QVERIFY(answer.value("success").isBool());
        QCOMPARE(answer.value("success").toBool(), success);
        // A success has to carry an object under "data", even if there is little to say, and a
        // failure has to carry a text under "message".
        if (success)
            QVERIFY(answer.value("data").isObject());
        else
            QVERIFY(!answer.value("message").toString().isEmpty());
    }

    void activationGivesATokenThatOpensTheConfiguration()
    {
        const QJsonObject data = activateAnswer().value("data").toObject();
        const QString token = data.value("token").toString();
        QVERIFY(token.size() >= 32);
        // The enrolment carries the configuration beside the token.
        QVERIFY(data.value("kiosk").isObject());
        QVERIFY(data.value("branch").isObject());
        QVERIFY(data.value("vendor").isObject());

        QCOMPARE(config(token).status, 200);
        // One character too many must be refused, so the token has to match as a whole and not
        // just by its beginning.
        QCOMPARE(config(token + "x").status, 401);
        // A null string makes config() leave the Authorization header out, so this is the case of
        // no token, not of a wrong one.
        QCOMPARE(config(QString()).status, 401);
        // Each enrolment gets its own token; the earlier one stays valid.
        const QString second = activate();
        QVERIFY(second != token);
        QCOMPARE(config(token).status, 200);
    }

    void activationCodeIsASetting()
    {
        DemoBackend::Options options;
        options.activationCode = "OTHER-1";
        // A second backend runs beside the fixture's for the length of this test. The lambda below
        // must take its URL from this one, since m_demo still accepts the default code.
        DemoBackend other(options);
        QVERIFY(other.start(0));
        auto attempt = [&](const QString &code) {
            const QJsonObject body{{"activation_code", code}, {"device_id", "KIOSK-2"}};
            return httpProbe(*m_nam, "POST", other.backend().url("kiosk/activate"),
                             QJsonDocument(body).toJson(QJsonDocument::Compact))
                .status;
        };
        // A code set in the options replaces the default and is not added to it, so DEMO-1234 no
        // longer enrols.
        QCOMPARE(attempt("DEMO-1234"), 422);
        QCOMPARE(attempt("OTHER-1"), 200);
    }

    void reLoginGivesAFreshTokenForAnyDevice()
    {
        // A kiosk enrolled before the demo backend restarted still gets back in.
        const HttpProbeResult r = httpProbe(*m_nam, "POST", m_demo->backend().url("kiosk/auto-login"),
                                            R"({"device_id":"WINDOWS-1234"})");
        QCOMPARE(r.status, 200);
        const QString token = r.jsonObject().value("data")["token"].toString();
        QVERIFY(!token.isEmpty());
        // The token is tried on the configuration, because a token in the answer does not by
        // itself prove that the backend accepts it.
        QCOMPARE(config(token).status, 200);
    }

    void configurationLetsAKioskStart()
    {
        const QJsonObject data = config(activate()).jsonObject().value("data").toObject();
        const QJsonObject kiosk = data["kiosk"].toObject();
        const QJsonObject branch = data["branch"].toObject();
        const QJsonObject vendor = data["vendor"].toObject();

        // Active and open, so the splash goes on to Home.
        QCOMPARE(kiosk["status"].toInt(), 1);
        QCOMPARE(branch["status"].toInt(), 1);
        QCOMPARE(vendor["status"].toInt(), 1);
        QCOMPARE(branch["is_open"].toBool(), true);
        QVERIFY(!kiosk["name"].toString().isEmpty());
        QCOMPARE(kiosk["currency_symbol"].toString(), QStringLiteral("£"));
        // A colour must have six digits once the "#" is taken off: "#112233" leaves 6, while the
        // short form "#123" would leave 3 and fail.
        QCOMPARE(kiosk["brand_color"].toString().remove('#').size(), 6);
        // Indexing into a missing field gives an undefined value, and toBool() turns that into
        // false. A gap anywhere along the path fails the check and does not crash the test.
        QVERIFY(kiosk["order_types"]["dine_in"]["enabled"].toBool());
        QVERIFY(kiosk["order_types"]["takeaway"]["enabled"].toBool());
        // Counter payment, and card payment through every provider the demo stands in for (Dojo,
        // Teya, Worldpay), with what their set-ups need.
        const QJsonArray methods = kiosk["payment_methods"].toArray();
        QJsonArray providers;
        // Looks for the entry by its name, so its position among the payment methods is free. If
        // there is no "Online" entry, providers stays empty and the comparison below fails.
        for (const QJsonValue &m : methods) {
            if (m["name"].toString() == "Online")
                providers = m["methods"].toArray();
        }
        // Arrays are equal only with the same entries in the same order, so adding or reordering a
        // provider in the demo means changing this line too.
        QCOMPARE(providers, (QJsonArray{"dojo", "teya", "worldpay"}));
        QVERIFY(!kiosk["integration"]["dojo_api_key"].toString().isEmpty());
        for (const char *key : {"worldpay_paypoint_ref", "worldpay_pos_id", "worldpay_pos_reference",
                                "worldpay_activation_code"})
            QVERIFY2(!kiosk["integration"][QLatin1String(key)].toString().isEmpty(), key);
    }

    // A deactivated kiosk's token opens nothing any more; the demo code enrols it again.
    void deactivationWithdrawsTheToken()
    {
        const QString token = activate();
        FakeHeaders headers{{"Accept", "application/json"}, {"Authorization", "Bearer " + token.toUtf8()}};
        const HttpProbeResult r = httpProbe(*m_nam, "POST", m_demo->backend().url("kiosk/deactivate"),
                                            R"({"activation_code":"DEMO-1234"})", headers);
        QCOMPARE(r.status, 200);
        QVERIFY(r.jsonObject().value("success").toBool());
        QCOMPARE(config(token).status, 401);
        // Deactivating also needs a valid token, and this one was withdrawn by the first call, so
        // the same header now gets 401.
        QCOMPARE(httpProbe(*m_nam, "POST", m_demo->backend().url("kiosk/deactivate"), "{}", headers).status, 401);
        QCOMPARE(config(activate()).status, 200);
    }

    void everyPictureOfTheConfigurationIsServed()
    {
        const QJsonObject kiosk =
            config(activate()).jsonObject().value("data")["kiosk"].toObject();
        // The portrait screensaver is left out because it is a video and has its own checks below.
        const QStringList pictures = {
            kiosk["logo"].toString(),
            kiosk["bg_portrait"].toString(),
            kiosk["bg_landscape"].toString(),
            kiosk["screensavers"]["landscape"].toString(),
            kiosk["order_types"]["dine_in"]["image"].toString(),
            kiosk["order_types"]["takeaway"]["image"].toString(),
        };
        for (const QString &picture : pictures) {
            QVERIFY2(!picture.isEmpty(), "a picture of the configuration is missing");
            // No headers are sent: the pictures have to be served without a token, unlike the
            // configuration that names them.
            const HttpProbeResult r = httpProbe(*m_nam, "GET", resolve(picture));
            QVERIFY2(r.status == 200, qPrintable(picture));
            // These are the eight bytes every PNG file starts with, so an error page sent with
            // status 200 would not pass as a picture.
            QVERIFY2(r.body.startsWith("\x89PNG\r\n\x1a\n"), qPrintable(picture));
            QCOMPARE(r.contentType, QByteArray("image/png"));
        }
        // The portrait screensaver is a short looping video.
        const QString video = kiosk["screensavers"]["portrait"].toString();
        const HttpProbeResult r = httpProbe(*m_nam, "GET", resolve(video));
        QCOMPARE(r.status, 200);
        QCOMPARE(r.contentType, QByteArray("video/mp4"));
        // An MP4 file starts with a box whose first four bytes are its size and whose next four
        // are its type, hence the offset of 4.
        QCOMPARE(r.body.mid(4, 4), QByteArray("ftyp"));
    }

    void guestRegistrationGivesAReferenceAndCoupons()
    {
        const QString token = activate();
        FakeHeaders headers{{"Accept", "application/json"}, {"Authorization", "Bearer " + token.toUtf8()}};
        const QByteArray body = R"({"name":"Hello Guest","login_text_option":"Hello Guest"})";
        const QUrl url = m_demo->backend().url("guest/register");
        const QJsonObject first = httpProbe(*m_nam, "POST", url, body, headers).jsonObject().value("data").toObject();
        const QJsonObject second = httpProbe(*m_nam, "POST", url, body, headers).jsonObject().value("data").toObject();
        QVERIFY(!first["guest_ref"].toString().isEmpty());
        // Both requests are identical, token included, yet each must register a new guest with a
        // reference of its own.
        QVERIFY(first["guest_ref"] != second["guest_ref"]);
        QVERIFY(first["coupons"].isArray());
        QVERIFY(!first["coupons"].toArray().isEmpty());
        QVERIFY(!first["coupons"][0]["coupon_code"].toString().isEmpty());
        // Guests are offered, so Order Now registers one.
        QVERIFY(config(token).jsonObject().value("data")["kiosk"]["login_type"]["guest_user"].toBool());
    }

    void couponsAndAvailabilityAreAnswered()
    {
        const QString token = activate();
        FakeHeaders headers{{"Accept", "application/json"}, {"Authorization", "Bearer " + token.toUtf8()}};
        // The code is pasted into the JSON without escaping, so this helper suits only codes
        // without quotes or backslashes.
        auto verify = [&](const QByteArray &code) {
            return httpProbe(*m_nam, "POST", m_demo->backend().url("menu/verify-coupon"),
                             R"({"code":")" + code + R"("})", headers);
        };
        // Every coupon of the README, the guest's first.
        for (const char *code : {"WELCOME10", "save5", "PIZZA20", "FOOD3"}) {
            const HttpProbeResult r = verify(code);
            QCOMPARE(r.status, 200);
            QCOMPARE(r.jsonObject().value("data")["coupon_code"].toString().toLower(), QString(code).toLower());
        }
        // An expired coupon and an unknown one are kept apart: 422 with a message that gives the
        // reason for the first, 404 for the second.
        QCOMPARE(verify("SUMMER25").status, 422);
        QCOMPARE(verify("SUMMER25").jsonObject().value("message").toString(), QStringLiteral("This coupon has expired."));
        QCOMPARE(verify("NOPE").status, 404);
        QCOMPARE(DemoState::coupons().constFirst().record.value("coupon_code").toString(), QStringLiteral("WELCOME10"));

        // The ids are pasted in as raw JSON, so a caller can also send something that is not a
        // list, as one of the checks below does.
        auto check = [&](int orderType, const QByteArray &ids) {
            const QUrl url(m_demo->backend().url("menu/check-availability").toString()
                           + QStringLiteral("?order_type=%1").arg(orderType));
            return httpProbe(*m_nam, "POST", url, R"({"item_ids":)" + ids + "}", headers);
        };
        // A pizza, the sold-out coleslaw, the takeaway-only cookie dough and an unknown id.
        const HttpProbeResult eatIn = check(2, "[101,305,503,999,101]");
        QCOMPARE(eatIn.status, 200);
        const QJsonArray answer = eatIn.jsonObject().value("data").toArray();
        // One answer comes back for each id asked, in the same order, with the repeated 101
        // answered twice and the unknown 999 not left out.
        QCOMPARE(answer.size(), 5);
        QList<bool> available;
        for (const QJsonValue &v : answer)
            available << v["is_available"].toBool();
        // For order type 2 this reads: 101 available, 305 sold out, 503 not offered for this type,
        // 999 unknown, and 101 available again.
        QCOMPARE(available, (QList<bool>{true, false, false, false, true}));
        QCOMPARE(answer[1]["id"].toInt(), 305);
        // The same item 503 that was refused for order type 2 is available for type 1, so the
        // answer depends on the order type and not only on the item.
        QCOMPARE(check(1, "[503]").jsonObject().value("data")[0]["is_available"].toBool(), true);
        // Here item_ids is a text and not a list, which makes the request invalid; the next line
        // does the same with an order type of 9.
        QCOMPARE(check(1, R"("101")").status, 422);
        QCOMPARE(check(9, "[101]").status, 422);

        // Takes away the Authorization header, which works only because it is the last in the
        // list. Both lambdas hold headers by reference, so their next calls go out without the
        // token. A header added after Authorization would be removed in its place.
        headers.removeLast();
        QCOMPARE(verify("SAVE5").status, 401);
        QCOMPARE(check(1, "[101]").status, 401);
    }

    // ---- Staff prints: the day's order logs of the daily report, in a form the prints read ----
    void orderLogsOfADayAreAnswered()
    {
        const QString token = activate();
        FakeHeaders headers{{"Accept", "application/json"}, {"Authorization", "Bearer " + token.toUtf8()}};
        const QString today = QDate::currentDate().toString(Qt::ISODate);
        // Both ends of the date range are today, filled in by a single arg() since it replaces
        // each %1.
        const QUrl url(m_demo->backend().url("control-panel/order-logs").toString()
                       + QStringLiteral("?from_date=%1&to_date=%1&limit=100&page=1&all_kiosks=1").arg(today));
        const HttpProbeResult r = httpProbe(*m_nam, "GET", url, {}, headers);
        QCOMPARE(r.status, 200);
        const QJsonArray orders = r.jsonObject().value("data")["orders"].toArray();
        QVERIFY(!orders.isEmpty()); // the back office's orders of the day (demo_back_office.cpp)
        for (const QJsonValue &order : orders) {
            // created_at must begin with the date in ISO form, such as 2024-05-31, so text
            // comparison is enough to tell that the order is of that day.
            QVERIFY(order["created_at"].toString().startsWith(today));
            // Each order goes through the real print code, exactly as the backend sent it. The
            // check asks only that something is printed, not what it looks like.
            const QByteArray receipt = printing::receiptReprint(OrderMapReader(order.toObject().toVariantMap()),
                                                                printing::StaffPrintContext{{}, {}, QStringLiteral("£")});
            QVERIFY(!receipt.isEmpty());
        }
        // The daily report is built from the same orders all together, after each has been printed
        // alone.
        QVERIFY(!printing::dailyReport({{"order_date", today}}, orders.toVariantList(), QStringLiteral("£")).isEmpty());

        // Authorization is the last header, so this leaves the request as it was but without a
        // token.
        headers.removeLast();
        QCOMPARE(httpProbe(*m_nam, "GET", url, {}, headers).status, 401);
    }

private:
    // The kiosk's rule for pictures: absolute http(s) URLs stay, anything else goes under the
    // site address and "/kiosk/".
    QUrl resolve(const QString &picture) const
    {
        // An absolute address is used as it stands, so a picture may also be hosted elsewhere.
        if (picture.startsWith("http://") || picture.startsWith("https://"))
            return QUrl(picture);
        QString path = picture;
        // Leading slashes are removed so that the joined address has just one after "kiosk":
        // "logo.png", "/logo.png" and "//logo.png" all end in "/kiosk/logo.png".
        while (path.startsWith('/'))
            path.remove(0, 1);
        return QUrl(m_demo->siteAddress() + "/kiosk/" + path);
    }

    // Enrols the same device with the default code and returns the whole answer. Every call is a
    // new enrolment with a new token, so a test that needs one token several times has to keep it.
    QJsonObject activateAnswer()
    {
        const HttpProbeResult r = httpProbe(*m_nam, "POST", m_demo->backend().url("kiosk/activate"),
                                            R"({"activation_code":"DEMO-1234","device_id":"KIOSK-1"})");
        return r.jsonObject();
    }

    // Gives a null string when activation fails; passed on to config(), that means a request
    // without a token and so a 401.
    QString activate() { return activateAnswer().value("data")["token"].toString(); }

    HttpProbeResult config(const QString &token)
    {
        FakeHeaders headers{{"Accept", "application/json"}};
        // The test is for null and not for empty: an empty but non-null string would still send a
        // "Bearer " header with nothing after it.
        if (!token.isNull())
            headers.append({"Authorization", "Bearer " + token.toUtf8()});
        return httpProbe(*m_nam, "GET", m_demo->backend().url("kiosk/config"), {}, headers);
    }

    // Members are destroyed in reverse order, so keeping the backend above the manager gives the
    // same order as cleanup().
    std::unique_ptr<DemoBackend> m_demo;
    std::unique_ptr<QNetworkAccessManager> m_nam;
};

// No window is needed, but a QCoreApplication is, because httpProbe() runs an event loop while it
// waits.
QTEST_GUILESS_MAIN(TestDemoBackend)
#include "tst_demo_backend.moc"
