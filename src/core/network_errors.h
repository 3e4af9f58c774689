#pragma once

#include "core/kiosk_error.h"

#include <QAbstractSocket>
#include <QList>
#include <QNetworkReply>
#include <QSslError>
#include <QString>
#include <QStringList>

namespace kelvo {

// Network failures have a kind (core/kiosk_error.h), which is what callers decide on, and a text
// for logs and screens. Every network client takes both from the one mapping here:
// networkErrorKind()/socketErrorKind() with networkErrorText()/socketErrorText(), a time limit of
// its own with timeoutErrorText(), refused certificates with sslErrorText(). The texts keep the
// markers ("SocketException", "TimeoutException", ...) the logs have always shown.
//
// Callers tell failures apart by kind (isNetworkFailure and its narrower sets in kiosk_error.h),
// never by the text. The offline overlay that shows them sits in the shell (shell/error_handler.h).
class NetworkErrors
{
public:
    // ---- the kind of a network failure ----
    // What kind networkErrorText()/socketErrorText() of the same code mean. An HTTP status code
    // with no answer behind it is no server's answer: Other.
    static FailureKind networkErrorKind(QNetworkReply::NetworkError code);
    static FailureKind socketErrorKind(QAbstractSocket::SocketError code);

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
    // The text of a failure that is not the network's: without its first "Exception: " and then
    // its first "TimeoutException: ", trimmed.
    static QString plainText(const QString &errorText);
    // The same, decided by the failure's kind: the offline text for network failures.
    static QString getFriendlyError(FailureKind kind, const QString &errorText);
    static QString getFriendlyError(const KioskError &error) { return getFriendlyError(error.kind(), error.text()); }
    // What handleError's snack bar says: every "Exception: " removed, trimmed, and a generic text
    // when nothing is left.
    static QString snackBarText(const QString &errorText);
};

} // namespace kelvo
