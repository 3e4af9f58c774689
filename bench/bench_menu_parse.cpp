// How long the kiosk takes to turn a large menu category into products, next to what the JSON
// reader alone needs for the same bytes.
//
// The category holds 2,000 products made by a fixed generator (the same bytes on every run): a mix
// of plain products, products with sizes, spice and crust groups, ingredients, extras, choice
// groups, sides and drinks, suggestions and combos, roughly as a large real menu has them.
//
//   bench_menu_parse [repetitions]     (default 25; prints medians)

#include "core/menu/menu_data.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace kelvo;

namespace {

// Builds one category as JSON text, then times two jobs on those same bytes: the bare Qt parse,
// and a parse followed by parseProducts. Every random choice comes from a single Generator passed
// by reference, so the order of the draws is part of the data: adding, removing or moving one draw
// changes the products generated after it. Medians are printed, and the exit code reports whether
// all products came back without errors.
constexpr int kProducts = 2000;

// A small linear congruential generator: the same sequence everywhere.
class Generator
{
public:
    quint32 next()
    {
        m_state = m_state * 1664525u + 1013904223u;
        // The lowest bits of a generator that wraps at 2^32 repeat after very few steps, so the
        // low eight are dropped; 24 bits remain.
        return m_state >> 8;
    }
    // Gives 0 to n - 1; n must be positive, as zero would divide by zero.
    int below(int n) { return int(next() % quint32(n)); }
    bool chance(int percent) { return below(100) < percent; }
    // Whole pennies plus 0.49, so never zero: price(3) runs from 0.49 to 3.48.
    double price(int maxPounds) { return below(maxPounds * 100) / 100.0 + 0.49; }

private:
    quint32 m_state = 20240601u;
};

// A priced entry uses one draw more than an unpriced one, so changing the flag also shifts the
// data that follows.
QJsonArray namedList(Generator &g, const char *prefix, int n, bool priced)
{
    QJsonArray list;
    for (int i = 0; i < n; ++i) {
        QJsonObject o{{"name", QStringLiteral("%1 %2").arg(QLatin1String(prefix)).arg(i + 1)}};
        if (priced)
            o.insert("price", g.price(3));
        if (g.chance(30))
            o.insert("image", QStringLiteral("uploads/options/%1_%2.png").arg(QLatin1String(prefix)).arg(i));
        list.append(o);
    }
    return list;
}

QJsonObject product(Generator &g, int id, int depth);

QJsonObject withOptions(Generator &g, QJsonObject p)
{
    if (g.chance(60))
        p.insert("sizes", namedList(g, "Size", 1 + g.below(3), true));
    if (g.chance(25)) {
        QJsonArray levels = namedList(g, "Level", 3 + g.below(2), false);
        // at() returns a copy, so the changed level has to be put back with replace(). The list
        // has three or four levels, so index 0 exists.
        QJsonObject first = levels.at(0).toObject();
        first.insert("is_default", true);
        levels.replace(0, first);
        p.insert("kiosk_spicy_groups", QJsonArray{QJsonObject{{"id", 1 + g.below(5)}, {"type_label", "Spice"}, {"options", levels}}});
    }
    if (g.chance(20)) {
        QJsonArray options;
        for (int i = 0; i < 3; ++i)
            options.append(QJsonObject{{"name", QStringLiteral("Crust %1").arg(i)}, {"extra_price", i * 0.5}, {"is_default", i == 0}});
        p.insert("kiosk_crust_groups", QJsonArray{QJsonObject{{"id", 10 + g.below(3)}, {"mandatory", true}, {"options", options}}});
    }
    if (g.chance(40)) {
        QJsonArray ingredients;
        // The count is drawn once, in the loop's initialiser; in the condition it would be drawn
        // again on each pass.
        for (int i = 0, n = 2 + g.below(5); i < n; ++i)
            ingredients.append(QJsonObject{{"name", QStringLiteral("Ingredient %1").arg(i)}, {"takeaway_price", g.price(1)}});
        p.insert("customize_groups", QJsonArray{QJsonObject{{"type_name", "Toppings"}, {"ingredients", ingredients}}});
    }
    if (g.chance(35)) {
        QJsonArray extras;
        // Half of the extras get a takeaway price of zero beside a non-zero extra_price. Braced
        // initialisers are evaluated left to right, which keeps the order of these draws the same
        // with every compiler.
        for (int i = 0, n = 1 + g.below(6); i < n; ++i)
            extras.append(QJsonObject{{"name", QStringLiteral("Extra %1").arg(i)}, {"takeaway_price", g.chance(50) ? 0.0 : g.price(1)},
                                      {"extra_price", g.price(1)}, {"max_qty", 3}});
        p.insert("additional_ingredients", extras);
    }
    if (g.chance(30)) {
        p.insert("choose_groups", QJsonArray{QJsonObject{{"name", "Sauce"}, {"selection_type", "multiple"}, {"min_choices", 1},
                                                         {"max_choices", 2}, {"options", namedList(g, "Sauce", 4, true)}}});
    }
    if (g.chance(45)) {
        p.insert("without_meal", false);
        p.insert("meal_price", g.price(12));
        p.insert("meal_takeaway_price", g.price(12));
        p.insert("sides", QJsonObject{{"min_qty", 1}, {"max_qty", 2}, {"items", namedList(g, "Side", 2 + g.below(4), true)}});
        p.insert("drinks", QJsonObject{{"min_qty", 1}, {"max_qty", 1}, {"items", namedList(g, "Drink", 3 + g.below(5), true)}});
    }
    return p;
}

// Nesting stops after one level: products inside suggestions and combos are made with depth 1, so
// they get options but no suggestions or groups of their own.
QJsonObject product(Generator &g, int id, int depth)
{
    QJsonObject p{
        {"id", id},
        {"name", QStringLiteral("Product %1").arg(id)},
        {"description", QStringLiteral("Freshly made product number %1 with a description of ordinary length.").arg(id)},
        {"price", g.price(15)},
        {"image", QStringLiteral("uploads/products/%1.jpg").arg(id)},
        {"category_id", 12},
        {"customization", true},
    };
    if (g.chance(15))
        p.insert("strike_price", g.price(20));
    p = withOptions(g, p);
    // The depth test comes first, so a nested product spends no draw here.
    if (depth == 0 && g.chance(50)) {
        QJsonArray suggestions;
        // At most three suggestions, so the ids of neighbouring products can't meet: product 7
        // uses 100070 to 100072.
        for (int i = 0, n = 1 + g.below(3); i < n; ++i)
            suggestions.append(product(g, 100000 + id * 10 + i, depth + 1));
        p.insert("suggestions", suggestions);
    }
    if (depth == 0 && g.chance(8)) {
        p.insert("is_combo", true);
        QJsonArray groups;
        for (int gi = 0, n = 2 + g.below(2); gi < n; ++gi) {
            QJsonArray items;
            for (int i = 0, m = 2 + g.below(4); i < m; ++i) {
                QJsonObject item = product(g, 200000 + id * 10 + i, depth + 1);
                // The product's own id must be copied to item_id before the next line overwrites
                // it. For product 7, group 1, item 2, item_id is 200072 and id becomes 900712;
                // item_id repeats across the groups of a combo, while id differs.
                item.insert("item_id", item.value("id"));
                item.insert("id", 900000 + id * 100 + gi * 10 + i);
                item.insert("has_customization", g.chance(50));
                // The key is present only when false; the other items carry no status at all.
                if (g.chance(10))
                    item.insert("status", false);
                items.append(item);
            }
            groups.append(QJsonObject{{"name", QStringLiteral("Group %1").arg(gi)}, {"min_items", 1}, {"max_items", 1 + g.below(2)}, {"items", items}});
        }
        p.insert("groups", groups);
    }
    return p;
}

QByteArray categoryBytes()
{
    // A fresh generator starts from the fixed seed, so each call returns the same bytes.
    Generator g;
    QJsonArray items;
    for (int i = 0; i < kProducts; ++i)
        items.append(product(g, i + 1, 0));
    const QJsonObject page{
        {"id", 12},
        {"name", "Everything"},
        {"available_categories", QJsonArray{QJsonObject{{"id", 12}, {"name", "Everything"}, {"image", "c.png"}}}},
        {"combos", QJsonArray{}},
        {"items", items},
        {"pagination", QJsonObject{{"has_more", false}}},
    };
    return QJsonDocument(page).toJson(QJsonDocument::Compact);
}

// Takes a copy, so sorting leaves the caller's samples in order. Needs at least one sample; an
// even count averages the middle two, so 1, 2, 4, 10 gives 3.
double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

double msSince(const QElapsedTimer &t)
{
    return double(t.nsecsElapsed()) / 1e6;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // Text that isn't a number converts to 0 and is raised to 1, as are zero and negative counts,
    // so median() always has a sample.
    const int repetitions = argc > 1 ? std::max(1, QByteArray(argv[1]).toInt()) : 25;

    const QByteArray bytes = categoryBytes();
    std::vector<double> raw, full;
    qsizetype products = 0, errors = 0;

    for (int r = 0; r < repetitions; ++r) {
        QElapsedTimer t;
        t.start();
        const QJsonDocument doc = QJsonDocument::fromJson(bytes);
        raw.push_back(msSince(t));
        if (!doc.isObject())
            qFatal("generated menu does not parse");

        t.start();
        // Parses from the bytes again instead of reusing doc, so the second figure covers the
        // whole way from bytes to products and the ratio compares like with like.
        const QJsonDocument again = QJsonDocument::fromJson(bytes);
        const ProductParseResult result = parseProducts(again.object().value(QLatin1StringView("items")));
        full.push_back(msSince(t));
        // Overwritten on each pass; the counts printed are those of the last repetition.
        products = result.products.size();
        errors = result.errors.size();
    }

    const double rawMs = median(raw);
    const double fullMs = median(full);
    std::printf("menu category: %d products, %.2f MB of JSON, %d repetitions (medians)\n",
                kProducts, bytes.size() / 1e6, repetitions);
    std::printf("  QJsonDocument::fromJson             %9.2f ms\n", rawMs);
    std::printf("  bytes -> products (fromJson + parse) %8.2f ms   (%lld products, %lld errors)\n",
                fullMs, qlonglong(products), qlonglong(errors));
    std::printf("  ratio products / raw JSON            %8.2f x\n", fullMs / rawMs);
#ifndef NDEBUG
    std::printf("  (debug build: build with -DCMAKE_BUILD_TYPE=Release for meaningful numbers)\n");
#endif
    // Lost products or parse errors make the run fail, so timings of incomplete work don't pass as
    // a good result.
    return errors == 0 && products == kProducts ? 0 : 1;
}
