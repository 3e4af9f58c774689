// The sales reports against the fake backend: request parameters, the 300 s cache (served before,
// asked again at 300 s, further pages kept), stale answers dropped and never cached, failures
// shown and never cached, the filters, figures that add up to the orders, and a day's print that a
// page closed while the day's orders are fetched gives up (on a private CUPS scheduler).

#include "back_office_fixture.h"

#include "back_office/reports_state.h"
#include "fakes/fake_back_office.h"
#include "printing/staff_prints.h"

#include <QFileInfo>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QtTest>

using namespace kelvo;
using namespace kelvo::test;

namespace {

const QString kReports = QStringLiteral("control-panel/reports");
const QString kCupsScript = QStringLiteral(KELVO_TEST_DATA_DIR "/../../scripts/cups/private-cups.sh");

int runCups(const QStringList &arguments, QString *output = nullptr)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(QStringLiteral("bash"), QStringList{kCupsScript} + arguments);
    if (!p.waitForFinished(60000))
        p.kill();
    if (output)
        *output = QString::fromLocal8Bit(p.readAll());
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

QJsonObject page(int n, bool more, int first = 1)
{
    QJsonObject data = records("records", n, first);
    data.insert("has_more", more);
    data.insert("summary", QJsonObject{{"cash_amount", 10}, {"card_amount", 30}, {"total_amount", 40}});
    data.insert("kiosks", QJsonArray{QJsonObject{{"id", 7}, {"name", "Front"}}, QJsonObject{{"id", 8}}});
    return data;
}

} // namespace

class TestReports : public QObject
{
    Q_OBJECT

    BackOfficeFixture f;
    qint64 m_now = 1'000'000;

    ReportsState *open()
    {
        return f.push<ReportsState>(ReportsState::makeRoute(QColor(0xFF2563EB)));
    }

private slots:
    void initTestCase() { ScreenFixture::initTestCase(); }
    void init()
    {
        f.init();
        KioskConfig::setCurrencySymbol(QStringLiteral("£"));
        m_now = 1'000'000;
        ReportsState::setClockForTests([this] { return m_now; });
    }
    void cleanup() { f.cleanup(); }

    void parameters()
    {
        f.backend->on("GET", kReports, FakeAnswer::ok(page(20, true)));
        ReportsState *reports = open();
        QTRY_VERIFY(!reports->isLoading());
        QCOMPARE(queryText(f.backend->request(kReports)), QStringLiteral("limit=20&page=1"));
        QCOMPARE(reports->kioskOptions().size(), 3);
        QCOMPARE(reports->kioskOptions().at(2).toMap().value("label").toString(), QStringLiteral("Kiosk"));
        QVERIFY(reports->hasSummary());
        QCOMPARE(reports->summaryTexts().value("total").toString(), QStringLiteral("£40.00"));
        reports->applyPickedDate(true, QDate(2024, 3, 5));
        reports->chooseKiosk(1);
        QTRY_COMPARE(f.backend->count(kReports), 3);
        QTRY_VERIFY(!reports->isLoading());
        reports->loadMore();
        QTRY_COMPARE(f.backend->count(kReports), 4);
        QCOMPARE(queryText(f.backend->lastRequest(kReports)), QStringLiteral("limit=20&page=2&from_date=2024-03-05&kiosk_id=7"));
        QCOMPARE(reports->cacheKey(), QStringLiteral("2024-03-05||7"));
    }

    // Re-opening within 300 s shows the same rows, summary and kiosks without a request, pages
    // loaded since included; at 300 s it asks again.
    void cache()
    {
        f.backend->on("GET", kReports, QList<FakeAnswer>{FakeAnswer::ok(page(20, true)), FakeAnswer::ok(page(5, false, 100)),
                                                        FakeAnswer::ok(page(2, false, 300))});
        ReportsState *first = open();
        QTRY_VERIFY(!first->isLoading());
        m_now += 10'000;
        first->loadMore();
        QTRY_COMPARE(first->rows()->rowCount(), 25);
        f.nav->pop();

        m_now += 299'999; // the further page was cached at its arrival
        ReportsState *again = open();
        QCOMPARE(f.backend->count(kReports), 2);
        QVERIFY(!again->isLoading());
        QCOMPARE(again->rows()->rowCount(), 25);
        QCOMPARE(again->page(), 2);
        QVERIFY(!again->hasMore());
        QVERIFY(again->hasSummary());
        QCOMPARE(again->kioskOptions().size(), 3);
        QCOMPARE(again->chart()->rowCount(), 1); // every record of the fixture is on one day
        f.nav->pop();

        m_now += 1; // 300 s exactly is old
        ReportsState *third = open();
        QTRY_COMPARE(f.backend->count(kReports), 3);
        QTRY_COMPARE(third->rows()->rowCount(), 2);
    }

