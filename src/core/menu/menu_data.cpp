/*
 * Turns the backend's menu JSON into immutable product values. A static parser fills one shared
 * data block per product and recurses into itself for suggestions and combo items; small readers
 * above it apply the same rules for texts, numbers, flags and lists to each key. A misfit throws
 * an error that starts at the offending key and gains a path segment at each enclosing list or
 * section on its way out. The list functions at the end catch that error per entry, so one bad
 * product costs only itself. Accessors read the shared block, which nothing changes once a product
 * holds it.
 */
#include "core/menu/menu_data.h"

#include <QJsonDocument>
#include <QLocale>

#include <cmath>
#include <limits>

namespace kelvo {

// ---- MenuParseError ---------------------------------------------------------------------------

MenuParseError::MenuParseError(const QString &path, const QString &reason)
    : std::runtime_error((path.isEmpty() ? reason : path + QStringLiteral(": ") + reason).toStdString())
    , m_path(path)
    , m_reason(reason)
{
}

QString MenuParseError::message() const
{
    // Must give the same text as the constructor builds for what(), which exists so that code
    // catching std::runtime_error sees the path too.
    return m_path.isEmpty() ? m_reason : m_path + QStringLiteral(": ") + m_reason;
}

MenuParseError MenuParseError::within(const QString &prefix) const
{
    // An error raised about the entry itself has no inner key yet, so the prefix becomes the whole
    // path and no trailing dot appears.
    if (m_path.isEmpty())
        return MenuParseError(prefix, m_reason);
    // Callers apply this from the inside out. A bad part id starts as "item_id", becomes
    // "items[2].item_id" in the inner list and "groups[0].items[2].item_id" in the outer one.
    return MenuParseError(prefix + QLatin1Char('.') + m_path, m_reason);
}

// ---- ProductAddon -----------------------------------------------------------------------------

bool ProductAddon::hasAnyCustomizations() const
{
    // Only the outer lists are looked at: a crust group whose own options are empty still counts
    // as a customization, matching the test that decides whether a product gets an addon.
    if (!sizes.isEmpty() || !spicyGroups.isEmpty() || !crustGroups.isEmpty()
        || !customizeGroups.isEmpty() || !extraIngredients.isEmpty() || !chooseGroups.isEmpty())
        return true;
    return hasSidesOrDrinks();
}

bool ProductAddon::hasSidesOrDrinks() const
{
    return !sides.isEmpty() || !drinks.isEmpty();
}

// ---- MenuProduct ------------------------------------------------------------------------------

// Defaults are those of an empty product object.
struct MenuProduct::Data
{
    // Unset means the JSON gave no id, which differs from an id of 0; idOrZero() merges the two,
    // so check hasId() where that matters.
    std::optional<qint64> id;
    QString name;
    QString description;
    double price = 0;
    std::optional<double> strikePrice;
    double mealPrice = 0;
    double mealTakeawayPrice = 0;
    QString image;
    // Read as text, so a numeric 12 or 12.0 in the JSON is held as "12" and compares equal to a
    // category sent as the string "12".
    QString categoryId;
    std::optional<ProductAddon> addon;
    QList<MenuProduct> suggestions;
    bool isCombo = false;
    // The two flags that default to true are read with unlessFalse(), the false one with isTrue().
    // Change a default here together with its reader, or MenuProduct() and the parse of an empty
    // object will differ.
    bool withoutMeal = true;
    QList<ComboGroup> comboGroups;
    bool customization = true;
};

namespace {

const std::shared_ptr<const MenuProduct::Data> &emptyProductData()
{
    // Built on first use and shared by default-constructed products, so creating one allocates
    // nothing. Sharing works because the data is const.
    static const std::shared_ptr<const MenuProduct::Data> empty =
        std::make_shared<const MenuProduct::Data>();
    return empty;
}

} // namespace

MenuProduct::MenuProduct()
    : m_d(emptyProductData())
{
}

// The accessors dereference this pointer without a check, so it must not be null. The parser hands
// over its only reference, which fixes the data from here on.
MenuProduct::MenuProduct(std::shared_ptr<const Data> d)
    : m_d(std::move(d))
{
}

// The accessors live in this file because Data is an incomplete type in the header. Those
// returning a reference point into the shared block, so the reference lasts only as long as some
// copy of the product does.
std::optional<qint64> MenuProduct::id() const { return m_d->id; }
const QString &MenuProduct::name() const { return m_d->name; }
const QString &MenuProduct::description() const { return m_d->description; }
double MenuProduct::price() const { return m_d->price; }
std::optional<double> MenuProduct::strikePrice() const { return m_d->strikePrice; }
double MenuProduct::mealPrice() const { return m_d->mealPrice; }
double MenuProduct::mealTakeawayPrice() const { return m_d->mealTakeawayPrice; }
const QString &MenuProduct::image() const { return m_d->image; }
const QString &MenuProduct::categoryId() const { return m_d->categoryId; }
const std::optional<ProductAddon> &MenuProduct::addon() const { return m_d->addon; }
const QList<MenuProduct> &MenuProduct::suggestions() const { return m_d->suggestions; }
bool MenuProduct::isCombo() const { return m_d->isCombo; }
bool MenuProduct::withoutMeal() const { return m_d->withoutMeal; }
const QList<ComboGroup> &MenuProduct::comboGroups() const { return m_d->comboGroups; }
bool MenuProduct::customization() const { return m_d->customization; }

// ---- Reading JSON values ----------------------------------------------------------------------

namespace {

using Key = QLatin1StringView;

bool isAbsent(const QJsonValue &v)
{
    // A missing key reads as undefined and an explicit null as null; treating them alike here is
    // what gives both the default in the readers below.
    return v.isUndefined() || v.isNull();
}

QString typeName(const QJsonValue &v)
{
    switch (v.type()) {
    case QJsonValue::Bool: return QStringLiteral("a bool");
    case QJsonValue::Double: return QStringLiteral("a number");
    case QJsonValue::String: return QStringLiteral("a text");
    case QJsonValue::Array: return QStringLiteral("an array");
    case QJsonValue::Object: return QStringLiteral("an object");
    // Covers null and undefined. Most callers have already handled absent values, but a null entry
    // inside an array does get here and is reported as "got nothing".
    default: return QStringLiteral("nothing");
    }
}

// Being noreturn, it lets callers go on after the type check as if the value had the expected
// type.
[[noreturn]] void fail(Key key, const QString &expected, const QJsonValue &got)
{
    throw MenuParseError(QString(key), expected + QStringLiteral(", got ") + typeName(got));
}

// The value as a whole number when it is one that fits in 64 bits (12 and 12.0 alike).
std::optional<qint64> exactInteger(const QJsonValue &v)
{
    // toInteger() answers its fallback unless the value is a whole number that fits; two different
    // fallbacks tell a real answer from a fallback.
    const qint64 a = v.toInteger(0);
    const qint64 b = v.toInteger(1);
    // For 7 both calls answer 7. For 2.5 they answer 0 and 1, which differ. A real 0 or 1 is still
    // recognised, since both calls then agree on it.
    if (a != b)
        return std::nullopt;
    return a;
}

QString numberText(const QJsonValue &v)
{
    if (const auto i = exactInteger(v))
        return QString::number(*i);
    // Gives the fewest digits that read back as the same double, so 2.5 prints as "2.5" and 0.1
    // without a tail of rounding digits. Numbers too large for 64 bits also come through here and
    // may use an exponent.
    return QString::number(v.toDouble(), 'g', QLocale::FloatingPointShortest);
}

// Text of a value: strings as they are, numbers in decimal, bools as true/false.
QString text(const QJsonObject &o, Key key, const QString &fallback = QString())
{
    const QJsonValue v = o.value(key);
    // This reader never fails: nested arrays and objects become compact JSON. The fallback applies
    // only to absent values, so a label sent as an empty string stays empty and does not turn into
    // the default label.
    switch (v.type()) {
    case QJsonValue::String: return v.toString();
    case QJsonValue::Double: return numberText(v);
    case QJsonValue::Bool: return v.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case QJsonValue::Array:
        return QString::fromUtf8(QJsonDocument(v.toArray()).toJson(QJsonDocument::Compact));
    case QJsonValue::Object:
        return QString::fromUtf8(QJsonDocument(v.toObject()).toJson(QJsonDocument::Compact));
    default: return fallback;
    }
}

double real(const QJsonObject &o, Key key, double fallback = 0)
{
    const QJsonValue v = o.value(key);
    if (isAbsent(v))
        return fallback;
    // The absent test has to come first: null is not a double either and would fail here instead
    // of giving the fallback.
    if (!v.isDouble())
        fail(key, QStringLiteral("expected a number"), v);
    const double d = v.toDouble();
    // JSON text cannot hold these, but an object built in code can; no price may be one.
    if (!std::isfinite(d))
        throw MenuParseError(QString(key), QStringLiteral("expected a finite number"));
    return d;
}

// A whole number by dropping the fraction, held to the range of Int.
template <typename Int>
Int truncated(const QJsonValue &v)
{
    // Whole numbers are clamped as integers, which keeps large 64-bit values exact; going through
    // a double would round those above 2^53. With int, 3000000000 is caught here and becomes
    // 2147483647.
    if (const auto i = exactInteger(v)) {
        if (*i < qint64(std::numeric_limits<Int>::min()))
            return std::numeric_limits<Int>::min();
        if (*i > qint64(std::numeric_limits<Int>::max()))
            return std::numeric_limits<Int>::max();
        return Int(*i);
    }
    // Reached for fractions and for numbers outside 64 bits. 2.9 becomes 2 and -2.9 becomes -2, as
    // trunc rounds toward zero. The caller must have excluded NaN, which would pass both
    // comparisons below and reach the undefined conversion.
    const double d = std::trunc(v.toDouble());
    // Compare as doubles before converting: a double outside the target range has no defined
    // conversion. 2^63 is exactly representable, qint64 max is not.
    if (d >= -double(std::numeric_limits<Int>::min()))
        return std::numeric_limits<Int>::max();
    // The negated minimum used above is the maximum plus one (2^31 for int), so the upper test is
    // >=, while the minimum itself is still convertible and the lower test is a strict <.
    if (d < double(std::numeric_limits<Int>::min()))
        return std::numeric_limits<Int>::min();
    return Int(d);
}

// Int is deduced from the fallback, so a plain 0 or 1 gives int; group ids name qint64 explicitly
// to keep the full range.
template <typename Int = int>
Int count(const QJsonObject &o, Key key, Int fallback)
{
    const QJsonValue v = o.value(key);
    if (isAbsent(v))
        return fallback;
    if (!v.isDouble())
        fail(key, QStringLiteral("expected a number"), v);
    if (!std::isfinite(v.toDouble()))
        throw MenuParseError(QString(key), QStringLiteral("expected a finite number"));
    return truncated<Int>(v);
}

// Flag "is true": only the JSON true.
bool isTrue(const QJsonObject &o, Key key)
{
    const QJsonValue v = o.value(key);
    // A 1 or the text "true" gives false here, just as a 0 or the text "false" gives true in
    // unlessFalse().
    return v.isBool() && v.toBool();
}

// Flag "unless false": only the JSON false gives false.
bool unlessFalse(const QJsonObject &o, Key key)
{
    const QJsonValue v = o.value(key);
    return !(v.isBool() && !v.toBool());
}

// Picture rule: the text of "image" as it is, when present and non-empty.
QString picture(const QJsonObject &o)
{
    return text(o, Key("image"));
}

// Sides and drinks: the first of these keys that is present decides, trimmed.
QString sidePicture(const QJsonObject &o)
{
    static const Key keys[] = {Key("image"), Key("photo"), Key("image_url"), Key("img"),
                               Key("thumbnail")};
    for (const Key key : keys) {
        // Present but blank still decides: an "image" of "" next to a filled "photo" yields no
        // picture. Only a missing or null key passes the turn to the next one.
        if (!isAbsent(o.value(key)))
            return text(o, key).trimmed();
    }
    return QString();
}

// A list of objects: absent gives none; anything but an array of objects fails.
template <typename T, typename Fn>
QList<T> objectList(const QJsonValue &v, Key key, Fn parseEntry)
{
    // The callback appends to the result itself instead of returning a value, which lets it leave
    // an entry out without failing the list.
    QList<T> result;
    if (isAbsent(v))
        return result;
    if (!v.isArray())
        fail(key, QStringLiteral("expected an array of objects"), v);
    const QJsonArray array = v.toArray();
    result.reserve(array.size());
    // The index in an error is the position in the JSON array, not in the result, so it stays
    // right when earlier entries were left out.
    for (qsizetype i = 0; i < array.size(); ++i) {
        const QJsonValue entry = array.at(i);
        // Built only on failure: most lists are read without one.
        const auto where = [&] {
            return QString(key) + QLatin1Char('[') + QString::number(i) + QLatin1Char(']');
        };
        if (!entry.isObject())
            throw MenuParseError(where(), QStringLiteral("expected an object, got ") + typeName(entry));
        try {
            parseEntry(entry.toObject(), result);
        } catch (const MenuParseError &e) {
            // Throws a new error with the longer path; rethrowing the caught one would lose this
            // list's key and index.
            throw e.within(where());
        }
    }
    return result;
}

template <typename T, typename Fn>
QList<T> objectList(const QJsonObject &o, Key key, Fn parseEntry)
{
    // An absent key arrives as undefined and so gives an empty list.
    return objectList<T>(o.value(key), key, parseEntry);
}

} // namespace

// ---- Parsing products -------------------------------------------------------------------------

class MenuProductParser
{
public:
    // `idOverride` replaces the object's own "id" (a combo item's product takes the item's
    // "item_id"); a null pointer reads "id".
    static MenuProduct parse(const QJsonObject &json, const QJsonValue *idOverride = nullptr);

private:
    // The helpers report paths relative to the product object, without knowing where that object
    // sits; the lists around it add the rest.
    static std::optional<ProductAddon> parseAddon(const QJsonObject &json);
    static QList<ComboGroup> parseComboGroups(const QJsonObject &json);
    static std::optional<QJsonObject> mealSection(const QJsonObject &json, Key key);
};

// Nothing means the section is absent, so the quantity limits keep the defaults of ProductAddon.
// Those equal the fallbacks passed to count() in parseAddon() and should change together with
// them.
std::optional<QJsonObject> MenuProductParser::mealSection(const QJsonObject &json, Key key)
{
    const QJsonValue v = json.value(key);
    if (isAbsent(v))
        return std::nullopt;
    if (!v.isObject())
        fail(key, QStringLiteral("expected an object"), v);
    return v.toObject();
}

std::optional<ProductAddon> MenuProductParser::parseAddon(const QJsonObject &json)
{
    // Sections are read one after another and the first misfit ends the product, so with several
    // faults the error names only the earliest in this order.
    ProductAddon a;

    a.sizes = objectList<ProductSize>(json, Key("sizes"), [](const QJsonObject &o, auto &out) {
        out.append(ProductSize{text(o, Key("name")), real(o, Key("price")), picture(o)});
    });

    a.spicyGroups = objectList<SpicyGroup>(json, Key("kiosk_spicy_groups"), [](const QJsonObject &o, auto &out) {
        SpicyGroup g;
        // Group ids are read leniently, unlike a product's id: 2.9 becomes 2 here and a missing id
        // becomes 0, whereas a product id of 2.9 fails the product.
        g.id = count<qint64>(o, Key("id"), 0);
        g.typeLabel = text(o, Key("type_label"), QStringLiteral("Spicy Level"));
        g.levels = objectList<SpicyLevel>(o, Key("options"), [](const QJsonObject &l, auto &levels) {
            levels.append(SpicyLevel{text(l, Key("name")), picture(l), isTrue(l, Key("is_default"))});
        });
        out.append(std::move(g));
    });

    a.crustGroups = objectList<CrustGroup>(json, Key("kiosk_crust_groups"), [](const QJsonObject &o, auto &out) {
        CrustGroup g;
        g.id = count<qint64>(o, Key("id"), 0);
        g.typeLabel = text(o, Key("type_label"), QStringLiteral("Crust"));
        g.mandatory = isTrue(o, Key("mandatory"));
        g.multipleSelect = isTrue(o, Key("multiple_select"));
        g.options = objectList<CrustOption>(o, Key("options"), [](const QJsonObject &c, auto &options) {
            options.append(CrustOption{text(c, Key("name")), isTrue(c, Key("is_default")),
                                       real(c, Key("extra_price")), picture(c)});
        });
        out.append(std::move(g));
    });

    a.customizeGroups = objectList<CustomizeGroup>(json, Key("customize_groups"), [](const QJsonObject &o, auto &out) {
        CustomizeGroup g;
        g.typeName = text(o, Key("type_name"), QStringLiteral("Customize"));
        g.ingredients = objectList<CustomizeIngredientItem>(o, Key("ingredients"), [](const QJsonObject &i, auto &items) {
            items.append(CustomizeIngredientItem{text(i, Key("name")), real(i, Key("takeaway_price"))});
        });
        out.append(std::move(g));
    });

    a.extraIngredients = objectList<ExtraIngredient>(json, Key("additional_ingredients"), [](const QJsonObject &o, auto &out) {
        // Both prices must be numbers even when only one of them counts.
        const double takeaway = real(o, Key("takeaway_price"));
        const double extra = real(o, Key("extra_price"));
        // The takeaway price wins only when above 0. With 1.5 and 2 the price is 1.5; with a
        // takeaway price of 0 or none at all it is 2.
        out.append(ExtraIngredient{text(o, Key("name")), takeaway > 0 ? takeaway : extra,
                                   count(o, Key("max_qty"), 0)});
    });

    a.chooseGroups = objectList<ChooseGroup>(json, Key("choose_groups"), [](const QJsonObject &o, auto &out) {
        ChooseGroup g;
        g.name = text(o, Key("name"));
        g.selectionType = text(o, Key("selection_type"), QStringLiteral("single"));
        g.minChoices = count(o, Key("min_choices"), 0);
        g.maxChoices = count(o, Key("max_choices"), 1);
        g.options = objectList<ChooseOption>(o, Key("options"), [](const QJsonObject &c, auto &options) {
            options.append(ChooseOption{text(c, Key("name")), real(c, Key("price")), isTrue(c, Key("is_default"))});
        });
        out.append(std::move(g));
    });

    if (const auto sides = mealSection(json, Key("sides"))) {
        // objectList() adds the segments for "items", but nothing below it knows about the
        // enclosing section. This catch adds it, giving "sides.items[0].price" or "sides.min_qty".
        try {
            a.sides = objectList<SideItem>(*sides, Key("items"), [](const QJsonObject &o, auto &out) {
                out.append(SideItem{text(o, Key("name")), real(o, Key("price")), sidePicture(o)});
            });
            a.sidesMinQty = count(*sides, Key("min_qty"), 1);
            a.sidesMaxQty = count(*sides, Key("max_qty"), 2);
        } catch (const MenuParseError &e) {
            throw e.within(QStringLiteral("sides"));
        }
    }

    if (const auto drinks = mealSection(json, Key("drinks"))) {
        try {
            a.drinks = objectList<DrinkItem>(*drinks, Key("items"), [](const QJsonObject &o, auto &out) {
                out.append(DrinkItem{text(o, Key("name")), real(o, Key("price")), sidePicture(o)});
            });
            a.drinksMinQty = count(*drinks, Key("min_qty"), 1);
            a.drinksMaxQty = count(*drinks, Key("max_qty"), 3);
        } catch (const MenuParseError &e) {
            throw e.within(QStringLiteral("drinks"));
        }
    }

    // Runs after everything has been read, so malformed limits fail the product even if no list
    // has entries. Limits sent without any list entries are dropped along with the addon.
    if (a.sizes.isEmpty() && a.spicyGroups.isEmpty() && a.crustGroups.isEmpty()
        && a.customizeGroups.isEmpty() && a.extraIngredients.isEmpty() && a.chooseGroups.isEmpty()
        && a.sides.isEmpty() && a.drinks.isEmpty())
        return std::nullopt;
    return a;
}

QList<ComboGroup> MenuProductParser::parseComboGroups(const QJsonObject &json)
{
    QList<ComboGroup> groups;
    const QJsonValue v = json.value(Key("groups"));
    if (isAbsent(v))
        return groups;
    if (!v.isArray())
        fail(Key("groups"), QStringLiteral("expected an array of objects"), v);

    // Collected first and filtered after, so that a bad group fails the combo even when it would
    // have been dropped for having no items.
    const QList<ComboGroup> all = objectList<ComboGroup>(v, Key("groups"), [](const QJsonObject &o, auto &out) {
        ComboGroup g;
        g.name = text(o, Key("name"));
        g.minItems = count(o, Key("min_items"), 0);
        g.maxItems = count(o, Key("max_items"), 1);
        g.items = objectList<ComboGroupItem>(o, Key("items"), [](const QJsonObject &item, auto &items) {
            // Only items with no status, or a status of true or 1, are on offer.
            const QJsonValue status = item.value(Key("status"));
            // A status of 1.0 counts as 1. The text "1", a 0, a 2 or false all take the item off
            // offer, because an empty optional or another number does not equal 1.
            const bool offered = isAbsent(status) || (status.isBool() && status.toBool())
                || (status.isDouble() && exactInteger(status) == 1);
            // Decided before the item is parsed, so broken data in an item that is not on offer
            // cannot fail the combo.
            if (!offered)
                return;
            // The part is the menu item itself: its id is the item's "item_id", not the id of
            // its place in the group.
            const QJsonValue itemId = item.value(Key("item_id"));
            // The pointer is passed even when "item_id" is absent. The product then has no id, and
            // the item's own "id" is not used as a substitute.
            items.append(ComboGroupItem{MenuProductParser::parse(item, &itemId),
                                        isTrue(item, Key("has_customization"))});
        });
        out.append(std::move(g));
    });

    for (const ComboGroup &g : all) {
        // A group also ends up empty when none of its items is on offer, so the minimum of a
        // dropped group is not seen by readers of the product.
        if (!g.items.isEmpty())
            groups.append(g);
    }
    return groups;
}

// Calls itself for suggestions, and through parseComboGroups() for combo items, so these are full
// products with their own options. A failure in any of them fails the outermost product as a
// whole.
MenuProduct MenuProductParser::parse(const QJsonObject &json, const QJsonValue *idOverride)
{
    auto d = std::make_shared<MenuProduct::Data>();

    d->addon = parseAddon(json);

    d->suggestions = objectList<MenuProduct>(json, Key("suggestions"), [](const QJsonObject &o, auto &out) {
        MenuProduct suggestion = MenuProductParser::parse(o);
        // Filtered after parsing, so a malformed suggestion fails the product even if its price is
        // 0. The test uses the price to charge: a price of 0 with a strike price of 5 gives 0 and
        // is left out.
        if (suggestion.price() > 0)
            out.append(std::move(suggestion));
    });

    // The backend sometimes sends the strike price below the price: the lower one is charged.
    const double price = real(json, Key("price"));
    const double strike = real(json, Key("strike_price"));
    if (strike > 0) {
        // Prices 10 and 8 give 8 to charge and 10 struck through, and so do 8 and 10. A strike
        // price of 0 or below is ignored and leaves the field unset.
        d->price = std::min(price, strike);
        d->strikePrice = std::max(price, strike);
    } else {
        d->price = price;
    }

    const QJsonValue idValue = idOverride ? *idOverride : json.value(Key("id"));
    if (!isAbsent(idValue)) {
        // No rounding here, as a rounded id would name another product: 12.0 is accepted as 12,
        // while 12.5 and the text "12" fail.
        const auto id = idValue.isDouble() ? exactInteger(idValue) : std::nullopt;
        if (!id) {
            // Names the key that was really read, so the log points at "item_id" for combo parts.
            throw MenuParseError(idOverride ? QStringLiteral("item_id") : QStringLiteral("id"),
                                 QStringLiteral("expected a whole number, got ")
                                     + (idValue.isDouble() ? numberText(idValue) : typeName(idValue)));
        }
        d->id = id;
    }
    d->name = text(json, Key("name"));
    d->description = text(json, Key("description"));
    d->mealPrice = real(json, Key("meal_price"));
    d->mealTakeawayPrice = real(json, Key("meal_takeaway_price"));
    d->image = picture(json);
    d->categoryId = text(json, Key("category_id"));
    d->isCombo = isTrue(json, Key("is_combo"));
    d->withoutMeal = unlessFalse(json, Key("without_meal"));
    d->customization = unlessFalse(json, Key("customization"));

    // Read whatever "is_combo" says, so a product can hold groups without being flagged as a
    // combo, and malformed groups fail it either way.
    d->comboGroups = parseComboGroups(json);

    // Converts to a pointer to const while handing over ownership, after which the block can no
    // longer be written through this function.
    return MenuProduct(std::move(d));
}

MenuProduct MenuProduct::fromApiJson(const QJsonObject &json)
{
    return MenuProductParser::parse(json);
}

// ---- Lists ------------------------------------------------------------------------------------

namespace {

// What the log can say about a product that failed: its raw id and name when it has them.
QString describeEntry(const QJsonObject &o)
{
    QStringList parts;
    const QJsonValue id = o.value(Key("id"));
    if (id.isDouble())
        parts << QStringLiteral("id ") + numberText(id);
    else if (id.isString())
        parts << QStringLiteral("id \"") + id.toString().left(40) + QLatin1Char('"');
    const QJsonValue name = o.value(Key("name"));
    if (name.isString() && !name.toString().isEmpty())
        parts << QLatin1Char('"') + name.toString().left(60) + QLatin1Char('"');
    return parts.isEmpty() ? QString() : QStringLiteral(" (") + parts.join(QStringLiteral(", ")) + QLatin1Char(')');
}

} // namespace

ProductParseResult parseProducts(const QJsonValue &list, const QString &label)
{
    ProductParseResult result;
    if (isAbsent(list))
        return result;
    // A wrong type for the whole list is reported as one error instead of thrown, so callers get
    // an empty product list and can carry on.
    if (!list.isArray()) {
        result.errors << label + QStringLiteral(": expected an array of objects, got ") + typeName(list);
        return result;
    }
    const QJsonArray array = list.toArray();
    result.products.reserve(array.size());
    for (qsizetype i = 0; i < array.size(); ++i) {
        const QJsonValue entry = array.at(i);
        const QString where = label + QLatin1Char('[') + QString::number(i) + QLatin1Char(']');
        if (!entry.isObject()) {
            result.errors << where + QStringLiteral(": expected an object, got ") + typeName(entry);
            // Goes on with the next entry; products and errors together account for each entry of
            // the array exactly once.
            continue;
        }
        const QJsonObject object = entry.toObject();
        try {
            result.products.append(MenuProduct::fromApiJson(object));
        } catch (const MenuParseError &e) {
            // Gives a line such as: items[4] (id 17, "Cola"): price: expected a number, got a
            // text. Only parse errors are caught; any other exception leaves the function.
            result.errors << where + describeEntry(object) + QStringLiteral(": ") + e.message();
        }
    }
    return result;
}

ProductParseResult parseProducts(const QJsonArray &list)
{
    // The explicit QJsonValue selects the other overload, with its default label "items"; passing
    // the array itself would call this function again.
    return parseProducts(QJsonValue(list));
}

} // namespace kelvo
