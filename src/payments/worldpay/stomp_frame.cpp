/*
 * Builds STOMP frames into bytes and cuts received bytes back into frames. On the way out, encode
 * escapes the headers for a given version and ends the frame with a NUL. On the way in,
 * StompDecoder::feed collects bytes in m_buffer, finds the head, lets readHead fill the command
 * and headers, and then locates the body's end. A CONNECTED frame sets the decoder's version,
 * which governs the frames after it, so bytes must be fed in the order they arrived. Malformed
 * frames become error texts and do not stop the ones behind them.
 */
#include "payments/worldpay/stomp_frame.h"

#include <QStringDecoder>

namespace kelvo {

StompFrame::StompFrame(QString command, QList<QPair<QString, QString>> headers, QString body)
    : command(std::move(command))
    , headers(std::move(headers))
    , body(std::move(body))
{
}

bool StompFrame::hasHeader(const QString &name) const
{
    for (const auto &h : headers) {
        if (h.first == name)
            return true;
    }
    return false;
}

// Names are compared with case, and the first match wins.
QString StompFrame::header(const QString &name) const
{
    for (const auto &h : headers) {
        if (h.first == name)
            return h.second;
    }
    return {};
}

void StompFrame::setHeader(const QString &name, const QString &value)
{
    for (auto &h : headers) {
        if (h.first == name) {
            h.second = value;
            return;
        }
    }
    headers.append({name, value});
}

// Call this after the last change to the body, since encode does not recompute it. Bytes are
// counted, not characters: a body of "é" has length 2.
void StompFrame::setContentLength()
{
    setHeader(QStringLiteral("content-length"), QString::number(body.toUtf8().size()));
}

QString StompFrame::headersText() const
{
    QStringList parts;
    for (const auto &h : headers)
        parts << h.first + QStringLiteral(": ") + h.second;
    return QLatin1Char('{') + parts.join(QStringLiteral(", ")) + QLatin1Char('}');
}

namespace Stomp {

bool isConnectCommand(const QString &command)
{
    return command == QLatin1String("CONNECT") || command == QLatin1String("STOMP")
        || command == QLatin1String("CONNECTED");
}

// Works in one pass, so the backslashes it adds are not escaped again. The text a:b becomes a\cb
// in 1.1 and 1.2 and stays a:b in 1.0.
QString escapeHeaderText(const QString &text, Version version)
{
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        switch (c.unicode()) {
        case '\\':
            out += version == Version::V1_0 ? QStringLiteral("\\") : QStringLiteral("\\\\");
            break;
        case '\r':
            if (version == Version::V1_2)
                out += QLatin1String("\\r");
            break; // 1.0 and 1.1 cannot carry it: left out rather than let it break the line
        case '\n':
            if (version != Version::V1_0)
                out += QLatin1String("\\n");
            break; // 1.0 cannot carry it: left out rather than let a value add a header line
        case ':':
            out += version == Version::V1_0 ? QStringLiteral(":") : QStringLiteral("\\c");
            break;
        case 0: break; // a NUL would end the frame; it cannot be carried in a header
        default: out += c;
        }
    }
    return out;
}

Version versionFromHeader(const QString &value)
{
    const QString v = value.trimmed();
    if (v == QLatin1String("1.2"))
        return Version::V1_2;
    if (v == QLatin1String("1.1"))
        return Version::V1_1;
    return Version::V1_0;
}

// The result is built aside and handed over at the end, so *out is unchanged when this returns
// false. readHead relies on that to keep the raw text.
bool unescapeHeaderText(const QString &text, QString *out, Version version)
{
    if (version == Version::V1_0) {
        *out = text;
        return true;
    }
    QString result;
    result.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c != QLatin1Char('\\')) {
            result += c;
            continue;
        }
        // A lone backslash at the end starts a sequence that has no second character.
        if (i + 1 >= text.size())
            return false;
        // Stepping over the second character keeps it from being read again: two backslashes
        // followed by n give one backslash and the letter n, not a line feed.
        switch (text.at(++i).unicode()) {
        case '\\': result += QLatin1Char('\\'); break;
        case 'r':
            if (version != Version::V1_2)
                return false;
            result += QLatin1Char('\r');
            break;
        case 'n': result += QLatin1Char('\n'); break;
        case 'c': result += QLatin1Char(':'); break;
        default: return false;
        }
    }
    *out = result;
    return true;
}

