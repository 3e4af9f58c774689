// The order lists against the fake backend: the parameters of each request, paging at 20, stale
// answers dropped, a failure shown apart from an empty list and recovered by Retry, the date,
// search and kiosk filters, View and the log lines.

#include "back_office_fixture.h"

#include "back_office/order_detail_state.h"
#include "back_office/order_list_state.h"
#include "fakes/fake_back_office.h"
#include "support/log_capture.h"

#include <QtTest>

using namespace kelvo;
using namespace kelvo::test;

namespace {

const QString kOrders = QStringLiteral("control-panel/orders");
const QString kLogs = QStringLiteral("control-panel/order-logs");
const QString kKiosks = QStringLiteral("control-panel/branch-kiosks");

QString day(int offset)
{
    return QDate::currentDate().addDays(offset).toString(Qt::ISODate);
}

} // namespace

class TestOrderLists : public QObject
{
    Q_OBJECT

    BackOfficeFixture f;

    OrderListState *open(bool isOrders)
    {
        return f.push<OrderListState>(OrderListState::makeRoute(isOrders, QColor(0xFF2563EB)));
    }

    void answerKiosks(const QJsonArray &kiosks = {QJsonObject{{"id", 7}, {"name", "Front"}}, QJsonObject{{"id", "8"}, {"name", "Back"}}})
    {
        f.backend->on("GET", kKiosks, FakeAnswer::ok(QJsonObject{{"kiosks", kiosks}}));
    }

private slots:
    void initTestCase()
    {
        ScreenFixture::initTestCase();
        LogCapture::install();
    }
    void init() { f.init(); }
    void cleanup() { f.cleanup(); }

    // Orders asks for the kiosks first, then for yesterday and today of all kiosks; Order Logs
    // only for a page.
    void firstRequests()
    {
        answerKiosks();
        f.backend->on("GET", kOrders, FakeAnswer::ok(records("orders", 3)));
        f.backend->on("GET", kLogs, FakeAnswer::ok(records("orders", 2)));
        OrderListState *orders = open(true);
        QTRY_VERIFY(!orders->isLoading());
        QCOMPARE(f.backend->requests().at(0).path, kKiosks);
        QCOMPARE(queryText(f.backend->request(kOrders)),
                 QStringLiteral("limit=20&page=1&all_kiosks=1&from_date=%1&to_date=%2").arg(day(-1), day(0)));
        QCOMPARE(orders->rows()->rowCount(), 3);
        QVERIFY(orders->hasFilters());
        QCOMPARE(orders->kioskOptions().size(), 3);

        OrderListState *logs = open(false);
        QTRY_VERIFY(!logs->isLoading());
        QCOMPARE(queryText(f.backend->request(kLogs)), QStringLiteral("limit=20&page=1"));
        QCOMPARE(f.backend->count(kKiosks), 1);
        QVERIFY(!logs->hasFilters());
        QVERIFY(!logs->toEnabled());
    }

    void paging_data()
    {
        QTest::addColumn<int>("firstPage");
        QTest::addColumn<bool>("more");
        QTest::newRow("20 pages on") << 20 << true;
        QTest::newRow("19 is the last") << 19 << false;
    }
    void paging()
    {
        QFETCH(int, firstPage);
        QFETCH(bool, more);
        f.backend->on("GET", kLogs, QList<FakeAnswer>{FakeAnswer::ok(records("orders", firstPage)),
                                                     FakeAnswer::ok(records("orders", 5, 100))});
        OrderListState *list = open(false);
        QTRY_VERIFY(!list->isLoading());
        QCOMPARE(list->hasMore(), more);
        // Far from the end nothing is asked; within 200 px of it the next page is.
        list->scrolled(0, 5000, 800);
        list->scrolled(3999, 5000, 800);
        QTest::qWait(50);
        QCOMPARE(f.backend->count(kLogs), 1);
        list->scrolled(4000, 5000, 800);
        list->scrolled(4100, 5000, 800); // one page at a time
        if (!more) {
            QTest::qWait(100);
            QCOMPARE(f.backend->count(kLogs), 1);
            return;
        }
        QTRY_COMPARE(list->rows()->rowCount(), firstPage + 5);
        QCOMPARE(f.backend->count(kLogs), 2);
        QCOMPARE(queryText(f.backend->request(kLogs, 1)), QStringLiteral("limit=20&page=2"));
        QCOMPARE(list->page(), 2);
        QVERIFY(!list->hasMore());
    }

