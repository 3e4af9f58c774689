#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

namespace kelvo {

// One STOMP frame: a command, headers in the order they were written or read, and a text body.
struct StompFrame {
    QString command;
    QList<QPair<QString, QString>> headers;
    QString body;

    StompFrame() = default;
    StompFrame(QString command, QList<QPair<QString, QString>> headers = {}, QString body = {});

    bool hasHeader(const QString &name) const;
    // The header's value, or a null string when the frame has no such header.
    QString header(const QString &name) const;
    // Replaces the value of an existing header in place, or appends the header.
    void setHeader(const QString &name, const QString &value);
    // Sets "content-length" to the body's length in UTF-8 bytes.
    void setContentLength();

    // "{name: value, name: value}", for log lines (callers mask secrets first).
    QString headersText() const;

    bool operator==(const StompFrame &other) const = default;
};

namespace Stomp {

// CONNECT, STOMP and CONNECTED frames are written and read without escapes, as STOMP 1.2 says;
// every other frame escapes backslash, carriage return, line feed and colon in header names
// and values.
bool isConnectCommand(const QString &command);

QString escapeHeaderText(const QString &text);
// False when the text holds an escape sequence that STOMP does not define.
bool unescapeHeaderText(const QString &text, QString *out);

// The frame as it goes on the wire: command, header lines, an empty line, the body and a NUL.
// Headers are written as given: a "content-length" header is only written when the frame has one.
QByteArray encode(const StompFrame &frame);

} // namespace Stomp

// Cuts the bytes received on a connection into frames. A frame may arrive split over several
// messages and one message may hold several frames; line feeds between frames (heart-beats) are
// skipped. A frame with a "content-length" header takes exactly that many body bytes, which
// may include NUL; without one the body runs to the next NUL and loses surrounding whitespace.
class StompDecoder
{
public:
    // A frame that has not ended after this many bytes is dropped, so a peer that never sends a
    // NUL cannot make the buffer grow without end.
    static constexpr qsizetype kMaxFrameBytes = 4 * 1024 * 1024;

    struct Result {
        QList<StompFrame> frames;
        // One text per malformed frame that was dropped (bad escape, bad content-length,
        // not UTF-8, too long).
        QStringList errors;
    };

    Result feed(const QByteArray &bytes);
    void reset();
    // True while part of a frame waits for the rest.
    bool hasPendingBytes() const { return !m_buffer.isEmpty(); }

private:
    QByteArray m_buffer;
};

} // namespace kelvo
