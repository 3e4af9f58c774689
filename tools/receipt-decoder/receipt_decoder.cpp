/*
 * Walks the printer bytes once, front to back, with a single cursor, building the current line in
 * m_line and the finished text in m_out. decode() makes a Decoder for one call, and run() hands
 * each byte to endLine(), command() or character(). Commands move the cursor themselves through
 * tag(), while run() steps over the single byte the other two handle. The code table that ESC t
 * selects stays in force and decides how later bytes from 0x80 up are shown.
 */
#include "receipt_decoder.h"

#include <QStringList>

namespace kelvo::receiptdecoder {

namespace {

constexpr unsigned char kLf = 10;
constexpr unsigned char kHt = 9;
constexpr unsigned char kEsc = 27;
constexpr unsigned char kFs = 28;
constexpr unsigned char kGs = 29;

// Windows-1252 (code table 16) from 0x80 to 0x9F; 0 where the code page has no character.
constexpr char16_t kWindows1252High[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178,
};

QString hex(unsigned char byte)
{
    // Only the digits are upper-cased, so the prefix keeps its small x: 10 gives 0x0A.
    return QStringLiteral("0x") + QString::number(byte, 16).rightJustified(2, QLatin1Char('0')).toUpper();
}

QString printModeText(int n)
{
    if (n == 0)
        return QStringLiteral("normal");
    QStringList parts;
    if (n & 1)
        parts << QStringLiteral("font B");
    if (n & 8)
        parts << QStringLiteral("emphasised");
    if (n & 16)
        parts << QStringLiteral("double height");
    if (n & 32)
        parts << QStringLiteral("double width");
    if (n & 128)
        parts << QStringLiteral("underline");
    // A non-zero value with none of the named bits still gets a text: 4 gives "mode 4", while 24
    // (8 + 16) gives "emphasised, double height".
    return parts.isEmpty() ? QStringLiteral("mode %1").arg(n) : parts.join(QStringLiteral(", "));
}

QString sizeText(int n)
{
    // Each three-bit field holds the multiplier less one, width in the high half and height in the
    // low: 0x10 is 2x wide, 1x high. Bits 3 and 7 are ignored.
    const int width = ((n >> 4) & 7) + 1;
    const int height = (n & 7) + 1;
    if (width == 1 && height == 1)
        return QStringLiteral("normal size");
    return QStringLiteral("%1x wide, %2x high").arg(width).arg(height);
}

class Decoder
{
public:
    Decoder(const QByteArray &bytes, Style style) : m_bytes(bytes), m_style(style) {}

    QString run()
    {
        // Every branch moves m_at forward by at least one byte, which is what ends the loop. A new
        // command branch must keep to that.
        while (m_at < m_bytes.size()) {
            const auto byte = static_cast<unsigned char>(m_bytes.at(m_at));
            if (byte == kLf) {
                endLine();
                ++m_at;
            } else if (byte == kEsc || byte == kFs || byte == kGs) {
                command(byte);
            } else {
                character(byte);
                ++m_at;
            }
        }
        // Text after the last line feed still gets its own line; an empty remainder adds nothing.
        if (!m_line.isEmpty())
            m_out += m_line + QLatin1Char('\n');
        return m_out;
    }

private:
    int param(qsizetype offset) const
    {
        // Past the end the answer is -1, which no byte can equal, so a missing parameter stays
        // distinct from a zero one.
        return m_at + offset < m_bytes.size() ? static_cast<unsigned char>(m_bytes.at(m_at + offset)) : -1;
    }

    void endLine()
    {
        m_out += m_line + QLatin1Char('\n');
        m_line.clear();
    }

    void tag(const QString &text, qsizetype length)
    {
        // Paper style drops the text but still skips the bytes, or a command's parameters would be
        // printed as characters.
        if (m_style == Style::Annotated)
            m_line += QLatin1Char('[') + text + QLatin1Char(']');
        m_at += length;
    }

    // A command cut off at the end of the data.
    bool truncated(qsizetype length)
    {
        // The length includes the introducer, so 3 means two more bytes must follow it.
        if (m_at + length <= m_bytes.size())
            return false;
        QStringList rest;
        for (qsizetype i = m_at; i < m_bytes.size(); ++i)
            rest << hex(static_cast<unsigned char>(m_bytes.at(i)));
        // Takes all the remaining bytes, so run() stops afterwards: ESC a at the very end gives
        // [incomplete command 0x1B 0x61]. The caller must return at once, because the cursor has
        // moved.
        tag(QStringLiteral("incomplete command ") + rest.join(QLatin1Char(' ')), m_bytes.size() - m_at);
        return true;
    }

