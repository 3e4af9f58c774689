// Reading menu products from the backend's JSON.
//
// The cases live in tests/data/menu: product_cases.json pairs a product object with what it must
// become (keys are paths into a JSON picture of the parsed product, so a case names only what it
// is about); invalid_products.json pairs a product object with the key that must be blamed.

#include "core/menu/menu_data.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTest>

#include <limits>

using namespace kelvo;

namespace {

// Turns each parsed product back into plain JSON and compares it with what the fixtures or the
// test itself expect. dump builds that picture, lookup follows a case's path into it, and sameJson
// compares the value found there, so a case checks only the keys it names. The fixture-driven
// tests get one row per case through loadCases. The other tests build their JSON in code or read a
// category page, to reach number types, lists with bad entries and shared copies. An empty image
// appears as null in the picture.
QJsonValue pictureOrNull(const QString &image)
{
    return image.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(image);
}

// Keeps the order and length of the list, because cases address items by position. An empty list
// becomes an empty array, not null, so its length can be checked as 0.
template <typename T, typename Fn>
QJsonArray dumpList(const QList<T> &list, Fn dumpOne)
{
    QJsonArray out;
    for (const T &item : list)
        out.append(dumpOne(item));
    return out;
}

QJsonObject dump(const MenuProduct &p);

// The keys written here are the words that paths in the fixtures can use, so renaming one makes
// such a path lead nowhere and its case fail. They follow the struct's fields, not the backend's
// names: extraIngredients, for one, is read from "additional_ingredients".
QJsonObject dumpAddon(const ProductAddon &a)
{
    return QJsonObject{
        {"sizes", dumpList(a.sizes, [](const ProductSize &s) {
             return QJsonObject{{"name", s.name}, {"price", s.price}, {"image", pictureOrNull(s.image)}};
         })},
        {"spicyGroups", dumpList(a.spicyGroups, [](const SpicyGroup &g) {
             // Levels stay nested under their group, so a single one is reached as
             // "addon.spicyGroups[0].levels[1].name".
             return QJsonObject{{"id", g.id}, {"typeLabel", g.typeLabel},
                                {"levels", dumpList(g.levels, [](const SpicyLevel &l) {
                                     return QJsonObject{{"name", l.name}, {"image", pictureOrNull(l.image)},
                                                        {"isDefault", l.isDefault}};
                                 })}};
         })},
        {"crustGroups", dumpList(a.crustGroups, [](const CrustGroup &g) {
             return QJsonObject{{"id", g.id}, {"typeLabel", g.typeLabel}, {"mandatory", g.mandatory},
                                {"multipleSelect", g.multipleSelect},
                                {"options", dumpList(g.options, [](const CrustOption &o) {
                                     return QJsonObject{{"name", o.name}, {"isDefault", o.isDefault},
                                                        {"extraPrice", o.extraPrice},
                                                        {"image", pictureOrNull(o.image)}};
                                 })}};
         })},
        {"customizeGroups", dumpList(a.customizeGroups, [](const CustomizeGroup &g) {
             return QJsonObject{{"typeName", g.typeName},
                                {"ingredients", dumpList(g.ingredients, [](const CustomizeIngredientItem &i) {
                                     return QJsonObject{{"name", i.name}, {"price", i.price}};
                                 })}};
         })},
        {"extraIngredients", dumpList(a.extraIngredients, [](const ExtraIngredient &e) {
             return QJsonObject{{"name", e.name}, {"price", e.price}, {"maxQty", e.maxQty}};
         })},
        {"chooseGroups", dumpList(a.chooseGroups, [](const ChooseGroup &g) {
             return QJsonObject{{"name", g.name}, {"selectionType", g.selectionType},
                                {"minChoices", g.minChoices}, {"maxChoices", g.maxChoices},
                                {"options", dumpList(g.options, [](const ChooseOption &o) {
                                     return QJsonObject{{"name", o.name}, {"price", o.price},
                                                        {"isDefault", o.isDefault}};
                                 })}};
         })},
        {"sides", dumpList(a.sides, [](const SideItem &s) {
             return QJsonObject{{"name", s.name}, {"price", s.price}, {"image", pictureOrNull(s.image)}};
         })},
        {"sidesMinQty", a.sidesMinQty},
        {"sidesMaxQty", a.sidesMaxQty},
        {"drinks", dumpList(a.drinks, [](const DrinkItem &d) {
             return QJsonObject{{"name", d.name}, {"price", d.price}, {"image", pictureOrNull(d.image)}};
         })},
        {"drinksMinQty", a.drinksMinQty},
        {"drinksMaxQty", a.drinksMaxQty},
        {"hasAnyCustomizations", a.hasAnyCustomizations()},
        {"hasSidesOrDrinks", a.hasSidesOrDrinks()},
    };
}

// Calls itself for suggestions and combo items, so a nested product has the same keys as the outer
// one. A product without an addon shows null there, and a path such as "addon.sides.length" then
// gives an undefined value, not 0.
QJsonObject dump(const MenuProduct &p)
{
    // An absent id or strike price becomes null, which keeps it apart from a real 0.
    return QJsonObject{
        {"id", p.id() ? QJsonValue(*p.id()) : QJsonValue(QJsonValue::Null)},
        {"name", p.name()},
        {"description", p.description()},
        {"price", p.price()},
        {"strikePrice", p.strikePrice() ? QJsonValue(*p.strikePrice()) : QJsonValue(QJsonValue::Null)},
        {"mealPrice", p.mealPrice()},
        {"mealTakeawayPrice", p.mealTakeawayPrice()},
        {"image", pictureOrNull(p.image())},
        {"categoryId", p.categoryId()},
        {"addon", p.addon() ? QJsonValue(dumpAddon(*p.addon())) : QJsonValue(QJsonValue::Null)},
        {"suggestions", dumpList(p.suggestions(), [](const MenuProduct &s) { return dump(s); })},
        {"isCombo", p.isCombo()},
        {"withoutMeal", p.withoutMeal()},
        {"comboGroups", dumpList(p.comboGroups(), [](const ComboGroup &g) {
             return QJsonObject{{"name", g.name}, {"minItems", g.minItems}, {"maxItems", g.maxItems},
                                {"items", dumpList(g.items, [](const ComboGroupItem &i) {
                                     return QJsonObject{{"product", dump(i.product)},
                                                        {"hasCustomization", i.hasCustomization}};
                                 })}};
         })},
        {"customization", p.customization()},
    };
}

// "comboGroups[0].items.length" and the like; an undefined value when the path leads nowhere.
QJsonValue lookup(QJsonValue v, const QString &path)
{
    // One path segment is a run of letters followed by any number of indices. For "items[0]" the
    // first capture is "items" and the second "[0]". A digit or underscore in the name makes the
    // match fail, so keys written by dump have to be letters only.
    static const QRegularExpression token(QStringLiteral("^([A-Za-z]+)((?:\\[\\d+\\])*)$"));
    static const QRegularExpression index(QStringLiteral("\\[(\\d+)\\]"));
    // For "comboGroups[0].items.length" the first segment fetches the array and steps to its
    // element 0, the second fetches that group's items, and the third gives their count.
    for (const QString &part : path.split(QLatin1Char('.'))) {
        const auto m = token.match(part);
        if (!m.hasMatch())
            return QJsonValue(QJsonValue::Undefined);
        // The word means a count only when the value reached so far is an array; on an object it
        // is read as an ordinary key.
        if (m.captured(1) == QLatin1String("length") && v.isArray())
            v = QJsonValue(v.toArray().size());
        else
            v = v.toObject().value(m.captured(1));
        // Indices apply after the name, from left to right. An index past the end, or one used on
        // something other than an array, gives an undefined value and no failure here; the
        // comparison reports it.
        for (auto it = index.globalMatch(m.captured(2)); it.hasNext();)
            v = v.toArray().at(it.next().captured(1).toInt());
    }
    return v;
}

// Exact equality that ignores whether a number is held as an integer or a double.
bool sameJson(const QJsonValue &a, const QJsonValue &b)
{
    // Keeps null, an undefined value, false and 0 apart. Integers and doubles both report the type
    // Double, so 12 and 12.0 pass this check.
    if (a.type() != b.type())
        return false;
    if (a.isDouble())
        return a.toDouble() == b.toDouble();
    if (a.isArray()) {
        const QJsonArray x = a.toArray(), y = b.toArray();
        if (x.size() != y.size())
            return false;
        for (qsizetype i = 0; i < x.size(); ++i) {
            if (!sameJson(x.at(i), y.at(i)))
                return false;
        }
        return true;
    }
    if (a.isObject()) {
        const QJsonObject x = a.toObject(), y = b.toObject();
        // keys() is sorted, so the order of writing does not matter, but an extra or missing key
        // does. An expected object must therefore list every key of the one it is compared with;
        // to check less, a case names a longer path.
        if (x.keys() != y.keys())
            return false;
        for (auto it = x.begin(); it != x.end(); ++it) {
            if (!sameJson(it.value(), y.value(it.key())))
                return false;
        }
        return true;
    }
    return a == b;
}

// QJsonDocument takes only an array or an object at the top, so the value is wrapped in an array
// and the brackets are cut off again: 12 becomes "[12]" and then "12".
QString compact(const QJsonValue &v)
{
    // Must come before the wrapping: an array stores an undefined value as null, and the message
    // could no longer tell a path that leads nowhere from a null that is really there.
    if (v.isUndefined())
        return QStringLiteral("<missing>");
    return QString::fromUtf8(QJsonDocument(QJsonArray{v}).toJson(QJsonDocument::Compact)).mid(1).chopped(1);
}

QJsonArray loadCases(const QString &file)
{
    QFile f(QStringLiteral(KELVO_TEST_DATA_DIR "/menu/") + file);
    if (!f.open(QIODevice::ReadOnly))
        qFatal("cannot open %s", qPrintable(f.fileName()));
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(f.readAll(), &error);
    // A syntax error yields a null document, which is no array either, so one check covers both
    // broken JSON and a wrong top level. Stopping the program keeps an unusable fixture from
    // passing for one without cases.
    if (!doc.isArray())
        qFatal("%s: %s", qPrintable(f.fileName()), qPrintable(error.errorString()));
    return doc.array();
}

} // namespace

