// Arbitrary bytes through the JSON reader into MenuProduct::fromApiJson and parseProducts.
//
// Besides the sanitizers' findings, a parsed product must keep the promises its readers rely on;
// a broken promise aborts, which libFuzzer reports like a crash. Prices also go through Money,
// which must round any finite amount sanely.

#include "core/menu/cart_item.h"
#include "core/menu/menu_data.h"
#include "core/money.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

using namespace kelvo;

namespace {

void require(bool condition, const char *what)
{
    if (!condition) {
        std::fprintf(stderr, "broken promise: %s\n", what);
        std::abort();
    }
}

void checkMoney(double amount)
{
    require(std::isfinite(amount), "prices are finite");
    const double rounded = Money::round2(amount);
    require(Money::round2(rounded) == rounded, "rounding twice changes nothing");
    require(std::fabs(rounded - amount) <= 0.005 + std::fabs(amount) * 1e-14, "rounding moves by half a cent at most");
    require(Money::toFixed2(rounded) == Money::toFixed2(amount), "text of the rounded amount");
    const qint64 minor = Money::toMinorUnits(amount, QStringLiteral("GBP"));
    // Below 1e12 the minor units stay under 2^53, where doubles still count in ones.
    if (std::fabs(amount) < 1e12)
        require(double(minor) == std::round(rounded * 100), "minor units are the rounded amount x 100");
    const qint64 yen = Money::toMinorUnits(amount, QStringLiteral("JPY"));
    if (std::fabs(amount) < 1e12)
        require(std::fabs(double(yen) - amount) <= 0.5 + std::fabs(amount) * 1e-14, "yen are the amount rounded");
    Money::format(amount, QStringLiteral("£"));
}

void check(const MenuProduct &p, int depth = 0)
{
    checkMoney(p.price());
    checkMoney(p.mealPrice());
    checkMoney(p.mealTakeawayPrice());
    if (p.strikePrice()) {
        require(*p.strikePrice() > 0, "a strike price is positive");
        require(p.price() <= *p.strikePrice(), "price is the lower of the two");
        checkMoney(*p.strikePrice());
    }
    if (const auto &a = p.addon()) {
        require(a->hasAnyCustomizations(), "an addon has options");
        for (const ProductSize &s : a->sizes)
            checkMoney(s.price);
        for (const ExtraIngredient &e : a->extraIngredients)
            checkMoney(e.price);
        for (const SideItem &s : a->sides)
            require(s.image == s.image.trimmed(), "side pictures are trimmed");
    }
    for (const MenuProduct &s : p.suggestions()) {
        require(s.price() > 0, "suggestions have a price");
        check(s, depth + 1);
    }
    for (const ComboGroup &g : p.comboGroups()) {
        require(!g.items.isEmpty(), "combo groups have items");
        for (const ComboGroupItem &i : g.items)
            check(i.product, depth + 1);
    }

    // A line of the product is the same as itself, whatever its choices.
    CartItem line(p, 2, QString(), p.price(),
                  {.selectedSize = 0, .selectedSpicyGroups = SpicySelection{{p.idOrZero(), 0}},
                   .chooseSelections = ChoiceSelection{{0, {1, 1}}},
                   .comboSelections = QList<ComboItemSelection>{ComboItemSelection{}}});
    require(line.isSameAs(line), "a line is the same as itself");
    require(!line.isSameAs(CartItem(p, 2, QString(), p.price())), "choices tell lines apart");
}

void checkAll(const ProductParseResult &result, qsizetype entries)
{
    require(result.products.size() + result.errors.size() == entries, "every entry is a product or an error");
    for (const MenuProduct &p : result.products)
        check(p);
}

void parseOne(const QJsonObject &object)
{
    try {
        check(MenuProduct::fromApiJson(object));
    } catch (const MenuParseError &e) {
        require(!e.message().isEmpty(), "errors say what is wrong");
    }
}

void parseObject(const QJsonObject &object)
{
    parseOne(object);
    // A category page holds its products under these keys.
    for (const char *key : {"items", "combos"}) {
        const QJsonValue list = object.value(QLatin1StringView(key));
        const ProductParseResult result = parseProducts(list, QLatin1StringView(key));
        if (list.isArray())
            checkAll(result, list.toArray().size());
    }
    // The test fixtures wrap each product as {"case": ..., "json": {product}}; reading those too
    // makes every fixture a seed that reaches deep into the parser.
    const QJsonValue wrapped = object.value(QLatin1StringView("json"));
    if (wrapped.isObject())
        parseOne(wrapped.toObject());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    const QJsonDocument doc = QJsonDocument::fromJson(bytes);

    if (doc.isArray()) {
        const QJsonArray array = doc.array();
        checkAll(parseProducts(array), array.size());
        for (const QJsonValue entry : array) {
            if (entry.isObject())
                parseObject(entry.toObject());
        }
    } else if (doc.isObject()) {
        parseObject(doc.object());
    }
    return 0;
}
