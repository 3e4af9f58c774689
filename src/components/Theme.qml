pragma Singleton
import QtQuick
import Kelvo

// Colours, type and sizes of every view, named by the role they play. The brand colour follows the
// configuration (the shell keeps the one default); everything else is fixed here so that views never
// write a hex value, a font size or a font name of their own. Each role has one value: two greys a
// few steps apart are one role, not two.
QtObject {
    id: theme

    // ---- Colours by role ------------------------------------------------------------------------

    readonly property color brand: BrandColor.color

    readonly property QtObject text: QtObject {
        readonly property color primary: "#1A1A2E"     // headings and body text on a light surface
        readonly property color body: "#4B5563"        // running text a step below the heading
        readonly property color secondary: "#6B7280"   // supporting text: hints, labels, meta data
        readonly property color muted: "#9CA3AF"       // placeholders, disabled labels, fine print
        readonly property color faint: "#BBBBBB"       // empty slots and very quiet marks
        readonly property color onBrand: "#FFFFFF"     // on the brand colour or any strong fill
        readonly property color onDark: "#FFFFFF"      // on a dark surface
        readonly property color onDarkMuted: "#CCCCCC" // supporting text on a dark surface
        readonly property color strong: "#000000"      // plain black titles and text (staff sheets and dialogs, questions, notices)
        readonly property color quiet: "#757575"       // grey status lines of staff dialogs, an empty field's label
        readonly property color cardSubtitle: "#555555" // the line under an order-type card's title
        readonly property color label: "#1F2937"       // the bold label before a value on a staff card
    }

    // Surfaces and controls
    readonly property color background: "#FFFFFF"      // page and sheet
    readonly property color surface: "#F5F6FA"         // cards, fields and panels on the page
    readonly property color surfaceDark: "#1E1E1E"     // dark sheets and snack bars
    readonly property color controlDark: "#1A1A1A"     // a dark secondary button ("No", "Back")
    readonly property color control: "#374151"         // dark controls: steppers, framed choices
    readonly property color disabledFill: "#E5E7EB"    // a control that cannot be used yet
    // A field that cannot be used yet (a date chip before its From date): text and icon, fill, edge
    readonly property color disabledForeground: "#BDBDBD"
    readonly property color disabledSurface: "#F0F0F0"
    readonly property color disabledEdge: "#E0E0E0"
    // A field that can be used and is still empty: its icon and edge (text: text.quiet, fill: surface)
    readonly property color emptyIcon: "#9E9E9E"
    readonly property color emptyEdge: "#DDDDDD"
    readonly property color progressTrack: "#EEEEEE"   // the empty part of a progress bar
    readonly property color controlAnswer: "#2D2D2D"   // the "No" of the loyalty question
    readonly property color controlEndSession: "#1C1C1C" // the "No" that ends an idle order

    // Lines
    readonly property color border: "#E5E7EB"          // card and field outlines, tracks
    readonly property color divider: "#D1D5DB"         // rules, drag handles, empty boxes
    readonly property color borderStrong: "#888888"    // an outlined button's edge
    readonly property color handleOnDark: "#666666"    // a drag handle on a dark sheet
    readonly property color outline: "#1F000000"       // a hairline over any colour
    readonly property color outlineFaint: "#0F000000"
    readonly property color onBrandSoft: "#33FFFFFF"   // a round control's disc on the brand colour, 20 % white
    readonly property color ringTrack: "#E0E0E0"       // the full track under a countdown ring
    readonly property color scrollBar: "#66000000"     // the thumb of a thin scroll bar

    // Over the page
    readonly property color scrim: "#8A000000"         // 54 % black behind a sheet or prompt
    readonly property color shadow: "#1A000000"
    readonly property color cardShadow: "#0F000000"    // a staff action card's, 6 % black
    readonly property color shadowFaint: "#14000000"  // under a card resting on the page
    readonly property color shadowGreen: "#4022C55E"  // the glow around the card of the terminal in use
    // Behind a full-screen picture or video and, at an opacity of the view's, the shades over it
    readonly property color mediaBackdrop: "#000000"
    readonly property color scrimHalf: "#80000000"     // 50 % black behind the loyalty question
    readonly property color scrimOffline: "#66000000"  // 40 % black over the screens while offline

    // States: the base colour, a tint for panels and badges, a disc behind an icon, a border and
    // the text that sits on the tint.
    readonly property color accent: "#F97316"
    readonly property color accentSoft: "#FFF7ED"
    readonly property color danger: "#DC2626"
    readonly property color dangerBright: "#EF4444"
    readonly property color dangerSoft: "#FFF1F2"
    readonly property color dangerDisc: "#FEE2E2"
    readonly property color dangerBorder: "#FECACA"
    readonly property color dangerDeep: "#991B1B"
    readonly property color dangerVivid: "#E53935"     // the close disc over the payment choice
    readonly property color success: "#059669"
    readonly property color successStrong: "#16A34A"   // a completed step, a confirming button
    readonly property color successBright: "#22C55E"   // an "in use" dot or badge
    readonly property color successEmphasis: "#2E7D32" // the "added to cart" banner
    readonly property color successSoft: "#ECFDF5"
    readonly property color successDisc: "#DCFCE7"
    readonly property color successBorder: "#A7F3D0"
    readonly property color successDeep: "#166534"
    readonly property color successInk: "#15803D"      // dark green text on a light green banner
    readonly property color warning: "#FF9800"
    readonly property color warningStrong: "#D97706"
    readonly property color warningSoft: "#FFF3CD"
    readonly property color warningDeep: "#B45309"
    readonly property color info: "#2563EB"
    readonly property color infoSoft: "#EFF6FF"
    readonly property color indigoSoft: "#EEF2FF"      // the disc behind "connecting" to a terminal
    readonly property color focus: "#7C3AED"           // the field or choice being worked on
    readonly property color focusSoft: "#F5F3FF"
    readonly property color dangerDark: "#9B0000"      // the PIN sheet's dark red: chosen role, active box, caret, Submit
    readonly property color dangerHeading: "#B91C1C"   // the heading of a failed print
    readonly property color successText: "#065F46"     // text on the light green box of a notice
    // A second-sheet section's frame: not yet complete (or marked by a failed add), and complete.
    readonly property color sectionIncomplete: "#E53935"
    readonly property color sectionComplete: "#43A047"

    // The screensaver's and out-of-order screen's night look
    readonly property color night: "#0D0D1A"
    readonly property color nightCard: "#CC111827"     // a card on the night background, 80 %
    readonly property color nightBand: "#991A1A2E"     // the band over its bottom quarter, 60 %
    // The red of the out-of-order warning's faint discs; views take it at their own opacity.
    readonly property color warningGlow: "#DC2626"
    readonly property color placeholderBackground: "#101010"
    // The out-of-order screen's light look: the message box and its text, a card's values and the
    // band over the bottom quarter.
    readonly property color dayPanel: "#F9FAFB"
    readonly property color dayPanelText: "#1F2937"
    readonly property color dayCardValue: "#111827"
    readonly property color dayBand: "#F3F4F6"

    readonly property color keyboardBackground: "#26272B"
    readonly property color keyboardKey: "#535459"
    readonly property color keyboardActionKey: "#45464B"

    // The card payment's drawings of the terminal and the card.
    readonly property QtObject drawing: QtObject {
        readonly property color backdrop: "#CFE5F5"
        readonly property color terminalBody: "#1E40AF"
        readonly property color terminalBodyDark: "#1E3A8A"
        readonly property color terminalScreen: "#DBEAFE"
        readonly property color terminalKey: "#93C5FD"
        readonly property color terminalKeyClear: "#FACC15"
        readonly property color cardFrom: "#FB923C"
        readonly property color cardTo: "#EA580C"
        readonly property color cardChip: "#FDE68A"
    }

    // Quiet slate controls beside a payment: the top "Cancel" pill and an outlined "Close".
    readonly property QtObject slate: QtObject {
        readonly property color fill: "#F1F5F9"
        readonly property color border: "#E2E8F0"
        readonly property color text: "#64748B"
        readonly property color textStrong: "#475569"
    }

    // ---- Text styles ----------------------------------------------------------------------------
    // The family is the application's (set once at start-up); a style names only size and weight.
    // A view writes `font: Theme.type.body`.
    readonly property QtObject type: QtObject {
        readonly property font headline: Qt.font({ pixelSize: theme.fontHeadline })
        readonly property font titleLarge: Qt.font({ pixelSize: theme.fontTitleLarge, weight: Font.ExtraBold })
        readonly property font titleLargeBold: Qt.font({ pixelSize: theme.fontTitleLarge, weight: Font.Bold })
        readonly property font title: Qt.font({ pixelSize: theme.fontTitle, weight: Font.Bold })
        readonly property font titleHeavy: Qt.font({ pixelSize: theme.fontTitle, weight: Font.ExtraBold })
        readonly property font heading: Qt.font({ pixelSize: theme.fontLarge, weight: Font.Bold })
        readonly property font lead: Qt.font({ pixelSize: theme.fontLead })
        readonly property font leadStrong: Qt.font({ pixelSize: theme.fontLead, weight: Font.DemiBold })
        readonly property font leadBold: Qt.font({ pixelSize: theme.fontLead, weight: Font.Bold })
        readonly property font body: Qt.font({ pixelSize: theme.fontBody })
        readonly property font bodyStrong: Qt.font({ pixelSize: theme.fontBody, weight: Font.DemiBold })
        readonly property font bodyBold: Qt.font({ pixelSize: theme.fontBody, weight: Font.Bold })
        readonly property font small: Qt.font({ pixelSize: theme.fontSmall })
        readonly property font label: Qt.font({ pixelSize: theme.fontSmall, weight: Font.DemiBold })
        readonly property font smallBold: Qt.font({ pixelSize: theme.fontSmall, weight: Font.Bold })
        readonly property font caption: Qt.font({ pixelSize: theme.fontCaption })
        // The staff pages' detail lines: a card's rows, a sub-title, a figure's label.
        readonly property font detail: Qt.font({ pixelSize: theme.fontDetail })
        readonly property font detailMedium: Qt.font({ pixelSize: theme.fontDetail, weight: Font.Medium })
        readonly property font detailBold: Qt.font({ pixelSize: theme.fontDetail, weight: Font.Bold })
        // A price: the heading's size and weight, kept apart so that prices can change together.
        readonly property font price: Qt.font({ pixelSize: theme.fontLarge, weight: Font.Bold })
        readonly property font dialogTitle: Qt.font({ pixelSize: theme.fontSubtitle, weight: Font.ExtraBold })
        readonly property font hint: Qt.font({ pixelSize: theme.fontHint })
        readonly property font fine: Qt.font({ pixelSize: theme.fontFine })
        readonly property font fineBold: Qt.font({ pixelSize: theme.fontFine, weight: Font.Bold })
    }

    // The text size scale the styles are made of, for a view whose size follows the screen.
    readonly property int fontCaption: 12
    readonly property int fontDetail: 13
    readonly property int fontSmall: 14
    readonly property int fontBody: 16
    readonly property int fontLead: 18
    readonly property int fontLarge: 20
    readonly property int fontTitle: 24
    readonly property int fontTitleLarge: 28
    readonly property int fontHeadline: 32
    readonly property int fontDisplay: 44
    // Sizes between the steps above, each kept for the one kind of text that has it.
    readonly property int fontTag: 10            // the letters of a small pill tag ("TEST")
    readonly property int fontBadge: 11          // a status badge on a staff row
    readonly property int fontFine: 13           // fine print of staff pages and tiles
    readonly property int fontHint: 15           // the line under a staff heading
    readonly property int fontSubtitle: 22       // a dialog's heading, the cart bar, large answers
    readonly property int fontPageTitle: 26      // a staff page's title
    readonly property int fontEmoji: 52          // an emoji standing in for a missing picture
    readonly property int fontFigure: 72         // the order number, read from across the counter
    readonly property int fontChip: 17           // a back office date chip's date or label
    readonly property int fontSnackStaff: 13     // the staff pages' notices
    readonly property int fontSnackPrint: 14     // the printed-receipt notice
    readonly property int fontSnackAdded: 15     // the added-to-cart notice

    // ---- Sizes ----------------------------------------------------------------------------------
    readonly property int spacingSmall: 8
    readonly property int spacing: 16
    readonly property int spacingLarge: 24
    readonly property int radiusSmall: 8
    readonly property int radius: 12
    readonly property int radiusLarge: 20
    readonly property int sheetRadius: 24
    readonly property int sheetRadiusLarge: 28   // the staff questions and notices
    readonly property int buttonHeight: 56
    readonly property int buttonHeightSmall: 44
    readonly property int buttonHeightLarge: 64
    readonly property int touchTarget: 48
    readonly property int scrollBarWidth: 4            // the thin scroll bar of a long sheet
    // Snack bars: a plain one, and the rounder notices of the staff pages and of a print
    readonly property int snackRadius: 8
    readonly property int snackRadiusNotice: 10
    readonly property int snackMargin: 16
    readonly property int snackIconSize: 24

    // Worldpay's payment dialog: its blue and pale blue, and the drawings of the card (a blue
    // gradient with a gold chip and a translucent stripe) and of the terminal (a dark card slot,
    // a light blue screen, green, orange and red function keys and a blue keypad)
    readonly property color worldpayBlue: "#003F87"
    readonly property color worldpayPaleBlue: "#E8EEF7"
    readonly property color worldpayCardLight: "#0066CC"
    readonly property color worldpayCardChip: "#FFD700"
    readonly property color worldpayCardStripe: "#59FFFFFF"
    readonly property color worldpayTerminalSlot: "#0B1B33"
    readonly property color worldpayTerminalScreen: "#B3D4FC"
    readonly property color worldpayKeyGreen: "#4CAF50"
    readonly property color worldpayKeyOrange: "#FF9800"
    readonly property color worldpayKeyRed: "#F44336"
    readonly property color worldpayKey: "#5B8FD9"
    readonly property color worldpayShadow: "#33000000"
}