    void command(unsigned char first)
    {
        const int second = param(1);
        if (first == kEsc) {
            switch (second) {
            case '@':
                return tag(QStringLiteral("ESC @ initialise"), 2);
            case 't':
                if (truncated(3))
                    return;
                m_table = param(2);
                return tag(QStringLiteral("ESC t %1 code table %1%2").arg(m_table)
                               .arg(m_table == 16 ? QStringLiteral(" (Windows-1252)") : QString()), 3);
            case 'a':
                if (truncated(3))
                    return;
                return tag(QStringLiteral("ESC a %1 %2").arg(param(2))
                               .arg(param(2) == 0 ? QStringLiteral("left") : param(2) == 1 ? QStringLiteral("centre")
                                                                                             : QStringLiteral("right")), 3);
            case '!':
                if (truncated(3))
                    return;
                return tag(QStringLiteral("ESC ! %1 %2").arg(param(2)).arg(printModeText(param(2))), 3);
            case 'E':
                if (truncated(3))
                    return;
                return tag(QStringLiteral("ESC E %1 emphasis %2").arg(param(2)).arg((param(2) & 1) ? QStringLiteral("on") : QStringLiteral("off")), 3);
            case '3':
                if (truncated(3))
                    return;
                return tag(QStringLiteral("ESC 3 %1 line spacing %1").arg(param(2)), 3);
            case 'M':
                if (truncated(3))
                    return;
                return tag(QStringLiteral("ESC M %1 font %2").arg(param(2)).arg(param(2) == 0 ? QStringLiteral("A") : QStringLiteral("B")), 3);
            default:
                // Also reached when nothing follows the ESC, so a lone one at the end shows as
                // [ESC], not as incomplete.
                break;
            }
        } else if (first == kFs && second == '.') {
            return tag(QStringLiteral("FS . cancel Kanji"), 2);
        } else if (first == kGs) {
            if (second == '!') {
                if (truncated(3))
                    return;
                return tag(QStringLiteral("GS ! %1 %2").arg(param(2)).arg(sizeText(param(2))), 3);
            }
            if (second == 'V') {
                if (truncated(3))
                    return;
                // These two forms carry a fourth byte, the feed, which needs its own length check
                // once the third is known.
                if (param(2) == 65 || param(2) == 66) {
                    if (truncated(4))
                        return;
                    if (m_style == Style::Paper) {
                        // The cut marker goes straight to m_out, so pending text must be flushed
                        // first or it would appear below the cut. Skipping an empty line avoids a
                        // stray blank one.
                        if (!m_line.isEmpty())
                            endLine();
                        m_out += QStringLiteral("--- cut ---\n");
                    }
                    return tag(QStringLiteral("GS V %1 %2 feed %2 and cut").arg(param(2)).arg(param(3)), 4);
                }
                return tag(QStringLiteral("GS V %1 cut").arg(param(2)), 3);
            }
        }
        // Unknown: show the introducer and let the next byte decode on its own.
        tag(first == kEsc ? QStringLiteral("ESC") : first == kFs ? QStringLiteral("FS") : QStringLiteral("GS"), 1);
    }

    void character(unsigned char byte)
    {
        if (byte == kHt) {
            m_line += QLatin1Char('\t');
        } else if (byte < 0x20 || byte == 0x7F) {
            if (m_style == Style::Annotated)
                m_line += QLatin1Char('[') + hex(byte) + QLatin1Char(']');
        } else if (byte < 0x80) {
            m_line += QLatin1Char(char(byte));
        } else if (m_table != 16) {
            // Without table 16 the character is unknown, so the byte value is shown in both
            // styles, as in <0x80>.
            m_line += QLatin1Char('<') + hex(byte) + QLatin1Char('>');
        } else if (byte >= 0xA0) {
            // From 0xA0 up, Windows-1252 matches Unicode, so the byte is the code point: 0xA3 is
            // £.
            m_line += QChar(byte);
        } else if (const char16_t unit = kWindows1252High[byte - 0x80]) {
            // The branch above leaves only 0x80 to 0x9F here, keeping the index within 0 to 31;
            // 0x80 gives €.
            m_line += QChar(unit);
        } else {
            m_line += QLatin1Char('<') + hex(byte) + QLatin1Char('>');
        }
    }

    // Not a copy: the caller's array must outlive the decoder.
    const QByteArray &m_bytes;
    const Style m_style;
    // Stays on the introducer while a command is read, as param() counts from it; parameters must
    // be read before tag() moves it.
    qsizetype m_at = 0;
    int m_table = 0; // the printer's default table until the document selects one
    QString m_line;
    QString m_out;
};

} // namespace

QString decode(const QByteArray &bytes, Style style)
{
    // A fresh Decoder for each call keeps one document's code table from reaching the next.
    return Decoder(bytes, style).run();
}

} // namespace kelvo::receiptdecoder
