#pragma once

#include <QMetaType>
#include <QObject>
#include <QtQml/qqmlregistration.h>

namespace kelvo {

// The product sheet's sizes for one window width. Below 600 the sheet is narrow: an ingredient's
// name stands above its row of Regular / Extra / Remove buttons, and an additional ingredient's
// name and price stand above its stepper. From 600 on, each shares one row: the ingredient's name
// takes 3 parts of the row and its buttons 7 when "Extra" is offered, else 5; the additional
// ingredient's name and price sit left of its stepper.
//
// A plain value: the view asks for a new one whenever the window changes width
// (ProductSheetState::layoutFor) and binds to it.
class ProductSheetLayout
{
    Q_GADGET
    QML_VALUE_TYPE(productSheetLayout)
    Q_PROPERTY(double width MEMBER width CONSTANT)
    Q_PROPERTY(bool narrow MEMBER narrow CONSTANT)
    Q_PROPERTY(double margin MEMBER margin CONSTANT)
    Q_PROPERTY(double stepperButton MEMBER stepperButton CONSTANT)
    Q_PROPERTY(double gap MEMBER gap CONSTANT)

public:
    static constexpr double kWideFrom = 600;
    static constexpr int kNameParts = 3;
    static constexpr int kButtonPartsWithExtra = 7;
    static constexpr int kButtonPartsWithoutExtra = 5;
    // Between an ingredient's name and its buttons, between the buttons, and between a narrow
    // row's name and what stands under it.
    static constexpr double kGap = 8;

    static ProductSheetLayout forWidth(double windowWidth);

    // In an ingredient row of that width: the name's width (the whole row when narrow), the width
    // the buttons share, and one button's (the buttons share theirs equally: three with "Extra",
    // else two).
    Q_INVOKABLE double ingredientNameWidth(double rowWidth, bool hasExtra) const;
    Q_INVOKABLE double ingredientButtonsWidth(double rowWidth, bool hasExtra) const;
    Q_INVOKABLE double ingredientButtonWidth(double rowWidth, bool hasExtra) const;

    double width = 0;
    bool narrow = true;
    double margin = 16;        // the sheet's side margins: 16 narrow, 24 wide
    double stepperButton = 40; // the quantity stepper's buttons: 40 narrow, 48 wide
    double gap = kGap;

    bool operator==(const ProductSheetLayout &) const = default;
};

} // namespace kelvo

Q_DECLARE_METATYPE(kelvo::ProductSheetLayout)
