// The staff prints end to end: the receipt reprint and the daily report (with its order logs
// from the fake backend) reach a real CUPS queue of a private scheduler (scripts/cups), and the
// queue's bytes are compared with the documents, whose own layout the golden files pin.

#include "staff_print_fixtures.h"
#include "support/log_capture.h"
#include "support/process_state.h"

#include "core/kiosk_api.h"
#include "core/kiosk_config.h"
#include "core/kiosk_storage.h"
#include "core/time_scale.h"
#include "fakes/fake_backend.h"
#include "fakes/fake_order_logs.h"
#include "printing/builtin_printer_service.h"
#include "printing/staff_documents.h"
#include "printing/staff_prints.h"
#include "receipt_decoder.h"

#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <QCoroTask>

using namespace kelvo;
using namespace kelvo::printing;
using namespace kelvo::printing::staff_fixtures;

namespace {

// Drives StaffPrints through its whole path: order or report record in, day's orders fetched from
// a fake backend, document sent to a CUPS queue whose output lands in a file. The scheduler is
// started once for all tests, while the backend, stored token and settings are new for each one.
// The tests depend on their order: the first needs a scheduler without a queue, and the second
// adds the queue that the later ones print to. Failures are turned into text by failureOf(), so a
// test can compare both the message and its severity.
const QString kScript = QStringLiteral(KELVO_TEST_DATA_DIR "/../../scripts/cups/private-cups.sh");
const QString kToken = QStringLiteral("staff-print-token");

// Standard error is merged into the output, so the script's own messages show up in a failing
// check. A shell that crashed gives -1, which keeps it apart from the codes 0 and 3 that
// initTestCase() looks at.
int runScript(const QStringList &arguments, QString *output = nullptr)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(QStringLiteral("bash"), QStringList{kScript} + arguments);
    if (!p.waitForFinished(60000))
        p.kill();
    if (output)
        *output = QString::fromLocal8Bit(p.readAll());
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

// The queue writes its file after the print call has returned, so this polls every 50 ms for up to
// 15 seconds until the expected size is reached. On timeout it returns what was last read, and the
// caller's comparison then shows how far the output got.
QByteArray waitForFile(const QString &path, qsizetype size)
{
    QByteArray content;
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < 15000) {
        QFile f(path);
        if (f.open(QIODevice::ReadOnly)) {
            content = f.readAll();
            if (content.size() >= size)
                return content;
        }
        QTest::qWait(50);
    }
    return content;
}

// The failure, caught inside a coroutine (waiting for a task that throws would not end), with how
// the sheet shows it ("printer: " an error, "printer warning: " a warning).
QCoro::Task<QString> caught(QCoro::Task<void> task)
{
    try {
        co_await std::move(task);
    } catch (const PrinterException &e) {
        co_return (e.severity() == PrinterException::Severity::Warning ? QStringLiteral("printer warning: ")
                                                                       : QStringLiteral("printer: "))
            + e.message();
    } catch (const std::exception &e) {
        // An unexpected exception type gets its own prefix, so it fails the comparison with a
        // readable text.
        co_return QStringLiteral("other: ") + QString::fromUtf8(e.what());
    }
    co_return QStringLiteral("<printed>");
}

// Blocks the test but runs an event loop while it waits, so network replies and timers that the
// task needs are still handled.
QString failureOf(QCoro::Task<void> task)
{
    return QCoro::waitFor(caught(std::move(task)));
}

// Builds the backend's answer from the report fixture, with one time put on all of its orders:
// 10:07:41 at one hour ahead of UTC is 09:07:41 UTC, so the day is 5 March either way.
QJsonArray logsOfTheDay()
{
    QJsonArray orders;
    for (const QVariant &o : reportOrders()) {
        QJsonObject order = QJsonObject::fromVariantMap(o.toMap());
        order.insert(QStringLiteral("created_at"), QStringLiteral("2025-03-05T10:07:41+01:00"));
        orders.append(order);
    }
    // Another day: not on this report.
    orders.append(QJsonObject{{"created_at", "2025-03-06T10:00:00Z"}, {"order_number", "B-1"}, {"total", 3}});
    return orders;
}

} // namespace

