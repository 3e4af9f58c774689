// The kitchen printer setup's network side: validation of the typed values, the probe and the
// test page against a fake printer on 127.0.0.1, failures of real sockets (refused, no answer,
// network unreachable inside a namespace with no route) and the diagnosis of every kind.

#include "core/time_scale.h"
#include "fakes/fake_tcp_printer.h"
#include "printing/network_printer_check.h"
#include "printing/staff_documents.h"

#include <QProcess>
#include <QSignalSpy>
#include <QTest>

#include <QCoroTask>

using namespace kelvo;

// Lets the type be a column of a data table, where values travel as QVariant. The macro has to
// stand outside every namespace, hence the full name.
Q_DECLARE_METATYPE(kelvo::PrinterConnectionError)

namespace {

// The failure, caught inside a coroutine (waiting for a task that throws would not end).
QCoro::Task<PrinterConnectionError> caught(QCoro::Task<void> task)
{
    // A failure becomes an ordinary return value here, so the waiting side gets a result whether
    // the task succeeds or throws.
    try {
        co_await std::move(task);
    } catch (const std::exception &e) {
        // errorOf sorts the exception into a kind, the same step the diagnosis rows use for
        // failures that are not the socket's.
        co_return NetworkPrinterCheck::errorOf(e);
    }
    // Success also needs a value of the return type. The message "<no failure>" marks it, and the
    // tests that expect success compare with that text.
    co_return PrinterConnectionError::other(QStringLiteral("<no failure>"));
}

// Takes the task over and runs the event loop until it has ended, which also lets a fake printer
// in this process do its part.
PrinterConnectionError failureOf(QCoro::Task<void> task)
{
    return QCoro::waitFor(caught(std::move(task)));
}

const QString kTimedOut = QStringLiteral(
    "Connection timed out to 127.0.0.1:%1.\n\nPossible causes:\n• Printer is powered off or in sleep mode\n"
    "• Wrong IP address — verify it on the printer's self-test page\n• Printer is on a different network subnet\n"
    "• Firewall or router blocking port %1");
const QString kRefused = QStringLiteral(
    "Connection refused at %1.\n\nThe printer responded but rejected the connection.\nPossible causes:\n"
    "• Wrong port — standard ESC/POS port is 9100\n• Printer's network printing is disabled in its settings\n"
    "• Another device is already using this port");
const QString kUnreachable = QStringLiteral(
    "Network unreachable — cannot route to %1.\n\nPossible causes:\n• Printer and this device are on different "
    "network subnets\n  (e.g. device is 192.168.1.x but printer is 192.168.2.x)\n• Network cable unplugged or "
    "WiFi disconnected\n• Router or switch issue\n\nVerify both devices are on the same network.");

} // namespace

// The table cases check validation and wording without a socket. The later ones take a real
// failure from failureOf and pass it to diagnose, so they also show that a real socket error
// carries the kind and code the tables assume.
class TestPrinterDiagnosis : public QObject
{
    Q_OBJECT

private slots:
    // Shortens the time limits to a hundredth for the whole class, so that the printer that gives
    // no answer is given up on quickly.
    void initTestCase() { TimeScale::setFactorForTests(0.01); }

