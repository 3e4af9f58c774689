/*
 * Turns loosely typed order maps into display texts: item names, prices, one line per chosen
 * option, and titles and details for transaction entries. optionLinesOf is the centre: it looks at
 * the type of "options" and passes the work to the map reader or the list reader. Both append to
 * the list they are given, so the order of the code blocks is the order of the lines. Nothing is
 * carried over between calls, and list entries of an unexpected type are skipped, so one malformed
 * entry costs its own line and not the order.
 */
#include "back_office/order_detail_lines.h"

#include "back_office/back_office_format.h"
#include "printing/order_map_reader.h"

#include <QRegularExpression>

namespace kelvo::BackOffice {

namespace {

// Only the first character changes: "noOnion" becomes "NoOnion", not "Noonion".
QString upperFirst(const QString &text)
{
    if (text.isEmpty())
        return text;
    return text.left(1).toUpper() + text.mid(1);
}

// The stored type must match exactly; a QVariantHash or a QJsonObject does not count as a map
// here.
bool isMap(const QVariant &v)
{
    return v.typeId() == QMetaType::QVariantMap;
}

// A QStringList has its own type id and fails this test, even though toList() could convert it.
bool isList(const QVariant &v)
{
    return v.typeId() == QMetaType::QVariantList;
}

// "Side: " lines of sides and drinks: maps with a "name", or plain texts.
void namedEntries(const QVariant &list, const QString &lead, QStringList &lines)
{
    // toList() on a missing key gives an empty list, so an item without sides or drinks adds
    // nothing.
    for (const QVariant &entry : list.toList()) {
        if (isMap(entry)) {
            const QVariant name = entry.toMap().value(QStringLiteral("name"));
            if (isPresent(name))
                lines.append(lead + textOf(name));
        } else if (entry.typeId() == QMetaType::QString) {
            lines.append(lead + entry.toString());
        }
    }
}

// Looks the keys up in a fixed order, because a QVariantMap iterates alphabetically and would put
// "additional_ingredients" before "size". The map may also be the whole item, see optionLinesOf,
// so a key added here must not be one that items use for something else.
void mapFormLines(const QVariantMap &options, QStringList &lines)
{
    for (const QVariant &e : options.value(QStringLiteral("combo_items")).toList()) {
        if (!isMap(e))
            continue;
        const QVariantMap combo = e.toMap();
        const QString name = textOf(combo.value(QStringLiteral("item_name")));
        if (name.isEmpty())
            continue;
        const QVariant qty = combo.value(QStringLiteral("quantity"));
        // Without a quantity one is assumed: an "item_name" of "Fries" alone gives "Combo: 1 x
        // Fries".
        lines.append(QStringLiteral("Combo: ") + (isPresent(qty) ? textOf(qty) : QStringLiteral("1"))
                     + QStringLiteral(" x ") + name);
    }
    const QVariant size = options.value(QStringLiteral("size"));
    if (isMap(size) && isPresent(size.toMap().value(QStringLiteral("name"))))
        lines.append(QStringLiteral("Size: ") + textOf(size.toMap().value(QStringLiteral("name"))));
    // The backend keeps one crust as a map; the kiosk sends a list of them.
    const QVariant crust = options.value(QStringLiteral("crust"));
    // A crust map without a name fails this test and the list test as well, so it adds no line.
    if (isMap(crust) && isPresent(crust.toMap().value(QStringLiteral("name")))) {
        lines.append(QStringLiteral("Crust: ") + textOf(crust.toMap().value(QStringLiteral("name"))));
    } else if (isList(crust)) {
        for (const QVariant &c : crust.toList()) {
            if (isMap(c) && isPresent(c.toMap().value(QStringLiteral("name"))))
                lines.append(QStringLiteral("Crust: ") + textOf(c.toMap().value(QStringLiteral("name"))));
        }
    }
    const QString spice = textOf(options.value(QStringLiteral("spicy_level")));
    if (!spice.isEmpty())
        lines.append(QStringLiteral("Spice: ") + spice);
    for (const QVariant &e : options.value(QStringLiteral("customize_groups")).toList()) {
        if (!isMap(e))
            continue;
        const QVariantMap group = e.toMap();
        const QString selected = textOf(group.value(QStringLiteral("selected")));
        // A group in which nothing was selected is left out, label included.
        if (selected.isEmpty())
            continue;
        QString label = textOf(group.value(QStringLiteral("type_name")));
        // The label falls back from "type_name" to "group_name" to a fixed word. With only
        // "group_name" "Salad" and "selected" "extra" the line reads "Salad: Extra".
        if (!isPresent(group.value(QStringLiteral("type_name"))))
            label = isPresent(group.value(QStringLiteral("group_name"))) ? textOf(group.value(QStringLiteral("group_name")))
                                                                          : QStringLiteral("Customize");
        // "remove" is matched in any case, so "REMOVE" shows as "Remove"; other choices keep their
        // remaining letters, so "EXTRA" stays "EXTRA".
        const QString choice = selected.toLower() == QLatin1String("remove") ? QStringLiteral("Remove") : upperFirst(selected);
        lines.append(label + QStringLiteral(": ") + choice);
    }
    for (const QVariant &e : options.value(QStringLiteral("additional_ingredients")).toList()) {
        if (!isMap(e))
            continue;
        const QVariantMap extra = e.toMap();
        const QString name = textOf(extra.value(QStringLiteral("name")));
        if (name.isEmpty())
            continue;
        bool ok = false;
        // The quantity is parsed from its text, so it may be stored as a number or as a string.
        // Missing or unparsable text such as "two" leaves ok false and counts as 1.
        int qty = textOf(extra.value(QStringLiteral("qty"))).toInt(&ok);
        if (!ok)
            qty = 1;
        // The count is written from 2 up: 2 gives "Extra: 2 x Cheese", while 1 gives "Extra:
        // Cheese".
        lines.append(QStringLiteral("Extra: ") + (qty >= 2 ? QString::number(qty) + QStringLiteral(" x ") : QString()) + name);
    }
    for (const QVariant &e : options.value(QStringLiteral("choose_groups")).toList()) {
        if (!isMap(e))
            continue;
        const QVariantMap group = e.toMap();
        const QVariant selected = group.value(QStringLiteral("selected_options"));
        if (!isList(selected))
            continue;
        const QString label = isPresent(group.value(QStringLiteral("name"))) ? textOf(group.value(QStringLiteral("name")))
                                                                              : QStringLiteral("Choice");
        // Each pick gets its own line under the same label: "Sauce" with "Mayo" and "Ketchup"
        // gives "Sauce: Mayo" and "Sauce: Ketchup".
        for (const QVariant &o : selected.toList()) {
            if (isMap(o) && isPresent(o.toMap().value(QStringLiteral("name"))))
                lines.append(label + QStringLiteral(": ") + textOf(o.toMap().value(QStringLiteral("name"))));
        }
    }
    namedEntries(options.value(QStringLiteral("sides")), QStringLiteral("Side: "), lines);
    namedEntries(options.value(QStringLiteral("drinks")), QStringLiteral("Drink: "), lines);
    // Works like "choose_groups", but the picks are under "selected_items" and the fallback label
    // differs.
    for (const QVariant &e : options.value(QStringLiteral("groups")).toList()) {
        if (!isMap(e))
            continue;
        const QVariantMap group = e.toMap();
        const QVariant selected = group.value(QStringLiteral("selected_items"));
        if (!isList(selected))
            continue;
        const QString label = isPresent(group.value(QStringLiteral("name"))) ? textOf(group.value(QStringLiteral("name")))
                                                                              : QStringLiteral("Group");
        for (const QVariant &o : selected.toList()) {
            if (isMap(o) && isPresent(o.toMap().value(QStringLiteral("name"))))
                lines.append(label + QStringLiteral(": ") + textOf(o.toMap().value(QStringLiteral("name"))));
        }
    }
}

// Here each choice is a flat entry with a name and a type, and the lines keep the order of the
// list.
void listFormLines(const QVariantList &options, QStringList &lines)
{
    for (const QVariant &e : options) {
        if (!isMap(e))
            continue;
        const QVariantMap option = e.toMap();
        const QString name = textOf(option.value(QStringLiteral("name")));
        if (name.isEmpty())
            continue;
        const QString type = textOf(option.value(QStringLiteral("option_type")));
        const QString label = formatOptionType(type);
        // These three types have only a generic label, which would tell staff nothing, so the name
        // stands alone. The same goes for an empty label, which formatOptionType returns for an
        // empty type or one like "12_3".
        if (type == QLatin1String("customize") || type == QLatin1String("choose") || type == QLatin1String("combo_group")
            || label.isEmpty())
            lines.append(name);
        else
            lines.append(label + QStringLiteral(": ") + name);
    }
}

} // namespace

QList<QVariantMap> orderItemsOf(const QVariantMap &order)
{
    for (const char *key : {"items", "order_items", "orderItems", "products"}) {
        const QVariant value = order.value(QLatin1String(key));
        // An empty list does not end the search: with "items" empty and "products" filled, the
        // products are returned.
        if (!isList(value) || value.toList().isEmpty())
            continue;
        QList<QVariantMap> items;
        for (const QVariant &e : value.toList()) {
            if (isMap(e))
                items.append(e.toMap());
        }
        return items; // the search stops at the first non-empty list
    }
    return {};
}

QString itemNameOf(const QVariantMap &item)
{
    for (const char *key : {"item_name", "combo_name", "name"}) {
        const QVariant v = item.value(QLatin1String(key));
        if (isPresent(v))
            return textOf(v);
    }
    return {};
}

// The value is returned as stored, so the caller does the money formatting. Without any of the
// keys the result is an invalid QVariant.
QVariant itemPriceOf(const QVariantMap &item)
{
    for (const char *key : {"total_price", "item_total_price", "item_price", "price"}) {
        const QVariant v = item.value(QLatin1String(key));
        if (isPresent(v))
            return v;
    }
    return {};
}

QStringList optionLinesOf(const QVariantMap &item)
{
    QStringList lines;
    const QVariant options = item.value(QStringLiteral("options"));
    // The type of "options" decides where the choices are read. An empty map still counts as the
    // map form, so the item's own keys are then not consulted; they are read only when "options"
    // is absent.
    if (isMap(options))
        mapFormLines(options.toMap(), lines);
    else if (isList(options))
        listFormLines(options.toList(), lines);
    else if (!isPresent(options))
        mapFormLines(item, lines); // the kiosk's shape: the choices sit on the item
    // The note is read from the item in every form, never from "options", and is appended after
    // the choices to stay last.
    const QString note = textOf(item.value(QStringLiteral("special_instructions")));
    if (!note.isEmpty())
        lines.append(QStringLiteral("Note: ") + note);
    return lines;
}

QString formatOptionType(const QString &type)
{
    // Holds the labels that the general rule below would not produce, such as "spicy_level", which
    // would become "Spicy Level", along with some that it would. The table is built once, on the
    // first call.
    static const QHash<QString, QString> known = {
        {QStringLiteral("size"), QStringLiteral("Size")},
        {QStringLiteral("crust"), QStringLiteral("Crust")},
        {QStringLiteral("spicy_level"), QStringLiteral("Spice Level")},
        {QStringLiteral("customize"), QStringLiteral("Customise")},
        {QStringLiteral("additional"), QStringLiteral("Extra")},
        {QStringLiteral("choose"), QStringLiteral("Choice")},
        {QStringLiteral("side"), QStringLiteral("Side")},
        {QStringLiteral("drink"), QStringLiteral("Drink")},
        {QStringLiteral("combo_group"), QStringLiteral("Group")},
    };
    const auto it = known.constFind(type);
    if (it != known.cend())
        return *it;
    // Two numbers joined by an underscore, such as "12_3", make no readable label; the empty
    // result tells listFormLines to print the name alone.
    static const QRegularExpression numbered(QStringLiteral("^\\d+_\\d+$"));
    if (numbered.match(type).hasMatch())
        return {};
    QStringList parts = type.split(QLatin1Char('_'));
    // The reference is needed, since the parts are changed in place before they are joined again.
    for (QString &part : parts)
        part = upperFirst(part);
    return parts.join(QLatin1Char(' '));
}

QString transactionTitle(const QVariantMap &entry)
{
    QString event = textOf(entry.value(QStringLiteral("event")));
    if (!isPresent(entry.value(QStringLiteral("event"))))
        event = QStringLiteral("action");
    // Underscores become spaces before the split, so "card payment_failed" and
    // "card_payment_failed" both give "Card Payment Failed".
    event.replace(QLatin1Char('_'), QLatin1Char(' '));
    QStringList words = event.split(QLatin1Char(' '));
    for (QString &w : words)
        w = upperFirst(w);
    return words.join(QLatin1Char(' '));
}

namespace {

// The method flag matters for "1" alone: it reads as cash when it comes from "payment_method", but
// stays "1" when it comes from "payment_type". Matching ignores case, and an unknown text is
// returned with its case unchanged.
QString paymentLabel(const QString &text, bool method)
{
    const QString lower = text.toLower();
    if (lower == QLatin1String("dojo"))
        return QStringLiteral("Dojo");
    if (lower == QLatin1String("teya"))
        return QStringLiteral("Teya");
    if (lower == QLatin1String("worldpay"))
        return QStringLiteral("Worldpay");
    if (lower == QLatin1String("cod") || (method && lower == QLatin1String("1")))
        return QStringLiteral("Cash (COD)");
    if (lower == QLatin1String("card"))
        return QStringLiteral("Card");
    return text;
}

} // namespace

QString transactionDetail(const QVariantMap &entry)
{
    QStringList parts;
    // Adds a labelled part only when the key is present, so the joined line has no empty labels or
    // stray commas.
    auto part = [&](const char *key, const char *label) {
        const QVariant v = entry.value(QLatin1String(key));
        if (isPresent(v))
            parts.append(QLatin1String(label) + textOf(v));
    };
    part("dojo_session_id", "Dojo Session ID: ");
    part("teya_payment_request_id", "Teya Payment ID: ");
    part("worldpay_payment_id", "Worldpay Payment ID: ");
    part("order_number", "Order Number: ");
    // "payment_method" is consulted only when "payment_type" is absent. An entry with
    // "order_number" "A12" and "payment_type" "cod" gives "Order Number: A12, Payment Type: Cash
    // (COD)".
    if (isPresent(entry.value(QStringLiteral("payment_type"))))
        parts.append(QStringLiteral("Payment Type: ") + paymentLabel(textOf(entry.value(QStringLiteral("payment_type"))), false));
    else if (isPresent(entry.value(QStringLiteral("payment_method"))))
        parts.append(QStringLiteral("Payment Method: ") + paymentLabel(textOf(entry.value(QStringLiteral("payment_method"))), true));
    return parts.join(QStringLiteral(", "));
}

QVariant orderDiscountOf(const QVariantMap &order)
{
    // The reader may throw on a bad value; catching it here keeps the exception out of the
    // property getter that asks for the discount.
    try {
        return OrderMapReader(order).discountAmount();
    } catch (const std::exception &) {
        return {}; // not a number: shown as none
    }
}

QString paymentMethodLabel(const QVariant &method)
{
    if (!isPresent(method))
        return QStringLiteral("Unknown");
    // The kiosk sends the method as a number: 1 at the counter, 2 by card.
    if (method.typeId() != QMetaType::QString) {
        // Only values not stored as text are translated: the number 2 becomes "Pay by Card", while
        // the string "2" is shown as "2".
        const QString text = textOf(method);
        if (text == QLatin1String("1"))
            return QStringLiteral("Pay at Counter");
        if (text == QLatin1String("2"))
            return QStringLiteral("Pay by Card");
    }
    return textOf(method);
}

} // namespace kelvo::BackOffice
