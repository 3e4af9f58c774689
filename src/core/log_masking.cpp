#include "core/log_masking.h"

#include <QRegularExpression>

namespace kelvo {

namespace {

const QString kMask = QStringLiteral("***");

// Index just past the string that starts with the quote at `from` (or the end of an unterminated
// one).
qsizetype scanString(const QString &text, qsizetype from)
{
    qsizetype i = from + 1;
    while (i < text.size()) {
        const QChar c = text.at(i);
        if (c == QLatin1Char('\\')) {
            i += 2;
            continue;
        }
        ++i;
        if (c == QLatin1Char('"'))
            return i;
    }
    return text.size();
}

// Index just past the JSON value that starts at `from`: a string, a nested object or array
// (balanced, or to the end when cut off), or a bare word up to the next separator.
qsizetype scanValue(const QString &text, qsizetype from)
{
    if (from >= text.size())
        return from;
    const QChar first = text.at(from);
    if (first == QLatin1Char('"'))
        return scanString(text, from);
    if (first == QLatin1Char('{') || first == QLatin1Char('[')) {
        int depth = 0;
        qsizetype i = from;
        while (i < text.size()) {
            const QChar c = text.at(i);
            if (c == QLatin1Char('"')) {
                i = scanString(text, i);
                continue;
            }
            if (c == QLatin1Char('{') || c == QLatin1Char('['))
                ++depth;
            else if (c == QLatin1Char('}') || c == QLatin1Char(']'))
                --depth;
            ++i;
            if (depth == 0)
                return i;
        }
        return text.size();
    }
    qsizetype i = from;
    while (i < text.size()) {
        const QChar c = text.at(i);
        if (c == QLatin1Char(',') || c == QLatin1Char('}') || c == QLatin1Char(']') || c == QLatin1Char('\n')
            || c == QLatin1Char('\r'))
            break;
        ++i;
    }
    return i;
}

QString skipWhitespace(const QString &text, qsizetype &i)
{
    const qsizetype start = i;
    while (i < text.size() && text.at(i).isSpace())
        ++i;
    return text.mid(start, i - start);
}

// "key": value pairs of JSON, also nested and cut off.
QString maskJsonMembers(const QString &text)
{
    QString out;
    out.reserve(text.size());
    qsizetype i = 0;
    while (i < text.size()) {
        if (text.at(i) != QLatin1Char('"')) {
            out += text.at(i++);
            continue;
        }
        const qsizetype end = scanString(text, i);
        const QString token = text.mid(i, end - i);
        out += token;
        i = end;

        qsizetype j = i;
        const QString gap = skipWhitespace(text, j);
        if (j >= text.size() || text.at(j) != QLatin1Char(':'))
            continue;
        QString key = token.mid(1, token.size() >= 2 && token.endsWith(QLatin1Char('"')) ? token.size() - 2 : -1);
        key.replace(QLatin1String("\\\""), QLatin1String("\""));
        if (!isSecretKey(key))
            continue;

        ++j; // past ':'
        const QString gapAfter = skipWhitespace(text, j);
        const qsizetype valueEnd = scanValue(text, j);
        const QString value = text.mid(j, valueEnd - j).trimmed();
        out += gap + QLatin1Char(':') + gapAfter;
        if (value.isEmpty() || value == QLatin1String("null")) {
            out += text.mid(j, valueEnd - j);
        } else {
            out += QLatin1Char('"') + kMask + QLatin1Char('"');
            // Keep the blanks that stood between the value and the next separator.
            const QString raw = text.mid(j, valueEnd - j);
            qsizetype tail = raw.size();
            while (tail > 0 && raw.at(tail - 1).isSpace())
                --tail;
            out += raw.mid(tail);
        }
        i = valueEnd;
    }
    return out;
}

// key=value pairs of query strings and form bodies, and "Bearer <token>".
QString maskPairs(QString text)
{
    static const QRegularExpression pair(QStringLiteral(R"(([A-Za-z0-9_.\-\[\]]+)=([^&\s"'<>,;]*))"));
    QString out;
    qsizetype last = 0;
    auto it = pair.globalMatch(text);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        if (!isSecretKey(m.captured(1)) || m.capturedLength(2) == 0)
            continue;
        out += text.mid(last, m.capturedStart(2) - last);
        out += kMask;
        last = m.capturedEnd(2);
    }
    out += text.mid(last);

    static const QRegularExpression bearer(QStringLiteral(R"(\b(Bearer\s+)[^\s"',;]+)"),
                                           QRegularExpression::CaseInsensitiveOption);
    out.replace(bearer, QStringLiteral("\\1") + kMask);
    return out;
}

} // namespace

bool isSecretKey(const QString &key)
{
    static const char *const kParts[] = {"token", "pin", "password", "secret", "key", "code", "licence", "license"};
    const QString lower = key.toLower();
    for (const char *part : kParts) {
        if (lower.contains(QLatin1String(part)))
            return true;
    }
    return false;
}

QString maskSecrets(const QString &text)
{
    if (text.isEmpty())
        return text;
    return maskPairs(maskJsonMembers(text));
}

QByteArray maskSecrets(const QByteArray &text)
{
    return maskSecrets(QString::fromUtf8(text)).toUtf8();
}

QString maskedForLog(const QString &text, int maxChars)
{
    const QString masked = maskSecrets(text);
    if (maxChars < 0 || masked.size() <= maxChars)
        return masked;
    // Masking first: a cut could otherwise leave the start of a secret without its key.
    return masked.left(maxChars) + QStringLiteral("... (%1 more characters)").arg(masked.size() - maxChars);
}

QString maskedForLog(const QByteArray &utf8, int maxChars)
{
    return maskedForLog(QString::fromUtf8(utf8), maxChars);
}

} // namespace kelvo