    void validation_data()
    {
        QTest::addColumn<QString>("ip");
        QTest::addColumn<QString>("port");
        // An empty message means the values are accepted: validation() turns the missing error
        // into an empty text.
        QTest::addColumn<QString>("message");
        const QString badIp = QStringLiteral("Invalid IP address format. Use: 192.168.x.x");
        const QString badPort = QStringLiteral("Invalid port number. Standard ESC/POS port is 9100.");
        // The port is wrong as well, but the address is checked first and its message is the one
        // shown.
        QTest::newRow("empty ip") << "" << "abc" << "Enter an IP address first.";
        QTest::newRow("three groups") << "192.168.1" << "9100" << badIp;
        QTest::newRow("four digits") << "192.168.1.1000" << "9100" << badIp;
        QTest::newRow("name") << "printer.local" << "9100" << badIp;
        QTest::newRow("inner blank") << "192.168. 1.1" << "9100" << badIp;
        // Validation looks at the shape, one to three digits in each group, and not at the range.
        // The first diagnosis row shows where 300 is reported.
        QTest::newRow("above 255 passes") << "300.1.1.1" << "9100" << "";
        QTest::newRow("empty port is 9100") << "10.0.0.5" << "" << "";
        QTest::newRow("port 0") << "10.0.0.5" << "0" << badPort;
        QTest::newRow("port 65536") << "10.0.0.5" << "65536" << badPort;
        // 65535 is the highest port and passes; the row above, one higher, does not.
        QTest::newRow("port 65535") << "10.0.0.5" << "65535" << "";
        QTest::newRow("letters") << "10.0.0.5" << "91a0" << badPort;
        QTest::newRow("sign") << "10.0.0.5" << "+9100" << badPort;
        // Six characters, yet the value is 9100: the number counts, not its length.
        QTest::newRow("leading zeros") << "10.0.0.5" << "009100" << "";
        // The value does not fit into 32 bits. It must be turned down as a bad port and not wrap
        // round to some valid one.
        QTest::newRow("too many digits") << "10.0.0.5" << "99999999999" << badPort;
    }

    void validation()
    {
        QFETCH(QString, ip);
        QFETCH(QString, port);
        QFETCH(QString, message);
        QCOMPARE(NetworkPrinterCheck::validate(ip, port).value_or(QString()), message);
    }

    void addresses()
    {
        // Groups are read as decimal: "010" is ten, where an octal reading would give eight, and
        // "009" is nine, which is no octal number at all.
        QCOMPARE(NetworkPrinterCheck::addressOf("010.000.001.009"), QHostAddress(QStringLiteral("10.0.1.9")));
        // addressOf does check the range that validate lets pass, and gives no address for a group
        // of 256.
        QCOMPARE(NetworkPrinterCheck::addressOf("256.1.1.1"), std::nullopt);
        QCOMPARE(NetworkPrinterCheck::portOf(""), quint16(9100));
        // The cast matches the return type, since QCOMPARE wants the same type on both sides.
        QCOMPARE(NetworkPrinterCheck::portOf("09100"), quint16(9100));
    }

