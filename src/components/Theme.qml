pragma Singleton
import QtQuick
import Kelvo

// Colours, fonts and sizes of every view. The brand colour follows the configuration (the shell
// keeps the one default); everything else is fixed here so that views never write a hex value or a
// font name of their own.
QtObject {
    readonly property color brand: BrandColor.color
    readonly property color brandText: "#FFFFFF"

    // Surfaces and text
    readonly property color background: "#FFFFFF"
    readonly property color surface: "#F5F6FA"
    readonly property color surfaceMuted: "#F3F4F6"
    readonly property color border: "#E5E7EB"
    readonly property color divider: "#D1D5DB"
    readonly property color textPrimary: "#1A1A2E"
    readonly property color textStrong: "#111827"
    readonly property color textSecondary: "#6B7280"
    readonly property color textMuted: "#9CA3AF"
    readonly property color surfaceLight: "#F9FAFB"
    readonly property color borderDark: "#374151"
    readonly property color cardBorder: "#E5E5E5"
    readonly property color textDark: "#1F2937"
    readonly property color textBody: "#4B5563"
    readonly property color textInk: "#222222"
    readonly property color textNearBlack: "#212121"
    readonly property color textGraphite: "#2D2D2D"
    readonly property color textDeep: "#424242"
    readonly property color textGreyDark: "#555555"
    readonly property color textDim: "#757575"
    readonly property color textGrey: "#777777"
    readonly property color textFaint: "#9E9E9E"
    readonly property color textGreyLight: "#BBBBBB"
    readonly property color textOnDarkMuted: "#CCCCCC"
    readonly property color night: "#0D0D1A"
    readonly property color nightCard: "#CC111827"   // a card on the night background, 80 %
    readonly property color nightBand: "#991A1A2E"   // the band over its bottom quarter, 60 %
    // The red of the out-of-order warning's faint discs; views take it at their own opacity.
    readonly property color warningGlow: Qt.rgba(0.86, 0.15, 0.15, 1)
    readonly property color placeholderBackground: "#101010"
    readonly property color scrim: "#99000000"
    readonly property color shadow: "#1A000000"
    readonly property color outline: "#1F000000"
    readonly property color outlineFaint: "#0F000000"

    // Controls
    readonly property color buttonBorder: "#888888"
    readonly property color fieldBackground: "#F5F5F5"
    readonly property color fieldBorder: "#E0E0E0"
    readonly property color pinBox: "#BDBDBD"
    readonly property color sheetBackground: "#1E1E1E"
    readonly property color sheetHandle: "#666666"
    readonly property color snackBackground: "#323232"
    readonly property color keyboardBackground: "#26272B"
    readonly property color keyboardKey: "#535459"
    readonly property color keyboardActionKey: "#45464B"
    // A modal prompt's backdrop: black at 54 %.
    readonly property color modalScrim: "#8A000000"
    readonly property color nearBlack: "#1C1C1C"
    readonly property color searchFill: "#F1F4F9"
    readonly property color countdownTrack: "#E0E0E0"

    // States
    readonly property color accent: "#F97316"
    readonly property color accentSoft: "#FFF7ED"
    readonly property color danger: "#DC2626"
    readonly property color dangerBright: "#EF4444"
    readonly property color dangerSoft: "#FFF1F2"
    readonly property color dangerBorder: "#FECACA"
    readonly property color dangerDeep: "#991B1B"
    readonly property color dangerDark: "#9B0000"
    readonly property color dangerPale: "#FFEBEE"
    readonly property color success: "#059669"
    readonly property color successSoft: "#ECFDF5"
    readonly property color successBorder: "#A7F3D0"
    readonly property color successStrong: "#16A34A"
    readonly property color successDisc: "#DCFCE7"
    readonly property color dangerDisc: "#FEE2E2"
    readonly property color warning: "#FF9800"
    readonly property color indigoSoft: "#EEF2FF"

    // Card payment: the presenting step's backdrop and the drawings of the terminal and the card
    readonly property color paymentBackdrop: "#CFE5F5"
    readonly property color terminalBody: "#1E40AF"
    readonly property color terminalBodyDark: "#1E3A8A"
    readonly property color terminalScreen: "#DBEAFE"
    readonly property color terminalKey: "#93C5FD"
    readonly property color terminalKeyGo: "#22C55E"
    readonly property color terminalKeyStop: "#EF4444"
    readonly property color terminalKeyClear: "#FACC15"
    readonly property color cardFrom: "#FB923C"
    readonly property color cardTo: "#EA580C"
    readonly property color cardChip: "#FDE68A"
    readonly property color successDeep: "#065F46"
    readonly property color dangerStrong: "#B91C1C"
    readonly property color neutralDark: "#1A1A1A"
    // Teya: the payment dialog's slate controls and the setup pages' cards
    readonly property color slateSoft: "#F1F5F9"
    readonly property color slate: "#64748B"
    readonly property color slateBorder: "#E2E8F0"
    readonly property color slateDark: "#475569"
    readonly property color activeGreen: "#22C55E"
    readonly property color activeGreenDark: "#15803D"
    readonly property color activeGreenSoft: "#F0FDF4"
    readonly property color activeGreenBorder: "#BBF7D0"
    readonly property color infoSoft: "#EFF6FF"
    readonly property color info: "#2563EB"
    readonly property color violet: "#7C3AED"
    readonly property color violetSoft: "#F5F3FF"
    // A field being typed into, and the dimming behind the cart's sheets.
    readonly property color inputActiveSoft: "#F5F3FF"

    // Type
    readonly property string fontFamily: "Montserrat"
    readonly property int fontCaption: 12
    readonly property int fontSmall: 14
    readonly property int fontBody: 16
    readonly property int fontLarge: 20
    readonly property int fontTitle: 24
    readonly property int fontHeadline: 32
    readonly property int fontDisplay: 44

    // Sizes
    readonly property int spacingSmall: 8
    readonly property int spacing: 16
    readonly property int spacingLarge: 24
    readonly property int radiusSmall: 8
    readonly property int radius: 12
    readonly property int radiusLarge: 20
    readonly property int buttonHeight: 56
    readonly property int touchTarget: 48

    // Ordering sheets
    readonly property color sheetScrim: "#8A000000"      // 54 % black behind a sheet
    readonly property color sectionComplete: "#43A047"   // a section whose choices are complete
    readonly property color sectionIncomplete: "#E53935" // a section that still needs a choice
    readonly property color addedBanner: "#2E7D32"       // "added to cart" banner and notice
    readonly property color chosenText: "#1B5E20"        // parts chosen in a combo group
    readonly property color badgeSatisfied: "#E8F5E9"
    readonly property color badgeUnsatisfied: "#FFEBEE"
    readonly property color buttonDark: "#374151"
    readonly property color disabledFill: "#E5E7EB"
    readonly property int sheetRadius: 24

    // Payment integrations (control panel) and the Dojo terminal page
    readonly property color providerActive: "#22C55E"     // a provider or terminal in use
    readonly property color providerActiveSoft: "#F0FDF4"
    readonly property color providerActiveText: "#166534"
    readonly property color testModeAmber: "#D97706"
    readonly property color testModeFill: "#FFF3CD"
    readonly property color testModeText: "#B45309"
    readonly property color dojoTile: "#FFF7ED"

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
