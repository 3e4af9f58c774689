// kelvo-demo-backend: a stand-in for the kiosk's backend on this machine, so that the kiosk can
// be tried end to end without the real service. It listens on 127.0.0.1 only.

#include "demo_backend.h"
#include "demo_updates.h"

#include "fakes/fake_tcp_printer.h"
#include "receipt_decoder.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QTextStream>

namespace {
// Used both as the option's default value and in its help text, so the two cannot drift apart.
constexpr quint16 kDemoKitchenPrinterPort = 9100;
}

// Reads the options, starts the backend, then the optional update offer and kitchen printer, and
// runs the event loop. Bad values for the two ports and the activation code checked here end with
// exit code 2, and a backend that cannot listen with 1. The update offer and the printer are
// extras: their failure is reported and the demo goes on without them. The servers live on this
// function's stack, so they last until the event loop returns.
int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("kelvo-demo-backend"));

    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Demo backend for Kelvo Kiosk on 127.0.0.1. Activate the kiosk with the "
                       "demo activation code."));
    parser.addHelpOption();
    const QCommandLineOption portOption(
        QStringLiteral("port"), QStringLiteral("Port to listen on (default %1).").arg(kelvo::demo::kDefaultPort),
        QStringLiteral("port"), QString::number(kelvo::demo::kDefaultPort));
    const QCommandLineOption assetsOption(
        QStringLiteral("assets"), QStringLiteral("Folder served under /kiosk/ (default: %1).")
                                      .arg(kelvo::demo::DemoBackend::defaultAssetsDir()),
        QStringLiteral("folder"));
    const QCommandLineOption codeOption(
        QStringLiteral("activation-code"),
        QStringLiteral("Activation code that enrols a kiosk (default %1).")
            .arg(QString::fromLatin1(kelvo::demo::kDefaultActivationCode)),
        QStringLiteral("code"), QString::fromLatin1(kelvo::demo::kDefaultActivationCode));
    const QCommandLineOption quietOption(QStringLiteral("quiet"),
                                         QStringLiteral("Do not print a line per request."));
    const QCommandLineOption kitchenOption(
        QStringLiteral("kitchen-printer-port"),
        QStringLiteral("Port of the demo kitchen printer on 127.0.0.1, which prints the tickets and "
                       "test pages it receives here (default %1; 0: no kitchen printer).").arg(kDemoKitchenPrinterPort),
        QStringLiteral("port"), QString::number(kDemoKitchenPrinterPort));
    // Options have to be added before process() runs, because it ends the program on an option it
    // does not know.
    parser.addOptions({portOption, assetsOption, codeOption, quietOption, kitchenOption});

    // ---- Updates: the signed update package that the update check offers ---------------------
    const QCommandLineOption updatePackageOption(
        QStringLiteral("update-package"), QStringLiteral("Signed update package to offer (scripts/run-demo.sh makes one)."),
        QStringLiteral("file"));
    const QCommandLineOption updateVersionOption(QStringLiteral("update-version"),
                                                 QStringLiteral("Version of the update package."), QStringLiteral("version"));
    const QCommandLineOption updateSignatureOption(
        QStringLiteral("update-signature"), QStringLiteral("update-sign's signature of the package."), QStringLiteral("base64"));
    const QCommandLineOption updateTlsOption(
        QStringLiteral("update-tls-dir"), QStringLiteral("Folder with server.pem and server.key for the https download."),
        QStringLiteral("folder"));
    // The default of 0 reaches DemoUpdates as a request for a free port; the address printed later
    // shows which one was taken.
    const QCommandLineOption updatePortOption(QStringLiteral("update-port"),
                                              QStringLiteral("Port of the https download (default: a free one)."),
                                              QStringLiteral("port"), QStringLiteral("0"));
    parser.addOptions({updatePackageOption, updateVersionOption, updateSignatureOption, updateTlsOption, updatePortOption});
    // ---- end of updates ------------------------------------------------------------------------
    parser.process(app);

    QTextStream err(stderr);
    bool ok = false;
    const uint port = parser.value(portOption).toUInt(&ok);
    // Text that is no number, a negative number or nothing at all clears ok. The upper limit
    // matters because the value is narrowed to 16 bits below, where 65536 would turn into 0.
    if (!ok || port > 65535) {
        err << "Invalid port: " << parser.value(portOption) << "\n";
        return 2;
    }
    const uint kitchenPort = parser.value(kitchenOption).toUInt(&ok);
    // 0 passes this test on purpose, since it switches the kitchen printer off.
    if (!ok || kitchenPort > 65535) {
        err << "Invalid kitchen printer port: " << parser.value(kitchenOption) << "\n";
        return 2;
    }
    // Trimming comes before the test, so a code of spaces alone is refused as well, and a space
    // pasted along with the code does no harm.
    const QString code = parser.value(codeOption).trimmed();
    if (code.isEmpty()) {
        err << "The activation code must not be empty\n";
        return 2;
    }

    kelvo::demo::DemoBackend::Options options;
    options.activationCode = code;
    options.assetsDir = parser.value(assetsOption);
    // The option is phrased as a negative, so logging stays on unless --quiet is given.
    options.logRequests = !parser.isSet(quietOption);
    // Built before the updates object, which registers its check route on this object's backend.
    kelvo::demo::DemoBackend demo(options);
    // Nothing else here is of use without the backend, so this failure ends the program, unlike
    // those of the update offer and the printer.
    if (!demo.start(quint16(port))) {
        err << "Cannot listen on 127.0.0.1:" << port << ": " << demo.errorString() << "\n";
        return 1;
    }

    // Declared before the kitchen printer because the printer's handler writes to it by reference;
    // locals are destroyed in reverse order, so the stream outlasts the printer. UTF-8 is set so
    // that receipt text beyond ASCII does not depend on the locale.
    QTextStream out(stdout);
    out.setEncoding(QStringConverter::Utf8);

    // ---- Updates ---------------------------------------------------------------------------------
    kelvo::demo::DemoUpdates::Options updateOptions;
    updateOptions.packagePath = parser.value(updatePackageOption);
    updateOptions.version = parser.value(updateVersionOption);
    updateOptions.signature = parser.value(updateSignatureOption);
    updateOptions.tlsDir = parser.value(updateTlsOption);
    updateOptions.port = quint16(parser.value(updatePortOption).toUInt());
    kelvo::demo::DemoUpdates updates(updateOptions);
    // When this fails, start() has returned before registering the check route, so the backend
    // runs on without an answer from DemoUpdates.
    if (!updates.start(demo.backend())) {
        err << "No demo update: " << updates.errorString() << "\n";
        // The program keeps running after this message, so it is flushed now and not left in the
        // buffer until exit.
        err.flush();
    } else if (!updateOptions.packagePath.isEmpty()) {
        // start() also succeeds when no package was named, so the path is tested before an offer
        // is announced.
        out << "Update " << updateOptions.version << " offered at " << updates.packageAddress() << "\n";
    }
    // ---- end of updates ------------------------------------------------------------------------

    // The kitchen's network printer: every ticket it receives is shown here as the paper reads.
    kelvo::FakeTcpPrinter kitchenPrinter;
    if (kitchenPort != 0) {
        // The port may already be taken, for instance by another print service on this machine.
        // That costs the demo only its printed tickets.
        if (kitchenPrinter.start(kelvo::FakeTcpPrinter::Mode::Accepting, quint16(kitchenPort))) {
            QObject::connect(&kitchenPrinter, &kelvo::FakeTcpPrinter::jobReceived, &app, [&out](const QByteArray &bytes) {
                // The setup sheet's Connect and status check open a connection and send nothing.
                if (bytes.isEmpty())
                    out << "[Kitchen printer] Connection opened and closed, nothing to print\n";
                else
                    out << "[Kitchen printer] Document received (" << bytes.size() << " bytes):\n"
                        << kelvo::receiptdecoder::decode(bytes, kelvo::receiptdecoder::Style::Paper);
                // Flushed after each job, so that a ticket shows up when it arrives even if the
                // output goes to a pipe or a file.
                out.flush();
            });
        } else {
            err << "No demo kitchen printer: cannot listen on 127.0.0.1:" << kitchenPort << ": "
                << kitchenPrinter.errorString() << "\n";
            err.flush();
        }
    }

    // The addresses are asked of the running backend, so they can only be printed once start() has
    // succeeded. The code shown is the trimmed one, as the backend was given it.
    out << "Kelvo demo backend listening on " << demo.siteAddress() << "\n"
        << "API root: " << demo.siteAddress() << kelvo::FakeBackend::kApiRoot << "\n"
        << "Static files: " << demo.assetsDir() << "\n"
        << "Dojo API (demo terminals): " << demo.dojoAddress() << "\n"
        << "Activation code: " << code << "\n";
    // Asks the printer itself for its port, so the line depends on what it reports and not just on
    // the number requested.
    if (kitchenPort != 0 && kitchenPrinter.port() != 0)
        out << "Kitchen printer: 127.0.0.1:" << kitchenPrinter.port() << "\n";
    // exec() blocks until the application quits, so without this flush the addresses and the
    // activation code could stay in the buffer while someone waits for them.
    out.flush();
    return app.exec();
}