    void diagnosis_data()
    {
        using Kind = PrinterConnectionError::Kind;
        QTest::addColumn<QString>("ip");
        QTest::addColumn<PrinterConnectionError>("error");
        QTest::addColumn<QString>("text");
        const QString at = QStringLiteral("192.168.1.50:9100");

        // The address is looked at before the error. 300 cannot be part of an address, so that is
        // the useful news whatever the connection reported.
        QTest::newRow("a group above 255 comes first, even for a time-out")
            << "300.1.1.1" << PrinterConnectionError{Kind::Timeout, "timed out", 0}
            << "Invalid IP address \"300.1.1.1\" — each part must be 0–255.";
        // The message is empty, so the kind alone must choose the text.
        QTest::newRow("time-out kind") << "192.168.1.50" << PrinterConnectionError{Kind::Timeout, "", 0}
                                       << kTimedOut.arg(9100).replace("127.0.0.1", "192.168.1.50");
        // This time-out comes as a KioskError. errorOf has to turn FailureKind::TimedOut into the
        // Timeout kind, or the general text would appear.
        QTest::newRow("a time-out that is not the socket's")
            << "192.168.1.50"
            << NetworkPrinterCheck::errorOf(KioskError("TimeoutException: after 6s", FailureKind::TimedOut))
            << kTimedOut.arg(9100).replace("127.0.0.1", "192.168.1.50");
        // A plain exception has no failure kind, so "timed out" in its words stays mere words. The
        // leading "Exception: " is dropped from the text shown.
        QTest::newRow("words of a time-out decide nothing outside the socket's report")
            << "192.168.1.50" << NetworkPrinterCheck::errorOf(std::runtime_error("Exception: timed out"))
            << "Cannot reach printer at " + at + ".\n\ntimed out\n\nCheck that:\n• The IP address matches the "
                   "printer's self-test page\n• Port is correct (usually 9100)\n• Printer is powered on and connected";
        // Both prefixes go, one after the other: "Exception: SocketException: bad state" is shown
        // as "bad state".
        QTest::newRow("not a socket error")
            << "192.168.1.50" << PrinterConnectionError{Kind::Other, "Exception: SocketException: bad state", 0}
            << "Cannot reach printer at " + at + ".\n\nbad state\n\nCheck that:\n• The IP address matches the "
                   "printer's self-test page\n• Port is correct (usually 9100)\n• Printer is powered on and connected";
        // Only the socket's error (and, for the failures Qt folds into NetworkError, which of its own
        // descriptions it gave) decides; other words in Qt's report decide nothing.
        QTest::newRow("refusal in the words of another error")
            << "192.168.1.50" << PrinterConnectionError::fromSocket(QAbstractSocket::UnknownSocketError, "Connection refused")
            << "Socket error connecting to " + at
                   + ".\n\nSystem: Connection refused\n\nEnsure the printer is powered on and connected to the network.";
        QTest::newRow("time-out in the words of a closed connection")
            << "192.168.1.50"
            << PrinterConnectionError::fromSocket(QAbstractSocket::RemoteHostClosedError, "Remote host closed: timeout")
            << "Socket error connecting to " + at
                   + ".\n\nSystem: Remote host closed: timeout\n\nEnsure the printer is powered on and connected to the network.";
        QTest::newRow("refused by its error, whatever the words")
            << "192.168.1.50" << PrinterConnectionError::fromSocket(QAbstractSocket::ConnectionRefusedError, "Nope")
            << kRefused.arg(at);
        // Code 0 names no known error, so the general socket text appears and quotes the message,
        // even though the message speaks of a refusal.
        QTest::newRow("words beside a code decide nothing")
            << "192.168.1.50" << PrinterConnectionError{Kind::Socket, "Connection refused", 0}
            << "Socket error connecting to " + at
                   + ".\n\nSystem: Connection refused\n\nEnsure the printer is powered on and connected to the network.";
        // In the rows with a code the message is mostly just "x", so the code alone can have led
        // to the text. Codes of several systems are recognised on whichever system the test runs.
        QTest::newRow("refused 10061") << "192.168.1.50" << PrinterConnectionError{Kind::Socket, "x", 10061}
                                       << kRefused.arg(at);
        QTest::newRow("refused 61 (BSD)") << "192.168.1.50" << PrinterConnectionError{Kind::Socket, "x", 61}
                                          << kRefused.arg(at);
        QTest::newRow("unreachable 10051") << "192.168.1.50" << PrinterConnectionError{Kind::Socket, "x", 10051}
                                           << kUnreachable.arg(at);
        QTest::newRow("host unreachable 10065") << "192.168.1.50" << PrinterConnectionError{Kind::Socket, "x", 10065}
                                                << kUnreachable.arg(at);
        QTest::newRow("host unreachable as Qt says it")
            << "192.168.1.50" << PrinterConnectionError::fromSocket(QAbstractSocket::NetworkError, "Host unreachable")
            << kUnreachable.arg(at);
        // Under NetworkError only Qt's own descriptions are recognised. "Host unreachable" in the
        // row above is one; this wording is not, so the general text quotes it.
        QTest::newRow("unreachable words that are not Qt's description")
            << "192.168.1.50" << PrinterConnectionError::fromSocket(QAbstractSocket::NetworkError, "No route to host")
            << "Socket error connecting to " + at
                   + ".\n\nSystem: No route to host\n\nEnsure the printer is powered on and connected to the network.";
        // This text names the host without the port, so it is written out here and not built from
        // "at".
        const QString down = QStringLiteral(
            "Printer host is not responding at 192.168.1.50.\n\nPossible causes:\n• Printer is powered off\n"
            "• Printer is offline or in error state\n• Incorrect IP address");
        QTest::newRow("host down 10064") << "192.168.1.50" << PrinterConnectionError{Kind::Socket, "x", 10064} << down;
        QTest::newRow("host down 112") << "192.168.1.50" << PrinterConnectionError{Kind::Socket, "x", 112} << down;
        // fromSocket already turns this description into the Timeout kind, so the row ends in the
        // same text as the time-outs above.
        QTest::newRow("time-out as Qt says it")
            << "192.168.1.50" << PrinterConnectionError::fromSocket(QAbstractSocket::NetworkError, "Connection timed out")
            << kTimedOut.arg(9100).replace("127.0.0.1", "192.168.1.50");
        const QString denied = "Permission denied connecting to " + at
            + ".\n\nCheck your device's firewall or network security settings.";
        QTest::newRow("access 10013") << "192.168.1.50" << PrinterConnectionError{Kind::Socket, "x", 10013} << denied;
        QTest::newRow("access 13") << "192.168.1.50" << PrinterConnectionError{Kind::Socket, "x", 13} << denied;
        const QString inUse = "Address " + at + " is already in use.\n\nTry again in a few seconds or restart the printer.";
        QTest::newRow("in use 10048") << "192.168.1.50" << PrinterConnectionError{Kind::Socket, "x", 10048} << inUse;
        QTest::newRow("in use 98") << "192.168.1.50" << PrinterConnectionError{Kind::Socket, "x", 98} << inUse;
        // Qt's socket engine words an address in use thus (its description for EADDRINUSE).
        QTest::newRow("in use as Qt says it")
            << "192.168.1.50"
            << PrinterConnectionError::fromSocket(QAbstractSocket::NetworkError, "The bound address is already in use")
            << inUse;
        // A code with no text of its own falls back to the general socket text, which passes on
        // the system's message.
        QTest::newRow("unlisted code: the system's message")
            << "192.168.1.50" << PrinterConnectionError{Kind::Socket, "Message too long", 10040}
            << "Socket error connecting to " + at
                   + ".\n\nSystem: Message too long\n\nEnsure the printer is powered on and connected to the network.";
    }

