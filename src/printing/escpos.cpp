/*
 * Turns text and amounts into ESC/POS bytes in two stages. The layout functions pad and wrap by
 * counting code units, and encode() then makes exactly one byte of each unit, so those counts
 * still hold on paper. Document collects the result in print order: its commands and text share
 * one array, and a mode stays on until a later command changes it. Some row functions return text
 * still to be encoded, others finished bytes; the first kind belongs in text(), the second in
 * bytes().
 */
#include "printing/escpos.h"

#include "core/money.h"

#include <algorithm>

namespace kelvo::escpos {

namespace {

constexpr char kUnknown = '?';

// Windows-1252 bytes 0x80 to 0x9F and the characters they stand for (0x81, 0x8D, 0x8F, 0x90 and
// 0x9D are unused in the code page).
struct HighByte
{
    char16_t unit;
    unsigned char byte;
};
constexpr HighByte kHighBytes[] = {
    {0x20AC, 0x80}, {0x201A, 0x82}, {0x0192, 0x83}, {0x201E, 0x84}, {0x2026, 0x85},
    {0x2020, 0x86}, {0x2021, 0x87}, {0x02C6, 0x88}, {0x2030, 0x89}, {0x0160, 0x8A},
    {0x2039, 0x8B}, {0x0152, 0x8C}, {0x017D, 0x8E}, {0x2018, 0x91}, {0x2019, 0x92},
    {0x201C, 0x93}, {0x201D, 0x94}, {0x2022, 0x95}, {0x2013, 0x96}, {0x2014, 0x97},
    {0x02DC, 0x98}, {0x2122, 0x99}, {0x0161, 0x9A}, {0x203A, 0x9B}, {0x0153, 0x9C},
    {0x017E, 0x9E}, {0x0178, 0x9F},
};

// A negative count gives an empty string, so callers can pass a plain difference of widths without
// checking it first.
QString blanks(qsizetype count)
{
    return QString(std::max<qsizetype>(count, 0), QLatin1Char(' '));
}

} // namespace

char encodeUnit(char16_t unit)
{
    if (unit == u'\t' || unit == u'\n')
        return char(unit);
    if (unit >= 0x20 && unit <= 0x7E)
        return char(unit);
    if (unit >= 0xA0 && unit <= 0xFF) // Latin-1 and Windows-1252 agree here
        return char(unit);
    for (const HighByte &h : kHighBytes) {
        if (h.unit == unit)
            return char(h.byte);
    }
    return kUnknown;
}

QByteArray encode(const QString &text)
{
    QByteArray out;
    out.reserve(text.size());
    for (const QChar c : text)
        out.append(encodeUnit(c.unicode()));
    return out;
}

QChar decodeByte(unsigned char byte)
{
    // Not an exact inverse of encodeUnit: control bytes come back as themselves here, while
    // encodeUnit turns most of them into "?".
    if (byte < 0x80 || byte >= 0xA0)
        return QChar(byte);
    for (const HighByte &h : kHighBytes) {
        if (h.byte == byte)
            return QChar(h.unit);
    }
    return QChar(QChar::ReplacementCharacter);
}

// Lets a reader step over parameters that look like text: in GS ! 34 the last byte is also a
// double quote. The index must lie inside data. A command cut off at the end still reports its
// full length, so the result can reach past data.size().
int commandLength(const QByteArray &data, qsizetype at)
{
    const char first = data.at(at);
    const char second = at + 1 < data.size() ? data.at(at + 1) : '\0';
    if (first == kEsc)
        return second == '@' ? 2 : 3; // ESC @; ESC t/a/!/E/3/M n
    if (first == kFs)
        return 2; // FS .
    if (first == kGs)
        return second == 'V' ? 4 : 3; // GS V 65 n; GS ! n
    return 0;
}

// ---- Document -------------------------------------------------------------------------------------

Document &Document::command(std::initializer_list<int> values)
{
    // Only the low byte of each value is kept: 256 would be sent as 0.
    for (const int v : values)
        m_data.append(char(v & 0xFF));
    return *this;
}

Document &Document::initialise() { return command({kEsc, '@'}); }
Document &Document::cancelKanji() { return command({kFs, '.'}); }
Document &Document::codeTable(int table) { return command({kEsc, 't', table}); }
Document &Document::align(Align align) { return command({kEsc, 'a', int(align)}); }
Document &Document::printMode(int mode) { return command({kEsc, '!', mode}); }
Document &Document::characterSize(int size) { return command({kGs, '!', size}); }
Document &Document::emphasis(bool on) { return command({kEsc, 'E', on ? 1 : 0}); }
Document &Document::lineSpacing(int motionUnits) { return command({kEsc, '3', motionUnits}); }
Document &Document::fontA() { return command({kEsc, 'M', 0}); }
Document &Document::cut() { return command({kGs, 'V', 65, 16}); }

Document &Document::feed(int lines)
{
    for (int i = 0; i < lines; ++i)
        m_data.append(kLf);
    return *this;
}

Document &Document::open()
{
    // ESC @ has to come first because it resets the printer's modes and would undo the settings
    // that follow it.
    return initialise().cancelKanji().codeTable(kCodeTable).align(Align::Centre);
}

Document &Document::text(const QString &text)
{
    m_data.append(encode(text));
    return *this;
}

Document &Document::line(const QString &text)
{
    // The parameter hides the method of the same name, hence this->.
    return this->text(text).feed();
}

Document &Document::bytes(const QByteArray &bytes)
{
    // Added without encoding, so command bytes survive; text must have been through encode()
    // before it gets here.
    m_data.append(bytes);
    return *this;
}

Document &Document::separator(int width)
{
    return line(QString(width, QLatin1Char('-')));
}

// ---- Layout rules -------------------------------------------------------------------------------

QStringList wrapLine(const QString &text, int width)
{
    // With a width of 0 the chunk loop below would never advance.
    width = std::max(width, 1);
    if (text.size() <= width)
        return {text};

    QStringList lines;
    QString current;
    const QStringList words = text.split(QLatin1Char(' ')); // consecutive blanks give empty words
    for (const QString &word : words) {
        if (word.size() > width) {
            if (!current.isEmpty())
                lines.append(current);
            qsizetype at = 0;
            // The strict comparison leaves a rest of 1 to width units, never an empty one: 12
            // units at width 5 give chunks of 5 and 5 and a rest of 2. The rest stays open in
            // current, so the next word can still join it.
            while (word.size() - at > width) {
                lines.append(word.mid(at, width));
                at += width;
            }
            current = word.mid(at);
            continue;
        }
        // An empty word from a leading blank leaves current empty, so leading blanks vanish once a
        // text has to wrap; blanks between words are kept.
        if (current.isEmpty()) {
            current = word;
        } else if (current.size() + 1 + word.size() <= width) {
            current += QLatin1Char(' ') + word;
        } else {
            lines.append(current);
            current = word;
        }
    }
    if (!current.isEmpty())
        lines.append(current);
    // Reached when a text too long for the width holds nothing but blanks. pricedItemRow relies on
    // there being a last line.
    if (lines.isEmpty())
        lines.append(text.left(width));
    return lines;
}

// Like amountRow and rightAligned, this already ends in a line feed, so adding it with
// Document::line() would leave an empty line after it.
QString labelRow(const QString &label, const QString &value)
{
    return label.leftJustified(14, QLatin1Char(' ')) + QLatin1Char(' ') + value + QLatin1Char('\n');
}

QString amountRow(const QString &label, const QString &amountText)
{
    // "Total" and "£12.50" take 5 + 6 columns, so the gap is 31. When both together exceed 41
    // columns the gap stays 1 and the row runs past column 42.
    const qsizetype gap = std::max<qsizetype>(kColumns - label.size() - amountText.size(), 1);
    return label + blanks(gap) + amountText + QLatin1Char('\n');
}

QString rightAligned(const QString &text, int width)
{
    return blanks(width - text.size()) + text + QLatin1Char('\n');
}

QByteArray infoRow(const QString &label, const QString &value)
{
    // Lengths of 20 and 21 just fit with one blank; 20 and 22 go to two lines. The value is not
    // wrapped on its own line.
    if (label.size() + 1 + value.size() <= kColumns) {
        const qsizetype gap = std::max<qsizetype>(kColumns - label.size() - value.size(), 1);
        return encode(label + blanks(gap) + value + QLatin1Char('\n'));
    }
    return encode(label + QLatin1Char('\n') + QStringLiteral("  ") + value + QLatin1Char('\n'));
}

QByteArray twoColumnWrap(const QString &left, const QString &right, int colWidth)
{
    const qsizetype leftWidth = colWidth - right.size();
    // Below 2 there is no room for even one character and the blank after it, so the right text
    // gets its own line, still ending at colWidth if it fits.
    if (leftWidth < 2)
        return encode(left + QLatin1Char('\n') + blanks(leftWidth) + right + QLatin1Char('\n'));

    const qsizetype lineWidth = leftWidth - 1;
    QStringList lines;
    QString current;
    // Marks the first word separately from an empty current, so leading blanks survive as
    // indentation, unlike in wrapLine: "  x" splits into "", "" and "x" and is joined back to "
    // x".
    bool started = false;
    for (const QString &word : left.split(QLatin1Char(' '))) {
        if (!started) {
            current = word;
            started = true;
        } else if (current.size() + 1 + word.size() <= lineWidth) {
            current += QLatin1Char(' ') + word;
        } else {
            lines.append(current);
            current = word;
        }
    }
    QByteArray out;
    for (const QString &l : lines)
        out.append(encode(l + QLatin1Char('\n')));
    // With 42 columns and a right text of 7, leftWidth is 35 and a line holds up to 34, so the gap
    // is at least 1 unless an overlong word fills the line.
    const qsizetype gap = std::max<qsizetype>(leftWidth - current.size(), 1);
    out.append(encode(current + blanks(gap) + right + QLatin1Char('\n')));
    return out;
}

QByteArray pricedItemRow(const QString &name, const QString &quantityText, const QString &priceText)
{
    const QByteArray price = encode(priceText);
    const qsizetype priceBytes = price.size();
    // 40 is the 42 columns less the blanks on either side of the quantity. "Burger", "x2" and
    // "£8.50" give a wrap width of 33; the last line takes 6 + 1 + 2 + 1 columns, then 27 blanks
    // and 5 for the price, 42 in all.
    const QStringList lines = wrapLine(name, int(40 - quantityText.size() - priceBytes));

    Document row;
    row.printMode(kModeEmphasisedDoubleHeight);
    for (qsizetype i = 0; i + 1 < lines.size(); ++i)
        row.line(lines.at(i));
    const QString &last = lines.constLast();
    row.text(last + QLatin1Char(' ') + quantityText + QLatin1Char(' '));
    row.text(blanks(40 - last.size() - quantityText.size() - priceBytes));
    // The price was encoded above to count its bytes, so it goes in through bytes(). The closing
    // mode keeps the emphasis from running into the next row.
    row.printMode(kModeEmphasised).bytes(price).feed().printMode(kModeNormal);
    return row.data();
}

QString dateTimeText(const QDateTime &time)
{
    // MM is the month and mm the minutes. The time is printed in the zone the value carries, with
    // no conversion here.
    return time.toString(QStringLiteral("dd/MM/yyyy HH:mm:ss"));
}

QString amountText(double amount, const QString &currencySymbol)
{
    return Money::format(amount, currencySymbol);
}

} // namespace kelvo::escpos