class TestMenuProduct : public QObject
{
    Q_OBJECT

private slots:
    void parsesFixture_data();
    void parsesFixture();
    void rejectsWrongTypes_data();
    void rejectsWrongTypes();
    void wholeNumberDoubles();
    void nonFiniteNumbersFail();
    void parseProductsSkipsBadEntries();
    void parseProductsOfAValue();
    void copiesShareTheirData();
};

void TestMenuProduct::parsesFixture_data()
{
    QTest::addColumn<QJsonObject>("json");
    QTest::addColumn<QJsonObject>("expect");
    for (const QJsonValue c : loadCases(QStringLiteral("product_cases.json"))) {
        // A case that lacks "json" is parsed as an empty object, since toObject() gives one for a
        // missing value.
        const QJsonObject o = c.toObject();
        QTest::newRow(qPrintable(o.value("case").toString()))
            << o.value("json").toObject() << o.value("expect").toObject();
    }
}

void TestMenuProduct::parsesFixture()
{
    QFETCH(QJsonObject, json);
    QFETCH(QJsonObject, expect);

    const QJsonObject parsed = dump(MenuProduct::fromApiJson(json));
    // The first mismatch ends the row, so later paths of the same case go unreported until it is
    // mended.
    for (auto it = expect.begin(); it != expect.end(); ++it) {
        const QJsonValue actual = lookup(parsed, it.key());
        QVERIFY2(sameJson(actual, it.value()),
                 qPrintable(it.key() + QStringLiteral(": got ") + compact(actual)
                            + QStringLiteral(", expected ") + compact(it.value())));
    }
}

