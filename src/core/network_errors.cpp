/*
 * Maps Qt's reply and socket error codes to a FailureKind and to a log text, and cuts such texts
 * down for the screen. The kind and the text of a code come from separate switches that share no
 * table, so a code moved in one has to be moved in the other. Texts that take a detail go through
 * withDetail(), which weighs the detail against the marker lists before appending it.
 * replyErrorText() only unpacks a reply for networkErrorText(), and getFriendlyError() uses the
 * kind alone to choose between the offline text and the cleaned error text.
 */
#include "core/network_errors.h"

#include <QMetaEnum>

namespace kelvo {

namespace {

// The markers the logs have always shown for each set of network failures. Nothing decides on
// them; they only keep a detail appended to a text from putting another set's marker into it.
const char *const kMarkers[] = {
    "socketexception",   "clientexception",    "failed host lookup",     "timeoutexception",
    "no_internet",       "connection closed",  "connection refused",     "connection reset",
    "network is unreachable", "xmlhttprequest error", "handshakeexception",
};

// Matched with exact case, unlike kMarkers, so the spelling has to follow the texts built below.
const char *const kPollMarkers[] = {"SocketException", "TimeoutException", "ClientException", "Failed host lookup"};
// Lacks the host lookup phrase, but the lookup texts below still match through their
// SocketException prefix.
const char *const kForcedRefreshMarkers[] = {"SocketException", "TimeoutException", "ClientException"};

const QString kOfflineFriendlyText = QStringLiteral(
    "No Internet Connection\n\nThe kiosk is currently offline. Please inform a member of staff at the counter.");
const QString kUnexpectedErrorText = QStringLiteral("An unexpected error occurred. Please try again.");

// Tells whether the set is hit at all, not by which marker: the first hit ends the search. N is
// deduced from the array, so a list can grow without a count to update.
template <size_t N>
bool carriesMarker(const QString &text, const char *const (&markers)[N], Qt::CaseSensitivity cs)
{
    for (const char *m : markers) {
        if (text.contains(QLatin1String(m), cs))
            return true;
    }
    return false;
}

// Each list is compared as a yes or no, so a detail may add a marker to a set the base already
// hits. Texts starting with SocketException, TimeoutException or ClientException hit all three
// lists from the outset and so keep their detail. A HandshakeException text hits only kMarkers; a
// detail containing "SocketException" would turn the poll list from no to yes, and the texts then
// count as different.
bool sameMarkers(const QString &a, const QString &b)
{
    return carriesMarker(a, kMarkers, Qt::CaseInsensitive) == carriesMarker(b, kMarkers, Qt::CaseInsensitive)
        && carriesMarker(a, kPollMarkers, Qt::CaseSensitive) == carriesMarker(b, kPollMarkers, Qt::CaseSensitive)
        && carriesMarker(a, kForcedRefreshMarkers, Qt::CaseSensitive)
        == carriesMarker(b, kForcedRefreshMarkers, Qt::CaseSensitive);
}

// Qt's own description is kept for the logs, unless it would put another failure's marker into
// the text: the code alone says what the failure was (a certificate's names, for one, are the
// server's).
QString withDetail(const QString &base, const QString &detail)
{
    const QString d = detail.trimmed();
    // section() gives what follows the first ": ", so a detail that only repeats the base is not
    // added. "SocketException: Connection refused" stays as it is with the detail "connection
    // refused", while "Host is down" gives "SocketException: Connection refused (Host is down)".
    if (d.isEmpty() || d.compare(base.section(QLatin1String(": "), 1), Qt::CaseInsensitive) == 0)
        return base;
    const QString full = base + QLatin1String(" (") + d + QLatin1Char(')');
    // The detail is taken whole or dropped whole, never shortened.
    return sameMarkers(base, full) ? full : base;
}

QString withDetail(const char *text, const QString &detail)
{
    return withDetail(QString::fromLatin1(text), detail);
}

// The enum must be registered with Qt's meta-object system. A value without a name comes back as
// its number, so the text still identifies the code.
template <typename Enum>
QString enumName(Enum value)
{
    const char *key = QMetaEnum::fromType<Enum>().valueToKey(int(value));
    return key ? QString::fromLatin1(key) : QString::number(int(value));
}

// Works on its own copy and removes the first match wherever it stands, not only at the start.
// Without a match the text comes back unchanged.
QString removeFirst(QString text, const QString &what)
{
    const qsizetype at = text.indexOf(what);
    if (at >= 0)
        text.remove(at, what.size());
    return text;
}

} // namespace

// ---- network failures as text --------------------------------------------------------------

QString NetworkErrors::networkErrorText(QNetworkReply::NetworkError code, const QString &detail)
{
    using E = QNetworkReply::NetworkError;
    // There is no default, so a compiler that checks enum switches can point out an enumerator
    // left out. A value outside the list reaches the last return.
    switch (code) {
    // An empty text stands for no error, so callers can test the result for emptiness.
    case E::NoError:
        return {};
    // The server could not be reached, or the connection broke.
    case E::ConnectionRefusedError:
        return withDetail("SocketException: Connection refused", detail);
    case E::RemoteHostClosedError:
        return withDetail("SocketException: Connection closed by the remote host", detail);
    case E::HostNotFoundError:
        return withDetail("SocketException: Failed host lookup", detail);
    case E::TemporaryNetworkFailureError:
        return withDetail("SocketException: Network is unreachable (temporary failure)", detail);
    case E::NetworkSessionFailedError:
        return withDetail("SocketException: Network is unreachable (no network session)", detail);
    case E::ProxyConnectionRefusedError:
        return withDetail("SocketException: Connection refused by the proxy", detail);
    case E::ProxyConnectionClosedError:
        return withDetail("SocketException: Connection closed by the proxy", detail);
    case E::ProxyNotFoundError:
        return withDetail("SocketException: Failed host lookup of the proxy", detail);
    // No answer in time.
    case E::TimeoutError:
        return withDetail("TimeoutException: The connection timed out", detail);
    case E::OperationCanceledError:
        // The text is fixed here: the detail passed in is not used for an aborted reply.
        return QStringLiteral("TimeoutException: No answer within the time limit");
    case E::ProxyTimeoutError:
        return withDetail("TimeoutException: The proxy did not answer in time", detail);
    // The server's certificate could not be verified, or TLS failed.
    case E::SslHandshakeFailedError:
        return withDetail("HandshakeException: Handshake error in client", detail);
    // The transfer failed on the way.
    case E::BackgroundRequestNotAllowedError:
    case E::TooManyRedirectsError:
    case E::InsecureRedirectError:
    case E::ProxyAuthenticationRequiredError:
    case E::UnknownProxyError:
    case E::ProtocolFailure:
    case E::UnknownNetworkError:
        // The enumerator's name tells these codes apart, as in "ClientException: Request failed:
        // TooManyRedirectsError".
        return withDetail(QLatin1String("ClientException: Request failed: ") + enumName(code), detail);
    // An answer arrived: an HTTP status, not a network failure. No detail: it can carry the
    // server's own reason text, which must not be able to look like a network error.
    case E::ContentAccessDenied:
    case E::ContentOperationNotPermittedError:
    case E::ContentNotFoundError:
    case E::AuthenticationRequiredError:
    case E::ContentReSendError:
    case E::ContentConflictError:
    case E::ContentGoneError:
    case E::UnknownContentError:
    case E::InternalServerError:
    case E::OperationNotImplementedError:
    case E::ServiceUnavailableError:
    case E::UnknownServerError:
        return QLatin1String("Server error: ") + enumName(code);
    // The request itself cannot be sent.
    case E::ProtocolUnknownError:
    case E::ProtocolInvalidOperationError:
        return QLatin1String("Invalid request: ") + enumName(code);
    }
    // Carries no marker, in line with networkErrorKind(), which calls an unlisted code Other.
    return QLatin1String("Request failed: ") + enumName(code);
}

// The groups have to agree with those in networkErrorText(). Offline covers connections that were
// not made, ConnectionLost those closed by the other end, be it the server or the proxy.
FailureKind NetworkErrors::networkErrorKind(QNetworkReply::NetworkError code)
{
    using E = QNetworkReply::NetworkError;
    switch (code) {
    case E::ConnectionRefusedError:
    case E::HostNotFoundError:
    case E::TemporaryNetworkFailureError:
    case E::NetworkSessionFailedError:
    case E::ProxyConnectionRefusedError:
    case E::ProxyNotFoundError:
        return FailureKind::Offline;
    case E::RemoteHostClosedError:
    case E::ProxyConnectionClosedError:
        return FailureKind::ConnectionLost;
    case E::TimeoutError:
    case E::OperationCanceledError:
    case E::ProxyTimeoutError:
        return FailureKind::TimedOut;
    case E::SslHandshakeFailedError:
        return FailureKind::Tls;
    case E::BackgroundRequestNotAllowedError:
    case E::TooManyRedirectsError:
    case E::InsecureRedirectError:
    case E::ProxyAuthenticationRequiredError:
    case E::UnknownProxyError:
    case E::ProtocolFailure:
    case E::UnknownNetworkError:
        return FailureKind::Transport;
    case E::ProtocolUnknownError:
    case E::ProtocolInvalidOperationError:
        return FailureKind::InvalidRequest;
    // NoError lands here together with the HTTP statuses, so Other does not by itself mean that
    // something failed.
    default:
        return FailureKind::Other;
    }
}

// Unlisted codes lean the other way than in networkErrorKind(): they give ConnectionLost, not
// Other. ProxyConnectionClosedError relies on that default too, so changing the default changes
// its kind.
FailureKind NetworkErrors::socketErrorKind(QAbstractSocket::SocketError code)
{
    using E = QAbstractSocket::SocketError;
    switch (code) {
    case E::ConnectionRefusedError:
    case E::HostNotFoundError:
    case E::NetworkError:
    case E::ProxyConnectionRefusedError:
    case E::ProxyNotFoundError:
        return FailureKind::Offline;
    case E::SocketTimeoutError:
    case E::ProxyConnectionTimeoutError:
        return FailureKind::TimedOut;
    case E::SslHandshakeFailedError:
    case E::SslInternalError:
    case E::SslInvalidUserDataError:
        return FailureKind::Tls;
    case E::ProxyAuthenticationRequiredError:
    case E::ProxyProtocolError:
        return FailureKind::Transport;
    default:
        // The remote host closing, and local socket failures: the connection broke.
        return FailureKind::ConnectionLost;
    }
}

// A null reply gives the same empty text as a reply without an error, so the two cannot be told
// apart by the result.
QString NetworkErrors::replyErrorText(const QNetworkReply *reply)
{
    if (!reply)
        return {};
    return networkErrorText(reply->error(), reply->errorString());
}

// Has no case for success: every code gives a non-empty text, so call it only once a socket has
// failed.
QString NetworkErrors::socketErrorText(QAbstractSocket::SocketError code, const QString &detail)
{
    using E = QAbstractSocket::SocketError;
    switch (code) {
    case E::ConnectionRefusedError:
        return withDetail("SocketException: Connection refused", detail);
    case E::RemoteHostClosedError:
        return withDetail("SocketException: Connection closed by the remote host", detail);
    case E::HostNotFoundError:
        return withDetail("SocketException: Failed host lookup", detail);
    case E::NetworkError:
        return withDetail("SocketException: Network is unreachable", detail);
    case E::SocketTimeoutError:
        return withDetail("TimeoutException: The connection timed out", detail);
    case E::ProxyConnectionRefusedError:
        return withDetail("SocketException: Connection refused by the proxy", detail);
    case E::ProxyConnectionClosedError:
        return withDetail("SocketException: Connection closed by the proxy", detail);
    case E::ProxyConnectionTimeoutError:
        return withDetail("TimeoutException: The proxy did not answer in time", detail);
    case E::ProxyNotFoundError:
        return withDetail("SocketException: Failed host lookup of the proxy", detail);
    case E::SslHandshakeFailedError:
    case E::SslInternalError:
    case E::SslInvalidUserDataError:
        return withDetail("HandshakeException: Handshake error in client", detail);
    case E::ProxyAuthenticationRequiredError:
    case E::ProxyProtocolError:
        return withDetail(QLatin1String("ClientException: Proxy failure: ") + enumName(code), detail);
    // An address in use, for example, gives "SocketException: Socket error: AddressInUseError".
    default:
        // Local socket failures (no resources, address in use, ...) break the connection just
        // the same.
        return withDetail(QLatin1String("SocketException: Socket error: ") + enumName(code), detail);
    }
}

// 5000 gives "TimeoutException: No answer within 5000 ms"; the prefix puts it in the same marker
// sets as the time-outs Qt reports.
QString NetworkErrors::timeoutErrorText(int timeoutMs)
{
    return QStringLiteral("TimeoutException: No answer within %1 ms").arg(timeoutMs);
}

// An empty list leaves the base text alone. The descriptions are joined before the marker test, so
// a single one that brings in a foreign marker drops them all.
QString NetworkErrors::sslErrorText(const QList<QSslError> &errors)
{
    QStringList parts;
    for (const QSslError &e : errors)
        parts << e.errorString();
    return withDetail("HandshakeException: Certificate verification failed", parts.join(QLatin1String("; ")));
}

// ---- texts for people ----------------------------------------------------------------------

QString NetworkErrors::getFriendlyError(FailureKind kind, const QString &errorText)
{
    // For a network failure errorText is ignored, so no technical wording reaches the customer.
    return isNetworkFailure(kind) ? kOfflineFriendlyText : plainText(errorText);
}

QString NetworkErrors::plainText(const QString &errorText)
{
    // "Exception: Exception: Card declined" becomes "Exception: Card declined" here, because one
    // occurrence is removed, while snackBarText() leaves "Card declined".
    QString text = removeFirst(errorText, QStringLiteral("Exception: "));
    text = removeFirst(text, QStringLiteral("TimeoutException: "));
    return text.trimmed();
}

QString NetworkErrors::snackBarText(const QString &errorText)
{
    QString text = errorText;
    text.remove(QStringLiteral("Exception: "));
    // Trimming comes before the emptiness test, so a text of nothing but the prefix and spaces
    // also gets the generic message.
    text = text.trimmed();
    return text.isEmpty() ? kUnexpectedErrorText : text;
}

} // namespace kelvo