class TestStaffPrints : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        test::LogCapture::install();
        QVERIFY(m_dir.isValid());
        QString output;
        const int code = runScript({QStringLiteral("start"), m_dir.path()}, &output);
        m_running = code == 0;
        // Code 3 does not fail the setup; the reason is kept in m_why for useScheduler() to give
        // to QSKIP. Any other code except 0 is a real failure and shows the script's output.
        if (code == 3)
            m_why = QStringLiteral("cupsd is not installed (Debian package cups): ") + output;
        else
            QVERIFY2(m_running, qPrintable(output));
    }

    // The scheduler must stop before m_dir is destroyed with the test object, because its socket
    // and output files live in that directory.
    void cleanupTestCase()
    {
        if (m_running)
            runScript({QStringLiteral("stop"), m_dir.path()});
    }

    // Old process state and storage are cleared before anything new is set. The backend has to be
    // started before its address is handed to KioskApi.
    void init()
    {
        test::resetProcessState();
        KioskStorage::clear();
        TimeScale::setFactorForTests(1);
        // CUPS clients read this variable to find their server, so print jobs go to the private
        // scheduler's socket and not to the machine's own.
        qputenv("CUPS_SERVER", QFile::encodeName(m_dir.filePath(QStringLiteral("sock/cups.sock"))));
        m_backend = std::make_unique<FakeBackend>();
        QVERIFY(m_backend->start());
        KioskApi::setApiRootForTests(m_backend->apiRoot().toString());
        // The same token is stored here and given to the fake order logs below; the daily report
        // test checks that it arrives with the request.
        KioskStorage::save({{QStringLiteral("data"), QVariantMap{{QStringLiteral("token"), kToken}}}});
        installOrderLogs(*m_backend, kToken, logsOfTheDay());
        KioskConfig::setCurrencySymbol(QStringLiteral("£"));
    }

    void cleanup()
    {
        m_backend.reset();
        KioskApi::resetForTests();
    }

    // Runs first: the scheduler has no queue yet.
    void noPrinterNothingIsComposedOrFetched()
    {
        useScheduler();
        QCOMPARE(failureOf(StaffPrints::printOrderLog(backOfficeOrder())),
                 QStringLiteral("printer: ") + BuiltinPrinterService::kNoPrinterText);
        QCOMPARE(failureOf(StaffPrints::printDailyReport(reportRecord())),
                 QStringLiteral("printer: ") + BuiltinPrinterService::kNoPrinterText);
        // The report fails with the printer's message and no request was counted, which shows that
        // the printer is looked up before the day's orders are fetched.
        QCOMPARE(m_backend->count(QString::fromLatin1(kFakeOrderLogsPath)), 0);
    }

    void reprintReachesTheQueue()
    {
        useScheduler();
        addQueue(QStringLiteral("Kelvo_Receipt"));
        const QString out = m_dir.filePath(QStringLiteral("out/Kelvo_Receipt.bin"));
        // Output left by an earlier run of the queue could satisfy waitForFile() at once, so the
        // file is removed before each print.
        QFile::remove(out);
        QCOMPARE(failureOf(StaffPrints::printOrderLog(kioskOrder())), QStringLiteral("<printed>"));
        // The context comes from the configuration, as set in init(), so the expected bytes carry
        // the same currency sign as the print.
        const QByteArray expected = receiptReprint(OrderMapReader(kioskOrder()), StaffPrintContext::fromConfiguration());
        const QByteArray printed = waitForFile(out, expected.size());
        QCOMPARE(receiptdecoder::decode(printed), receiptdecoder::decode(expected));
        QCOMPARE(printed, expected);
    }

    void badOrderPrintsNothing()
    {
        useScheduler();
        const QString out = m_dir.filePath(QStringLiteral("out/Kelvo_Receipt.bin"));
        QFile::remove(out);
        QVariantMap order = kioskOrder();
        order.insert(QStringLiteral("total"), QStringLiteral("twelve"));
        QCOMPARE(failureOf(StaffPrints::printOrderLog(order)),
                 QStringLiteral("printer warning: The order's \"total\" is not a number."));
        QVERIFY(!test::LogCapture::linesStartingWith(QStringLiteral("[PRINTER] printOrderLog error:")).isEmpty());
        // Printing is asynchronous, so a file that is missing right away would prove nothing. The
        // short wait gives a wrongly sent job time to appear.
        QTest::qWait(300);
        QVERIFY(!QFile::exists(out));
    }

    void dailyReportListsTheDaysOrders()
    {
        useScheduler();
        const QString out = m_dir.filePath(QStringLiteral("out/Kelvo_Receipt.bin"));
        QFile::remove(out);
        QCOMPARE(failureOf(StaffPrints::printDailyReport(reportRecord())), QStringLiteral("<printed>"));

        const FakeRequest request = m_backend->lastRequest(QString::fromLatin1(kFakeOrderLogsPath));
        QCOMPARE(request.bearerToken(), kToken);
        // Both ends of the range are the report's own date, so the backend is asked for that
        // single day, across all kiosks.
        QCOMPARE(request.query.toString(),
                 QStringLiteral("from_date=2025-03-05&to_date=2025-03-05&limit=100&page=1&all_kiosks=1"));

        QVariantList sameDay;
        for (const QJsonValue &o : logsOfTheDay()) {
            // The fixture's third order is dated 6 March and falls out here, leaving two.
            // Comparing the text prefix is enough because the two orders have the same date in
            // their own zone and in UTC.
            if (o.toObject().value("created_at").toString().startsWith("2025-03-05"))
                sameDay.append(o.toObject().toVariantMap());
        }
        QCOMPARE(sameDay.size(), 2);
        const QByteArray expected = dailyReport(reportRecord(), sameDay, QStringLiteral("£"));
        const QByteArray printed = waitForFile(out, expected.size());
        QCOMPARE(receiptdecoder::decode(printed), receiptdecoder::decode(expected));
        QCOMPARE(printed, expected);
    }

    void dailyReportWithoutItsOrdersPrintsNothing()
    {
        useScheduler();
        const QString out = m_dir.filePath(QStringLiteral("out/Kelvo_Receipt.bin"));
        QFile::remove(out);
        // Replaces the working answer that init() installed for this path, for this test only,
        // since each test gets a new backend.
        m_backend->on("GET", QString::fromLatin1(kFakeOrderLogsPath), FakeAnswer::failure(QStringLiteral("Server busy"), 500));
        const QString failure = failureOf(StaffPrints::printDailyReport(reportRecord()));
        QVERIFY2(failure.startsWith(
                     QStringLiteral("printer warning: The day's orders could not be loaded, so nothing was printed.")),
                 qPrintable(failure));
        // The server's own message must follow the general sentence, so staff can see why the
        // orders did not load.
        QVERIFY2(failure.contains(QStringLiteral("Server busy")), qPrintable(failure));
        QTest::qWait(300);
        QVERIFY(!QFile::exists(out));
    }

    void reportsPageClosedDuringTheFetch()
    {
        useScheduler();
        const QString out = m_dir.filePath(QStringLiteral("out/Kelvo_Receipt.bin"));
        QFile::remove(out);
        m_backend->on("GET", QString::fromLatin1(kFakeOrderLogsPath), FakeAnswer::hang());
        auto *page = new QObject;
        // The task starts running when it is called, before anyone waits for it, which lets the
        // test act while the fetch is open. The page is passed as the object whose lifetime the
        // print follows.
        QCoro::Task<void> print = StaffPrints::printDailyReport(reportRecord(), page);
        // The request must have reached the backend before the page is deleted; otherwise the test
        // would cover a page closed before the fetch, not during it.
        QVERIFY(m_backend->waitForRequests(QString::fromLatin1(kFakeOrderLogsPath)));
        delete page;
        // The held answer is a good one with no orders, so only the deleted page can be the reason
        // that nothing is printed.
        QVERIFY(m_backend->releaseHeld(QString::fromLatin1(kFakeOrderLogsPath),
                                       FakeAnswer::ok(QJsonObject{{"orders", QJsonArray{}}})));
        // Here the marker means only that the task ended without an exception. The missing output
        // file below is what shows that no job was sent.
        QCOMPARE(failureOf(std::move(print)), QStringLiteral("<printed>")); // ends quietly
        QTest::qWait(300);
        QVERIFY(!QFile::exists(out));
    }

private:
    void useScheduler()
    {
        if (!m_running)
            QSKIP(qPrintable(m_why));
    }

    // The queue's output path is built from its name, and the tests read the same path:
    // Kelvo_Receipt writes to out/Kelvo_Receipt.bin.
    void addQueue(const QString &name)
    {
        QString output;
        QVERIFY2(runScript({QStringLiteral("add-queue"), m_dir.path(), name, m_dir.filePath("out/" + name + ".bin")},
                           &output) == 0,
                 qPrintable(output));
    }

    // A short path under /tmp keeps the scheduler's socket path within the length limit of Unix
    // sockets, about 108 bytes on Linux.
    QTemporaryDir m_dir{QStringLiteral("/tmp/kvstaff-XXXXXX")};
    bool m_running = false;
    QString m_why;
    std::unique_ptr<FakeBackend> m_backend;
};

QTEST_GUILESS_MAIN(TestStaffPrints)
#include "tst_staff_prints.moc"