void TestMenuProduct::rejectsWrongTypes_data()
{
    QTest::addColumn<QJsonObject>("json");
    QTest::addColumn<QString>("path");
    for (const QJsonValue c : loadCases(QStringLiteral("invalid_products.json"))) {
        const QJsonObject o = c.toObject();
        QTest::newRow(qPrintable(o.value("case").toString()))
            << o.value("json").toObject() << o.value("path").toString();
    }
}

void TestMenuProduct::rejectsWrongTypes()
{
    QFETCH(QJsonObject, json);
    QFETCH(QString, path);

    try {
        const MenuProduct p = MenuProduct::fromApiJson(json);
        QFAIL(qPrintable(QStringLiteral("parsed without an error: ") + compact(dump(p))));
    } catch (const MenuParseError &e) {
        // The three accessors have to agree: the message is the path, a colon, a space and the
        // reason, and what() carries the same text, so code that reads only what() still learns
        // which key was wrong.
        QCOMPARE(e.path(), path);
        QVERIFY(!e.reason().isEmpty());
        QCOMPARE(e.message(), path + QStringLiteral(": ") + e.reason());
        QCOMPARE(QString::fromStdString(e.what()), e.message());
    }
}

// Numbers built in code stay doubles (the JSON reader already turns "12.0" into 12).
void TestMenuProduct::wholeNumberDoubles()
{
    // A whole double is accepted where an integer is wanted, and a number where text is wanted:
    // 3.0 as a name reads "3", not "3.0". A quantity is cut, not rounded, so max_qty 2.9 gives 2.
    const QJsonObject json{
        {"id", 12.0},
        {"name", 3.0},
        {"category_id", 7.0},
        {"kiosk_spicy_groups", QJsonArray{QJsonObject{{"id", 5.0}}}},
        {"additional_ingredients", QJsonArray{QJsonObject{{"max_qty", 2.9}}}},
        {"groups", QJsonArray{QJsonObject{{"items", QJsonArray{
             QJsonObject{{"item_id", 8.0}, {"status", 1.0}},
             QJsonObject{{"item_id", 9.0}, {"status", 1.5}},
         }}}}},
    };
    const MenuProduct p = MenuProduct::fromApiJson(json);
    QCOMPARE(p.id(), std::optional<qint64>(12));
    QCOMPARE(p.name(), QStringLiteral("3"));
    QCOMPARE(p.categoryId(), QStringLiteral("7"));
    QCOMPARE(p.addon()->spicyGroups.at(0).id, 5);
    QCOMPARE(p.addon()->extraIngredients.at(0).maxQty, 2);
    QCOMPARE(p.comboGroups().at(0).items.size(), 1); // status 1.5 is not 1
    QCOMPARE(p.comboGroups().at(0).items.at(0).product.id(), std::optional<qint64>(8));

    // The largest ids survive exactly.
    const qint64 big = std::numeric_limits<qint64>::max();
    QCOMPARE(MenuProduct::fromApiJson(QJsonObject{{"id", big}}).id(), std::optional<qint64>(big));
}