    // An answer to filters no longer in force is dropped: a first page, and a further page.
    void staleAnswersDropped()
    {
        answerKiosks();
        f.backend->on("GET", kOrders, [](const FakeRequest &r) {
            if (r.query.queryItemValue("page") == "2" || r.query.hasQueryItem("from_date"))
                return FakeAnswer::hang();
            return FakeAnswer::ok(records("orders", 20, 500));
        });
        OrderListState *list = open(true);
        QTRY_COMPARE(f.backend->heldCount(kOrders), 1); // the default dates' first page
        list->clearFilters();
        QTRY_COMPARE(list->rows()->rowCount(), 20);
        QVERIFY(f.backend->releaseHeld(kOrders, FakeAnswer::ok(records("orders", 3, 1))));
        QTest::qWait(100);
        QCOMPARE(list->rows()->rowCount(), 20);
        QCOMPARE(list->rows()->at(0).value("id").toInt(), 500);

        list->loadMore();
        QTRY_COMPARE(f.backend->heldCount(kOrders), 1); // page 2 of no filters
        QVERIFY(list->isLoadingMore());
        list->chooseKiosk(1);
        QTRY_VERIFY(!list->isLoading());
        QCOMPARE(queryText(f.backend->lastRequest(kOrders)), QStringLiteral("limit=20&page=1&all_kiosks=1&kiosk_id=7"));
        QVERIFY(!list->isLoadingMore());
        QVERIFY(f.backend->releaseHeld(kOrders, FakeAnswer::ok(records("orders", 20, 900))));
        QTest::qWait(100);
        QCOMPARE(list->rows()->rowCount(), 20);
        QCOMPARE(list->page(), 1);
    }

    // A failed load says so (with the reason) instead of "No orders found"; Retry recovers. A
    // failed further page keeps the list, stops paging and offers a retry row.
    void failureApartFromEmpty()
    {
        f.backend->on("GET", kLogs, QList<FakeAnswer>{FakeAnswer::failure("Reports are down", 500), FakeAnswer::ok(QJsonObject{}),
                                                     FakeAnswer::ok(records("orders", 20)), FakeAnswer::failure("Busy", 503),
                                                     FakeAnswer::ok(records("orders", 4, 50))});
        OrderListState *list = open(false);
        QTRY_VERIFY(!list->isLoading());
        QCOMPARE(list->loadError(), QStringLiteral("Reports are down"));
        QCOMPARE(list->rows()->rowCount(), 0);
        list->load(); // Retry: an answer without orders is an empty list, not a failure
        QTRY_VERIFY(!list->isLoading());
        QCOMPARE(list->loadError(), QString());
        QCOMPARE(list->rows()->rowCount(), 0);
        list->load();
        QTRY_COMPARE(list->rows()->rowCount(), 20);

        list->loadMore();
        QTRY_COMPARE(list->moreError(), QStringLiteral("Busy"));
        QCOMPARE(list->rows()->rowCount(), 20);
        QCOMPARE(list->page(), 1);
        list->scrolled(4200, 5000, 800); // no second try on its own
        QTest::qWait(100);
        QCOMPARE(f.backend->count(kLogs), 4);
        list->retryMore();
        QTRY_COMPARE(list->rows()->rowCount(), 24);
        QCOMPARE(queryText(f.backend->lastRequest(kLogs)), QStringLiteral("limit=20&page=2"));
        QCOMPARE(list->moreError(), QString());
    }

    void dates()
    {
        answerKiosks();
        f.backend->on("GET", kOrders, FakeAnswer::ok(records("orders", 1)));
        OrderListState *list = open(true);
        QTRY_COMPARE(f.backend->count(kOrders), 1);
        // From today keeps the default To (a time of today); the To chip then offers nothing.
        f.pickedDays = {QDate::currentDate()};
        list->pickDate(true);
        QTRY_COMPARE(f.backend->count(kOrders), 2);
        QCOMPARE(f.pickerRanges.last().first, QDate(2020, 1, 1));
        QCOMPARE(f.pickerRanges.last().last, QDate::currentDate());
        QCOMPARE(f.pickerRanges.last().initial, QDate::currentDate().addDays(-1));
        QCOMPARE(queryText(f.backend->lastRequest(kOrders)),
                 QStringLiteral("limit=20&page=1&all_kiosks=1&from_date=%1&to_date=%1").arg(day(0)));
        QVERIFY(!list->toEnabled());
        list->pickDate(false);
        QTest::qWait(50);
        QCOMPARE(f.pickerRanges.size(), 1);

        // An earlier From keeps that To, and the To chip comes back.
        f.pickedDays = {QDate::currentDate().addDays(-10)};
        list->pickDate(true);
        QTRY_COMPARE(f.backend->count(kOrders), 3);
        QVERIFY(list->toDate());
        QVERIFY(list->toEnabled());
        QCOMPARE(queryText(f.backend->lastRequest(kOrders)),
                 QStringLiteral("limit=20&page=1&all_kiosks=1&from_date=%1&to_date=%2").arg(day(-10), day(0)));
    }

