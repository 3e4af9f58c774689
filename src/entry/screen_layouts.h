#pragma once

#include <QObject>
#include <QtQml/qqmlregistration.h>

namespace kelvo {

// The main sizes of the start-up and status screens by window size: each a share of the width or
// height, kept between a smallest and a largest value, so that a screen reads well from a small
// window to the kiosk's portrait screen. Each screen's state hands its view these (layoutFor).

// The Home screen's attract content.
class HomeLayout
{
    Q_GADGET
    QML_VALUE_TYPE(homeLayout)
    Q_PROPERTY(double contentX MEMBER contentX)
    Q_PROPERTY(double contentY MEMBER contentY)
    Q_PROPERTY(double contentWidth MEMBER contentWidth)
    Q_PROPERTY(double contentHeight MEMBER contentHeight)
    Q_PROPERTY(double logoHeight MEMBER logoHeight)
    Q_PROPERTY(double taglineFont MEMBER taglineFont)
    Q_PROPERTY(double promptFont MEMBER promptFont)
    Q_PROPERTY(double buttonGap MEMBER buttonGap)
    Q_PROPERTY(double buttonHeight MEMBER buttonHeight)
    Q_PROPERTY(double buttonBadge MEMBER buttonBadge)
    Q_PROPERTY(double buttonFont MEMBER buttonFont)
    Q_PROPERTY(double bottomGap MEMBER bottomGap)

public:
    double contentX = 0;      // the content box inside the page
    double contentY = 0;
    double contentWidth = 0;
    double contentHeight = 0;
    double logoHeight = 0;
    double taglineFont = 0;
    double promptFont = 0;    // "Tap below to start your order"
    double buttonGap = 0;     // between the tagline and Order Now
    double buttonHeight = 0;  // Order Now
    double buttonBadge = 0;   // the round arrow on Order Now
    double buttonFont = 0;
    double bottomGap = 0;     // below Order Now

    static HomeLayout forSize(double width, double height);

    friend bool operator==(const HomeLayout &, const HomeLayout &) = default;
};

// The activation screen's column.
class ActivationLayout
{
    Q_GADGET
    QML_VALUE_TYPE(activationLayout)
    Q_PROPERTY(double contentX MEMBER contentX)
    Q_PROPERTY(double contentWidth MEMBER contentWidth)
    Q_PROPERTY(double iconSize MEMBER iconSize)
    Q_PROPERTY(double titleFont MEMBER titleFont)
    Q_PROPERTY(double bodyFont MEMBER bodyFont)
    Q_PROPERTY(double controlHeight MEMBER controlHeight)

public:
    double contentX = 0;
    double contentWidth = 0;
    double iconSize = 0;      // the power disc
    double titleFont = 0;
    double bodyFont = 0;
    double controlHeight = 0; // the code field and the Activate button

    static ActivationLayout forWidth(double width);

    friend bool operator==(const ActivationLayout &, const ActivationLayout &) = default;
};

// The Store Closed and Out of Order screens' column: the same body text, their own margins and
// titles.
class StatusLayout
{
    Q_GADGET
    QML_VALUE_TYPE(statusLayout)
    Q_PROPERTY(double sideMargin MEMBER sideMargin)
    Q_PROPERTY(double contentWidth MEMBER contentWidth)
    Q_PROPERTY(double titleFont MEMBER titleFont)
    Q_PROPERTY(double bodyFont MEMBER bodyFont)
    Q_PROPERTY(bool wide MEMBER wide)

public:
    double sideMargin = 0;
    double contentWidth = 0;
    double titleFont = 0;
    double bodyFont = 0;
    bool wide = false;        // wider than a phone: larger margins

    static StatusLayout storeClosed(double width);
    static StatusLayout outOfOrder(double width);

    friend bool operator==(const StatusLayout &, const StatusLayout &) = default;
};

} // namespace kelvo
