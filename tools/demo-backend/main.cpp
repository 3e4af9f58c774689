// kelvo-demo-backend: a stand-in for the kiosk's backend on this machine, so that the kiosk can
// be tried end to end without the real service. It listens on 127.0.0.1 only.

#include "demo_backend.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QTextStream>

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
    parser.addOptions({portOption, assetsOption, codeOption, quietOption});
    parser.process(app);

    QTextStream err(stderr);
    bool ok = false;
    const uint port = parser.value(portOption).toUInt(&ok);
    if (!ok || port > 65535) {
        err << "Invalid port: " << parser.value(portOption) << "\n";
        return 2;
    }
    const QString code = parser.value(codeOption).trimmed();
    if (code.isEmpty()) {
        err << "The activation code must not be empty\n";
        return 2;
    }

    kelvo::demo::DemoBackend::Options options;
    options.activationCode = code;
    options.assetsDir = parser.value(assetsOption);
    options.logRequests = !parser.isSet(quietOption);
    kelvo::demo::DemoBackend demo(options);
    if (!demo.start(quint16(port))) {
        err << "Cannot listen on 127.0.0.1:" << port << ": " << demo.errorString() << "\n";
        return 1;
    }

    QTextStream out(stdout);
    out << "Kelvo demo backend listening on " << demo.siteAddress() << "\n"
        << "API root: " << demo.siteAddress() << kelvo::FakeBackend::kApiRoot << "\n"
        << "Static files: " << demo.assetsDir() << "\n"
        << "Dojo API (demo terminals): " << demo.dojoAddress() << "\n"
        << "Activation code: " << code << "\n";
    out.flush();
    return app.exec();
}
