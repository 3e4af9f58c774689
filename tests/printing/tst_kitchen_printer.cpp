// The kitchen ticket over TCP against a fake network printer on 127.0.0.1: accepted, refused and
// silent printers, and the stored settings that decide whether a ticket is sent at all.

#include "printing_fixtures.h"
#include "fakes/fake_tcp_printer.h"
#include "support/log_capture.h"

#include "core/kiosk_storage.h"
#include "core/network_errors.h"
#include "core/time_scale.h"
#include "printing/kitchen_printer.h"
#include "printing/order_printing.h"
#include "receipt_decoder.h"

#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include <QCoroTask>

using namespace kelvo;
using namespace kelvo::printing;
using kelvo::test::LogCapture;

namespace {

// The line goes in before setTotals, so the totals are set on an order that already holds its two
// burgers at 4.50 each.
OrderPrintout ticketOrder()
{
    OrderPrintout o = fixtures::baseOrder();
    o.lines = {CartItem(fixtures::burger(), 2, {}, 4.5)};
    fixtures::setTotals(o);
    return o;
}

// Runs the event loop until the print task ends and gives back its failure text. An empty optional
// means there was no failure, which also covers the cases where nothing was sent, so a test that
// cares must look at the fake printer as well.
std::optional<QString> printTicket(const OrderPrintout &order)
{
    return QCoro::waitFor(OrderPrinting::printKitchenTicket(order));
}

// The port is stored as text, just as the address is, so the reading of both goes through the same
// path as stored settings do. Call it after init, which empties the storage.
void storePrinter(bool enabled, const QString &ip, const QString &port)
{
    KioskStorage::savePrinterSettings(enabled, ip, port);
}

} // namespace

// The printing cases share one pattern: start a printer, store its address, print, then compare
// the returned text with what the printer and the log saw. Storage, time factor and captured log
// belong to the whole process, so init and cleanup put them back around each case. portSetting and
// failureTexts call KitchenPrinter directly and need no socket.
class TestKitchenPrinter : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void acceptedTicketArrivesWhole();
    void nothingIsSentWhenSwitchedOffOrWithoutAddress_data();
    void nothingIsSentWhenSwitchedOffOrWithoutAddress();
    void refusedConnection();
    void leadingZeroGroupsAreDecimal();
    void silentPrinterTimesOut();
    void portSetting_data();
    void portSetting();
    void failureTexts_data();
    void failureTexts();
};

void TestKitchenPrinter::initTestCase()
{
    // Installed once for the whole run; init empties the captured lines between cases.
    LogCapture::install();
}

void TestKitchenPrinter::init()
{
    KioskStorage::resetForTests();
    KioskStorage::clear();
    TimeScale::setFactorForTests(1);
    // Without this, a "Sending" line from an earlier case would break the checks that expect none.
    LogCapture::clear();
}

void TestKitchenPrinter::cleanup()
{
    // cleanup also runs when a failed check leaves the test function early, so the shortened time
    // of silentPrinterTimesOut does not outlive that case.
    TimeScale::setFactorForTests(1);
}

void TestKitchenPrinter::acceptedTicketArrivesWhole()
{
    FakeTcpPrinter printer;
    // The printer starts first because the address and port stored next are read from it.
    QVERIFY2(printer.start(FakeTcpPrinter::Mode::Accepting), qPrintable(printer.errorString()));
    storePrinter(true, printer.address(), QString::number(printer.port()));

    const OrderPrintout order = ticketOrder();
    QCOMPARE(printTicket(order), std::nullopt);
    // The sender may be done before the fake printer has taken in the whole job, so this check
    // keeps the event loop running and tries again until the job is there.
    QTRY_COMPARE(printer.jobs().size(), 1);
    // The printer got exactly the ticket (composed with the same time, so the bytes compare).
    QCOMPARE(receiptdecoder::decode(printer.jobs().first()), receiptdecoder::decode(kitchenTicket(order)));
    // The decoded comparison above shows a difference readably; this one also catches a difference
    // in the bytes that decoding would not show.
    QCOMPARE(printer.jobs().first(), kitchenTicket(order));

    const QString target = printer.address() + ':' + QString::number(printer.port());
    // The log must name the byte count of this very ticket and the target as address:port, so the
    // expected line is built from the same order and printer.
    QVERIFY(!LogCapture::linesStartingWith("[KitchenPrinter] Sending " + QString::number(kitchenTicket(order).size())
                                           + " bytes to " + target + " ...").isEmpty());
    QVERIFY(!LogCapture::linesStartingWith("[KitchenPrinter] Kitchen order receipt sent successfully").isEmpty());
}

