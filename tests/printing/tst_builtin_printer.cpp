// The kiosk's own printer on Linux: a real CUPS scheduler started by the test (its own folder and
// socket, scripts/cups/private-cups.sh) with a raw queue that writes each job to a file, so the
// bytes that reach the queue are compared with the receipt byte for byte. A scheduler that never
// answers shows that a hung spooler becomes a print failure in bounded time.

#include "printing_fixtures.h"
#include "support/log_capture.h"

#include "core/kiosk_error.h"
#include "core/kiosk_storage.h"
#include "core/time_scale.h"
#include "printing/builtin_printer_service.h"
#include "printing/order_printing.h"
#include "receipt_decoder.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QFileInfo>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <QCoroTask>

using namespace kelvo;
using namespace kelvo::printing;
using kelvo::test::LogCapture;

namespace {

const QString kScript = QStringLiteral(KELVO_TEST_DATA_DIR "/../../scripts/cups/private-cups.sh");

struct ScriptResult
{
    int exitCode = -1;
    QString output;
};

ScriptResult runScript(const QStringList &arguments)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(QStringLiteral("bash"), QStringList{kScript} + arguments);
    if (!p.waitForFinished(60000))
        p.kill();
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, QString::fromLocal8Bit(p.readAll())};
}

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

// The failure's text, caught inside a coroutine as the print flows catch it.
QCoro::Task<QString> failureOf(QCoro::Task<> task)
{
    try {
        co_await std::move(task);
    } catch (const KioskError &e) {
        co_return e.text();
    }
    co_return QStringLiteral("<no failure>");
}

QString thrownText(QCoro::Task<> task)
{
    return QCoro::waitFor(failureOf(std::move(task)));
}

OrderPrintout receiptOrder()
{
    return fixtures::goldenOrders().value(1).second; // every kind of option
}

} // namespace

class TestBuiltinPrinter : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanupTestCase();
    void noPrinterInstalled();
    void receiptReachesTheQueueByteForByte();
    void storedNameMatchesTrimmedAndWithoutCase();
    void namedPrinterNotInstalled();
    void withoutANameTheOnlyQueuePrints();
    void hungSchedulerIsAPrintFailure();
    void matchPrinterName();
    void refusesAFolderOthersMayWrite();

private:
    void useScheduler();
    void addQueue(const QString &name, bool makeDefault = false);

    QTemporaryDir m_dir{QStringLiteral("/tmp/kvcups-XXXXXX")};
    bool m_running = false;
    QString m_why;
};

void TestBuiltinPrinter::initTestCase()
{
    LogCapture::install();
    QVERIFY(m_dir.isValid());
    const ScriptResult start = runScript({QStringLiteral("start"), m_dir.path()});
    m_running = start.exitCode == 0;
    // A scheduler that is not installed is the only reason to skip; one that is installed and
    // fails to start is a failure of the test.
    if (start.exitCode == 3)
        m_why = QStringLiteral("cupsd is not installed (Debian package cups): ") + start.output;
    else
        QVERIFY2(m_running, qPrintable(start.output));
}

void TestBuiltinPrinter::cleanupTestCase()
{
    if (m_running)
        runScript({QStringLiteral("stop"), m_dir.path()});
}

void TestBuiltinPrinter::init()
{
    KioskStorage::resetForTests();
    KioskStorage::clear();
    TimeScale::setFactorForTests(1);
    LogCapture::clear();
    qputenv("CUPS_SERVER", QFile::encodeName(m_dir.filePath(QStringLiteral("sock/cups.sock"))));
}

void TestBuiltinPrinter::useScheduler()
{
    if (!m_running)
        QSKIP(qPrintable(m_why));
}

void TestBuiltinPrinter::addQueue(const QString &name, bool makeDefault)
{
    QStringList args{QStringLiteral("add-queue"), m_dir.path(), name, m_dir.filePath("out/" + name + ".bin")};
    if (makeDefault)
        args << QStringLiteral("--default");
    const ScriptResult added = runScript(args);
    QVERIFY2(added.exitCode == 0, qPrintable(added.output));
}