namespace {
// CONNECT frames have no escapes, so line breaks and NULs cannot be carried and are left out
// rather than let a value add header lines of its own.
QString withoutLineBreaks(QString text)
{
    text.remove(QLatin1Char('\r'));
    text.remove(QLatin1Char('\n'));
    text.remove(QChar(0));
    return text;
}
} // namespace

QByteArray encode(const StompFrame &frame, Version version)
{
    const bool raw = isConnectCommand(frame.command);
    // The command has no escapes in any version, so line breaks are removed from it for ordinary
    // frames too.
    QByteArray out = withoutLineBreaks(frame.command).toUtf8();
    out += '\n';
    for (const auto &h : frame.headers) {
        const QString name = raw ? withoutLineBreaks(h.first) : escapeHeaderText(h.first, version);
        const QString value = raw ? withoutLineBreaks(h.second) : escapeHeaderText(h.second, version);
        out += name.toUtf8();
        out += ':';
        out += value.toUtf8();
        out += '\n';
    }
    out += '\n';
    out += frame.body.toUtf8();
    // Appended as a single char, because a string literal holding just a NUL would add nothing.
    out += '\0';
    return out;
}

} // namespace Stomp

namespace {

bool decodeUtf8(QByteArrayView bytes, QString *out)
{
    // Stateless makes a sequence cut off at the end count as an error instead of being held back
    // for a later call.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(bytes);
    // The conversion runs when the result is assigned to the QString, so the error can be asked
    // for only after that.
    if (decoder.hasError())
        return false;
    *out = std::move(text);
    return true;
}

// NUL is included so that extra terminators between frames are skipped instead of starting an
// empty frame.
bool isBetweenFrames(char c)
{
    return c == '\n' || c == '\r' || c == ' ' || c == '\t' || c == '\0';
}

// Reads the command and header lines. Returns an error text, or an empty string.
QString readHead(const QList<QByteArrayView> &lines, StompFrame *frame, Stomp::Version version)
{
    if (lines.isEmpty())
        return {};
    QString command;
    if (!decodeUtf8(lines.first(), &command))
        return QStringLiteral("command is not UTF-8");
    // Trimming also removes the carriage return of a peer that ends lines with CR LF.
    frame->command = command.trimmed();
    const bool raw = Stomp::isConnectCommand(frame->command);
    for (qsizetype i = 1; i < lines.size(); ++i) {
        QString line;
        if (!decodeUtf8(lines.at(i), &line))
            return QStringLiteral("header is not UTF-8");
        // The first colon separates name and value; later ones belong to the value, so a:b:c gives
        // "b:c".
        const qsizetype colon = line.indexOf(QLatin1Char(':'));
        if (colon <= 0)
            continue; // no name: not a header line
        QString name = line.left(colon).trimmed();
        // Trimmed before unescaping, so that a line break the peer escaped at the edge of a value
        // survives.
        QString value = line.mid(colon + 1).trimmed();
        if (!raw) {
            // A sequence the version does not define leaves that text as it came: dropping the
            // whole frame would lose an answer (a registration whose one-time code is spent).
            QString unescaped;
            if (Stomp::unescapeHeaderText(name, &unescaped, version))
                name = unescaped;
            if (Stomp::unescapeHeaderText(value, &unescaped, version))
                value = unescaped;
        }
        // A header given twice keeps its last value in its first position.
        frame->setHeader(name, value);
    }
    return {};
}

} // namespace

// Needed before bytes of a new connection are fed; otherwise half a frame from the old one would
// be joined to them, and its version would still apply.
void StompDecoder::reset()
{
    m_buffer.clear();
    m_version = Stomp::Version::V1_0;
}

