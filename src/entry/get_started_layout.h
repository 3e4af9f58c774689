#pragma once

#include <QObject>
#include <QtQml/qqmlregistration.h>

namespace kelvo {

// The sizes of the order-type choice by window size: each a share of the width or height, kept
// between a smallest and a largest value so that the screen reads well from a small window to the
// kiosk's portrait screen.
class GetStartedLayout
{
    Q_GADGET
    QML_VALUE_TYPE(getStartedLayout)
    Q_PROPERTY(double margin MEMBER margin)
    Q_PROPERTY(double logoHeight MEMBER logoHeight)
    Q_PROPERTY(double hintFont MEMBER hintFont)
    Q_PROPERTY(double hintIcon MEMBER hintIcon)
    Q_PROPERTY(double titleFont MEMBER titleFont)
    Q_PROPERTY(double subtitleFont MEMBER subtitleFont)
    Q_PROPERTY(double gap MEMBER gap)
    Q_PROPERTY(double promptFont MEMBER promptFont)
    Q_PROPERTY(double cardIcon MEMBER cardIcon)
    Q_PROPERTY(double cardMargin MEMBER cardMargin)
    Q_PROPERTY(double cardTitleFont MEMBER cardTitleFont)
    Q_PROPERTY(double cardSubtitleFont MEMBER cardSubtitleFont)
    Q_PROPERTY(double bottomMargin MEMBER bottomMargin)

public:
    double margin = 0;           // page edges
    double logoHeight = 0;
    double hintFont = 0;         // the "staff" hint beside the person icon
    double hintIcon = 0;
    double titleFont = 0;
    double subtitleFont = 0;
    double gap = 0;              // between the titles and the prompt
    double promptFont = 0;
    double cardIcon = 0;         // the round picture of a card
    double cardMargin = 0;
    double cardTitleFont = 0;
    double cardSubtitleFont = 0;
    double bottomMargin = 0;     // below the back button

    static GetStartedLayout forSize(double width, double height);

    friend bool operator==(const GetStartedLayout &, const GetStartedLayout &) = default;
};

} // namespace kelvo