    void diagnosis()
    {
        QFETCH(QString, ip);
        QFETCH(PrinterConnectionError, error);
        QFETCH(QString, text);
        // The port is always 9100 here, the same one that is written into the expected texts.
        QCOMPARE(NetworkPrinterCheck::diagnose(error, ip, 9100), text);
    }

    // Qt's report of a failure becomes the code this system uses for it.
    void socketFailuresCarryTheSystemsCode()
    {
        const auto refused = PrinterConnectionError::fromSocket(QAbstractSocket::ConnectionRefusedError, "Connection refused");
        QCOMPARE(refused.kind, PrinterConnectionError::Kind::Socket);
#ifdef Q_OS_WIN
        // The code follows the system the program is built for, so the expected number differs
        // while the kind stays the same.
        QCOMPARE(refused.code, 10061);
#else
        QCOMPARE(refused.code, 111);
        // Qt reports this failure and the next both as NetworkError. The description alone
        // separates them, giving 101 for the network and 113 for the host.
        QCOMPARE(PrinterConnectionError::fromSocket(QAbstractSocket::NetworkError, "Network unreachable").code, 101);
        QCOMPARE(PrinterConnectionError::fromSocket(QAbstractSocket::NetworkError, "Host unreachable").code, 113);
        QCOMPARE(PrinterConnectionError::fromSocket(QAbstractSocket::SocketAccessError, "Permission denied").code, 13);
#endif
        // A time-out becomes a kind of its own instead of a code. The check stands outside the
        // platform branches because it holds on each of them.
        QCOMPARE(PrinterConnectionError::fromSocket(QAbstractSocket::NetworkError, "Connection timed out").kind,
                 PrinterConnectionError::Kind::Timeout);
    }

    void refusedByAClosedPort()
    {
        FakeTcpPrinter printer;
        QVERIFY2(printer.start(FakeTcpPrinter::Mode::Refusing), qPrintable(printer.errorString()));
        // The error comes from a real connection attempt, so the next checks show that the probe,
        // the error and the diagnosis fit together.
        const PrinterConnectionError error = failureOf(NetworkPrinterCheck::probe(printer.address(), printer.port()));
        QCOMPARE(error.kind, PrinterConnectionError::Kind::Socket);
        const QString at = printer.address() + ':' + QString::number(printer.port());
        QCOMPARE(NetworkPrinterCheck::diagnose(error, printer.address(), printer.port()), kRefused.arg(at));
    }

