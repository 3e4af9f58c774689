#pragma once

#include <QObject>
#include <QtQml/qqmlregistration.h>

namespace kelvo {

// The menu screen's sizes for one window size: which category list it shows (a sidebar from a
// width of 600, a category bar below it), the product grid's columns and card size, and every
// text and icon size. Sizes scale with the window and are held to fixed ranges, so the screen
// works on a small landscape test window as well as on the portrait kiosk.
//
// A plain value: the view asks for a new one whenever the window changes size
// (TakeawayMenuScreenState::layoutFor) and binds to its fields.
class MenuLayout
{
    Q_GADGET
    QML_VALUE_TYPE(menuLayout)
    Q_PROPERTY(double width MEMBER width CONSTANT)
    Q_PROPERTY(double height MEMBER height CONSTANT)
    Q_PROPERTY(bool narrow MEMBER narrow CONSTANT)
    Q_PROPERTY(double sidebarWidth MEMBER sidebarWidth CONSTANT)
    Q_PROPERTY(double sidebarImage MEMBER sidebarImage CONSTANT)
    Q_PROPERTY(double sidebarLabel MEMBER sidebarLabel CONSTANT)
    Q_PROPERTY(double barImage MEMBER barImage CONSTANT)
    Q_PROPERTY(double barTileWidth MEMBER barTileWidth CONSTANT)
    Q_PROPERTY(double barLabel MEMBER barLabel CONSTANT)
    Q_PROPERTY(double barHeight MEMBER barHeight CONSTANT)
    Q_PROPERTY(int columns MEMBER columns CONSTANT)
    Q_PROPERTY(double cardWidth MEMBER cardWidth CONSTANT)
    Q_PROPERTY(double cardHeight MEMBER cardHeight CONSTANT)
    Q_PROPERTY(double gridSpacing MEMBER gridSpacing CONSTANT)
    Q_PROPERTY(double gridPadding MEMBER gridPadding CONSTANT)
    Q_PROPERTY(double headerText MEMBER headerText CONSTANT)
    Q_PROPERTY(double searchHeaderText MEMBER searchHeaderText CONSTANT)
    Q_PROPERTY(double cardName MEMBER cardName CONSTANT)
    Q_PROPERTY(double cardDescription MEMBER cardDescription CONSTANT)
    Q_PROPERTY(double cardPrice MEMBER cardPrice CONSTANT)
    Q_PROPERTY(double cardStrikePrice MEMBER cardStrikePrice CONSTANT)
    Q_PROPERTY(double backIcon MEMBER backIcon CONSTANT)
    Q_PROPERTY(double backText MEMBER backText CONSTANT)
    Q_PROPERTY(double logoHeight MEMBER logoHeight CONSTANT)
    Q_PROPERTY(double greetingIcon MEMBER greetingIcon CONSTANT)
    Q_PROPERTY(double greetingText MEMBER greetingText CONSTANT)
    Q_PROPERTY(double cartIcon MEMBER cartIcon CONSTANT)
    Q_PROPERTY(double cartCountText MEMBER cartCountText CONSTANT)
    Q_PROPERTY(double cartPaddingX MEMBER cartPaddingX CONSTANT)
    Q_PROPERTY(double cartPaddingY MEMBER cartPaddingY CONSTANT)
    Q_PROPERTY(double searchBarHeight MEMBER searchBarHeight CONSTANT)
    Q_PROPERTY(double searchText MEMBER searchText CONSTANT)
    Q_PROPERTY(double searchIcon MEMBER searchIcon CONSTANT)

public:
    // Below this width the categories run across the top in a bar; from it on, down a sidebar.
    static constexpr double kSidebarFromWidth = 600;
    // A grid column needs at least this much width in the wide layout.
    static constexpr double kMinColumnWidth = 180;
    static constexpr int kNarrowColumns = 2;
    static constexpr int kMaxColumns = 3;
    static constexpr double kGridSpacing = 12;
    // On each side of the grid.
    static constexpr double kGridPadding = 16;
    // A card is as high as it is wide plus room for its name, description and prices.
    static constexpr double kCardTextHeight = 185;

    // The layout for a screen of that size. A height of 0 (unknown) gives the height-bound sizes
    // (logo, search bar) their smallest value.
    static MenuLayout forWidth(double width, double height = 0);

    // x held to the range lo..hi.
    static double clamp(double x, double lo, double hi);

    double width = 0;
    double height = 0;
    bool narrow = true;
    double sidebarWidth = 0;    // S; 0 in the narrow layout
    double sidebarImage = 0;
    double sidebarLabel = 0;
    double barImage = 0;        // I
    double barTileWidth = 0;
    double barLabel = 0;
    double barHeight = 0;
    int columns = kNarrowColumns;
    double cardWidth = 0;       // C
    double cardHeight = 0;
    double gridSpacing = kGridSpacing;
    double gridPadding = kGridPadding;
    double headerText = 0;
    double searchHeaderText = 0;
    double cardName = 0;
    double cardDescription = 0;
    double cardPrice = 0;
    double cardStrikePrice = 0;
    double backIcon = 0;
    double backText = 0;
    double logoHeight = 0;      // L
    double greetingIcon = 0;
    double greetingText = 0;
    double cartIcon = 0;
    double cartCountText = 0;
    double cartPaddingX = 0;
    double cartPaddingY = 0;
    double searchBarHeight = 0;
    double searchText = 0;
    double searchIcon = 0;
};

} // namespace kelvo
