// Runs the kitchen printer's connection probe once and prints the diagnosis staff would read
// ("connected" on success). The diagnosis test runs it inside a network namespace of its own with
// no route anywhere, to meet a real "network unreachable" without sending anything out.
//
//     printer_probe_helper IP PORT

#include "core/kiosk_error.h"
#include "printing/network_printer_check.h"

#include <QCoreApplication>
#include <QTextStream>

#include <QCoroTask>

namespace {

QCoro::Task<QString> probeText(QString ip, quint16 port)
{
    try {
        co_await kelvo::NetworkPrinterCheck::probe(ip, port);
    } catch (const std::exception &e) {
        const kelvo::PrinterConnectionError error = kelvo::NetworkPrinterCheck::errorOf(e);
        co_return QStringLiteral("code=%1\n").arg(error.code) + kelvo::NetworkPrinterCheck::diagnose(error, ip, port);
    }
    co_return QStringLiteral("connected");
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 3)
        return 2;
    const QString ip = args.at(1);
    const quint16 port = quint16(args.at(2).toUInt());
    const QString result = QCoro::waitFor(probeText(ip, port));
    QTextStream out(stdout);
    out.setEncoding(QStringConverter::Utf8);
    out << result << "\n";
    return 0;
}