    // A page re-opened from the cache keeps its entry up to date: a further page loaded there is
    // served at the next re-opening, and paging continues after it.
    void cacheServedPageKeepsPaging()
    {
        f.backend->on("GET", kReports, QList<FakeAnswer>{FakeAnswer::ok(page(20, true)), FakeAnswer::ok(page(20, true, 100)),
                                                        FakeAnswer::ok(page(3, false, 300))});
        ReportsState *first = open();
        QTRY_VERIFY(!first->isLoading());
        f.nav->pop();

        m_now += 10'000;
        ReportsState *second = open();
        QCOMPARE(f.backend->count(kReports), 1);
        QCOMPARE(second->rows()->rowCount(), 20);
        second->loadMore();
        QTRY_COMPARE(second->rows()->rowCount(), 40);
        f.nav->pop();

        m_now += 10'000;
        ReportsState *third = open();
        QCOMPARE(f.backend->count(kReports), 2);
        QCOMPARE(third->rows()->rowCount(), 40);
        QCOMPARE(third->page(), 2);
        third->loadMore();
        QTRY_COMPARE(f.backend->count(kReports), 3);
        QCOMPARE(queryText(f.backend->lastRequest(kReports)), QStringLiteral("limit=20&page=3"));
    }

    // A filter change always asks, even for a key that has an entry.
    void filterChangesAsk()
    {
        f.backend->on("GET", kReports, FakeAnswer::ok(page(1, false)));
        ReportsState *reports = open();
        QTRY_COMPARE(f.backend->count(kReports), 1);
        reports->applyPickedDate(true, QDate(2024, 3, 10));
        QTRY_COMPARE(f.backend->count(kReports), 2);
        reports->applyPickedDate(false, QDate(2024, 3, 12));
        QTRY_COMPARE(f.backend->count(kReports), 3);
        reports->applyPickedDate(true, QDate(2024, 3, 12)); // To equal to From stays
        QVERIFY(reports->toDate());
        QTRY_COMPARE(f.backend->count(kReports), 4);
        reports->applyPickedDate(true, QDate(2024, 3, 15)); // To before From goes
        QVERIFY(!reports->toDate());
        QTRY_COMPARE(f.backend->count(kReports), 5);
        reports->applyPickedDate(true, QDate(2024, 3, 15));
        QTRY_COMPARE(f.backend->count(kReports), 6);
        reports->clearFilters();
        QTRY_COMPARE(f.backend->count(kReports), 7);
        QVERIFY(!reports->hasFilters());
    }

    void toPicker()
    {
        f.backend->on("GET", kReports, FakeAnswer::ok(page(1, false)));
        ReportsState *reports = open();
        QTRY_COMPARE(f.backend->count(kReports), 1);
        reports->pickDate(false); // nothing until From is set
        QTest::qWait(50);
        QVERIFY(f.pickerRanges.isEmpty());
        reports->applyPickedDate(true, QDate::currentDate());
        f.pickedDays = {QDate::currentDate()};
        reports->pickDate(false); // From today leaves exactly today
        QTRY_COMPARE(f.backend->count(kReports), 3);
        QCOMPARE(f.pickerRanges.last().first, QDate::currentDate());
        QCOMPARE(f.pickerRanges.last().last, QDate::currentDate());
        QCOMPARE(*reports->toDate(), QDate::currentDate());
    }

    // An answer that arrives after the filters changed is dropped and never cached; so is a
    // failure, which shows as such.
    void staleAndFailedNeverCached()
    {
        f.backend->on("GET", kReports, [](const FakeRequest &r) {
            if (!r.query.hasQueryItem("from_date"))
                return FakeAnswer::hang();
            return FakeAnswer::failure("Reports are down", 500);
        });
        ReportsState *reports = open();
        QTRY_COMPARE(f.backend->heldCount(kReports), 1);
        reports->applyPickedDate(true, QDate(2024, 3, 5));
        QTRY_VERIFY(!reports->isLoading());
        QCOMPARE(reports->loadError(), QStringLiteral("Reports are down"));
        QVERIFY(f.backend->releaseHeld(kReports, FakeAnswer::ok(page(3, false))));
        QTest::qWait(100);
        QCOMPARE(reports->rows()->rowCount(), 0);
        QCOMPARE(reports->loadError(), QStringLiteral("Reports are down"));
        f.nav->pop();

        // Neither the stale first page (no filters) nor the failure was kept: both ask again.
        f.backend->on("GET", kReports, FakeAnswer::ok(page(4, false)));
        ReportsState *again = open();
        QTRY_COMPARE(again->rows()->rowCount(), 4);
        QCOMPARE(f.backend->count(kReports), 3);
        again->applyPickedDate(true, QDate(2024, 3, 5));
        QTRY_COMPARE(f.backend->count(kReports), 4);
    }

    // A further page of old filters is dropped too.
    void staleFurtherPage()
    {
        f.backend->on("GET", kReports, [](const FakeRequest &r) {
            if (r.query.queryItemValue("page") == "2")
                return FakeAnswer::hang();
            return FakeAnswer::ok(page(20, true));
        });
        ReportsState *reports = open();
        QTRY_VERIFY(!reports->isLoading());
        reports->loadMore();
        QTRY_COMPARE(f.backend->heldCount(kReports), 1);
        reports->chooseKiosk(2);
        QTRY_VERIFY(!reports->isLoading());
        QVERIFY(f.backend->releaseHeld(kReports, FakeAnswer::ok(page(20, false, 500))));
        QTest::qWait(100);
        QCOMPARE(reports->rows()->rowCount(), 20);
        QCOMPARE(reports->page(), 1);
        QVERIFY(reports->hasMore());
    }