// JSON text cannot express infinity, so these values are built in code and not in a fixture.
void TestMenuProduct::nonFiniteNumbersFail()
{
    const double inf = std::numeric_limits<double>::infinity();
    QVERIFY_THROWS_EXCEPTION(MenuParseError, MenuProduct::fromApiJson(QJsonObject{{"price", inf}}));
    QVERIFY_THROWS_EXCEPTION(MenuParseError,
                             MenuProduct::fromApiJson(QJsonObject{{"drinks", QJsonObject{{"max_qty", -inf}}}}));
}

void TestMenuProduct::parseProductsSkipsBadEntries()
{
    QFile f(QStringLiteral(KELVO_TEST_DATA_DIR "/menu/category_page.json"));
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QJsonObject page = QJsonDocument::fromJson(f.readAll()).object();

    const ProductParseResult items = parseProducts(page.value("items").toArray());
    QStringList names;
    for (const MenuProduct &p : items.products)
        names << p.name();
    // The free sample is kept: choosing what to show by price is the caller's business.
    QCOMPARE(names, (QStringList{"Margherita", "Pepperoni", "Free sample"}));
    QCOMPARE(items.products.at(0).addon()->sides.at(0).image, QStringLiteral("f.png"));
    QCOMPARE(items.products.at(0).suggestions().at(0).id(), std::optional<qint64>(50));

    // The index is the position in the source array, bad entries included. Id and name are added
    // when the entry is an object, and a text id keeps its quotes, so "4" cannot be mistaken for
    // the number 4.
    QCOMPARE(items.errors.size(), 3);
    QCOMPARE(items.errors.at(0), QStringLiteral("items[1] (id 2, \"Broken price\"): price: expected a number, got a text"));
    QCOMPARE(items.errors.at(1), QStringLiteral("items[2]: expected an object, got a text"));
    QVERIFY2(items.errors.at(2).startsWith(QStringLiteral("items[4] (id \"4\", \"Text id\"): id: ")),
             qPrintable(items.errors.at(2)));

    const ProductParseResult combos = parseProducts(page.value("combos"), QStringLiteral("combos"));
    QVERIFY(combos.errors.isEmpty());
    // A null list also gives no errors, so the empty error list alone would not show that the
    // combos were read.
    QCOMPARE(combos.products.size(), 1);
    const MenuProduct &combo = combos.products.at(0);
    QVERIFY(combo.isCombo());
    QCOMPARE(combo.comboGroups().size(), 2);
    QCOMPARE(combo.comboGroups().at(1).maxItems, 0);
    QCOMPARE(combo.comboGroups().at(1).items.at(0).product.name(), QStringLiteral("Cola"));
}

