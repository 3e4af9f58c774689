#pragma once

// The kiosk's in-memory menu: one MenuProduct per product or combo that a customer can order,
// built from the backend's menu JSON by MenuProduct::fromApiJson.
//
// Everything here is a plain value and is never changed after it is built: the option types are
// aggregates that only a MenuProduct holds, and a MenuProduct hands them out by const reference
// from data it shares between its copies (so copying a product into a cart line is cheap).
//
// Reading the JSON:
// - A missing key, and a key holding null, give the default. Keys the kiosk does not read are
//   ignored.
// - Texts: a string as it is (never trimmed, except side and drink pictures); a number gives its
//   decimal text ("12" for 12 and 12.0, "2.5" for 2.5); true/false give "true"/"false".
// - Numbers must be JSON numbers: a price sent as the text "5.50" fails the product. Counts (limits,
//   quantities, group ids) drop their fraction (2.9 counts 2) and are held to the range of their
//   type (int; 64 bits for group ids).
// - Flags are "is true" (only the JSON true gives true) or "unless false" (only the JSON false
//   gives false).
// - A picture is a non-empty text; an empty QString means the item has no picture.
//
// Failure: fromApiJson throws MenuParseError when the object does not fit these types (a product
// "id" that is not a whole number, a number key holding anything but a number, a list key holding
// anything but an array of objects, "sides"/"drinks" that are not objects, "groups" that is not an
// array of objects). Nothing of that product is returned. parseProducts() is the non-throwing way
// to read a list: it skips the products that fail and returns their errors for the log.

#include "core/menu/ordered_map.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QMetaType>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>
#include <stdexcept>

namespace kelvo {

// The one error fromApiJson throws. `path` names the offending key from the product object
// ("sizes[2].price", "suggestions[0].id"); `reason` says what is wrong with it.
class MenuParseError : public std::runtime_error
{
public:
    MenuParseError(const QString &path, const QString &reason);

    const QString &path() const { return m_path; }
    const QString &reason() const { return m_reason; }
    // "<path>: <reason>", fit for a log line.
    QString message() const;

