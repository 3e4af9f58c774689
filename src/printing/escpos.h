#pragma once

// Printer documents as bytes: the ESC/POS commands the kiosk's documents use, the text encoder,
// and the layout rules that the receipt and the kitchen ticket share.
//
// A document is built in memory as one byte array (commands interleaved with encoded text, every
// text line ending in a line feed) and goes to the printer as a whole.
//
// Text encoding: every document selects character code table 16, which is Windows-1252, and text
// is encoded in that same code page, one byte per UTF-16 code unit: so a text's length in code
// units is its width in columns and its byte count. What the code page lacks prints as "?".
// Control characters other than tab and line feed also print as "?": names and texts come from
// the backend and a card terminal, and must never be able to send printer commands.

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>

namespace kelvo::escpos {

inline constexpr char kEsc = 27;
inline constexpr char kFs = 28;
inline constexpr char kGs = 29;
inline constexpr char kLf = 10;

// Paper width in columns of the normal font (receipt and kitchen ticket); half of it in double
// width.
inline constexpr int kColumns = 42;
inline constexpr int kDoubleWidthColumns = 21;

// The code table every document selects (Windows-1252).
inline constexpr int kCodeTable = 16;

// ESC ! n print modes.
enum PrintMode : int {
    kModeNormal = 0,
    kModeEmphasised = 8,
    kModeDoubleHeight = 16,
    kModeEmphasisedDoubleHeight = 24,
    kModeDoubleSize = 48,           // double height and double width
    kModeEmphasisedDoubleSize = 56, // emphasised, double height and double width
};

// GS ! n character sizes.
enum CharacterSize : int {
    kSizeNormal = 0,
    kSizeDoubleHeight = 1,
    kSizeTriple = 34, // three times as wide and three times as high
};

enum class Align : int { Left = 0, Centre = 1 };

// One code unit in Windows-1252; "?" for what the code page lacks and for control characters
// other than tab and line feed.
char encodeUnit(char16_t unit);
// The text in Windows-1252, one byte per UTF-16 code unit.
QByteArray encode(const QString &text);
// The character a Windows-1252 byte stands for; U+FFFD for the five unused bytes.
QChar decodeByte(unsigned char byte);

// The length of the command that starts at data[at] (1 + its parameters), or 0 when no command
// of the documents starts there.
int commandLength(const QByteArray &data, qsizetype at);

// A document under construction. Every method appends and returns the document.
class Document
{
public:
    Document &initialise();                 // ESC @
    Document &cancelKanji();                // FS .
    Document &codeTable(int table);         // ESC t n
    Document &align(Align align);           // ESC a n
    Document &printMode(int mode);          // ESC ! n
    Document &characterSize(int size);      // GS ! n
    Document &emphasis(bool on);            // ESC E n
    Document &lineSpacing(int motionUnits); // ESC 3 n
    Document &fontA();                      // ESC M 0
    Document &feed(int lines = 1);          // LF, n times
    Document &cut();                        // GS V 65 16: feed to the cutter plus 16 units, cut

    // The opening bytes of the receipt and the kitchen ticket: initialise, no Kanji, code table
    // 16, centred.
    Document &open();

    Document &text(const QString &text); // encoded, no line feed
    Document &line(const QString &text); // encoded, then a line feed
    Document &bytes(const QByteArray &bytes);
    // width "-" characters and a line feed.
    Document &separator(int width = kColumns);

    const QByteArray &data() const { return m_data; }

private:
    Document &command(std::initializer_list<int> values);
    QByteArray m_data;
};

// ---- Layout rules (widths and lengths in UTF-16 code units = columns = bytes) ---------------------

// Word wrap: the text whole when it fits; else greedy filling of the blank-separated words, a
// word longer than the width cut into chunks of exactly the width. Never empty. A width below 1
// counts as 1.
QStringList wrapLine(const QString &text, int width);

// "Date & Time:" label row of the receipt: the label padded to 14 columns (a longer one is not
// cut), one blank, the value, a line feed.
QString labelRow(const QString &label, const QString &value);

// Totals row of the receipt: the label, blanks, the amount ending in column 42 (at least one
// blank between them), a line feed.
QString amountRow(const QString &label, const QString &amountText);

// The text right-aligned in width columns (nothing before it when it is that wide or wider),
// a line feed.
QString rightAligned(const QString &text, int width);

// Kitchen info row: label and value on one 42-column row when they fit with a blank between
// them; else the label on its line and the value on the next after two blanks.
QByteArray infoRow(const QString &label, const QString &value);

// Kitchen item row: the left text wrapped at blanks to lines of at most L - 1 columns (L =
// colWidth - width of the right text; a longer word stays whole), the right text after the last
// line at column L at the earliest and at least one blank away.
QByteArray twoColumnWrap(const QString &left, const QString &right, int colWidth = kColumns);

// Receipt item row: the name wrapped in emphasised double height, the last line followed by the
// quantity text, and the price text in emphasised normal height ending in column 42; ends in
// ESC ! 0.
QByteArray pricedItemRow(const QString &name, const QString &quantityText, const QString &priceText);

// "05/03/2025 09:07:02": the local time as the receipt and the kitchen ticket print it.
QString dateTimeText(const QDateTime &time);

// The currency symbol and the amount with two decimals; a negative amount as "-£2.00".
QString amountText(double amount, const QString &currencySymbol);

} // namespace kelvo::escpos
