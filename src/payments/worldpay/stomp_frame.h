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
// in every other frame the negotiated version decides the escapes of header names and values.
bool isConnectCommand(const QString &command);

// The protocol version a CONNECTED frame names; it decides which escapes headers carry, both ways.
enum class Version { V1_0, V1_1, V1_2 };
// "1.1" and "1.2" as named; anything else (a missing header included) is 1.0, which has no escapes.
Version versionFromHeader(const QString &value);

// 1.0: none (line breaks, which it cannot carry, are left out). 1.1: \\, \n and \c (a carriage
// return, which it cannot carry, is left out). 1.2: those and \r.
QString escapeHeaderText(const QString &text, Version version = Version::V1_2);
// 1.0: none, the text is taken as it is. 1.1: \n, \c and \\. 1.2: those and \r.
// False when the text holds an escape sequence that the version does not define.
bool unescapeHeaderText(const QString &text, QString *out, Version version = Version::V1_2);

// The frame as it goes on the wire: command, header lines, an empty line, the body and a NUL.
// Headers are written as given, escaped as the version the peer named in CONNECTED reads them: a
// 1.0 gateway takes "\c" literally. A "content-length" header is only written when the frame has
// one.
QByteArray encode(const StompFrame &frame, Version version = Version::V1_2);

} // namespace Stomp

// Cuts the bytes received on a connection into frames. A frame may arrive split over several
// messages and one message may hold several frames; line feeds between frames (heart-beats) are
// skipped. A header with an escape its version does not define keeps its raw text. A frame with a "content-length" header takes exactly that many body bytes, which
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
    // Headers after the CONNECTED frame are unescaped by the version it names; before one has
    // arrived (and after reset()) there are no escapes, as in STOMP 1.0.
    Stomp::Version version() const { return m_version; }
    void setVersion(Stomp::Version version) { m_version = version; }
    // True while part of a frame waits for the rest.
    bool hasPendingBytes() const { return !m_buffer.isEmpty(); }

private:
    QByteArray m_buffer;
    Stomp::Version m_version = Stomp::Version::V1_0;
};

} // namespace kelvo
