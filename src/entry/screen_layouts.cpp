/*
 * Turns a window size into plain layout values for the start-up and status screens. Nothing is
 * kept between calls, so equal sizes give equal layouts. Most font and control sizes go through
 * share(), while the content boxes scale without limits.
 */
#include "entry/screen_layouts.h"

#include <algorithm>

namespace kelvo {

namespace {

// A share of a length, kept between least and most.
double share(double length, double part, double least, double most)
{
    // With part 0.054 and limits 26 to 50, a width of 400 gives 21.6, raised to 26, and 1080 gives
    // 58.32, cut to 50.
    return std::max(least, std::min(most, length * part));
}

// Above this width a status screen counts as wide.
constexpr double kWideWidth = 600;

StatusLayout statusLayout(double width, double wideMargin, double narrowMargin, double titlePart,
                          double titleLeast, double titleMost)
{
    StatusLayout l;
    // Exactly 600 still counts as narrow.
    l.wide = width > kWideWidth;
    l.sideMargin = l.wide ? wideMargin : narrowMargin;
    l.contentWidth = width - 2 * l.sideMargin;
    l.titleFont = share(width, titlePart, titleLeast, titleMost);
    l.bodyFont = share(width, 0.032, 14, 20);
    return l;
}

} // namespace

HomeLayout HomeLayout::forSize(double width, double height)
{
    HomeLayout l;
    // The box is centred: 0.06 on each side plus 0.88 makes the full width, as 0.04 twice plus
    // 0.92 makes the height.
    l.contentX = width * 0.06;
    l.contentY = height * 0.04;
    l.contentWidth = width * 0.88;
    l.contentHeight = height * 0.92;
    l.logoHeight = share(height, 0.11, 60, 110);
    l.taglineFont = share(width, 0.054, 26, 50);
    l.promptFont = share(width, 0.022, 13, 20);
    l.buttonGap = height * 0.025;
    l.buttonHeight = share(height, 0.085, 54, 80);
    l.buttonBadge = share(width, 0.05, 30, 46);
    l.buttonFont = share(width, 0.028, 16, 24);
    l.bottomGap = height * 0.04;
    return l;
}

ActivationLayout ActivationLayout::forWidth(double width)
{
    ActivationLayout l;
    l.contentX = width * 0.12;
    l.contentWidth = width * 0.76;
    l.iconSize = share(width, 0.15, 80, 120);
    l.titleFont = share(width, 0.055, 22, 34);
    l.bodyFont = share(width, 0.032, 14, 20);
    // Follows the body font but never drops below 56: a font of 14 gives 47.6, so 56 applies,
    // while 20 gives 68.
    l.controlHeight = std::max(56.0, l.bodyFont * 3.4);
    return l;
}

StatusLayout StatusLayout::storeClosed(double width)
{
    return statusLayout(width, 80, 32, 0.1, 34, 60);
}

StatusLayout StatusLayout::outOfOrder(double width)
{
    return statusLayout(width, 60, 32, 0.085, 28, 52);
}

} // namespace kelvo
