/*
 * Splits an ingredient row's width between its name and its buttons, with each result held at 0 or
 * above so that a very small window cannot produce negative sizes.
 */
#include "ordering/product_sheet_layout.h"

#include <algorithm>

namespace kelvo {

ProductSheetLayout ProductSheetLayout::forWidth(double windowWidth)
{
    ProductSheetLayout l;
    l.width = std::max(0.0, windowWidth);
    l.narrow = l.width < kWideFrom;
    l.margin = l.narrow ? 16 : 24;
    l.stepperButton = l.narrow ? 40 : 48;
    return l;
}

double ProductSheetLayout::ingredientNameWidth(double rowWidth, bool hasExtra) const
{
    const double row = std::max(0.0, rowWidth);
    if (narrow)
        return row;
    const int buttonParts = hasExtra ? kButtonPartsWithExtra : kButtonPartsWithoutExtra;
    // The gap comes off before the split. A wide row of 608 with "Extra" gives 600 * 3 / 10 = 180
    // to the name, leaving 420 for the buttons.
    return std::max(0.0, row - gap) * kNameParts / (kNameParts + buttonParts);
}

double ProductSheetLayout::ingredientButtonsWidth(double rowWidth, bool hasExtra) const
{
    const double row = std::max(0.0, rowWidth);
    if (narrow)
        return row;
    return std::max(0.0, row - gap - ingredientNameWidth(row, hasExtra));
}

double ProductSheetLayout::ingredientButtonWidth(double rowWidth, bool hasExtra) const
{
    const int buttons = hasExtra ? 3 : 2;
    return std::max(0.0, (ingredientButtonsWidth(rowWidth, hasExtra) - (buttons - 1) * gap) / buttons);
}

} // namespace kelvo
