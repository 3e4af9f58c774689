/*
 * Works out the order-type screen's sizes from the window alone, with no state kept between calls.
 */
#include "entry/get_started_layout.h"

#include <algorithm>

namespace kelvo {

GetStartedLayout GetStartedLayout::forSize(double width, double height)
{
    // At width 1080 the margin's share is 43.2, cut to 40; at 400 it is 16, raised to 20.
    auto share = [](double length, double part, double least, double most) {
        return std::max(least, std::min(most, length * part));
    };
    GetStartedLayout l;
    l.margin = share(width, 0.04, 20, 40);
    l.logoHeight = share(height, 0.05, 28, 46);
    l.hintFont = share(width, 0.018, 11, 15);
    l.hintIcon = share(width, 0.025, 14, 20);
    l.titleFont = share(width, 0.044, 24, 42);
    l.subtitleFont = share(width, 0.022, 13, 20);
    // Taking 10 off after the limits makes the real range 18 to 42.
    l.gap = share(height, 0.05, 28, 52) - 10;
    l.promptFont = share(width, 0.028, 16, 26);
    l.cardIcon = share(width, 0.11, 56, 100);
    l.cardMargin = share(height, 0.035, 16, 36);
    l.cardTitleFont = share(width, 0.03, 16, 28);
    l.cardSubtitleFont = share(width, 0.019, 12, 16);
    l.bottomMargin = share(height, 0.04, 20, 48);
    return l;
}

} // namespace kelvo
