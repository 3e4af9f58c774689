/*
 * Derives every size from the window's width and height in a single pass. The order matters: the
 * narrow flag decides the sidebar width, that decides how many columns fit, and both decide the
 * card size. The text and icon sizes after that depend on the window alone.
 */
#include "ordering/menu_layout.h"

#include <algorithm>
#include <cmath>

namespace kelvo {

double MenuLayout::clamp(double x, double lo, double hi)
{
    return std::max(lo, std::min(hi, x));
}

MenuLayout MenuLayout::forWidth(double width, double height)
{
    const double w = std::max(0.0, width);
    const double h = std::max(0.0, height);
    MenuLayout l;
    l.width = w;
    l.height = h;
    l.narrow = w < kSidebarFromWidth;

    l.sidebarWidth = l.narrow ? 0 : clamp(0.165 * w, 100, 175);
    // Works from the unzeroed sidebar width, so the narrow layout still gets a usable image size:
    // 0.62 * 100 = 62.
    l.sidebarImage = clamp(0.62 * clamp(0.165 * w, 100, 175), 52, 105);
    l.sidebarLabel = clamp(0.024 * w, 11, 16);

    l.barImage = clamp(0.14 * w, 48, 72);
    l.barTileWidth = l.barImage + 16;
    l.barLabel = clamp(0.028 * w, 10, 13);
    l.barHeight = l.barImage + 1.3 * l.barLabel + 44;

    if (l.narrow) {
        l.columns = kNarrowColumns;
    } else {
        const int fit = int(std::floor((w - l.sidebarWidth) / kMinColumnWidth));
        l.columns = std::clamp(fit, 1, kMaxColumns);
    }
    const double gridWidth = w - l.sidebarWidth - 2 * kGridPadding - kGridSpacing * (l.columns - 1);
    // For a width of 1080 the sidebar is held to 175, 5 columns would fit and 3 are taken. That
    // leaves 1080 - 175 - 32 - 24 = 849, so a card is 283 wide and 468 high. The lower bound keeps
    // tiny windows from giving negative widths.
    l.cardWidth = std::max(0.0, gridWidth / l.columns);
    l.cardHeight = l.cardWidth + kCardTextHeight;

    l.headerText = clamp(0.042 * w, 22, 36);
    l.searchHeaderText = clamp(0.025 * w, 15, 22);
    l.cardName = clamp(0.025 * w, 15, 22);
    l.cardDescription = clamp(0.016 * w, 11, 14);
    l.cardPrice = clamp(0.03 * w, 19, 27);
    l.cardStrikePrice = clamp(0.017 * w, 12, 16);

    l.backIcon = clamp(0.035 * w, 20, 32);
    l.backText = clamp(0.022 * w, 12, 18);
    l.logoHeight = clamp(0.05 * h, 28, 46);
    l.greetingIcon = clamp(0.025 * w, 14, 20);
    l.greetingText = clamp(0.018 * w, 11, 15);
    l.cartIcon = clamp(0.035 * w, 20, 32);
    l.cartCountText = clamp(0.027 * w, 14, 24);
    l.cartPaddingX = clamp(0.02 * w, 10, 18);
    l.cartPaddingY = clamp(0.015 * w, 8, 12);

    l.searchBarHeight = clamp(0.065 * h, 44, 62);
    l.searchText = clamp(0.022 * w, 13, 18);
    l.searchIcon = clamp(0.029 * w, 18, 26);
    return l;
}

} // namespace kelvo