// A null value counts as no list and yields neither products nor errors. A value of another type
// yields one error, headed by the name the caller passed.
void TestMenuProduct::parseProductsOfAValue()
{
    QVERIFY(parseProducts(QJsonValue()).products.isEmpty());
    QVERIFY(parseProducts(QJsonValue()).errors.isEmpty());
    QVERIFY(parseProducts(QJsonValue(QJsonValue::Null)).errors.isEmpty());

    const ProductParseResult wrong = parseProducts(QJsonValue(QJsonObject{{"id", 1}}), QStringLiteral("combos"));
    QVERIFY(wrong.products.isEmpty());
    QCOMPARE(wrong.errors, QStringList{QStringLiteral("combos: expected an array of objects, got an object")});

    // A fault inside a combo item is reported against the product holding it: first its place in
    // the list, then the path within the product.
    const ProductParseResult nested = parseProducts(QJsonArray{
        QJsonObject{{"id", 1}, {"groups", QJsonArray{QJsonObject{{"items", QJsonArray{QJsonObject{{"item_id", "x"}}}}}}}}});
    QCOMPARE(nested.errors, QStringList{QStringLiteral(
        "items[0] (id 1): groups[0].items[0].item_id: expected a whole number, got a text")});
}

void TestMenuProduct::copiesShareTheirData()
{
    const MenuProduct p = MenuProduct::fromApiJson(QJsonObject{{"name", "Wrap"}, {"sizes", QJsonArray{QJsonObject{{"name", "L"}}}}});
    const MenuProduct copy = p;
    // Equal addresses prove that both products refer to one addon; equal contents would also fit a
    // deep copy. The JSON has a size because a product without any add-on data has no addon to
    // point into.
    QCOMPARE(&copy.addon()->sizes, &p.addon()->sizes);
    QCOMPARE(copy.name(), QStringLiteral("Wrap"));

    // A default product is the product of an empty object.
    const MenuProduct empty;
    QVERIFY(!empty.id());
    QVERIFY(empty.withoutMeal());
    QVERIFY(empty.customization());
    QVERIFY(!empty.addon());
}

QTEST_GUILESS_MAIN(TestMenuProduct)
#include "tst_menu_product.moc"