StompDecoder::Result StompDecoder::feed(const QByteArray &bytes)
{
    Result result;
    m_buffer += bytes;
    const QByteArray &buf = m_buffer;
    const qsizetype size = buf.size();
    // Marks the end of what has been consumed. It moves past a frame once that frame is complete,
    // so leaving the loop early keeps the whole partial frame in the buffer, and the next call
    // reads it again from its start.
    qsizetype pos = 0;

    while (true) {
        while (pos < size && isBetweenFrames(buf.at(pos)))
            ++pos;
        if (pos >= size)
            break;

        // Command and header lines, up to the empty line (or a NUL: a frame without a body).
        QList<QByteArrayView> lines;
        qsizetype bodyStart = -1;
        qsizetype headEndNul = -1;
        qsizetype s = pos;
        bool incomplete = false;
        while (true) {
            const qsizetype e = buf.indexOf('\n', s);
            const qsizetype limit = e < 0 ? size : e;
            const qsizetype nul = buf.indexOf('\0', s);
            // A NUL before the line's end closes the frame inside its head, so what stands before
            // it is the last line and there is no body.
            if (nul >= 0 && nul < limit) {
                lines << QByteArrayView(buf.constData() + s, nul - s);
                headEndNul = nul;
                break;
            }
            if (e < 0) {
                incomplete = true;
                break;
            }
            const QByteArrayView line(buf.constData() + s, e - s);
            // The trim lets a line holding just a carriage return count as the empty line.
            if (!lines.isEmpty() && line.trimmed().isEmpty()) {
                bodyStart = e + 1;
                break;
            }
            lines << line;
            s = e + 1;
        }
        if (incomplete)
            break;

        StompFrame frame;
        // The lines are views into m_buffer, which must not change before they have been read;
        // consumed bytes are removed after the loop for that reason.
        QString error = readHead(lines, &frame, m_version);
        qsizetype frameEnd = -1; // index of the NUL that ends the frame

        if (headEndNul >= 0) {
            frameEnd = headEndNul;
        } else if (frame.hasHeader(QStringLiteral("content-length")) && error.isEmpty()) {
            bool ok = false;
            const qlonglong length = frame.header(QStringLiteral("content-length")).toLongLong(&ok);
            // The upper limit also keeps the additions below from overflowing on a huge number.
            if (!ok || length < 0 || length > kMaxFrameBytes) {
                error = QStringLiteral("invalid content-length \"%1\"").arg(frame.header(QStringLiteral("content-length")));
                frameEnd = buf.indexOf('\0', bodyStart);
                // The error text is local and is lost with this break, so the frame is reported
                // once, when its NUL is there.
                if (frameEnd < 0)
                    break; // drop it once its end has arrived
            } else {
                // With bodyStart 20 and length 5 the NUL belongs at index 25, so at least 26 bytes
                // must be present.
                if (bodyStart + length + 1 > size)
                    break; // the rest of the body is still to come
                if (buf.at(bodyStart + length) != '\0') {
                    error = QStringLiteral("no NUL after a body of content-length %1").arg(length);
                    // The stated length is wrong, so the search resumes at the next NUL to find
                    // where the following frame may begin.
                    frameEnd = buf.indexOf('\0', bodyStart + length);
                    if (frameEnd < 0)
                        break;
                } else {
                    frameEnd = bodyStart + length;
                    if (!decodeUtf8(QByteArrayView(buf.constData() + bodyStart, length), &frame.body))
                        error = QStringLiteral("body is not UTF-8");
                }
            }
        } else {
            // Also taken when the head was unreadable: its headers are not relied on, and the
            // frame is skipped up to the next NUL.
            frameEnd = buf.indexOf('\0', bodyStart);
            if (frameEnd < 0)
                break;
            if (error.isEmpty()) {
                QString body;
                if (!decodeUtf8(QByteArrayView(buf.constData() + bodyStart, frameEnd - bodyStart), &body))
                    error = QStringLiteral("body is not UTF-8");
                else
                    frame.body = body.trimmed();
            }
        }

        // Set before the next round, so a frame that arrived in the same bytes as CONNECTED is
        // already unescaped by the new version.
        if (error.isEmpty() && frame.command == QLatin1String("CONNECTED"))
            m_version = Stomp::versionFromHeader(frame.header(QStringLiteral("version")));
        if (error.isEmpty())
            result.frames << frame;
        else
            result.errors << QStringLiteral("dropped a malformed %1 frame: %2")
                                 .arg(frame.command.isEmpty() ? QStringLiteral("STOMP") : frame.command, error);
        // Moves past the NUL for good and dropped frames alike, so each completed round makes
        // progress.
        pos = frameEnd + 1;
    }

    m_buffer.remove(0, std::min(pos, m_buffer.size()));
    // Measured after complete frames have been removed, so many small frames in one large message
    // do not count towards the limit.
    if (m_buffer.size() > kMaxFrameBytes) {
        result.errors << QStringLiteral("dropped a frame longer than %1 bytes").arg(kMaxFrameBytes);
        m_buffer.clear();
    }
    return result;
}

} // namespace kelvo
