#pragma once

#include <QMetaType>
#include <QString>

#include <exception>
#include <stdexcept>

namespace kelvo {

// Why a call to something outside the kiosk (the backend, a card provider, a printer) failed.
// Callers decide on this, never on the wording of the text beside it.
enum class FailureKind {
    Offline,          // the peer was never reached: connection refused, host not found, no network
    ConnectionLost,   // the connection broke after the request went out: it may have been acted on
    TimedOut,         // no answer within the time limit: it may have been acted on
    Tls,              // the peer's certificate or the TLS handshake was refused
    Transport,        // the transfer failed on the way (protocol failure, redirects, a proxy)
    Server,           // an answer with an error status, or one that refused the request
    BadAnswer,        // an answer arrived that could not be read (not the JSON that was due)
    NotAuthenticated, // no credential stored: nothing was sent
    SessionExpired,   // the peer no longer accepts the credential (401)
    InvalidRequest,   // the request could not be made at all (a malformed address, an unknown scheme)
    Other,            // not a failure of the connection: a refusal by rule, a local fault
};

// The kind's name, for logs that must not quote a failure's text (it may echo what was sent).
constexpr const char *failureKindName(FailureKind kind)
{
    switch (kind) {
    case FailureKind::Offline: return "offline";
    case FailureKind::ConnectionLost: return "connection lost";
    case FailureKind::TimedOut: return "timed out";
    case FailureKind::Tls: return "TLS refused";
    case FailureKind::Transport: return "transfer failed";
    case FailureKind::Server: return "refused by the server";
    case FailureKind::BadAnswer: return "unreadable answer";
    case FailureKind::NotAuthenticated: return "not authenticated";
    case FailureKind::SessionExpired: return "session expired";
    case FailureKind::InvalidRequest: return "invalid request";
    case FailureKind::Other: return "other";
    }
    return "other";
}

// The failures where nothing or no complete answer came back from the peer.
constexpr bool isNetworkFailure(FailureKind kind)
{
    switch (kind) {
    case FailureKind::Offline:
    case FailureKind::ConnectionLost:
    case FailureKind::TimedOut:
    case FailureKind::Tls:
    case FailureKind::Transport:
        return true;
    default:
        return false;
    }
}

// The configuration poll's narrower set: a refused certificate is not the kiosk being offline (the
// overlay would not help; the log says what is wrong), so it leaves the offline flag alone.
constexpr bool isPollNetworkFailure(FailureKind kind)
{
    return isNetworkFailure(kind) && kind != FailureKind::Tls;
}

// The forced refresh's set: the same failures as the poll's.
constexpr bool isForcedRefreshNetworkFailure(FailureKind kind)
{
    return isPollNetworkFailure(kind);
}

// A failure of a call outside the kiosk, whose what() is the text fit to show to the user, with the
// kind of failure and, for an answer that refused the call, its HTTP status (-1: no status).
// Network failures keep the texts the logs and screens have always shown ("SocketException: ...",
// "TimeoutException: ..."); nothing decides by reading them.
class KioskError : public std::runtime_error
{
public:
    explicit KioskError(const QString &text, FailureKind kind = FailureKind::Other, int httpStatus = -1)
        : std::runtime_error(text.toStdString())
        , m_kind(kind)
        , m_httpStatus(httpStatus)
    {
    }

    QString text() const { return QString::fromUtf8(what()); }
    FailureKind kind() const { return m_kind; }
    int httpStatus() const { return m_httpStatus; }
    bool isNetworkError() const { return isNetworkFailure(m_kind); }

private:
    FailureKind m_kind;
    int m_httpStatus;
};

// The kind of any failure: a KioskError's own, Other for anything else (not a failure of a call).
inline FailureKind failureKindOf(const std::exception &error)
{
    const auto *failure = dynamic_cast<const KioskError *>(&error);
    return failure ? failure->kind() : FailureKind::Other;
}

// A failure on its way through code that does not throw (a signal, a stored outcome): its text
// and its kind together.
struct CallFailure
{
    QString text;
    FailureKind kind = FailureKind::Other;
    int httpStatus = -1;

    static CallFailure of(const KioskError &e) { return {e.text(), e.kind(), e.httpStatus()}; }
    bool isNetworkError() const { return isNetworkFailure(kind); }
    KioskError toError() const { return KioskError(text, kind, httpStatus); }
};

} // namespace kelvo

Q_DECLARE_METATYPE(kelvo::FailureKind)