// Runs first (slots run in order): the scheduler has no queue yet.
void TestBuiltinPrinter::noPrinterInstalled()
{
    useScheduler();
    QCOMPARE(QCoro::waitFor(BuiltinPrinterService::listPrintersRaw()), QStringList());
    QCOMPARE(thrownText(BuiltinPrinterService::verifyPrinterConnection()), BuiltinPrinterService::kNoPrinterText);

    const auto shown = QCoro::waitFor(OrderPrinting::printReceipt(receiptOrder()));
    QCOMPARE(shown.value_or("<printed>"),
             "No printer detected on this device.\n\nPlease ensure:\n• The printer is powered on\n• The USB/LAN cable is connected");
    QVERIFY(!LogCapture::linesStartingWith("[BuiltinPrinter] Customer receipt failed: No printer detected").isEmpty());
}

void TestBuiltinPrinter::receiptReachesTheQueueByteForByte()
{
    useScheduler();
    addQueue(QStringLiteral("Kelvo_Receipt"));
    KioskStorage::savePrinterSettings(false, {}, {});
    QVariantMap session = KioskStorage::load().value_or(QVariantMap());
    QVariantMap printer = session.value(QStringLiteral("printer")).toMap();
    printer.insert(QStringLiteral("windows_printer_name"), QStringLiteral("Kelvo_Receipt"));
    session.insert(QStringLiteral("printer"), printer);
    KioskStorage::save(session);

    const OrderPrintout order = receiptOrder();
    const QByteArray expected = customerReceipt(order);
    QCOMPARE(QCoro::waitFor(OrderPrinting::printReceipt(order)), std::nullopt);
    const QByteArray printed = waitForFile(m_dir.filePath(QStringLiteral("out/Kelvo_Receipt.bin")), expected.size());
    QCOMPARE(receiptdecoder::decode(printed), receiptdecoder::decode(expected));
    QCOMPARE(printed, expected);
    QVERIFY(!LogCapture::linesStartingWith(QStringLiteral("[BuiltinPrinter] Customer receipt sent successfully (%1 bytes)")
                                               .arg(expected.size()))
                 .isEmpty());
}

void TestBuiltinPrinter::storedNameMatchesTrimmedAndWithoutCase()
{
    useScheduler();
    QVERIFY(QCoro::waitFor(BuiltinPrinterService::listPrintersRaw()).contains(QStringLiteral("Kelvo_Receipt")));
    QCOMPARE(thrownText(BuiltinPrinterService::verifyPrinterConnection(QStringLiteral(" kelvo_receipt "))),
             QStringLiteral("<no failure>"));

    // The spooler gets the installed name, so the stored spelling prints as well.
    const QString out = m_dir.filePath(QStringLiteral("out/Kelvo_Receipt.bin"));
    QFile::remove(out);
    const QByteArray bytes("\x1B@stored spelling\n", 18);
    QCOMPARE(thrownText(BuiltinPrinterService::printBytes(bytes, QStringLiteral("KELVO_receipt  "))), QStringLiteral("<no failure>"));
    QCOMPARE(waitForFile(out, bytes.size()), bytes);
}

void TestBuiltinPrinter::namedPrinterNotInstalled()
{
    useScheduler();
    QCOMPARE(thrownText(BuiltinPrinterService::verifyPrinterConnection(QStringLiteral("Front Printer "))),
             QStringLiteral("Configured printer \"Front Printer \" not found on this device. Please check connection."));
    // Printing to a queue that does not exist fails too (nothing is sent elsewhere).
    QVERIFY(thrownText(BuiltinPrinterService::printBytes("x", QStringLiteral("Front Printer"))).startsWith("Printing failed: "));
}

void TestBuiltinPrinter::withoutANameTheOnlyQueuePrints()
{
    useScheduler();
    // One queue and no default: it is the printer. (With a second queue and no default, an
    // unnamed document has no printer and fails instead of going to a guess.)
    const QString out = m_dir.filePath(QStringLiteral("out/Kelvo_Receipt.bin"));
    QFile::remove(out);
    const QByteArray bytes("unnamed\n");
    QCOMPARE(thrownText(BuiltinPrinterService::printBytes(bytes)), QStringLiteral("<no failure>"));
    QCOMPARE(waitForFile(out, bytes.size()), bytes);

    addQueue(QStringLiteral("Second"));
    QVERIFY(thrownText(BuiltinPrinterService::printBytes(bytes)).contains("no default printer"));

    addQueue(QStringLiteral("Second"), true);
    const QString second = m_dir.filePath(QStringLiteral("out/Second.bin"));
    QCOMPARE(thrownText(BuiltinPrinterService::printBytes(bytes)), QStringLiteral("<no failure>"));
    QCOMPARE(waitForFile(second, bytes.size()), bytes);
}

