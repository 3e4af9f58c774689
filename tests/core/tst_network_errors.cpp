/*
 * Checks how failures from Qt's network classes become error texts and FailureKind values, and
 * what the general, poll and forced-refresh tests conclude from each. The table kMapping holds the
 * expected verdicts: one test feeds it row by row through the text and kind functions, another
 * compares it with Qt's own enums so that no code is left out. Real failures provoked over
 * loopback then go through failedGet(), which ties the table to what Qt reports in practice. The
 * closing tests cover the sentences shown to people, where the kind decides and not the wording.
 */
#include "core/network_errors.h"
#include "core/time_scale.h"
#include "core/test_network_markers.h"

#include <QMetaEnum>
#include <QNetworkAccessManager>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>

using namespace kelvo;

namespace {

// Says which Qt enum a code belongs to, because the same number means different things in each: 1
// is a refused connection for QNetworkReply but a closed remote host for QAbstractSocket. A code
// without its source is ambiguous.
enum class Source { Reply, Socket };

// One expected verdict per failure code. The code is a plain int so that both enums fit in one
// table, and the test casts it back according to the source. The name only labels the data row. A
// row with poll or forcedRefresh set must also have network set; mapping() checks that.
struct MappingRow {
    Source source;
    int code;
    const char *name;
    bool network;
    bool poll;
    bool forcedRefresh;
};

using R = QNetworkReply;
using S = QAbstractSocket;

// Every failure code of Qt's network layer, what its text means to the general test, the
// poll's test and the forced refresh's test.
const MappingRow kMapping[] = {
    // Could not reach the server, or the connection broke: offline for every test.
    {Source::Reply, R::ConnectionRefusedError, "ConnectionRefused", true, true, true},
    {Source::Reply, R::RemoteHostClosedError, "RemoteHostClosed", true, true, true},
    {Source::Reply, R::HostNotFoundError, "HostNotFound", true, true, true},
    {Source::Reply, R::TimeoutError, "Timeout", true, true, true},
    {Source::Reply, R::OperationCanceledError, "OperationCanceled (transfer time-out)", true, true, true},
    {Source::Reply, R::TemporaryNetworkFailureError, "TemporaryNetworkFailure", true, true, true},
    {Source::Reply, R::NetworkSessionFailedError, "NetworkSessionFailed", true, true, true},
    {Source::Reply, R::BackgroundRequestNotAllowedError, "BackgroundRequestNotAllowed", true, true, true},
    {Source::Reply, R::TooManyRedirectsError, "TooManyRedirects", true, true, true},
    {Source::Reply, R::InsecureRedirectError, "InsecureRedirect", true, true, true},
    {Source::Reply, R::ProxyConnectionRefusedError, "ProxyConnectionRefused", true, true, true},
    {Source::Reply, R::ProxyConnectionClosedError, "ProxyConnectionClosed", true, true, true},
    {Source::Reply, R::ProxyNotFoundError, "ProxyNotFound", true, true, true},
    {Source::Reply, R::ProxyTimeoutError, "ProxyTimeout", true, true, true},
    {Source::Reply, R::ProxyAuthenticationRequiredError, "ProxyAuthenticationRequired", true, true, true},
    {Source::Reply, R::UnknownProxyError, "UnknownProxy", true, true, true},
    {Source::Reply, R::ProtocolFailure, "ProtocolFailure", true, true, true},
    {Source::Reply, R::UnknownNetworkError, "UnknownNetwork", true, true, true},
    // A failed certificate check: offline in general, but neither configuration pass counts it.
    {Source::Reply, R::SslHandshakeFailedError, "SslHandshakeFailed", true, false, false},
    // An answer arrived, or the request itself is wrong: never offline.
    {Source::Reply, R::ContentAccessDenied, "ContentAccessDenied", false, false, false},
    {Source::Reply, R::ContentOperationNotPermittedError, "ContentOperationNotPermitted", false, false, false},
    {Source::Reply, R::ContentNotFoundError, "ContentNotFound", false, false, false},
    {Source::Reply, R::AuthenticationRequiredError, "AuthenticationRequired", false, false, false},
    {Source::Reply, R::ContentReSendError, "ContentReSend", false, false, false},
    {Source::Reply, R::ContentConflictError, "ContentConflict", false, false, false},
    {Source::Reply, R::ContentGoneError, "ContentGone", false, false, false},
    {Source::Reply, R::UnknownContentError, "UnknownContent", false, false, false},
    {Source::Reply, R::InternalServerError, "InternalServer", false, false, false},
    {Source::Reply, R::OperationNotImplementedError, "OperationNotImplemented", false, false, false},
    {Source::Reply, R::ServiceUnavailableError, "ServiceUnavailable", false, false, false},
    {Source::Reply, R::UnknownServerError, "UnknownServer", false, false, false},
    {Source::Reply, R::ProtocolUnknownError, "ProtocolUnknown", false, false, false},
    {Source::Reply, R::ProtocolInvalidOperationError, "ProtocolInvalidOperation", false, false, false},
    // Plain TCP and WebSocket clients: every failure breaks the connection.
    {Source::Socket, S::ConnectionRefusedError, "ConnectionRefused", true, true, true},
    {Source::Socket, S::RemoteHostClosedError, "RemoteHostClosed", true, true, true},
    {Source::Socket, S::HostNotFoundError, "HostNotFound", true, true, true},
    {Source::Socket, S::SocketAccessError, "SocketAccess", true, true, true},
    {Source::Socket, S::SocketResourceError, "SocketResource", true, true, true},
    {Source::Socket, S::SocketTimeoutError, "SocketTimeout", true, true, true},
    {Source::Socket, S::DatagramTooLargeError, "DatagramTooLarge", true, true, true},
    {Source::Socket, S::NetworkError, "Network", true, true, true},
    {Source::Socket, S::AddressInUseError, "AddressInUse", true, true, true},
    {Source::Socket, S::SocketAddressNotAvailableError, "SocketAddressNotAvailable", true, true, true},
    {Source::Socket, S::UnsupportedSocketOperationError, "UnsupportedSocketOperation", true, true, true},
    {Source::Socket, S::UnfinishedSocketOperationError, "UnfinishedSocketOperation", true, true, true},
    {Source::Socket, S::ProxyAuthenticationRequiredError, "ProxyAuthenticationRequired", true, true, true},
    {Source::Socket, S::ProxyConnectionRefusedError, "ProxyConnectionRefused", true, true, true},
    {Source::Socket, S::ProxyConnectionClosedError, "ProxyConnectionClosed", true, true, true},
    {Source::Socket, S::ProxyConnectionTimeoutError, "ProxyConnectionTimeout", true, true, true},
    {Source::Socket, S::ProxyNotFoundError, "ProxyNotFound", true, true, true},
    {Source::Socket, S::ProxyProtocolError, "ProxyProtocol", true, true, true},
    {Source::Socket, S::OperationError, "Operation", true, true, true},
    {Source::Socket, S::TemporaryError, "Temporary", true, true, true},
    {Source::Socket, S::UnknownSocketError, "UnknownSocket", true, true, true},
    {Source::Socket, S::SslHandshakeFailedError, "SslHandshakeFailed", true, false, false},
    {Source::Socket, S::SslInternalError, "SslInternal", true, false, false},
    {Source::Socket, S::SslInvalidUserDataError, "SslInvalidUserData", true, false, false},
};
// Runs one GET against a loopback address and returns the error text of the failed reply.
QString failedGet(const QUrl &url, int transferTimeoutMs = 0)
{
    // The manager owns the reply, so the early return below leaks nothing: the reply goes when the
    // manager leaves scope.
    QNetworkAccessManager nam;
    QNetworkRequest request(url);
    // Zero, the default, leaves the request without a transfer limit of its own; then only the
    // wait below bounds the call.
    if (transferTimeoutMs > 0)
        request.setTransferTimeout(transferTimeoutMs);
    QNetworkReply *reply = nam.get(request);
    QSignalSpy finished(reply, &QNetworkReply::finished);
    // The wait runs the event loop, which also drives the loopback servers living in this same
    // thread. The text returned after ten seconds begins with none of the prefixes the callers
    // look for, so a hang shows up as a failed check.
    if (!finished.wait(10000))
        return QStringLiteral("no answer");
    // The text is taken while the reply still exists, since it is built from the reply's own error
    // state.
    const QString text = NetworkErrors::replyErrorText(reply);
    reply->deleteLater();
    return text;
}

} // namespace