void TestKitchenPrinter::nothingIsSentWhenSwitchedOffOrWithoutAddress_data()
{
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<bool>("withAddress");
    // Each row breaks one condition and keeps the other, so the switch and the address are each
    // shown to stop the ticket alone.
    QTest::newRow("switched off") << false << true;
    QTest::newRow("switched on without an address") << true << false;
}

void TestKitchenPrinter::nothingIsSentWhenSwitchedOffOrWithoutAddress()
{
    QFETCH(bool, enabled);
    QFETCH(bool, withAddress);
    FakeTcpPrinter printer;
    QVERIFY(printer.start(FakeTcpPrinter::Mode::Accepting));
    // The missing address is two blanks, not an empty text: an address of blanks counts as none.
    storePrinter(enabled, withAddress ? printer.address() : QStringLiteral("  "), QString::number(printer.port()));

    QCOMPARE(printTicket(ticketOrder()), std::nullopt);
    // A connection made by mistake would show up a little later, so the count is read after a
    // pause with the event loop running.
    QTest::qWait(100);
    QCOMPARE(printer.connectionCount(), 0);

    // No settings at all: nothing either.
    KioskStorage::clear();
    KioskStorage::resetForTests();
    QCOMPARE(printTicket(ticketOrder()), std::nullopt);
}

void TestKitchenPrinter::refusedConnection()
{
    FakeTcpPrinter printer;
    QVERIFY(printer.start(FakeTcpPrinter::Mode::Refusing));
    storePrinter(true, printer.address(), QString::number(printer.port()));

    const auto text = printTicket(ticketOrder());
    // "<sent>" stands for no failure, so a ticket that went through by mistake shows up as a
    // readable difference in the two texts.
    QCOMPARE(text.value_or("<sent>"), "Connection refused by 127.0.0.1:" + QString::number(printer.port())
                                          + ".\n\nVerify the printer IP and port in the Control Panel.");
    // The connection came first: nothing was composed for a printer that cannot be reached.
    QVERIFY(LogCapture::linesStartingWith("[KitchenPrinter] Sending").isEmpty());
}

// The setup sheet checks a group such as "010" as ten; the ticket must go to that same host and
// not to the octal reading of the text (127.0.0.8).
void TestKitchenPrinter::leadingZeroGroupsAreDecimal()
{
    // A plain server is used because it must listen on 127.0.0.10. No port is given, so the system
    // picks a free one, and serverPort() is what gets stored.
    QTcpServer printer;
    QVERIFY2(printer.listen(QHostAddress(QStringLiteral("127.0.0.10"))), qPrintable(printer.errorString()));
    QByteArray received;
    connect(&printer, &QTcpServer::newConnection, &printer, [&] {
        // One signal can stand for several waiting connections, so the loop takes them until none
        // is left.
        while (QTcpSocket *peer = printer.nextPendingConnection())
            connect(peer, &QIODevice::readyRead, peer, [&received, peer] { received += peer->readAll(); });
    });
    storePrinter(true, QStringLiteral("127.0.0.010"), QString::number(printer.serverPort()));

    QCOMPARE(printTicket(ticketOrder()), std::nullopt);
    // The bytes may still be on their way when the print task ends. Their arrival here shows that
    // "010" was read as ten, since this server does not listen on 127.0.0.8.
    QTRY_VERIFY(!received.isEmpty());
}

void TestKitchenPrinter::silentPrinterTimesOut()
{
    FakeTcpPrinter printer;
    QVERIFY2(printer.start(FakeTcpPrinter::Mode::Silent), qPrintable(printer.errorString()));
    storePrinter(true, printer.address(), QString::number(printer.port()));
    TimeScale::setFactorForTests(0.05); // the 4 s connect limit becomes 200 ms

    const auto text = printTicket(ticketOrder());
    QCOMPARE(text.value_or("<sent>"), "Printer connection timed out (127.0.0.1:" + QString::number(printer.port())
                                          + ").\n\nCheck the printer is powered on and connected to the network.");
    // The limit struck while connecting, so the step that logs and sends the ticket was not
    // reached.
    QVERIFY(LogCapture::linesStartingWith("[KitchenPrinter] Sending").isEmpty());
}