void TestBuiltinPrinter::hungSchedulerIsAPrintFailure()
{
    // A "scheduler" that takes the connection and never answers.
    QTcpServer silent;
    QVERIFY(silent.listen(QHostAddress::LocalHost));
    QList<QTcpSocket *> held;
    connect(&silent, &QTcpServer::newConnection, this, [&]() {
        while (QTcpSocket *s = silent.nextPendingConnection())
            held.append(s);
    });
    qputenv("CUPS_SERVER", "127.0.0.1:" + QByteArray::number(silent.serverPort()));
    TimeScale::setFactorForTests(0.01); // the 20 s bound becomes 200 ms

    QElapsedTimer clock;
    clock.start();
    const QString expected = QStringLiteral(
        "The printer did not respond within 20 seconds. Please check that it is switched on and connected.");
    QCOMPARE(thrownText(BuiltinPrinterService::printBytes("x", QStringLiteral("Kelvo_Receipt"))), expected);
    const auto shown = QCoro::waitFor(OrderPrinting::printReceipt(receiptOrder()));
    QCOMPARE(shown.value_or("<printed>"), expected);
    // Far sooner than the native call's own limits: the UI thread was not held by them.
    QVERIFY2(clock.elapsed() < 5000, qPrintable(QString::number(clock.elapsed())));
    QVERIFY(!held.isEmpty());
}

void TestBuiltinPrinter::matchPrinterName()
{
    const QStringList installed{QStringLiteral("Receipt Printer"), QStringLiteral("Kitchen")};
    QCOMPARE(BuiltinPrinterService::matchPrinterName(installed, QStringLiteral("receipt printer ")), QStringLiteral("Receipt Printer"));
    QCOMPARE(BuiltinPrinterService::matchPrinterName(installed, QStringLiteral("Receipt")), std::nullopt);
    QCOMPARE(BuiltinPrinterService::matchPrinterName({QStringLiteral(" ÉTIQUETTES ")}, QStringLiteral("étiquettes")),
             QStringLiteral(" ÉTIQUETTES "));
}

// A folder in a shared place that someone else could have made or filled (a pid file naming any
// process, a socket of their own): the script neither stops that process nor uses the folder.
void TestBuiltinPrinter::refusesAFolderOthersMayWrite()
{
    QProcess bystander;
    bystander.start(QStringLiteral("sleep"), {QStringLiteral("60")});
    QVERIFY(bystander.waitForStarted());
    const auto cleanup = qScopeGuard([&bystander] {
        bystander.kill();
        bystander.waitForFinished();
    });

    QTemporaryDir shared(QStringLiteral("/tmp/kvshared-XXXXXX"));
    QVERIFY(shared.isValid());
    QFile pidFile(shared.filePath(QStringLiteral("cupsd.pid")));
    QVERIFY(pidFile.open(QIODevice::WriteOnly));
    pidFile.write(QByteArray::number(bystander.processId()) + '\n');
    pidFile.close();
    QVERIFY(QFile::setPermissions(shared.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
                                                     | QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup
                                                     | QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther));

    const ScriptResult stop = runScript({QStringLiteral("stop"), shared.path()});
    QCOMPARE(stop.exitCode, 1);
    QVERIFY2(stop.output.contains(QStringLiteral("others may write")), qPrintable(stop.output));
    const ScriptResult start = runScript({QStringLiteral("start"), shared.path()});
    QVERIFY2(start.exitCode != 0, qPrintable(start.output));
    const ScriptResult addQueue = runScript({QStringLiteral("add-queue"), shared.path(), QStringLiteral("Q"),
                                             shared.filePath(QStringLiteral("out.bin"))});
    QCOMPARE(addQueue.exitCode, 1);
    QVERIFY2(addQueue.output.contains(QStringLiteral("others may write")), qPrintable(addQueue.output));
    QCOMPARE(bystander.state(), QProcess::Running);
    QVERIFY(!QFileInfo::exists(shared.filePath(QStringLiteral("etc"))));
}

QTEST_GUILESS_MAIN(TestBuiltinPrinter)
#include "tst_builtin_printer.moc"
