#pragma once

// The combo section of the product sheet without its view: which parts each group holds, the
// groups' limits, the open section and its auto-advance, the price of the parts, the checks
// before adding and the combo's cart line. The product sheet drives it and adds the meal question
// and the nested part sheets around it.

#include "core/menu/cart_item.h"

#include <optional>

namespace kelvo {

class ComboBuilder
{
public:
    inline static const QString kNothingChosenText =
        QStringLiteral("Please select at least one item from the combo options.");

    ComboBuilder() = default;
    explicit ComboBuilder(MenuProduct combo);

    const MenuProduct &combo() const { return m_combo; }
    const QList<ComboGroup> &groups() const { return m_combo.comboGroups(); }

    // A new combo: every group with a minimum and a single part that needs no choices starts
    // holding that part's default line, minimum times.
    void prefill();
    // An edited combo line: its parts back into their groups (parts whose group or item no
    // longer exists are dropped).
    void load(const CartItem &line);

    // Terms of one group.
    int count(int group) const;
    bool isFull(int group) const;
    bool isSatisfied(int group) const;
    int totalCount() const;

    bool isChosen(int group, int item) const;
    const CartItem *partLine(int group, int item) const;
    // A chosen part that can be opened again in its own sheet.
    bool isCustomisable(int group, int item) const;
    // Units of the group held by its other parts: the room a part's own sheet must leave.
    int usedByOthers(int group, int item) const;
    // The parts of a group in the order they entered it: item index and line.
    QList<std::pair<int, CartItem>> parts(int group) const;

    // Taking the part needs its own sheet: sizes, or a spicy or crust group without a default.
    static bool needsOwnSheet(const ComboGroupItem &item);
    static bool eligibleForMeal(const ComboGroupItem &item);
    static bool hasMealSelections(const CartItem &line);
    // The part's line with its default spice levels and crust options; the default crust
    // options are charged, as they are when the part is chosen through its own sheet.
    static CartItem defaultLine(const ComboGroupItem &item);

    // What a tap on a part tile asks for.
    struct Tap
    {
        enum class Kind {
            Nothing,  // a chosen part that cannot be customised, or a part of a full group
            EditPart, // open the part's sheet with its line
            AskMeal,  // ask the meal question first, then as NewPart with noMeal = the opposite
            NewPart,  // take the default line (takesDefault) or open the part's sheet
        };
        Kind kind = Kind::Nothing;
        bool noMeal = true;
    };
    Tap tap(int group, int item, bool editingLine) const;
    // A new part with this meal decision enters with its default line, without a sheet.
    bool takesDefault(int group, int item, bool noMeal) const;

    // Stores a part's line (replacing its former line) and runs the auto-advance.
    void put(int group, int item, const CartItem &line);
    // One more unit of a chosen part while the group is not full, then the auto-advance.
    bool plus(int group, int item);
    // One unit less; the last unit removes the part (and the group's entry with its last part).
    void minus(int group, int item);

    // The open section; -1 when all are closed.
    int expanded() const { return m_expanded; }
    void toggle(int group);
    // Moves the open section on after group filled up (see the .cpp). True when a section was
    // opened that the view should scroll to.
    bool autoAdvance(int group);
    // The section opened by the last auto-advance, to scroll to; cleared when read.
    std::optional<int> takeScrollRequest();

    // The price of all chosen parts for one combo.
    double groupExtra() const;
    // The price of one combo: the combo's own price and its parts.
    double unitPrice() const { return m_combo.price() + groupExtra(); }

    struct Refusal
    {
        QString message;
        int scrollTo = -1; // the group to bring into view, -1 for none
    };
    // Why the combo cannot be added yet, or nothing.
    std::optional<Refusal> check() const;
    static QString minimumText(const ComboGroup &group);
    // The combo's cart line for quantity combos.
    CartItem buildLine(int quantity) const;
    QString summary() const;

    // Header texts of a group's section.
    QString badge(int group) const;     // "" when the group has no minimum
    QString partsText(int group) const; // "2x Cola, Fries"

private:
    OrderedMap<int, CartItem> groupLines(int group) const;
    const ComboGroupItem *itemAt(int group, int item) const;

    MenuProduct m_combo;
    // group index -> (item index -> the part's line); both in the order of entry.
    OrderedMap<int, OrderedMap<int, CartItem>> m_selections;
    int m_expanded = 0;
    std::optional<int> m_scrollRequest;
};

} // namespace kelvo
