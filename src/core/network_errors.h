#pragma once

#include <QAbstractSocket>
#include <QList>
#include <QNetworkReply>
#include <QSslError>
#include <QString>
#include <QStringList>

namespace kelvo {

// Network failures travel through the app as error texts. Every network client turns its
// failures into text with networkErrorText()/socketErrorText()/timeoutErrorText()/sslErrorText()
// so that the texts carry the markers that the three tests below look for:
//   isNetworkError              the general test (backend client retry, screens, handleError)
//   isPollNetworkError          the configuration poll's narrower test
//   isForcedRefreshNetworkError the forced refresh's test (socket errors, time-outs, client errors)
// The offline overlay that shows them sits in the shell (shell/error_handler.h).
class NetworkErrors
{
public:
    // ---- recognising network errors ----
    static QStringList networkErrorMarkers();
    static bool isNetworkError(const QString &errorText);
    static bool isPollNetworkError(const QString &errorText);
    static bool isForcedRefreshNetworkError(const QString &errorText);

    // ---- network failures as text ----
    // The one mapping from a failed reply to its error text. Errors that mean "the network or the
    // server could not be reached" carry a marker; errors that mean "an answer arrived" (HTTP
    // statuses) or "the request itself is wrong" carry none. Replies in this app are only ever
    // aborted by their time limit, so an aborted reply (OperationCanceledError, which is what a
    // transfer time-out gives) counts as a time-out.
    static QString networkErrorText(QNetworkReply::NetworkError code, const QString &detail = {});
    static QString replyErrorText(const QNetworkReply *reply);
    // The same for plain TCP and WebSocket clients.
    static QString socketErrorText(QAbstractSocket::SocketError code, const QString &detail = {});
    // A time limit of our own that ran out.
    static QString timeoutErrorText(int timeoutMs);
    // Server certificate verification failures.
    static QString sslErrorText(const QList<QSslError> &errors);

    // ---- texts for people ----
    // The offline text for network errors; else the text without its first "Exception: " and
    // then its first "TimeoutException: ", trimmed.
    static QString getFriendlyError(const QString &errorText);
    // What handleError's snack bar says: every "Exception: " removed, trimmed, and a generic text
    // when nothing is left.
    static QString snackBarText(const QString &errorText);
};

} // namespace kelvo