    // The fake's reports add up to its orders, and the chart to the rows.
    void figuresAddUp()
    {
        FakeBackOffice office(QDate(2024, 3, 31));
        office.install(*f.backend);
        FakeRequest all;
        all.query = QUrlQuery(QStringLiteral("limit=100&page=1"));
        const QJsonObject data = office.reportsPage(all);
        double cash = 0, card = 0;
        int orders = 0;
        for (const QJsonValue &row : data.value("records").toArray()) {
            const QJsonObject r = row.toObject();
            cash += r.value("cash_amount").toDouble();
            card += r.value("card_amount").toDouble();
            orders += r.value("total_orders").toInt();
            QCOMPARE(qRound64(r.value("total_amount").toDouble() * 100), qRound64((r.value("cash_amount").toDouble() + r.value("card_amount").toDouble()) * 100));
        }
        QCOMPARE(orders, int(office.orders().size()));
        QVERIFY(orders > 200);
        const QJsonObject summary = data.value("summary").toObject();
        QCOMPARE(qRound64(summary.value("cash_amount").toDouble() * 100), qRound64(cash * 100));
        QCOMPARE(qRound64(summary.value("card_amount").toDouble() * 100), qRound64(card * 100));
        double total = 0;
        for (const QJsonObject &o : office.orders())
            total += o.value("total").toDouble();
        QCOMPARE(qRound64(summary.value("total_amount").toDouble() * 100), qRound64(total * 100));
        QCOMPARE(data.value("records").toArray().size(), FakeBackOffice::kDays);
    }

    // Print on a row: the day's orders are fetched first. A page closed meanwhile prints nothing
    // and shows no outcome (no sheet, no notice); a page still shown prints.
    void printGivesUpWhenThePageCloses_data()
    {
        QTest::addColumn<bool>("closed");
        QTest::newRow("closed during the fetch") << true;
        QTest::newRow("still shown") << false;
    }
    void printGivesUpWhenThePageCloses()
    {
        QFETCH(bool, closed);
        QTemporaryDir dir(QStringLiteral("/tmp/kvreports-XXXXXX"));
        QVERIFY(dir.isValid());
        QString output;
        const int started = runCups({QStringLiteral("start"), dir.path()}, &output);
        if (started == 3)
            QSKIP(qPrintable("cupsd is not installed (Debian package cups): " + output));
        QVERIFY2(started == 0, qPrintable(output));
        const auto stop = qScopeGuard([&dir] { runCups({QStringLiteral("stop"), dir.path()}); });
        const QString out = dir.filePath(QStringLiteral("out/receipt.bin"));
        QVERIFY2(runCups({QStringLiteral("add-queue"), dir.path(), QStringLiteral("Kelvo_Receipt"), out}, &output) == 0,
                 qPrintable(output));
        const QByteArray previousServer = qgetenv("CUPS_SERVER");
        qputenv("CUPS_SERVER", QFile::encodeName(dir.filePath(QStringLiteral("sock/cups.sock"))));
        const auto restore = qScopeGuard([previousServer] { qputenv("CUPS_SERVER", previousServer); });
        QVariantMap session = KioskStorage::load().value_or(QVariantMap());
        session.insert(QStringLiteral("printer"), QVariantMap{{QStringLiteral("windows_printer_name"), QStringLiteral("Kelvo_Receipt")}});
        KioskStorage::save(session);

        f.backend->on("GET", kReports, FakeAnswer::ok(page(3, false)));
        f.backend->on("GET", StaffPrints::kOrderLogsPath, FakeAnswer::hang());
        ReportsState *reports = open();
        QTRY_VERIFY(!reports->isLoading());
        const int routeId = f.nav->top()->id;
        const qsizetype before = Presenter::instance()->history().size();
        reports->print(0);
        QVERIFY(f.backend->waitForRequests(StaffPrints::kOrderLogsPath));
        if (closed)
            f.nav->close(routeId);
        QVERIFY(f.backend->releaseHeld(StaffPrints::kOrderLogsPath, FakeAnswer::ok(QJsonObject{{"orders", QJsonArray{}}})));

        if (closed) {
            // The loader goes; nothing follows it.
            QTRY_VERIFY_WITH_TIMEOUT(Presenter::instance()->openIds().isEmpty(), 10000);
            QTest::qWait(1000);
            QVERIFY(!QFile::exists(out));
            QStringList opened;
            for (qsizetype i = before; i < Presenter::instance()->history().size(); ++i)
                opened << Presenter::instance()->history().at(i).tag;
            QCOMPARE(opened, QStringList{PrintLoader::kTag});
            QVERIFY(Presenter::instance()->openIds().isEmpty());
        } else {
            QTRY_VERIFY_WITH_TIMEOUT(f.snackTexts().contains(PrintLoader::kSuccessText), 10000);
            QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(out).size() > 0, 15000);
        }
    }
};

QTEST_MAIN(TestReports)
#include "tst_reports.moc"