    void noAnswerTimesOut()
    {
        FakeTcpPrinter printer; // its accept queue full: a connection attempt gets no answer
        QVERIFY2(printer.start(FakeTcpPrinter::Mode::Silent), qPrintable(printer.errorString()));
        const PrinterConnectionError error = failureOf(NetworkPrinterCheck::probe(printer.address(), printer.port()));
        QCOMPARE(error.kind, PrinterConnectionError::Kind::Timeout);
        QCOMPARE(NetworkPrinterCheck::diagnose(error, printer.address(), printer.port()), kTimedOut.arg(printer.port()));
    }

    // Inside a network namespace of its own (no route at all), so nothing leaves this machine.
    void networkUnreachable()
    {
        QProcess probe;
        // A trial run of the harmless command "true" in a new namespace shows whether this machine
        // permits one. A missing unshare program fails the same condition, and the case is then
        // skipped instead of failed.
        probe.start(QStringLiteral("unshare"), {QStringLiteral("-rn"), QStringLiteral("true")});
        if (!probe.waitForFinished(10000) || probe.exitStatus() != QProcess::NormalExit || probe.exitCode() != 0)
            QSKIP("this machine allows no network namespace of our own; the diagnosis table covers the codes");

        QProcess run;
        // The helper has to be a process of its own, because the namespace applies to the process
        // started inside it and not to this test.
        run.start(QStringLiteral("unshare"), {QStringLiteral("-rn"), QStringLiteral(KELVO_PROBE_HELPER),
                                              QStringLiteral("10.20.30.40"), QStringLiteral("9100")});
        QVERIFY(run.waitForFinished(30000));
        // The helper ends its output with a line end, which trimmed() removes before the exact
        // comparison.
        const QString out = QString::fromUtf8(run.readAllStandardOutput()).trimmed();
        QCOMPARE(out, QStringLiteral("code=101\n") + kUnreachable.arg(QStringLiteral("10.20.30.40:9100")));
    }

    void statusCheckSendsNothing()
    {
        FakeTcpPrinter printer;
        QVERIFY(printer.start());
        // The spy is in place before the probe starts, so the signal for its connection is
        // counted.
        QSignalSpy jobs(&printer, &FakeTcpPrinter::jobReceived);
        QCOMPARE(failureOf(NetworkPrinterCheck::probe(printer.address(), printer.port())).message, "<no failure>");
        QVERIFY(jobs.wait(5000));
        QCOMPARE(printer.connectionCount(), 1);
        // One job with no bytes: the probe connected and closed again without sending anything a
        // printer would put on paper.
        QCOMPARE(printer.jobs(), QList<QByteArray>{QByteArray()});
    }

    void testPageArrivesOnce()
    {
        FakeTcpPrinter printer;
        QVERIFY(printer.start());
        QSignalSpy jobs(&printer, &FakeTcpPrinter::jobReceived);
        QCOMPARE(failureOf(NetworkPrinterCheck::sendTestPage(printer.address(), printer.port())).message, "<no failure>");
        // The job may already have arrived while failureOf was running the event loop. Waiting for
        // one more signal would then run into the time limit, so the wait happens just when no job
        // is there yet.
        if (printer.jobs().isEmpty())
            QVERIFY(jobs.wait(5000));
        // Gives a second connection or a repeated page time to show up before the counts are
        // checked.
        QTest::qWait(20);
        QCOMPARE(printer.connectionCount(), 1);
        QCOMPARE(printer.jobs().size(), 1);
        // The comparison below takes its expected bytes from testPage() itself, so it would follow
        // a change there. The fixed size makes a page that has grown or shrunk noticeable.
        QCOMPARE(printer.jobs().first().size(), 115);
        QCOMPARE(printer.jobs().first(), printing::testPage());
    }
};

// Sockets, timers and processes need an event loop but no window system, so the test runs without
// a display.
QTEST_GUILESS_MAIN(TestPrinterDiagnosis)
#include "tst_printer_diagnosis.moc"
