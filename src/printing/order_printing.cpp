/*
 * Prints a placed order on two printers and turns printer failures into texts for the caller. The
 * receipt is composed at once and then handed to the built-in printer, while the kitchen ticket is
 * handed over as a callback that composes it later. Both documents are also logged as a readable
 * preview. Printer settings are loaded anew on each call, so a changed setting takes effect with
 * the next print.
 */
#include "printing/order_printing.h"

#include "core/network_errors.h"
#include "core/kiosk_error.h"
#include "core/kiosk_storage.h"
#include "printing/builtin_printer_service.h"
#include "printing/escpos.h"
#include "printing/kitchen_printer.h"

#include <QDebug>

#include <functional>

namespace kelvo {

namespace {

// Text of a failure as the print flows report it.
QString errorText(const std::exception &e)
{
    return QString::fromUtf8(e.what());
}

// Composes the ticket once the printer is connected. Built outside the coroutine: the compiler's
// coroutines do not reliably handle coroutine parameters captured by a lambda in their body.
std::function<QByteArray()> ticketComposer(const printing::OrderPrintout &order, const QString &target)
{
    // Order and target are captured by value, so the callback owns its data however late it runs.
    return [order, target]() {
        const QByteArray ticket = printing::kitchenTicket(order);
        qInfo().noquote() << OrderPrinting::preview(QStringLiteral("KITCHEN ORDER RECEIPT (TCP ") + target + QLatin1Char(')'), ticket);
        qInfo().noquote() << QStringLiteral("[KitchenPrinter] Sending %1 bytes to %2 ...").arg(ticket.size()).arg(target);
        return ticket;
    };
}

} // namespace

// Walks the raw bytes once: a line feed ends a row, printer commands are skipped, and printable
// bytes are decoded into the current row.
QString OrderPrinting::preview(const QString &title, const QByteArray &document)
{
    const QString rule(50, QChar(0x2500));
    QString out = QChar(0x250C) + rule + QLatin1Char('\n') + QChar(0x2502) + QLatin1Char(' ') + title
        + QStringLiteral(" (%1 bytes)\n").arg(document.size()) + QChar(0x251C) + rule + QLatin1Char('\n');
    QString line;
    for (qsizetype i = 0; i < document.size(); ++i) {
        const auto byte = static_cast<unsigned char>(document.at(i));
        if (byte == escpos::kLf) {
            out += QChar(0x2502) + QLatin1Char(' ') + line + QLatin1Char('\n');
            line.clear();
        } else if (const int length = escpos::commandLength(document, i); length > 0) {
            // The command is skipped with its parameters, which could otherwise show up as
            // letters. The loop adds the last step itself: a 3-byte command at 10 moves i to 12,
            // and ++i goes on at 13.
            i += length - 1;
        } else if (byte >= 0x20) {
            line += escpos::decodeByte(byte);
        }
    }
    // Text after the last line feed would be lost without this.
    if (!line.isEmpty())
        out += QChar(0x2502) + QLatin1Char(' ') + line + QLatin1Char('\n');
    return out + QChar(0x2514) + rule;
}

QCoro::Task<std::optional<QString>> OrderPrinting::printReceipt(printing::OrderPrintout order)
{
    // Composed before the try, so an error in composing reaches the awaiting caller and is not
    // reported as a printer failure.
    const QByteArray document = printing::customerReceipt(order);
    qInfo().noquote() << preview(QStringLiteral("USB CUSTOMER RECEIPT"), document);
    try {
        const QString printerName =
            KioskStorage::loadPrinterSettings().value(QStringLiteral("windows_printer_name")).toString();
        // The check comes first: if it throws, no byte of the receipt has been handed to the
        // printer.
        co_await BuiltinPrinterService::verifyPrinterConnection(printerName);
        co_await BuiltinPrinterService::printBytes(document, printerName);
    } catch (const std::exception &e) {
        const QString error = errorText(e);
        qWarning().noquote() << "[BuiltinPrinter] Customer receipt failed:" << error;
        co_return NetworkErrors::getFriendlyError(failureKindOf(e), error);
    }
    qInfo().noquote() << QStringLiteral("[BuiltinPrinter] Customer receipt sent successfully (%1 bytes)").arg(document.size());
    co_return std::nullopt;
}

QCoro::Task<std::optional<QString>> OrderPrinting::printKitchenTicket(printing::OrderPrintout order)
{
    const QVariantMap settings = KioskStorage::loadPrinterSettings();
    const QString address = settings.value(QStringLiteral("ip")).toString().trimmed();
    const QVariant enabled = settings.value(QStringLiteral("enabled"));
    // The switch must be a real bool; a stored text "true" or number 1 leaves the kitchen printer
    // off. The caller gets the same empty result as after a successful print.
    if (enabled.typeId() != QMetaType::Bool || !enabled.toBool() || address.isEmpty())
        co_return std::nullopt;
    const quint16 port = KitchenPrinter::portFromSetting(settings.value(QStringLiteral("port")));
    const QString target = address + QLatin1Char(':') + QString::number(port);

    try {
        co_await KitchenPrinter::send(address, port, ticketComposer(order, target));
    } catch (const std::exception &e) {
        // The text is taken for the log, while the caller's text is built from the exception
        // itself with the address and port. A handler may co_return but not co_await.
        const QString error = errorText(e);
        qWarning().noquote() << "[KitchenPrinter] Kitchen order receipt failed:" << error;
        co_return KitchenPrinter::failureText(e, address, port);
    }
    qInfo().noquote() << "[KitchenPrinter] Kitchen order receipt sent successfully";
    co_return std::nullopt;
}

} // namespace kelvo
