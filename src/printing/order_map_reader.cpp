/*
 * Turns one order, held as a loosely typed map, into the texts and amounts a receipt or an order
 * view shows. Text values go through lenient helpers: a number is accepted for a text, and list
 * entries of an unexpected type are skipped. Amounts take the strict path through money(), which
 * throws instead of guessing. For the items, items() picks the list, readItem() takes one entry
 * apart, and optionLines() decides where the choices lie before linesFromOptionMap() writes them.
 * The reader changes nothing in its map, so its methods can be called in any order.
 */
#include "printing/order_map_reader.h"

#include "core/kiosk_error.h"
#include "core/money.h"

#include <QRegularExpression>

#include <cmath>

namespace kelvo {

namespace {

// A JSON null becomes a valid variant that is null, so both tests are needed for absent and null
// to count alike. An empty text is present.
bool isPresent(const QVariant &value)
{
    return value.isValid() && !value.isNull();
}

bool isMap(const QVariant &value)
{
    return value.typeId() == QMetaType::QVariantMap;
}

// A QStringList keeps its own type id inside a variant, so both ids are tested; toList() converts
// either one.
bool isList(const QVariant &value)
{
    return value.typeId() == QMetaType::QVariantList || value.typeId() == QMetaType::QStringList;
}

// Text of a value the backend may send as text or number; empty for none, maps and lists.
QString textOf(const QVariant &value)
{
    if (!isPresent(value) || isMap(value) || isList(value))
        return {};
    // A whole double must read like an integer, since codes are compared as text: 2.0 gives "2"
    // and then matches "2", while 2.5 falls through to toString(). Below 1e15 a double still holds
    // whole numbers exactly and the cast to qint64 cannot overflow.
    if (value.typeId() == QMetaType::Double) {
        const double d = value.toDouble();
        if (std::isfinite(d) && d == std::trunc(d) && std::abs(d) < 1e15)
            return QString::number(qint64(d));
    }
    return value.toString();
}

// The order of the keys is their priority, and a null is passed over: with "price" null and
// "extra_price" 0.5 the result is 0.5 and foundKey "extra_price". When nothing is found, foundKey
// keeps its value; money() then returns before it would use the key.
QVariant firstPresent(const QVariantMap &map, std::initializer_list<const char *> keys, QString *foundKey = nullptr)
{
    for (const char *key : keys) {
        const QVariant v = map.value(QString::fromLatin1(key));
        if (isPresent(v)) {
            if (foundKey)
                *foundKey = QString::fromLatin1(key);
            return v;
        }
    }
    return {};
}

// Anything but a list gives an empty result, so callers can loop over an optional key without
// testing it first. The order of the maps is kept.
QList<QVariantMap> mapsOf(const QVariant &value)
{
    QList<QVariantMap> out;
    if (!isList(value))
        return out;
    for (const QVariant &element : value.toList()) {
        if (isMap(element))
            out.append(element.toMap());
    }
    return out;
}

// " x 2" for a quantity above 1 ("qty" of the kiosk's own order items).
QString quantitySuffix(const QVariantMap &entry)
{
    bool ok = false;
    const int qty = textOf(entry.value(QStringLiteral("qty"))).toInt(&ok);
    return ok && qty > 1 ? QStringLiteral(" x ") + QString::number(qty) : QString();
}

// The factor for an extra's price. Absent, unreadable, zero and negative quantities count as 1,
// the same cases in which quantitySuffix prints nothing, so the printed count and the multiplied
// price agree.
int quantityOf(const QVariantMap &entry)
{
    bool ok = false;
    const int qty = textOf(entry.value(QStringLiteral("qty"))).toInt(&ok);
    return ok && qty > 1 ? qty : 1;
}

// Names of a list of maps with "name", or of plain texts.
QStringList namesOf(const QVariant &value)
{
    QStringList out;
    if (!isList(value))
        return out;
    for (const QVariant &element : value.toList()) {
        // A map without a usable name is dropped together with its quantity, so no line such as "
        // x 2" can appear on its own.
        if (isMap(element)) {
            const QVariantMap m = element.toMap();
            const QString name = textOf(m.value(QStringLiteral("name")));
            if (!name.isEmpty())
                out.append(name + quantitySuffix(m));
        } else if (element.typeId() == QMetaType::QString && !element.toString().isEmpty()) {
            out.append(element.toString());
        }
    }
    return out;
}

// Serves both order shapes, since a missing key simply adds no line. The order of the blocks below
// is the order on paper.
QStringList linesFromOptionMap(const QVariantMap &o, const QString &symbol)
{
    QStringList lines;
    for (const QVariantMap &combo : mapsOf(o.value(QStringLiteral("combo_items")))) {
        const QString name = textOf(combo.value(QStringLiteral("item_name")));
        if (!name.isEmpty())
            lines.append(name);
    }

    const QVariant size = o.value(QStringLiteral("size"));
    // A size that is not a map, such as a plain text, adds no line.
    if (isMap(size)) {
        const QString name = textOf(size.toMap().value(QStringLiteral("name")));
        if (!name.isEmpty())
            lines.append(QStringLiteral("Size: ") + name);
    }

    // A map in the back office shape, a list (one entry per crust group) in the kiosk's.
    const QVariant crust = o.value(QStringLiteral("crust"));
    // Both crust shapes are brought into one list here, so a single loop writes them and two crust
    // groups give two "Crust: " lines.
    QList<QVariantMap> crusts;
    if (isMap(crust))
        crusts.append(crust.toMap());
    else
        crusts = mapsOf(crust);
    for (const QVariantMap &c : crusts) {
        const QString name = textOf(c.value(QStringLiteral("name")));
        if (!name.isEmpty())
            lines.append(QStringLiteral("Crust: ") + name);
    }

    const QString spicy = textOf(o.value(QStringLiteral("spicy_level")));
    if (!spicy.isEmpty())
        lines.append(QStringLiteral("Spicy Level: ") + spicy);

    for (const QVariantMap &g : mapsOf(o.value(QStringLiteral("customize_groups")))) {
        const QString selected = textOf(g.value(QStringLiteral("selected")));
        // An ingredient left as it comes is no change worth printing.
        if (selected.isEmpty() || selected.compare(QLatin1String("regular"), Qt::CaseInsensitive) == 0)
            continue;
        QString label = textOf(g.value(QStringLiteral("type_name")));
        if (label.isEmpty())
            label = textOf(g.value(QStringLiteral("group_name")));
        if (label.isEmpty())
            label = QStringLiteral("Customize");
        // For the label "Onion", "remove" gives "Onion (No)" and "double" gives "Onion (double)".
        const QString choice =
            selected.compare(QLatin1String("remove"), Qt::CaseInsensitive) == 0 ? QStringLiteral("No") : selected;
        lines.append(label + QStringLiteral(" (") + choice + QLatin1Char(')'));
    }

    for (const QVariantMap &extra : mapsOf(o.value(QStringLiteral("additional_ingredients")))) {
        const QString name = textOf(extra.value(QStringLiteral("name")));
        if (name.isEmpty())
            continue;
        QString key;
        const QVariant priceValue = firstPresent(extra, {"price", "extra_price"}, &key);
        // The price is per unit: 0.5 with a "qty" of 2 prints "Extra Cheese x 2 (£1.00)". A
        // missing price counts as 0 and leaves the brackets out, but one that is not a number
        // throws and ends the reading of the whole order's items.
        const double price = OrderMapReader::money(priceValue, key).value_or(0) * quantityOf(extra);
        QString line = QStringLiteral("Extra ") + name + quantitySuffix(extra);
        if (price > 0)
            line += QStringLiteral(" (") + symbol + Money::toFixed2(price) + QLatin1Char(')');
        lines.append(line);
    }

    // Just the chosen names are printed, without a heading for their group; the same holds for
    // "groups" at the end.
    for (const QVariantMap &group : mapsOf(o.value(QStringLiteral("choose_groups"))))
        lines.append(namesOf(group.value(QStringLiteral("selected_options"))));

    for (const QString &side : namesOf(o.value(QStringLiteral("sides"))))
        lines.append(QStringLiteral("Sides: ") + side);
    for (const QString &drink : namesOf(o.value(QStringLiteral("drinks"))))
        lines.append(QStringLiteral("Drink: ") + drink);

    for (const QVariantMap &group : mapsOf(o.value(QStringLiteral("groups"))))
        lines.append(namesOf(group.value(QStringLiteral("selected_items"))));
    return lines;
}

} // namespace

OrderMapReader::OrderMapReader(QVariantMap order)
    : m_order(std::move(order))
{
}

// The trimming matters to isVoid(), which must see a number made of blanks as empty.
QString OrderMapReader::orderNumber() const
{
    return textOf(m_order.value(QStringLiteral("order_number"))).trimmed();
}

bool OrderMapReader::isVoid() const
{
    const QString number = orderNumber();
    if (number.isEmpty() || number == QLatin1String("-"))
        return true;
    // Going through textOf lets the number 0 match as well as the text "0". A missing status gives
    // an empty text and does not make the order void.
    const QString status = textOf(m_order.value(QStringLiteral("status")));
    if (status == QLatin1String("0") || status == QLatin1String("failed"))
        return true;
    return textOf(m_order.value(QStringLiteral("payment_status"))).compare(QLatin1String("failed"), Qt::CaseInsensitive) == 0;
}

QString OrderMapReader::orderNumberText() const
{
    return isVoid() ? kVoidOrderText : orderNumber();
}

QString OrderMapReader::paymentLabel() const
{
    // A code sent as the number 1 or 2 is text by now, so one comparison covers both forms.
    const QString method = textOf(m_order.value(QStringLiteral("payment_method"))).trimmed();
    if (method.isEmpty() || method == QLatin1String("1"))
        return QStringLiteral("Pay at Counter");
    if (method == QLatin1String("2") || method.compare(QLatin1String("card"), Qt::CaseInsensitive) == 0)
        return QStringLiteral("Pay by Card");
    return method.toUpper();
}

QString OrderMapReader::orderTypeLabel() const
{
    const QString type = textOf(m_order.value(QStringLiteral("order_type")));
    // The codes are compared whole, but the words are searched for in lower case, so "Dine-In" and
    // "dine_in" both give "Dine In". The original spelling is kept in type for the last return.
    const QString lower = type.toLower();
    if (type == QLatin1String("2") || lower.contains(QLatin1String("dine")))
        return QStringLiteral("Dine In");
    if (type == QLatin1String("3") || lower.contains(QLatin1String("deli")))
        return QStringLiteral("Delivery");
    if (type == QLatin1String("1") || type.isEmpty())
        return QStringLiteral("Takeaway");
    return type;
}

QString OrderMapReader::customerName() const
{
    const QString name = textOf(m_order.value(QStringLiteral("customer_name"))).trimmed();
    return name.isEmpty() ? kGuest : name;
}

QString OrderMapReader::createdAtText() const
{
    return formatDateTime(m_order.value(QStringLiteral("created_at")));
}

double OrderMapReader::total() const
{
    return money(m_order.value(QStringLiteral("total")), QStringLiteral("total")).value_or(0);
}

// A subtotal of 0 is a value and stays 0; just an absent or null one falls back to total(), which
// can throw in its turn.
double OrderMapReader::subtotal() const
{
    const std::optional<double> sub = money(m_order.value(QStringLiteral("subtotal")), QStringLiteral("subtotal"));
    return sub ? *sub : total();
}

double OrderMapReader::deliveryFee() const
{
    return money(m_order.value(QStringLiteral("delivery_fee")), QStringLiteral("delivery_fee")).value_or(0);
}

double OrderMapReader::discountAmount() const
{
    QString key;
    // A "discount_amount" of 0 is present and wins, even beside a "coupon_amount" of 2. The found
    // key is passed on so that an error names the field that was really read.
    const QVariant v = firstPresent(m_order, {"discount_amount", "coupon_amount"}, &key);
    return money(v, key).value_or(0);
}

QList<OrderMapReader::Item> OrderMapReader::items(const QString &currencySymbol) const
{
    QList<Item> out;
    for (const char *key : {"items", "order_items"}) {
        const QVariant list = m_order.value(QString::fromLatin1(key));
        if (!isList(list) || list.toList().isEmpty())
            continue;
        for (const QVariantMap &item : mapsOf(list))
            out.append(readItem(item, currencySymbol));
        // The two lists are never merged: the first non-empty one is final, even if none of its
        // elements is a map and the result stays empty.
        break;
    }
    return out;
}

OrderMapReader::Item OrderMapReader::readItem(const QVariantMap &item, const QString &currencySymbol)
{
    Item out;
    out.name = textOf(firstPresent(item, {"item_name", "combo_name", "name"}));
    const QString quantity = textOf(item.value(QStringLiteral("quantity")));
    out.quantityText = quantity.isEmpty() ? QStringLiteral("1") : quantity;
    QString key;
    // The price is printed as it stands and not multiplied by the quantity, so the keys that name
    // a total are tried before "item_price" and "price".
    const QVariant price = firstPresent(item, {"total_price", "item_total_price", "item_price", "price"}, &key);
    out.price = money(price, key).value_or(0);
    out.optionLines = optionLines(item, currencySymbol);
    return out;
}

QStringList OrderMapReader::optionLines(const QVariantMap &item, const QString &currencySymbol)
{
    QStringList lines;
    const QVariant options = item.value(QStringLiteral("options"));
    // The type of "options" alone decides the source. An empty map or list still counts as given,
    // so the item's own keys are read just when "options" is neither of the two.
    if (isMap(options)) {
        lines = linesFromOptionMap(options.toMap(), currencySymbol);
    } else if (isList(options)) {
        for (const QVariantMap &entry : mapsOf(options)) {
            const QString name = textOf(entry.value(QStringLiteral("name")));
            if (!name.isEmpty())
                lines.append(name);
        }
    } else {
        // The kiosk's own order items carry their choices as keys of the item.
        lines = linesFromOptionMap(item, currencySymbol);
    }
    const QString note = textOf(item.value(QStringLiteral("special_instructions"))).trimmed();
    if (!note.isEmpty())
        lines.append(QStringLiteral("Note: ") + note);
    return lines;
}

// Zero and negative numbers are returned like others; callers decide what to print. A missing
// value gives nullopt, so each caller can choose its own fallback.
std::optional<double> OrderMapReader::money(const QVariant &value, const QString &key)
{
    if (!isPresent(value))
        return std::nullopt;
    switch (value.typeId()) {
    case QMetaType::Double:
    case QMetaType::Float:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong: {
        const double d = value.toDouble();
        // NaN and infinity leave the switch and reach the throw, as do types without a case, such
        // as bool or a map.
        if (std::isfinite(d))
            return d;
        break;
    }
    case QMetaType::QString: {
        static const QRegularExpression decimal(QStringLiteral("^-?\\d+(\\.\\d+)?$"));
        const QString text = value.toString().trimmed();
        if (decimal.match(text).hasMatch())
            return text.toDouble();
        break;
    }
    default:
        break;
    }
    throw KioskError(QStringLiteral("The order's \"%1\" is not a number.").arg(key));
}

std::optional<OrderMapReader::StatedDateTime> OrderMapReader::parseDateTime(const QString &text)
{
    // Groups 1 to 6 are year, month, day, hour, minute and optional seconds; group 7 is the
    // optional zone. Fractions of a second are matched but dropped.
    static const QRegularExpression form(QStringLiteral(
        "^(\\d{4})-(\\d{2})-(\\d{2})[T ](\\d{2}):(\\d{2})(?::(\\d{2})(?:\\.\\d+)?)?\\s*(Z|[+-]\\d{2}(?::?\\d{2})?)?$"),
        QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch m = form.match(text.trimmed());
    if (!m.hasMatch())
        return std::nullopt;
    StatedDateTime out;
    out.date = QDate(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
    out.time = QTime(m.captured(4).toInt(), m.captured(5).toInt(), m.captured(6).isEmpty() ? 0 : m.captured(6).toInt());
    // The pattern checks just the digits, so "2025-02-30T10:00" matches and is turned away here,
    // as is an hour of 25.
    if (!out.date.isValid() || !out.time.isValid())
        return std::nullopt;
    // Without a zone offsetSeconds stays unset, which keeps "no zone given" apart from an offset
    // of 0.
    const QString zone = m.captured(7);
    if (zone.compare(QLatin1String("Z"), Qt::CaseInsensitive) == 0) {
        out.offsetSeconds = 0;
    } else if (!zone.isEmpty()) {
        // With the sign and colon gone, "+05:30" becomes "0530": 5 * 3600 + 30 * 60 = 19800
        // seconds. "-03" has no minutes and gives -10800.
        QString digits = zone.mid(1);
        digits.remove(QLatin1Char(':'));
        const int hours = digits.left(2).toInt();
        const int minutes = digits.size() > 2 ? digits.mid(2, 2).toInt() : 0;
        out.offsetSeconds = (zone.startsWith(QLatin1Char('-')) ? -1 : 1) * (hours * 3600 + minutes * 60);
    }
    return out;
}

QString OrderMapReader::monthName(int month)
{
    static const char *const names[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    // A month outside 1 to 12 gives an empty text instead of reading past the table.
    return month >= 1 && month <= 12 ? QString::fromLatin1(names[month - 1]) : QString();
}

QString OrderMapReader::formatDateTime(const QVariant &value)
{
    if (!isPresent(value))
        return {};
    const QString text = textOf(value);
    const std::optional<StatedDateTime> parsed = parseDateTime(text);
    if (!parsed)
        return text;
    return QStringLiteral("%1 %2 %3 - %4:%5")
        .arg(parsed->date.day(), 2, 10, QLatin1Char('0'))
        .arg(monthName(parsed->date.month()))
        .arg(parsed->date.year())
        .arg(parsed->time.hour(), 2, 10, QLatin1Char('0'))
        .arg(parsed->time.minute(), 2, 10, QLatin1Char('0'));
}

} // namespace kelvo
