#pragma once

#include <QStringList>

namespace kelvo {

// The font family of every view.
inline constexpr const char *kFontFamily = "Montserrat";

// Registers the fonts embedded in the program (Montserrat Regular, Medium, SemiBold, Bold, ExtraBold and Black) with
// QFontDatabase and makes Montserrat the application's default font. Call once after the
// application object exists and before the window is loaded. Returns the families that were
// loaded (empty when none could be: the views then fall back to the system's sans-serif).
QStringList loadBundledFonts();

// The embedded font files (":/kelvo/fonts/...").
QStringList bundledFontFiles();

} // namespace kelvo