    // The same error seen from an enclosing object: prefix "suggestions[3]" turns "price" into
    // "suggestions[3].price".
    MenuParseError within(const QString &prefix) const;

private:
    QString m_path;
    QString m_reason;
};

struct ProductSize
{
    Q_GADGET
    Q_PROPERTY(QString name MEMBER name CONSTANT)
    Q_PROPERTY(double price MEMBER price CONSTANT)
    Q_PROPERTY(QString image MEMBER image CONSTANT)
public:
    QString name;
    double price = 0;
    QString image; // empty: no picture
};

struct SpicyLevel
{
    Q_GADGET
    Q_PROPERTY(QString name MEMBER name CONSTANT)
    Q_PROPERTY(QString image MEMBER image CONSTANT)
    Q_PROPERTY(bool isDefault MEMBER isDefault CONSTANT)
public:
    QString name;
    QString image;
    bool isDefault = false;
};

struct SpicyGroup
{
    Q_GADGET
    Q_PROPERTY(qint64 id MEMBER id CONSTANT)
    Q_PROPERTY(QString typeLabel MEMBER typeLabel CONSTANT)
public:
    qint64 id = 0; // cart lines key the chosen level by this id
    QString typeLabel = QStringLiteral("Spicy Level");
    QList<SpicyLevel> levels;
};

struct CrustOption
{
    Q_GADGET
    Q_PROPERTY(QString name MEMBER name CONSTANT)
    Q_PROPERTY(bool isDefault MEMBER isDefault CONSTANT)
    Q_PROPERTY(double extraPrice MEMBER extraPrice CONSTANT)
    Q_PROPERTY(QString image MEMBER image CONSTANT)
public:
    QString name;
    bool isDefault = false;
    double extraPrice = 0;
    QString image;
};

struct CrustGroup
{
    Q_GADGET
    Q_PROPERTY(qint64 id MEMBER id CONSTANT)
    Q_PROPERTY(QString typeLabel MEMBER typeLabel CONSTANT)
    Q_PROPERTY(bool mandatory MEMBER mandatory CONSTANT)
    Q_PROPERTY(bool multipleSelect MEMBER multipleSelect CONSTANT)
public:
    qint64 id = 0; // cart lines key the chosen options by this id
    QString typeLabel = QStringLiteral("Crust");
    bool mandatory = false;
    bool multipleSelect = false;
    QList<CrustOption> options;
};

struct CustomizeIngredientItem
{
    Q_GADGET
    Q_PROPERTY(QString name MEMBER name CONSTANT)
    Q_PROPERTY(double price MEMBER price CONSTANT)
public:
    QString name;
    double price = 0;
};

struct CustomizeGroup
{
    Q_GADGET
    Q_PROPERTY(QString typeName MEMBER typeName CONSTANT)
public:
    QString typeName = QStringLiteral("Customize");
    QList<CustomizeIngredientItem> ingredients;
};

struct ExtraIngredient
{
    Q_GADGET
    Q_PROPERTY(QString name MEMBER name CONSTANT)
    Q_PROPERTY(double price MEMBER price CONSTANT)
    Q_PROPERTY(int maxQty MEMBER maxQty CONSTANT)
public:
    QString name;
    double price = 0;
    int maxQty = 0;
};

struct ChooseOption
{
    Q_GADGET
    Q_PROPERTY(QString name MEMBER name CONSTANT)
    Q_PROPERTY(double price MEMBER price CONSTANT)
    Q_PROPERTY(bool isDefault MEMBER isDefault CONSTANT)
public:
    QString name;
    double price = 0;
    bool isDefault = false;
};

struct ChooseGroup
{
    Q_GADGET
    Q_PROPERTY(QString name MEMBER name CONSTANT)
    Q_PROPERTY(QString selectionType MEMBER selectionType CONSTANT)
    Q_PROPERTY(int minChoices MEMBER minChoices CONSTANT)
    Q_PROPERTY(int maxChoices MEMBER maxChoices CONSTANT)
public:
    QString name;
    QString selectionType = QStringLiteral("single");
    int minChoices = 0;
    int maxChoices = 1;
    QList<ChooseOption> options;
};

struct SideItem
{
    Q_GADGET
    Q_PROPERTY(QString name MEMBER name CONSTANT)
    Q_PROPERTY(double price MEMBER price CONSTANT)
    Q_PROPERTY(QString image MEMBER image CONSTANT)
public:
    QString name;
    double price = 0;
    QString image;
};

struct DrinkItem
{
    Q_GADGET
    Q_PROPERTY(QString name MEMBER name CONSTANT)
    Q_PROPERTY(double price MEMBER price CONSTANT)
    Q_PROPERTY(QString image MEMBER image CONSTANT)
public:
    QString name;
    double price = 0;
    QString image;
};

// The option lists of a product. A product has one only when at least one of its eight lists is
// non-empty; the meal limits are read either way.
struct ProductAddon
{
    Q_GADGET
    Q_PROPERTY(int sidesMinQty MEMBER sidesMinQty CONSTANT)
    Q_PROPERTY(int sidesMaxQty MEMBER sidesMaxQty CONSTANT)
    Q_PROPERTY(int drinksMinQty MEMBER drinksMinQty CONSTANT)
    Q_PROPERTY(int drinksMaxQty MEMBER drinksMaxQty CONSTANT)
    Q_PROPERTY(bool hasAnyCustomizations READ hasAnyCustomizations CONSTANT)
    Q_PROPERTY(bool hasSidesOrDrinks READ hasSidesOrDrinks CONSTANT)
public:
    QList<ProductSize> sizes;
    QList<SpicyGroup> spicyGroups;
    QList<CrustGroup> crustGroups;
    QList<CustomizeGroup> customizeGroups;
    QList<ExtraIngredient> extraIngredients;
    QList<ChooseGroup> chooseGroups;
    QList<SideItem> sides;
    int sidesMinQty = 1;
    int sidesMaxQty = 2;
    QList<DrinkItem> drinks;
    int drinksMinQty = 1;
    int drinksMaxQty = 3;

