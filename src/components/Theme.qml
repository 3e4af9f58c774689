pragma Singleton
import QtQuick
import Kelvo

// Colours, fonts and sizes of every view. The brand colour follows the configuration (the shell
// keeps the one default); everything else is fixed here so that views never write a hex value or a
// font name of their own.
QtObject {
    readonly property color brand: Shell.brandColor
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
    readonly property color scrim: "#99000000"

    // States
    readonly property color accent: "#F97316"
    readonly property color accentSoft: "#FFF7ED"
    readonly property color danger: "#DC2626"
    readonly property color dangerBright: "#EF4444"
    readonly property color dangerSoft: "#FFF1F2"
    readonly property color dangerBorder: "#FECACA"
    readonly property color dangerDeep: "#991B1B"
    readonly property color success: "#059669"
    readonly property color successSoft: "#ECFDF5"
    readonly property color successBorder: "#A7F3D0"
    readonly property color dangerStrong: "#B91C1C"
    readonly property color neutralDark: "#1A1A1A"
    // A field being typed into, and the dimming behind the cart's sheets.
    readonly property color inputActiveSoft: "#F5F3FF"
    readonly property color sheetScrim: "#8A000000"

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
}