// Lets the enum travel through a data column; it must stand outside the anonymous namespace, at
// global scope.
Q_DECLARE_METATYPE(Source)

class TestNetworkErrors : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        // Runs before every data row, so a factor set elsewhere cannot stretch or shrink the times
        // used in a test.
        TimeScale::setFactorForTests(1.0);
    }

    // ---- the one mapping from network failures to texts, and the three tests on them ------

    void mapping_data()
    {
        // The columns follow the order in which the loop below streams a table row. The code stays
        // an int here as well, since the two sources have different enum types.
        QTest::addColumn<Source>("source");
        QTest::addColumn<int>("code");
        QTest::addColumn<bool>("network");
        QTest::addColumn<bool>("poll");
        QTest::addColumn<bool>("forcedRefresh");
        for (const MappingRow &row : kMapping) {
            // The prefix keeps labels apart where both enums share a name, as in "reply
            // SslHandshakeFailed" and "socket SslHandshakeFailed". QtTest copies the label, so the
            // temporary string behind qPrintable may go at the end of the statement.
            QTest::newRow(qPrintable(QLatin1String(row.source == Source::Reply ? "reply " : "socket ")
                                     + QLatin1String(row.name)))
                << row.source << row.code << row.network << row.poll << row.forcedRefresh;
        }
    }

    void mapping()
    {
        QFETCH(Source, source);
        QFETCH(int, code);
        QFETCH(bool, network);
        QFETCH(bool, poll);
        QFETCH(bool, forcedRefresh);

        // A detail that itself looks like a network failure must not change the verdict for
        // answers that arrived (a server's reason text is not ours to trust).
        for (const QString &detail : {QString(), QStringLiteral("Connection refused (SocketException)")}) {
            // Each code is tried twice, without a detail and with one full of network words.
            // ContentNotFound must read as no network failure both times, while ConnectionRefused
            // must read as one even when the detail is empty.
            const QString text = source == Source::Reply
                ? NetworkErrors::networkErrorText(QNetworkReply::NetworkError(code), detail)
                : NetworkErrors::socketErrorText(QAbstractSocket::SocketError(code), detail);
            // A failure always has some text, even with no detail to draw on.
            QVERIFY(!text.isEmpty());
            // The empty detail is left out because every string contains the empty string, and the
            // check would fail for no reason.
            if (!network && !detail.isEmpty())
                QVERIFY2(!text.contains(detail), qPrintable(text));
            // The markers are compared for equality, so a marker too many fails just as a missing
            // one does. A certificate failure, for instance, must carry the general marker and
            // must not carry the other two.
            QVERIFY2(test::carriesNetworkMarker(text) == network, qPrintable(text));
            QVERIFY2(test::carriesPollMarker(text) == poll, qPrintable(text));
            QVERIFY2(test::carriesForcedRefreshMarker(text) == forcedRefresh, qPrintable(text));
            // Whatever is offline for a refresh pass is offline for everybody.
            QVERIFY(!(poll || forcedRefresh) || network);
        }

        // The kind of the same code, which callers decide on, means what its text means.
        const FailureKind kind = source == Source::Reply
            ? NetworkErrors::networkErrorKind(QNetworkReply::NetworkError(code))
            : NetworkErrors::socketErrorKind(QAbstractSocket::SocketError(code));
        // Text and kind come from separate functions and could drift apart. Holding both against
        // the same row keeps a decision made on the kind in line with what the log text says:
        // SslHandshakeFailed gives true, false, false either way.
        QCOMPARE(isNetworkFailure(kind), network);
        QCOMPARE(isPollNetworkFailure(kind), poll);
        QCOMPARE(isForcedRefreshNetworkFailure(kind), forcedRefresh);
        // An HTTP status with no answer behind it is never a server's refusal.
        QVERIFY(kind != FailureKind::Server);
    }

    // A code Qt adds later must get a row in the table, not silently fall into some default.
    void mappingCoversEveryCode()
    {
        // Source and code must match together. Comparing the number alone would let a socket row
        // cover a reply code that happens to have the same value.
        auto covered = [](Source source, int code) {
            return std::any_of(std::begin(kMapping), std::end(kMapping),
                               [&](const MappingRow &r) { return r.source == source && r.code == code; });
        };
        // The meta-enum lists the keys of the Qt this test is built with, so a newer Qt with an
        // additional code fails here and the message names the missing key.
        const QMetaEnum reply = QMetaEnum::fromType<QNetworkReply::NetworkError>();
        for (int i = 0; i < reply.keyCount(); ++i) {
            // NoError is the one reply key that is not a failure, so it has no row; its text is
            // checked at the end of this function.
            if (reply.value(i) != QNetworkReply::NoError)
                QVERIFY2(covered(Source::Reply, reply.value(i)), reply.key(i));
        }
        // The socket enum has no value for success, so nothing is skipped. Its UnknownSocketError
        // is negative, which is harmless because codes are compared and never used as an index.
        const QMetaEnum socket = QMetaEnum::fromType<QAbstractSocket::SocketError>();
        for (int i = 0; i < socket.keyCount(); ++i)
            QVERIFY2(covered(Source::Socket, socket.value(i)), socket.key(i));
        // Success gives an empty text, which is what sets it apart from every failure in the
        // table.
        QVERIFY(NetworkErrors::networkErrorText(QNetworkReply::NoError).isEmpty());
    }

    // The kiosk's other failure texts read in the logs as they always did: its own time limit and
    // a refused certificate carry their markers, the backend client's refusals carry none.
    void otherTexts_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("network");
        QTest::addColumn<bool>("poll");
        QTest::addColumn<bool>("forcedRefresh");

        // The kiosk's own limit ranks with the time-outs Qt reports: offline for all three tests.
        QTest::newRow("own time limit") << NetworkErrors::timeoutErrorText(8000) << true << true << true;
        // The same verdict as the SslHandshakeFailed rows, though this text is built from a list
        // of certificate errors and not from a network code.
        QTest::newRow("certificate check")
            << NetworkErrors::sslErrorText({QSslError(QSslError::HostNameMismatch)}) << true << false << false;
        // None of these may carry a marker, not even the last, which opens with "Network error".
        // The markers are therefore narrower than the word "network". Each text also serves as its
        // own row label.
        for (const char *server : {"Server error (HTTP 500).", "Server returned an invalid response (HTTP 502).",
                                   "Session expired. Please re-activate the device.",
                                   "Kiosk is not authenticated. Please re-activate the device.",
                                   "Invalid PIN. Please try again.", "Network error: unexpected null"})
            QTest::newRow(server) << QString::fromLatin1(server) << false << false << false;
    }

    void otherTexts()
    {
        QFETCH(QString, text);
        QFETCH(bool, network);
        QFETCH(bool, poll);
        QFETCH(bool, forcedRefresh);
        QCOMPARE(test::carriesNetworkMarker(text), network);
        QCOMPARE(test::carriesPollMarker(text), poll);
        QCOMPARE(test::carriesForcedRefreshMarker(text), forcedRefresh);
    }

    // What Qt really reports over loopback lands on the right side of the mapping.
    void realFailuresOverLoopback()
    {
        // A refused connection: a port that was just free.
        quint16 freePort = 0;
        {
            // The system picks a free port, and leaving this block closes the listener. The number
            // is kept outside, so the request that follows goes to a port where nobody listens any
            // more.
            QTcpServer probe;
            QVERIFY(probe.listen(QHostAddress::LocalHost));
            freePort = probe.serverPort();
        }
        const QString refused = failedGet(QUrl(QStringLiteral("http://127.0.0.1:%1/kiosk/config").arg(freePort)));
        // The exact opening is checked and not only the markers, because these words end up in the
        // logs.
        QVERIFY2(refused.startsWith(QLatin1String("SocketException: Connection refused")), qPrintable(refused));
        QVERIFY(test::carriesPollMarker(refused) && test::carriesForcedRefreshMarker(refused));

        // A server that accepts and never answers: the transfer time limit aborts the reply.
        QTcpServer silent;
        QVERIFY(silent.listen(QHostAddress::LocalHost));
        QList<QTcpSocket *> held;
        // The accepted sockets are kept and left open without a reply. Closing one would turn the
        // expected time-out into a dropped connection.
        connect(&silent, &QTcpServer::newConnection, this, [&] { held << silent.nextPendingConnection(); });
        // The limit of 200 ms lies far below the ten seconds failedGet() waits, so it is the
        // transfer limit that ends the request and not the spy.
        const QString timedOut = failedGet(QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(silent.serverPort())), 200);
        QVERIFY2(timedOut.startsWith(QLatin1String("TimeoutException")), qPrintable(timedOut));
        QVERIFY(test::carriesPollMarker(timedOut) && test::carriesForcedRefreshMarker(timedOut));

        // A server that drops the connection after the request.
        QTcpServer dropping;
        QVERIFY(dropping.listen(QHostAddress::LocalHost));
        connect(&dropping, &QTcpServer::newConnection, this, [&] {
            QTcpSocket *s = dropping.nextPendingConnection();
            // The socket closes only once request data has arrived, so the failure comes after
            // sending and not while connecting. The handler runs for every new connection, so an
            // attempt Qt repeats by itself is dropped in the same way.
            connect(s, &QTcpSocket::readyRead, s, [s] { s->readAll(); s->close(); });
        });
        const QString dropped = failedGet(QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(dropping.serverPort())));
        // Only the general marker is checked here; the exact words of a dropped connection are
        // left open.
        QVERIFY2(test::carriesNetworkMarker(dropped), qPrintable(dropped));

        // TLS against a server that does not speak it: the handshake fails.
        QTcpServer plain;
        QVERIFY(plain.listen(QHostAddress::LocalHost));
        connect(&plain, &QTcpServer::newConnection, this, [&] {
            QTcpSocket *s = plain.nextPendingConnection();
            connect(s, &QTcpSocket::readyRead, s, [s] {
                s->readAll();
                // The client has sent the start of a TLS handshake and gets readable HTTP back.
                // That is not a TLS record, so the handshake breaks at once and does not wait for
                // more data.
                s->write("HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n");
                s->flush();
            });
        });
        const QString tls = failedGet(QUrl(QStringLiteral("https://127.0.0.1:%1/").arg(plain.serverPort())));
        QVERIFY2(tls.startsWith(QLatin1String("HandshakeException")), qPrintable(tls));
        // The real counterpart of the certificate rows in the table: offline in general, but not
        // for the poll.
        QVERIFY(test::carriesNetworkMarker(tls) && !test::carriesPollMarker(tls));
        // The held sockets are children of the silent server, which is still alive at this point.
        // Deleting them now takes them off its child list, so its destructor does not delete them
        // a second time.
        qDeleteAll(held);
    }

    // ---- texts for people ------------------------------------------------------------------

    // The kind alone decides the offline text: a network failure's words are never shown, and
    // words that look like one do not make a refusal read as offline.
    void friendlyTexts_data()
    {
        // Both expected texts start from the same error, but only the friendly one also depends on
        // the kind; snackBarText() is given the words alone.
        QTest::addColumn<QString>("error");
        QTest::addColumn<FailureKind>("kind");
        QTest::addColumn<QString>("friendly");
        QTest::addColumn<QString>("snackBar");

        const QString offline = QStringLiteral(
            "No Internet Connection\n\nThe kiosk is currently offline. Please inform a member of staff at the counter.");
        // The snack bar falls back to this when nothing readable remains. The friendly text stays
        // empty in that case, so its callers can get an empty string.
        const QString generic = QStringLiteral("An unexpected error occurred. Please try again.");
        const FailureKind refused = FailureKind::Server;
        QTest::newRow("plain") << QStringLiteral("Coupon not valid") << refused << QStringLiteral("Coupon not valid")
                               << QStringLiteral("Coupon not valid");
        // The two functions strip differently: the friendly text loses one leading "Exception: "
        // and keeps the second, the snack bar loses both.
        QTest::newRow("Exception twice") << QStringLiteral("Exception: Exception: Out of stock") << refused
                                         << QStringLiteral("Exception: Out of stock") << QStringLiteral("Out of stock");
        // Nothing is left after the prefix, so this ends like the blank row below: an empty
        // friendly text and the generic snack bar text.
        QTest::newRow("bare Exception") << QStringLiteral("Exception: ") << refused << QString() << generic;
        QTest::newRow("blank") << QStringLiteral("   ") << refused << QString() << generic;
        QTest::newRow("trimmed") << QStringLiteral("  Exception: Card declined  ") << refused
                                 << QStringLiteral("Card declined") << QStringLiteral("Card declined");
        // The snack bar text drops "Exception: " wherever it stands, even inside a word:
        // "SocketException: Connection refused" becomes "Socket" followed directly by "Connection
        // refused". The friendly text ignores the words because the kind is Offline.
        QTest::newRow("network") << QStringLiteral("SocketException: Connection refused") << FailureKind::Offline
                                 << offline << QStringLiteral("SocketConnection refused");
        // A time-out counts as offline although its words name a printer. The snack bar, which
        // knows no kind, shows those words unchanged.
        QTest::newRow("time-out, whatever its words") << QStringLiteral("The printer took its time") << FailureKind::TimedOut
                                                      << offline << QStringLiteral("The printer took its time");
        // The opposite case: the words read like a lost connection, but the kind is Server, so the
        // customer sees the refusal itself.
        QTest::newRow("refusal in a network failure's words")
            << QStringLiteral("Connection refused: table 12 is closed") << refused
            << QStringLiteral("Connection refused: table 12 is closed")
            << QStringLiteral("Connection refused: table 12 is closed");
    }

    void friendlyTexts()
    {
        QFETCH(QString, error);
        QFETCH(FailureKind, kind);
        QFETCH(QString, friendly);
        QFETCH(QString, snackBar);
        QCOMPARE(NetworkErrors::getFriendlyError(kind, error), friendly);
        // Both overloads must agree. Mind the argument order: KioskError takes the text first and
        // the kind second, getFriendlyError() takes them the other way round.
        QCOMPARE(NetworkErrors::getFriendlyError(KioskError(error, kind)), friendly);
        QCOMPARE(NetworkErrors::snackBarText(error), snackBar);
    }
};

// A core application is enough: sockets, timers and signal spies need its event loop but no
// display.
QTEST_GUILESS_MAIN(TestNetworkErrors)
#include "tst_network_errors.moc"
