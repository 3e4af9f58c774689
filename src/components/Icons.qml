pragma Singleton
import QtQuick

// Icons drawn from text glyphs so that nothing is downloaded at run time.
QtObject {
    function glyph(name) {
        switch (name) {
        case "error": return "\u26A0"
        case "wifi_off": return "\u2298"
        case "wifi": return "\u2713"
        case "check": return "\u2714"
        case "info": return "\u2139"
        case "lock": return "\u{1F512}"
        default: return "\u2022"
        }
    }
}
