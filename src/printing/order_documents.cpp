/*
 * Turns one OrderPrintout into the printer bytes of the customer receipt and of the kitchen
 * ticket. Each of the two builders opens its own Document, appends its sections from top to bottom
 * and ends with a feed and a cut, so the order of the calls is the order on paper. Size, emphasis,
 * alignment and line spacing are printer state that stays in force until changed, which is why a
 * highlighted line is followed by calls that restore the normal style. The option texts come from
 * customizationLines, kitchenModifierLines and comboParts; the code here decides how they look and
 * where they stand.
 */
#include "printing/order_documents.h"

#include "core/kiosk_config.h"
#include "core/money.h"
#include "printing/escpos.h"
#include "printing/order_lines.h"

namespace kelvo::printing {

using escpos::Align;
using escpos::Document;

namespace {

// Paper fed before the cut. The blade of a receipt printer sits past the print head, so without
// this feed the cut would fall into the last printed lines.
constexpr int kReceiptClosingFeed = 8;
constexpr int kTicketClosingFeed = 6;
// Line spacing of the kitchen ticket's items, and of its totals.
constexpr int kItemLineSpacing = 60;
// Set once before the totals, because the wider item spacing would otherwise stay in force for
// them.
constexpr int kTotalsLineSpacing = 40;

QString amount(const OrderPrintout &order, double value)
{
    return escpos::amountText(value, order.currencySymbol);
}

// ---- customer receipt ------------------------------------------------------------------------------

void receiptOptionLines(Document &doc, const CartItem &line, const QString &symbol)
{
    const MenuProduct &product = line.product();
    if (!product.isCombo()) {
        for (const QString &text : customizationLines(product.addon(), OptionChoices::of(line), symbol))
            doc.line(QStringLiteral("  - ") + text);
        return;
    }
    // A combo prints its parts, each followed by that part's own options; options are read from
    // the part's selection and product, not from the combo's. Equal units arrive already merged,
    // so two equal burgers give one "2 × " line and one set of options.
    for (const ComboPart &part : comboParts(line)) {
        const MenuProduct &partProduct = part.item->product;
        if (part.units == 1)
            doc.line(QStringLiteral("- ") + partProduct.name());
        else
            doc.line(QString::number(part.units) + QStringLiteral(" × ") + partProduct.name());
        for (const QString &text : customizationLines(partProduct.addon(), OptionChoices::of(part.selection), symbol))
            doc.line(QStringLiteral("  - ") + text);
    }
}

void receiptItem(Document &doc, const OrderPrintout &order, const CartItem &line)
{
    // The meal suffix is added here from the product name, while the kitchen ticket takes its name
    // from displayName().
    const QString name = line.product().name() + (line.isMeal() ? QStringLiteral(" - Meal") : QString());
    const QString quantity = QStringLiteral("x") + QString::number(line.quantity());
    doc.bytes(escpos::pricedItemRow(name, quantity, amount(order, line.unitPrice() * line.quantity())));

    const MenuProduct &product = line.product();
    const double strike = product.strikePriceOrZero();
    // The former price is shown only while it is above what one unit costs with its options, so
    // costly extras can make the line disappear.
    if (strike > 0 && strike > line.unitPrice()) {
        // The options cancel out, leaving (strike - price) * quantity. With price 5.00, strike
        // 7.00, unit price 5.50 and quantity 2: (5.50 - 5.00 + 7.00) * 2 - 5.50 * 2 = 15.00 -
        // 11.00 = 4.00 saved. WAS is per unit, SAVE is for the whole line.
        const double saving = (line.unitPrice() - product.price() + strike) * line.quantity()
            - line.unitPrice() * line.quantity();
        doc.printMode(escpos::kModeNormal);
        doc.line(QStringLiteral("  WAS: ") + order.currencySymbol + Money::toFixed2(strike)
                 + QStringLiteral("  SAVE: ") + order.currencySymbol + Money::toFixed2(saving));
    }
    receiptOptionLines(doc, line, order.currencySymbol);
}

// ---- kitchen ticket -----------------------------------------------------------------------------------

void kitchenModifiers(Document &doc, const std::optional<ProductAddon> &addon, const OptionChoices &choices,
                      const QString &symbol)
{
    for (const QString &text : kitchenModifierLines(addon, choices, symbol, KitchenLines::ExcludeSidesAndDrinks))
        doc.line(QStringLiteral("  ") + text);
}

// Sides and drinks stand out: double height, emphasised.
void kitchenSidesAndDrinks(Document &doc, const std::optional<ProductAddon> &addon, const OptionChoices &choices,
                           const QString &symbol)
{
    const QStringList texts = kitchenModifierLines(addon, choices, symbol, KitchenLines::SidesAndDrinksOnly);
    // Returning early keeps the style commands out of the ticket when there is nothing to
    // highlight.
    if (texts.isEmpty())
        return;
    doc.characterSize(escpos::kSizeDoubleHeight).emphasis(true);
    for (const QString &text : texts)
        doc.line(QStringLiteral("  ") + text);
    doc.emphasis(false).characterSize(escpos::kSizeNormal);
}

// Prints the item row in double size, then its modifiers in normal size and its sides and drinks
// highlighted. The two passes over the same choices use opposite filters, so no choice is printed
// twice.
void kitchenItem(Document &doc, const OrderPrintout &order, const CartItem &line)
{
    const QString &symbol = order.currencySymbol;
    doc.printMode(escpos::kModeDoubleSize).lineSpacing(kItemLineSpacing);
    // Double-width characters take two columns each, so the row has to be wrapped to
    // kDoubleWidthColumns instead of the full width.
    doc.bytes(escpos::twoColumnWrap(QString::number(line.quantity()) + QStringLiteral("x ") + line.displayName(),
                                    amount(order, line.total()), escpos::kDoubleWidthColumns));
    doc.fontA().printMode(escpos::kModeNormal);

    const MenuProduct &product = line.product();
    if (product.isCombo()) {
        for (const ComboPart &part : comboParts(line)) {
            // A count replaces the dash: two equal parts print "2 × Burger", a single main part "-
            // Burger", and a single side or drink just its name.
            QString prefix;
            if (part.units >= 2)
                prefix = QString::number(part.units) + QStringLiteral(" × ");
            else if (!isSideOrDrinkPart(part))
                prefix = QStringLiteral("- ");
            const MenuProduct &partProduct = part.item->product;
            doc.characterSize(escpos::kSizeDoubleHeight).emphasis(true);
            doc.line(QStringLiteral("  ") + prefix + partProduct.name());
            doc.emphasis(false).characterSize(escpos::kSizeNormal).printMode(escpos::kModeNormal);
            const OptionChoices choices = OptionChoices::of(part.selection);
            kitchenModifiers(doc, partProduct.addon(), choices, symbol);
            kitchenSidesAndDrinks(doc, partProduct.addon(), choices, symbol);
        }
    } else {
        const OptionChoices choices = OptionChoices::of(line);
        kitchenModifiers(doc, product.addon(), choices, symbol);
        kitchenSidesAndDrinks(doc, product.addon(), choices, symbol);
    }
    doc.printMode(escpos::kModeNormal).feed();
}

} // namespace

QString paymentLabel(int paymentMethod)
{
    // Any code other than kPayByCard, including an unknown one, is labelled as paying at the
    // counter.
    return paymentMethod == kPayByCard ? QStringLiteral("Pay by Card") : QStringLiteral("Pay at Counter");
}

QString orderTypeLabel(int orderType)
{
    switch (orderType) {
    case 1:
        return QStringLiteral("Takeaway");
    case 2:
        return QStringLiteral("Dine In");
    case 3:
        return QStringLiteral("Delivery");
    default:
        return QStringLiteral("Unknown");
    }
}

// With one name missing there is no dash, and with both missing the result is empty; both
// documents then leave the line out.
QString StoreDetails::storeLine() const
{
    QStringList parts;
    if (!vendorName.isEmpty())
        parts.append(vendorName);
    if (!branchName.isEmpty())
        parts.append(branchName);
    return parts.join(QStringLiteral(" - "));
}

// Fills only what does not depend on the order. The caller still has to set the number, type,
// lines, amounts, coupon, payment label and card receipt, which otherwise keep their defaults.
// Both documents built from one printout show the same time, since it is taken here.
OrderPrintout OrderPrintout::fromConfiguration()
{
    OrderPrintout order;
    order.store.vendorName = KioskConfig::vendorName();
    order.store.branchName = KioskConfig::branchName();
    order.store.address = KioskConfig::branchAddress();
    order.store.phone = KioskConfig::branchPhone();
    order.store.email = KioskConfig::branchEmail();
    order.kioskName = KioskConfig::kioskName();
    order.currencySymbol = KioskConfig::currencySymbol();
    order.printedAt = QDateTime::currentDateTime();
    return order;
}

QByteArray customerReceipt(const OrderPrintout &order)
{
    Document doc;
    doc.open();
    doc.printMode(escpos::kModeEmphasisedDoubleSize).line(QStringLiteral("CUSTOMER RECEIPT")).printMode(escpos::kModeNormal);
    doc.separator();

    // Without a number the whole block is dropped, so no empty triple-size line is left on the
    // receipt.
    if (!order.orderNumber.isEmpty()) {
        doc.characterSize(escpos::kSizeTriple).emphasis(true).line(order.orderNumber);
        doc.emphasis(false).characterSize(escpos::kSizeNormal).feed();
    }
    doc.printMode(escpos::kModeDoubleHeight)
        .line(order.paymentLabel)
        .line(orderTypeLabel(order.orderType))
        .printMode(escpos::kModeNormal);
    doc.separator();

    doc.align(Align::Centre);
    // Empty store details are skipped one by one, so a missing phone number leaves no gap between
    // the address and the email.
    for (const QString &text : {order.store.storeLine(), order.store.address, order.store.phone, order.store.email}) {
        if (!text.isEmpty())
            doc.line(text);
    }
    doc.align(Align::Left);
    doc.separator();

    doc.text(escpos::labelRow(QStringLiteral("Date & Time:"), escpos::dateTimeText(order.printedAt)));
    doc.text(escpos::labelRow(QStringLiteral("Customer:"), QStringLiteral("Guest")));
    if (!order.kioskName.isEmpty())
        doc.text(escpos::labelRow(QStringLiteral("Kiosk:"), order.kioskName));
    doc.separator();

    // A card receipt holding only white space counts as absent; otherwise its heading would stand
    // above nothing.
    if (order.cardReceipt && !order.cardReceipt->trimmed().isEmpty()) {
        doc.align(Align::Centre).printMode(escpos::kModeEmphasised).line(QStringLiteral("CARD PAYMENT RECEIPT"));
        doc.printMode(escpos::kModeNormal).align(Align::Left);
        for (QString text : order.cardReceipt->split(QLatin1Char('\n'))) {
            // Only the end of each line is stripped, which also removes the carriage return of a
            // "\r\n" ending. Leading spaces stay because the terminal's text may use them for its
            // layout, and blank lines inside the text are kept.
            while (!text.isEmpty() && text.back().isSpace())
                text.chop(1);
            doc.line(text);
        }
        doc.separator();
    }

    for (qsizetype i = 0; i < order.lines.size(); ++i) {
        receiptItem(doc, order, order.lines.at(i));
        // Blank lines go between items only; the separator closes the last one.
        if (i + 1 < order.lines.size())
            doc.feed();
    }
    doc.separator();

    doc.text(escpos::amountRow(QStringLiteral("Subtotal"), amount(order, order.subtotal)));
    // The amount is passed negated so that the row shows a deduction. The kitchen ticket instead
    // writes the minus sign itself and passes the positive discount.
    if (order.discount > 0)
        doc.text(escpos::amountRow(QStringLiteral("Discount"), amount(order, -order.discount)));
    doc.emphasis(true).text(escpos::amountRow(QStringLiteral("TOTAL"), amount(order, order.total))).emphasis(false);
    doc.separator();

    doc.align(Align::Centre).line(QStringLiteral("Thank you for your order!")).align(Align::Left);
    doc.feed(kReceiptClosingFeed).cut();
    return doc.data();
}

QByteArray kitchenTicket(const OrderPrintout &order)
{
    Document doc;
    doc.open();
    doc.printMode(escpos::kModeDoubleHeight).line(QStringLiteral("KITCHEN ORDER")).printMode(escpos::kModeNormal);
    doc.separator();

    const QString storeLine = order.store.storeLine();
    if (!storeLine.isEmpty())
        doc.line(storeLine).separator();

    doc.characterSize(escpos::kSizeTriple).emphasis(true).line(order.orderNumber);
    doc.emphasis(false).characterSize(escpos::kSizeNormal);
    doc.printMode(escpos::kModeDoubleHeight).line(orderTypeLabel(order.orderType)).printMode(escpos::kModeNormal);
    doc.separator();

    doc.align(Align::Left).printMode(escpos::kModeNormal);
    // The info rows are appended with bytes(), whereas the receipt's label rows go through text():
    // infoRow and labelRow are not interchangeable here.
    doc.bytes(escpos::infoRow(QStringLiteral("Date & Time:"), escpos::dateTimeText(order.printedAt)));
    if (!order.kioskName.isEmpty())
        doc.bytes(escpos::infoRow(QStringLiteral("Kiosk:"), order.kioskName));
    doc.separator();

    for (const CartItem &line : order.lines)
        kitchenItem(doc, order, line);
    doc.separator();

    doc.printMode(escpos::kModeNormal).lineSpacing(kTotalsLineSpacing);
    doc.text(escpos::rightAligned(QStringLiteral("Subtotal: ") + amount(order, order.subtotal), escpos::kColumns));
    // The ticket names the coupon, so it needs couponApplied as well as a discount; the receipt's
    // Discount row depends on the amount alone.
    if (order.couponApplied && order.discount > 0)
        doc.text(escpos::rightAligned(QStringLiteral("Coupon (") + order.couponCode + QStringLiteral("): -")
                                          + amount(order, order.discount),
                                      escpos::kColumns));
    // The total is aligned to kDoubleWidthColumns because it prints in double size; the full
    // column count would push it past the right edge.
    doc.printMode(escpos::kModeDoubleSize)
        .text(escpos::rightAligned(QStringLiteral("Total: ") + amount(order, order.total), escpos::kDoubleWidthColumns))
        .printMode(escpos::kModeNormal);
    doc.separator();
    doc.feed(kTicketClosingFeed).cut();
    return doc.data();
}

} // namespace kelvo::printing
