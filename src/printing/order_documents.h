#pragma once

// The two documents printed for a placed order: the customer receipt (the kiosk's own printer)
// and the kitchen ticket (the network printer in the kitchen), built as printer bytes from plain
// inputs, so that they can be built and checked without a cart screen.

#include "core/menu/cart_item.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>

namespace kelvo::printing {

// Payment method codes of an order and the labels the receipt prints for them.
inline constexpr int kPayAtCounter = 1;
inline constexpr int kPayByCard = 2;
QString paymentLabel(int paymentMethod); // "Pay at Counter", "Pay by Card"

// Order type 1 "Takeaway", 2 "Dine In", 3 "Delivery", anything else "Unknown".
QString orderTypeLabel(int orderType);

struct StoreDetails
{
    QString vendorName;
    QString branchName;
    QString address;
    QString phone;
    QString email;

    // Vendor and branch name, the non-empty ones joined by " - ".
    QString storeLine() const;
};

// Everything the two documents print of one order.
struct OrderPrintout
{
    QString orderNumber;  // as the backend gave it; empty: no order number line on the receipt
    int orderType = 1;
    QList<CartItem> lines; // in cart order
    double subtotal = 0;   // already rounded to 2 places
    double total = 0;      // amount due: subtotal minus discount, not below 0
    double discount = 0;   // 0 without a coupon
    bool couponApplied = false;
    QString couponCode;

    // Receipt only.
    QString paymentLabel;                 // paymentLabel(method)
    std::optional<QString> cardReceipt;   // the card terminal's customer receipt text, if any

    StoreDetails store;
    QString kioskName;
    QString currencySymbol;
    QDateTime printedAt; // local time of composition

    // Store details, kiosk name and currency symbol from the configuration, printedAt now.
    static OrderPrintout fromConfiguration();
};

// The customer receipt, 42 columns, Windows-1252.
QByteArray customerReceipt(const OrderPrintout &order);

// The kitchen ticket, 42 columns, Windows-1252.
QByteArray kitchenTicket(const OrderPrintout &order);

} // namespace kelvo::printing