void TestKitchenPrinter::portSetting_data()
{
    QTest::addColumn<QVariant>("setting");
    QTest::addColumn<int>("port");
    QTest::newRow("absent") << QVariant() << 9100;
    QTest::newRow("empty") << QVariant(QString()) << 9100;
    // The last two characters are the letter O, not zeros. The text looks like the standard port
    // but is no number, so the fallback gives 9100.
    QTest::newRow("not a number") << QVariant(QStringLiteral("91OO")) << 9100;
    // This row and the next expect something other than 9100, so a function that returned the
    // fallback for every setting would fail here.
    QTest::newRow("a number") << QVariant(QStringLiteral("9101")) << 9101;
    QTest::newRow("blanks around it") << QVariant(QStringLiteral(" 515 ")) << 515;
    QTest::newRow("zero") << QVariant(QStringLiteral("0")) << 9100;
    // Cut down to sixteen bits, 70000 would become 4464 (70000 - 65536). The range is checked
    // instead, and the fallback applies.
    QTest::newRow("beyond 65535") << QVariant(QStringLiteral("70000")) << 9100;
    QTest::newRow("a fraction") << QVariant(QStringLiteral("9100.5")) << 9100;
}

void TestKitchenPrinter::portSetting()
{
    QFETCH(QVariant, setting);
    QFETCH(int, port);
    // The cast gives both sides the type int, which QCOMPARE needs.
    QCOMPARE(int(KitchenPrinter::portFromSetting(setting)), port);
}

// The wording follows the failure's kind and the socket's error, whatever the text beside them says.
void TestKitchenPrinter::failureTexts_data()
{
    QTest::addColumn<QString>("error");
    QTest::addColumn<FailureKind>("kind");
    QTest::addColumn<QAbstractSocket::SocketError>("socketError");
    QTest::addColumn<QString>("text");
    using E = QAbstractSocket::SocketError;
    // The time-out and the refusal name address and port; the unreachable text names the address
    // alone. The rows share these three texts to show that different errors end in the same
    // wording.
    const QString timedOut = "Printer connection timed out (10.0.0.9:9100).\n\nCheck the printer is powered on and connected to the network.";
    const QString refused = "Connection refused by 10.0.0.9:9100.\n\nVerify the printer IP and port in the Control Panel.";
    const QString unreachable = "Cannot reach printer at 10.0.0.9.\n\nEnsure the printer is on the same network.";
    // The socket reports nothing known here, so the kind TimedOut alone must lead to the time-out
    // text.
    QTest::newRow("our own time limit") << "TimeoutException: No answer within 4000 ms" << FailureKind::TimedOut
                                        << E::UnknownSocketError << timedOut;
    QTest::newRow("the socket's time-out") << "TimeoutException: The connection timed out" << FailureKind::TimedOut
                                           << E::SocketTimeoutError << timedOut;
    QTest::newRow("refused") << "SocketException: Connection refused" << FailureKind::Offline
                             << E::ConnectionRefusedError << refused;
    QTest::newRow("refused, other words") << "SocketException: Connection refused (Verbindung verweigert)"
                                          << FailureKind::Offline << E::ConnectionRefusedError << refused;
    // NetworkError is what separates this row from the refused ones: the kind is Offline in both.
    QTest::newRow("unreachable") << "SocketException: Network is unreachable (No route to host)" << FailureKind::Offline
                                 << E::NetworkError << unreachable;
    QTest::newRow("words about a network decide nothing")
        << "SocketException: Socket error: UnknownSocketError (network timed out, refused)" << FailureKind::ConnectionLost
        << E::UnknownSocketError << "Print failed: " + NetworkErrors::getFriendlyError(FailureKind::ConnectionLost, {});
    // The leading "Exception: " is removed before the rest is shown to the staff.
    QTest::newRow("not the network's") << "Exception: Paper jam" << FailureKind::Other << E::UnknownSocketError
                                       << "Print failed: Paper jam";
}

void TestKitchenPrinter::failureTexts()
{
    QFETCH(QString, error);
    QFETCH(FailureKind, kind);
    QFETCH(QAbstractSocket::SocketError, socketError);
    QFETCH(QString, text);
    // Address and port are passed separately because the failure itself does not carry them; they
    // match the ones written into the expected texts.
    QCOMPARE(KitchenPrinter::failureText(KitchenPrinterFailure(error, kind, socketError), "10.0.0.9", 9100), text);
}

QTEST_GUILESS_MAIN(TestKitchenPrinter)
#include "tst_kitchen_printer.moc"
