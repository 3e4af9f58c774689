#pragma once

// The prints of a placed order, as order placement calls them: the customer receipt on the
// kiosk's own printer and the kitchen ticket on the network printer. Neither fails for printer
// problems: each returns nothing when the document went out (or, for the kitchen, when no
// kitchen printer is set up), otherwise the text to show.

#include "printing/order_documents.h"

#include <QCoroTask>

#include <optional>

namespace kelvo {

class OrderPrinting
{
public:
    OrderPrinting() = delete;

    // Composes the receipt, checks that the stored printer ("windows_printer_name" of the
    // printer settings; none: the default printer) is installed, and prints it.
    static QCoro::Task<std::optional<QString>> printReceipt(printing::OrderPrintout order);

    // When the kitchen printer is switched on and has an address: connects to it (stored port,
    // else 9100), composes the ticket and sends it.
    static QCoro::Task<std::optional<QString>> printKitchenTicket(printing::OrderPrintout order);

    // The console preview of a document: a titled frame around its text lines.
    static QString preview(const QString &title, const QByteArray &document);
};

} // namespace kelvo