    void fromAndTo()
    {
        f.backend->on("GET", kLogs, FakeAnswer::ok(records("orders", 1)));
        OrderListState *list = open(false);
        QTRY_COMPARE(f.backend->count(kLogs), 1);
        list->pickDate(false); // nothing while From is empty
        QTest::qWait(50);
        QVERIFY(f.pickerRanges.isEmpty());
        list->applyPickedDate(true, QDate::currentDate().addDays(-10));
        f.pickedDays = {QDate::currentDate().addDays(-8)};
        list->pickDate(false);
        QTRY_COMPARE(f.backend->count(kLogs), 3);
        QCOMPARE(f.pickerRanges.last().first, QDate::currentDate().addDays(-9));
        QCOMPARE(f.pickerRanges.last().initial, QDate::currentDate().addDays(-9));
        QCOMPARE(queryText(f.backend->lastRequest(kLogs)),
                 QStringLiteral("limit=20&page=1&from_date=%1&to_date=%2").arg(day(-10), day(-8)));
        list->applyPickedDate(true, QDate::currentDate().addDays(-9)); // before To: To stays
        QVERIFY(list->toDate());
        list->applyPickedDate(true, QDate::currentDate().addDays(-8)); // equal: To goes
        QVERIFY(!list->toDate());
        QTRY_COMPARE(f.backend->count(kLogs), 5);
        QCOMPARE(queryText(f.backend->lastRequest(kLogs)), QStringLiteral("limit=20&page=1&from_date=%1").arg(day(-8)));
        // Cancelling changes nothing.
        list->pickDate(true);
        QTest::qWait(50);
        QCOMPARE(f.backend->count(kLogs), 5);
    }

    void searchAndKiosk()
    {
        answerKiosks();
        f.backend->on("GET", kOrders, FakeAnswer::ok(records("orders", 1)));
        OrderListState *list = open(true);
        QTRY_COMPARE(f.backend->count(kOrders), 1);
        list->openKeyboard();
        list->searchText()->setText(QStringLiteral(" 123 "));
        QTest::qWait(50);
        QCOMPARE(f.backend->count(kOrders), 1); // typing alone asks nothing
        list->search();
        QVERIFY(!list->showKeyboard());
        QTRY_COMPARE(f.backend->count(kOrders), 2);
        QVERIFY(queryText(f.backend->lastRequest(kOrders)).endsWith(QStringLiteral("&order_number=123")));
        list->clearFilters(); // the default dates go too
        QTRY_COMPARE(f.backend->count(kOrders), 3);
        QCOMPARE(queryText(f.backend->lastRequest(kOrders)), QStringLiteral("limit=20&page=1&all_kiosks=1"));
        QVERIFY(!list->hasFilters());
        list->chooseKiosk(2);
        QTRY_COMPARE(f.backend->count(kOrders), 4);
        QCOMPARE(queryText(f.backend->lastRequest(kOrders)), QStringLiteral("limit=20&page=1&all_kiosks=1&kiosk_id=8"));
        QCOMPARE(list->selectedKioskIndex(), 2);
        list->chooseKiosk(0);
        QTRY_COMPARE(f.backend->count(kOrders), 5);
        QCOMPARE(queryText(f.backend->lastRequest(kOrders)), QStringLiteral("limit=20&page=1&all_kiosks=1"));
    }

    // Without kiosks there is no kiosk filter, and the list still loads.
    void kiosksFail()
    {
        f.backend->on("GET", kKiosks, FakeAnswer::failure("No", 500));
        f.backend->on("GET", kOrders, FakeAnswer::ok(records("orders", 2)));
        OrderListState *list = open(true);
        QTRY_COMPARE(list->rows()->rowCount(), 2);
        QVERIFY(list->kioskOptions().isEmpty());
    }

    // View opens the detail with the record as received; the log names path, page and count but
    // no customer data.
    void viewAndLog()
    {
        FakeBackOffice office(QDate::currentDate());
        office.install(*f.backend);
        LogCapture::clear();
        OrderListState *list = open(false);
        QTRY_VERIFY(!list->isLoading());
        QCOMPARE(list->rows()->rowCount(), 20);
        const QVariantMap first = list->rows()->at(0);
        list->view(0);
        auto *detail = qobject_cast<OrderDetailState *>(f.nav->top()->state.data());
        QVERIFY(detail);
        QVERIFY(!detail->items().isEmpty());
        const QStringList lines = LogCapture::linesStartingWith(QStringLiteral("[BackOffice] ORDERS API RESPONSE"));
        QCOMPARE(lines.size(), 1);
        QCOMPARE(lines.first(), QStringLiteral("[BackOffice] ORDERS API RESPONSE (control-panel/order-logs): page 1, 20 records"));
        const QString customer = first.value("customer_name").toString();
        if (!customer.isEmpty())
            QVERIFY(LogCapture::lineContainingAny({customer}).isEmpty());
    }
};

QTEST_MAIN(TestOrderLists)
#include "tst_order_lists.moc"
