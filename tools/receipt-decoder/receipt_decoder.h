#pragma once

// Turns printer bytes (ESC/POS) back into readable text: every command named where it occurs,
// text decoded in the code table the document selected, one output line per printed line.
// Used by people checking a receipt, by the demo's printers and by the tests.

#include <QByteArray>
#include <QString>

namespace kelvo::receiptdecoder {

enum class Style {
    // Commands in brackets where they occur: "[ESC ! 8 emphasised]£4.50".
    Annotated,
    // Only what the paper shows: the text lines, with "--- cut ---" where the paper is cut.
    Paper,
};

QString decode(const QByteArray &bytes, Style style = Style::Annotated);

} // namespace kelvo::receiptdecoder