    // Whether the product needs the product sheet at all.
    bool hasAnyCustomizations() const;
    bool hasSidesOrDrinks() const;
};

struct ComboGroup;

class MenuProduct
{
    Q_GADGET
    Q_PROPERTY(bool hasId READ hasId CONSTANT)
    Q_PROPERTY(qint64 id READ idOrZero CONSTANT)
    Q_PROPERTY(QString name READ name CONSTANT)
    Q_PROPERTY(QString description READ description CONSTANT)
    Q_PROPERTY(double price READ price CONSTANT)
    Q_PROPERTY(bool hasStrikePrice READ hasStrikePrice CONSTANT)
    Q_PROPERTY(double strikePrice READ strikePriceOrZero CONSTANT)
    Q_PROPERTY(double mealPrice READ mealPrice CONSTANT)
    Q_PROPERTY(double mealTakeawayPrice READ mealTakeawayPrice CONSTANT)
    Q_PROPERTY(QString image READ image CONSTANT)
    Q_PROPERTY(QString categoryId READ categoryId CONSTANT)
    Q_PROPERTY(bool hasAddon READ hasAddon CONSTANT)
    Q_PROPERTY(bool isCombo READ isCombo CONSTANT)
    Q_PROPERTY(bool withoutMeal READ withoutMeal CONSTANT)
    Q_PROPERTY(bool customization READ customization CONSTANT)
public:
    // The product that fromApiJson makes of an empty object.
    MenuProduct();

    // Builds a product from one product object of the menu JSON ("items", "combos",
    // "suggestions", and the items of combo groups). Throws MenuParseError (see the top of
    // this file).
    static MenuProduct fromApiJson(const QJsonObject &json);

    std::optional<qint64> id() const;
    bool hasId() const { return id().has_value(); }
    qint64 idOrZero() const { return id().value_or(0); }
    const QString &name() const;
    const QString &description() const;
    // The price to charge: the lower of "price" and a positive "strike_price".
    double price() const;
    // The higher of the two, shown struck through; none without a positive "strike_price".
    std::optional<double> strikePrice() const;
    bool hasStrikePrice() const { return strikePrice().has_value(); }
    double strikePriceOrZero() const { return strikePrice().value_or(0); }
    double mealPrice() const;
    double mealTakeawayPrice() const;
    const QString &image() const; // empty: no picture
    const QString &categoryId() const;
    const std::optional<ProductAddon> &addon() const;
    bool hasAddon() const { return addon().has_value(); }
    // Suggested products, only those with a price above 0.
    const QList<MenuProduct> &suggestions() const;
    bool isCombo() const;
    // True unless the menu says "without_meal": false, i.e. the product offers no meal.
    bool withoutMeal() const;
    const QList<ComboGroup> &comboGroups() const;
    bool customization() const;

    struct Data;

private:
    explicit MenuProduct(std::shared_ptr<const Data> d);
    friend class MenuProductParser;

    std::shared_ptr<const Data> m_d;
};

struct ComboGroupItem
{
    Q_GADGET
    Q_PROPERTY(kelvo::MenuProduct product MEMBER product CONSTANT)
    Q_PROPERTY(bool hasCustomization MEMBER hasCustomization CONSTANT)
public:
    // A complete product (sizes, options, meal flags, prices); its id is the menu item's id.
    MenuProduct product;
    bool hasCustomization = false;
};

struct ComboGroup
{
    Q_GADGET
    Q_PROPERTY(QString name MEMBER name CONSTANT)
    Q_PROPERTY(int minItems MEMBER minItems CONSTANT)
    Q_PROPERTY(int maxItems MEMBER maxItems CONSTANT)
public:
    QString name;
    int minItems = 0;
    int maxItems = 1; // 0: no limit
    QList<ComboGroupItem> items; // never empty: a group without items is dropped
};

struct ProductParseResult
{
    QList<MenuProduct> products; // in the order of the JSON, bad entries left out
    QStringList errors;          // one per left-out entry: "items[4] (id 17): price: must be a number"
};

// Parses every object of a list of product objects, skipping (and describing) the ones that
// fail. It does not filter by price: the callers decide which products to show.
ProductParseResult parseProducts(const QJsonArray &list);
// The same for a value read from a response: absent or null gives no products; anything but an
// array gives no products and one error. `label` names the list in the errors ("items").
ProductParseResult parseProducts(const QJsonValue &list, const QString &label = QStringLiteral("items"));

} // namespace kelvo
