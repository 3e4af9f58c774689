/*
 * Follows a network failure from its Qt code to a text, from the text to a verdict of offline or
 * not, and from there to what the kiosk shows: a red snack bar, the offline overlay or the notice
 * of recovery. The verdict rests on the text alone, so the wording is checked as strictly as the
 * codes. The later tests cover the logo spot, which a LogoTouchReporter publishes and the overlay
 * reads for its long press. All of this lives in process-wide state, so init() resets it before
 * each test, and a test that wants the offline flag to drive the overlay connects the two itself.
 */
#include "core/kiosk_config.h"
#include "core/navigator.h"
#include "core/presenter.h"
#include "core/time_scale.h"
#include "core/error_handler.h"
#include "core/logo_touch_reporter.h"

#include <QJSEngine>
#include <QMetaEnum>
#include <QNetworkAccessManager>
#include <QPointer>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtQml/qqmlextensionplugin.h>
#include <QtTest>

// Pulls the statically linked Kelvo module into this program. Without the reference the linker may
// drop it, and "import Kelvo" in the scene would fail.
Q_IMPORT_QML_PLUGIN(KelvoPlugin)

using namespace kelvo;

namespace {

// The two Qt enums reuse the same numbers: 1 is a refused connection for a reply but a closed
// remote host for a socket. A code therefore means something only together with its source.
enum class Source { Reply, Socket };

// One failure code and the three verdicts expected for its text. poll and forcedRefresh may be
// true only where network is true, which mapping() checks for each row.
struct MappingRow {
    Source source;
    // Held as int so that both enums fit in one table; mapping() casts it back to the enum that
    // source names.
    int code;
    // Serves only as the tag of the test row. The same name may stand under both sources, since
    // mapping_data() puts "reply " or "socket " before it.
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

// The members stand in the order of the reporter's arguments, because the lambda fills them by
// position.
struct ReportCall {
    QString message, kind, screen;
};

// A route with just enough to be pushed. Only the name differs between calls, and the navigator
// tests read it back as the current screen's name.
Route page(const QString &name)
{
    Route r;
    r.name = name;
    r.view = QStringLiteral("PlaceholderScreen");
    return r;
}

// Collects the open requests with this tag, in the order openIds() gives them. The pointers belong
// to the presenter: read them before anything closes or replaces the request.
QList<const PresenterRequest *> openWithTag(const char *tag)
{
    QList<const PresenterRequest *> found;
    for (int id : Presenter::instance()->openIds()) {
        const PresenterRequest *r = Presenter::instance()->request(id);
        if (r && r->tag == QLatin1String(tag))
            found << r;
    }
    return found;
}

// Runs one GET against a loopback address and returns the error text of the failed reply.
QString failedGet(const QUrl &url, int transferTimeoutMs = 0)
{
    // Owns the reply and deletes it on return at the latest, so the error text is taken before
    // that.
    QNetworkAccessManager nam;
    QNetworkRequest request(url);
    // 0 sets no limit, and the wait below is then the only bound. Just the server that never
    // answers needs a limit of its own.
    if (transferTimeoutMs > 0)
        request.setTransferTimeout(transferTimeoutMs);
    QNetworkReply *reply = nam.get(request);
    // Attached after get() without missing the signal, because finished comes from the event loop,
    // which first runs in wait().
    QSignalSpy finished(reply, &QNetworkReply::finished);
    // After 10 s the helper gives a text without any of the prefixes its callers look for, so such
    // a check fails and prints "no answer" as the reason.
    if (!finished.wait(10000))
        return QStringLiteral("no answer");
    const QString text = ErrorHandler::replyErrorText(reply);
    reply->deleteLater();
    return text;
}

} // namespace

// Lets Source be a column type for addColumn and QFETCH. The macro has to stand outside every
// namespace.
Q_DECLARE_METATYPE(Source)

class TestErrorHandler : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        // All three keep static state, so an offline flag, an open overlay or a recorded request
        // would otherwise pass from one test to the next.
        KioskConfig::resetForTests();
        ErrorHandler::resetForTests();
        Presenter::resetForTests();
        TimeScale::setFactorForTests(1.0);
        // Requests stay open until closed; the history records them.
        Presenter::instance()->setResponder([](int, const PresenterRequest &) {});
    }

    void cleanup()
    {
        // Runs after a failed check as well, so a test that shortened the times does not speed up
        // the next one.
        TimeScale::setFactorForTests(1.0);
    }

    // ---- the one mapping from network failures to texts, and the three tests on them ------

    void mapping_data()
    {
        QTest::addColumn<Source>("source");
        QTest::addColumn<int>("code");
        QTest::addColumn<bool>("network");
        QTest::addColumn<bool>("poll");
        QTest::addColumn<bool>("forcedRefresh");
        for (const MappingRow &row : kMapping) {
            // The prefix keeps tags apart that would otherwise be equal, such as "reply
            // ConnectionRefused" and "socket ConnectionRefused".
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
            // The second pass adds a detail with the very words the three tests look for. If the
            // text of a 404 carried it along, the kiosk would go offline although the server had
            // answered.
            const QString text = source == Source::Reply
                ? ErrorHandler::networkErrorText(QNetworkReply::NetworkError(code), detail)
                : ErrorHandler::socketErrorText(QAbstractSocket::SocketError(code), detail);
            QVERIFY(!text.isEmpty());
            // Only answers that arrived must lose the detail. For a real network failure the text
            // may carry it, since the verdict is offline either way.
            if (!network && !detail.isEmpty())
                QVERIFY2(!text.contains(detail), qPrintable(text));
            // Compared inside QVERIFY2 and not with QCOMPARE, so that a failure prints the text
            // that was judged wrongly.
            QVERIFY2(ErrorHandler::isNetworkError(text) == network, qPrintable(text));
            QVERIFY2(ErrorHandler::isPollNetworkError(text) == poll, qPrintable(text));
            QVERIFY2(ErrorHandler::isForcedRefreshNetworkError(text) == forcedRefresh, qPrintable(text));
            // Whatever is offline for a refresh pass is offline for everybody.
            QVERIFY(!(poll || forcedRefresh) || network);
        }
    }

    // A code Qt adds later must get a row in the table, not silently fall into some default.
    void mappingCoversEveryCode()
    {
        // Looks for source and code together; the code alone could be found in a row of the other
        // enum.
        auto covered = [](Source source, int code) {
            return std::any_of(std::begin(kMapping), std::end(kMapping),
                               [&](const MappingRow &r) { return r.source == source && r.code == code; });
        };
        const QMetaEnum reply = QMetaEnum::fromType<QNetworkReply::NetworkError>();
        for (int i = 0; i < reply.keyCount(); ++i) {
            // NoError is no failure and has no row. Its text must be empty, which the last check
            // of this test covers.
            if (reply.value(i) != QNetworkReply::NoError)
                QVERIFY2(covered(Source::Reply, reply.value(i)), reply.key(i));
        }
        // Nothing is left out here, as this enum has no value for success. UnknownSocketError is
        // -1 and needs its row like the rest.
        const QMetaEnum socket = QMetaEnum::fromType<QAbstractSocket::SocketError>();
        for (int i = 0; i < socket.keyCount(); ++i)
            QVERIFY2(covered(Source::Socket, socket.value(i)), socket.key(i));
        QVERIFY(ErrorHandler::networkErrorText(QNetworkReply::NoError).isEmpty());
    }

    void otherTexts_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("network");
        QTest::addColumn<bool>("poll");
        QTest::addColumn<bool>("forcedRefresh");

        // This row and the next take their text from ErrorHandler itself, so a change of its
        // wording that breaks the verdicts is noticed here.
        QTest::newRow("own time limit") << ErrorHandler::timeoutErrorText(8000) << true << true << true;
        QTest::newRow("certificate check")
            << ErrorHandler::sslErrorText({QSslError(QSslError::HostNameMismatch)}) << true << false << false;
        // The general test ignores case while the two refresh tests do not: this text and
        // "socketexception" below count as offline only in general.
        QTest::newRow("capitals") << QStringLiteral("Exception: CONNECTION REFUSED") << true << false << false;
        QTest::newRow("no_internet") << QStringLiteral("NO_INTERNET") << true << false << false;
        QTest::newRow("unreachable") << QStringLiteral("Network is unreachable") << true << false << false;
        QTest::newRow("xmlhttprequest") << QStringLiteral("XMLHttpRequest error.") << true << false << false;
        QTest::newRow("connection reset") << QStringLiteral("Connection reset by peer") << true << false << false;
        QTest::newRow("connection closed") << QStringLiteral("Connection closed before full header") << true << false << false;
        // The only row where the two refresh tests disagree: a failed host lookup without a
        // SocketException in front counts for the poll but not for the forced refresh.
        QTest::newRow("host lookup only") << QStringLiteral("Failed host lookup: 'api'") << true << true << false;
        QTest::newRow("client exception") << QStringLiteral("ClientException: x") << true << true << true;
        QTest::newRow("poll is case-sensitive") << QStringLiteral("socketexception") << true << false << false;
        // The backend client's own failure texts are not network errors.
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
        // The verdicts are checked apart because they are nested, not equal: a text can be offline
        // in general and still be ignored by one or both refresh tests. The backend's own texts
        // must fail all three, even the one that begins with "Network error".
        QCOMPARE(ErrorHandler::isNetworkError(text), network);
        QCOMPARE(ErrorHandler::isPollNetworkError(text), poll);
        QCOMPARE(ErrorHandler::isForcedRefreshNetworkError(text), forcedRefresh);
    }

    // What Qt really reports over loopback lands on the right side of the mapping.
    void realFailuresOverLoopback()
    {
        // A refused connection: a port that was just free.
        quint16 freePort = 0;
        {
            // The block ends the listener before the request is made. While the probe still
            // listened, the system would accept the connection and nothing would be refused.
            QTcpServer probe;
            QVERIFY(probe.listen(QHostAddress::LocalHost));
            freePort = probe.serverPort();
        }
        const QString refused = failedGet(QUrl(QStringLiteral("http://127.0.0.1:%1/kiosk/config").arg(freePort)));
        QVERIFY2(refused.startsWith(QLatin1String("SocketException: Connection refused")), qPrintable(refused));
        // A dead port is the plainest case of an unreachable server, so the two narrower tests
        // must count it too.
        QVERIFY(ErrorHandler::isPollNetworkError(refused) && ErrorHandler::isForcedRefreshNetworkError(refused));

        // A server that accepts and never answers: the transfer time limit aborts the reply.
        QTcpServer silent;
        QVERIFY(silent.listen(QHostAddress::LocalHost));
        QList<QTcpSocket *> held;
        // Accepts the connection and keeps the socket open without reading or writing, so only the
        // client's time limit can end the request.
        connect(&silent, &QTcpServer::newConnection, this, [&] { held << silent.nextPendingConnection(); });
        // 200 ms are enough on loopback and far below the 10 s after which failedGet() gives up.
        const QString timedOut = failedGet(QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(silent.serverPort())), 200);
        QVERIFY2(timedOut.startsWith(QLatin1String("TimeoutException")), qPrintable(timedOut));
        QVERIFY(ErrorHandler::isPollNetworkError(timedOut) && ErrorHandler::isForcedRefreshNetworkError(timedOut));

        // A server that drops the connection after the request.
        QTcpServer dropping;
        QVERIFY(dropping.listen(QHostAddress::LocalHost));
        connect(&dropping, &QTcpServer::newConnection, this, [&] {
            QTcpSocket *s = dropping.nextPendingConnection();
            // Closes only once request data has come in, so the client loses a connection it was
            // using and not one that never came about.
            connect(s, &QTcpSocket::readyRead, s, [s] { s->readAll(); s->close(); });
        });
        const QString dropped = failedGet(QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(dropping.serverPort())));
        // Only the general verdict is asked for here. The exact wording is left open, unlike in
        // the other three cases.
        QVERIFY2(ErrorHandler::isNetworkError(dropped), qPrintable(dropped));

        // TLS against a server that does not speak it: the handshake fails.
        QTcpServer plain;
        QVERIFY(plain.listen(QHostAddress::LocalHost));
        connect(&plain, &QTcpServer::newConnection, this, [&] {
            QTcpSocket *s = plain.nextPendingConnection();
            // Answers the opening TLS message with plain HTTP. The client cannot read that as TLS,
            // so the handshake fails although the TCP connection is fine.
            connect(s, &QTcpSocket::readyRead, s, [s] {
                s->readAll();
                s->write("HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n");
                s->flush();
            });
        });
        const QString tls = failedGet(QUrl(QStringLiteral("https://127.0.0.1:%1/").arg(plain.serverPort())));
        QVERIFY2(tls.startsWith(QLatin1String("HandshakeException")), qPrintable(tls));
        // The same split as in kMapping: a failed handshake is offline in general, but the
        // configuration poll does not count it.
        QVERIFY(ErrorHandler::isNetworkError(tls) && !ErrorHandler::isPollNetworkError(tls));
        // The sockets are children of the silent server. Deleting them here takes them off its
        // list before the server itself goes.
        qDeleteAll(held);
    }

    // ---- texts for people ------------------------------------------------------------------

    void friendlyTexts_data()
    {
        QTest::addColumn<QString>("error");
        QTest::addColumn<QString>("friendly");
        QTest::addColumn<QString>("snackBar");

        const QString offline = QStringLiteral(
            "No Internet Connection\n\nThe kiosk is currently offline. Please inform a member of staff at the counter.");
        const QString generic = QStringLiteral("An unexpected error occurred. Please try again.");
        QTest::newRow("plain") << QStringLiteral("Coupon not valid") << QStringLiteral("Coupon not valid")
                               << QStringLiteral("Coupon not valid");
        // Shows the difference between the two functions: getFriendlyError() takes off one leading
        // "Exception: ", snackBarText() takes off both.
        QTest::newRow("Exception twice") << QStringLiteral("Exception: Exception: Out of stock")
                                         << QStringLiteral("Exception: Out of stock") << QStringLiteral("Out of stock");
        // Nothing is left once the prefix is gone. getFriendlyError() hands back the empty text,
        // while snackBarText() fills in the general sentence so that no empty bar appears.
        QTest::newRow("bare Exception") << QStringLiteral("Exception: ") << QString() << generic;
        QTest::newRow("blank") << QStringLiteral("   ") << QString() << generic;
        // Blanks around the text must not hide the prefix from the check.
        QTest::newRow("trimmed") << QStringLiteral("  Exception: Card declined  ") << QStringLiteral("Card declined")
                                 << QStringLiteral("Card declined");
        // getFriendlyError() replaces a network failure by the offline text. snackBarText() does
        // not, and it removes "Exception: " inside a word too: "SocketException: Connection
        // refused" becomes "SocketConnection refused".
        QTest::newRow("network") << QStringLiteral("SocketException: Connection refused") << offline
                                 << QStringLiteral("SocketConnection refused");
    }

    void friendlyTexts()
    {
        QFETCH(QString, error);
        QFETCH(QString, friendly);
        QFETCH(QString, snackBar);
        QCOMPARE(ErrorHandler::getFriendlyError(error), friendly);
        QCOMPARE(ErrorHandler::snackBarText(error), snackBar);
    }

    void handleErrorShowsRedSnackBar_data()
    {
        QTest::addColumn<QString>("error");
        QTest::addColumn<QString>("shown"); // empty: nothing is shown

        QTest::newRow("message") << QStringLiteral("Exception: Exception: Out of stock") << QStringLiteral("Out of stock");
        QTest::newRow("nothing left") << QStringLiteral("Exception: ")
                                      << QStringLiteral("An unexpected error occurred. Please try again.");
        // Only "Exception: " is taken off; other words before a colon belong to the message and
        // stay.
        QTest::newRow("time-out prefix kept") << QStringLiteral("Exception: Timeout: slow") << QStringLiteral("Timeout: slow");
        // An expired session is passed over in silence: no snack bar, no overlay and no offline
        // flag.
        QTest::newRow("session expired") << QStringLiteral("Session expired. Please re-activate the device.") << QString();
    }

    void handleErrorShowsRedSnackBar()
    {
        QFETCH(QString, error);
        QFETCH(QString, shown);
        // Stands for the calling screen. Here it only has to be alive during the call;
        // goneScreenShowsNothing() covers the other case.
        QObject screen;
        ErrorHandler::handleError(&screen, error);

        const QList<PresenterRequest> &history = Presenter::instance()->history();
        // None of these texts is a network failure, so whatever else happens the kiosk must stay
        // online.
        QVERIFY(!KioskConfig::internetOffline());
        QVERIFY(!ErrorHandler::offlineOverlayVisible());
        if (shown.isEmpty()) {
            QVERIFY(history.isEmpty());
            return;
        }
        QCOMPARE(history.size(), 1);
        const PresenterRequest &r = history.first();
        QCOMPARE(r.kind, PresenterRequest::Kind::SnackBar);
        QCOMPARE(r.message, shown);
        // rgba() gives alpha first: FF is fully opaque, DC2626 is the red.
        QCOMPARE(r.background.rgba(), 0xFFDC2626);
        QCOMPARE(r.durationMs, 4000);
    }

    // ---- offline overlay -------------------------------------------------------------------

    // Wired as the app shell wires it: the offline flag drives the overlay.
    void twoNetworkErrorsShowOneOverlay()
    {
        // Serves as the context of the connection. When it goes at the end of the test the
        // connection goes too, so later changes of the flag do not reach the overlay through it.
        QObject shell;
        connect(KioskConfig::instance(), &KioskConfig::internetOfflineChanged, &shell, &ErrorHandler::applyOfflineFlag);
        QList<ReportCall> reports;
        ErrorHandler::setReporter([&](const QString &m, const QString &k, const QString &s) { reports << ReportCall{m, k, s}; });
        // Counts changes of visibility, so an overlay that is shown twice or flickers would be
        // seen as more than one signal.
        QSignalSpy shown(ErrorHandler::instance(), &ErrorHandler::offlineOverlayVisibleChanged);

        QObject screen;
        // Four triggers in a row: two different failures, the flag set directly and a direct
        // request for the overlay. Together they may give one change of visibility and one report,
        // which carries the first failure.
        ErrorHandler::handleError(&screen, QStringLiteral("SocketException: Connection refused"));
        ErrorHandler::handleError(&screen, QStringLiteral("TimeoutException: No answer within 60000 ms"));
        KioskConfig::setInternetOffline(true);
        ErrorHandler::showOfflinePopup();

        QVERIFY(KioskConfig::internetOffline());
        QVERIFY(ErrorHandler::offlineOverlayVisible());
        QCOMPARE(shown.count(), 1);
        QCOMPARE(reports.size(), 1);
        QCOMPARE(reports.first().message, QStringLiteral("Network Error: SocketException: Connection refused"));
        QCOMPARE(reports.first().kind, QStringLiteral("network_error"));
        QCOMPARE(reports.first().screen, QStringLiteral("ErrorHandler"));
        // The overlay takes the place of the red snack bar, so a network failure must not leave
        // one as well.
        QVERIFY(Presenter::instance()->history().isEmpty());
    }

    void goneScreenShowsNothing()
    {
        // The QPointer turns null when the object is deleted, so handleError() receives null, as
        // it would from a screen that closed while its request was still running. Both a network
        // failure and a plain message must then have no effect.
        QPointer<QObject> screen = new QObject;
        delete screen.data();
        ErrorHandler::handleError(screen.data(), QStringLiteral("SocketException: Connection refused"));
        ErrorHandler::handleError(screen.data(), QStringLiteral("Out of stock"));
        QVERIFY(!KioskConfig::internetOffline());
        QVERIFY(!ErrorHandler::offlineOverlayVisible());
        QVERIFY(Presenter::instance()->history().isEmpty());
    }

    // The staff PIN dialog and the control panel switch the bypass on while they are open.
    void bypassHidesAndRestores()
    {
        QObject shell;
        connect(KioskConfig::instance(), &KioskConfig::internetOfflineChanged, &shell, &ErrorHandler::applyOfflineFlag);

        KioskConfig::setInternetOffline(true);
        QVERIFY(ErrorHandler::offlineOverlayVisible());

        // Hides the overlay but leaves the offline flag set. That is what allows it to come back
        // later.
        ErrorHandler::setBypassingOffline(true);
        QVERIFY(!ErrorHandler::offlineOverlayVisible());
        QObject screen;
        // Neither a new failure nor a direct request may bring the overlay up over the staff's
        // dialog.
        ErrorHandler::handleError(&screen, QStringLiteral("SocketException: Connection reset"));
        ErrorHandler::showOfflinePopup();
        QVERIFY(!ErrorHandler::offlineOverlayVisible());

        // No new error is needed: the flag is still set, so ending the bypass shows the overlay
        // again at once.
        ErrorHandler::setBypassingOffline(false);
        QVERIFY(ErrorHandler::offlineOverlayVisible());

        // Back online while staff are in: closing the panel shows nothing.
        ErrorHandler::setBypassingOffline(true);
        // Clears the flag during the bypass. If ending the bypass restored what was visible
        // before, instead of asking the flag, the overlay would wrongly return.
        KioskConfig::setInternetOffline(false);
        ErrorHandler::setBypassingOffline(false);
        QVERIFY(!ErrorHandler::offlineOverlayVisible());
    }

    void recoveryShowsOnlineNoticeFor4s()
    {
        Navigator nav;
        nav.push(page(QStringLiteral("Home Screen")));
        // The 4 s of the notice become 40 ms. The test does not go back to the event loop before
        // its last wait, so the notice cannot run out during the checks.
        TimeScale::setFactorForTests(0.01);
        QObject shell;
        connect(KioskConfig::instance(), &KioskConfig::internetOfflineChanged, &shell, &ErrorHandler::applyOfflineFlag);

        // The notice needs a real change from offline to online, so the kiosk is taken offline
        // first.
        KioskConfig::setInternetOffline(true);
        QVERIFY(ErrorHandler::offlineOverlayVisible());
        KioskConfig::setInternetOffline(false);
        QVERIFY(!ErrorHandler::offlineOverlayVisible());

        const auto open = openWithTag(ErrorHandler::kOnlineNoticeTag);
        QCOMPARE(open.size(), 1);
        const PresenterRequest &r = *open.first();
        QCOMPARE(r.kind, PresenterRequest::Kind::SnackBar);
        QCOMPARE(r.title, QStringLiteral("Internet Connection Restored"));
        QCOMPARE(r.message, QStringLiteral("The kiosk is back online.\nYou can now continue using the system."));
        // The request carries the unscaled time although the factor is 0.01; the scaling takes
        // effect when the notice is timed.
        QCOMPARE(r.durationMs, 4000);
        QCOMPARE(r.view, QStringLiteral("OnlineNotice"));
        // The screen stays usable: the notice is no route.
        QCOMPARE(nav.depth(), 1);
        QCOMPARE(nav.currentScreenName(), QStringLiteral("Home Screen"));

        // 0 means that no notice is open, so a live one must have another id.
        const int first = ErrorHandler::onlineNoticeRequestId();
        QVERIFY(first != 0);
        // A second recovery within the 4 s replaces the notice.
        ErrorHandler::showOnlinePopup();
        // The replacement is a new request with its own id. The first must be closed, or two
        // notices would lie on top of each other.
        const int second = ErrorHandler::onlineNoticeRequestId();
        QVERIFY(second != first);
        QVERIFY(!Presenter::instance()->isOpen(first));
        QCOMPARE(openWithTag(ErrorHandler::kOnlineNoticeTag).size(), 1);

        // 4 s (scaled) later it is gone.
        QTRY_VERIFY_WITH_TIMEOUT(!Presenter::instance()->isOpen(second), 2000);
        // The remembered id has to be cleared with the notice, or it would name a request that is
        // already closed.
        QCOMPARE(ErrorHandler::onlineNoticeRequestId(), 0);
    }

    void barrierTapRunsTheActionWhileSet()
    {
        int taps = 0;
        // A tap with no action set must do nothing, both before the first action and after an
        // empty one has cleared it. Of the three taps only the middle one counts.
        ErrorHandler::instance()->tapBarrier();
        ErrorHandler::setBarrierTapAction([&] { ++taps; });
        ErrorHandler::instance()->tapBarrier();
        ErrorHandler::setBarrierTapAction({});
        ErrorHandler::instance()->tapBarrier();
        QCOMPARE(taps, 1);
    }

    // ---- the staff entry on the overlay ----------------------------------------------------

    void logoSpotRunsPublishedActionElseStaffDoor()
    {
        int door = 0;
        int own = 0;
        // The fallback: it runs when the reporter that published the spot has no action of its
        // own.
        ErrorHandler::setStaffDoor([&] { ++door; });

        LogoTouchReporter plain;
        plain.report(QRectF(10, 20, 100, 50), true);
        QVERIFY(ErrorHandler::hasLogoRect());
        QCOMPARE(ErrorHandler::logoRect(), QRectF(10, 20, 100, 50));
        ErrorHandler::instance()->longPressLogoSpot();
        QCOMPARE(door, 1);

        LogoTouchReporter power;
        // The latest report owns the spot, so its action replaces the fallback although the
        // earlier reporter still exists.
        power.setLongPressAction([&] { ++own; });
        power.report(QRectF(5, 5, 40, 40), true);
        ErrorHandler::instance()->longPressLogoSpot();
        QCOMPARE(own, 1);
        QCOMPARE(door, 1);

        // A JS function published from QML.
        QJSEngine js;
        // Declared after the engine and therefore destroyed before it, so the function it holds
        // does not outlive its engine.
        LogoTouchReporter scripted;
        // evaluate() returns the value of the last expression, which is the function. hits becomes
        // a property of the global object, where the check below reads it.
        scripted.setAction(js.evaluate(QStringLiteral("var hits = 0; (function() { hits += 1 })")));
        scripted.report(QRectF(1, 1, 10, 10), true);
        ErrorHandler::instance()->longPressLogoSpot();
        QCOMPARE(js.globalObject().property(QStringLiteral("hits")).toInt(), 1);
        QCOMPARE(door, 1);
    }

    void reporterPublishesOnlyWhatIsShown()
    {
        LogoTouchReporter r;
        // A rectangle without width and one that is not visible are both refused, so the overlay
        // never gets a spot that nobody can see or hit.
        r.report(QRectF(0, 0, 0, 30), true);
        r.report(QRectF(0, 0, 30, 30), false);
        QVERIFY(!ErrorHandler::hasLogoRect());
        r.report(QRectF(0, 0, 30, 30), true);
        QVERIFY(ErrorHandler::hasLogoRect());
        // Withdraws the spot and ends the reporter for good: a measurement that arrives late must
        // not publish a logo that is gone.
        r.dispose();
        QVERIFY(!ErrorHandler::hasLogoRect());
        r.report(QRectF(0, 0, 30, 30), true);
        QVERIFY(!ErrorHandler::hasLogoRect());
    }

    // After the first frame, then on the ticks of the first 1.5 s, then quiet (scaled here).
    void reporterReportsDuringItsFirstMoments()
    {
        TimeScale::setFactorForTests(0.1); // 10 ms ticks for 150 ms
        LogoTouchReporter r;
        QSignalSpy measured(&r, &LogoTouchReporter::measureRequested);
        r.start();
        QCOMPARE(measured.count(), 0); // not before the current frame is done
        QTRY_VERIFY_WITH_TIMEOUT(measured.count() >= 3, 2000);
        // Twice the scaled 150 ms, so the ticks are over even if the timer runs a little late.
        QTest::qWait(300);
        const int settled = int(measured.count());
        // 150 ms in steps of 10 ms are 15 ticks, and the first frame adds one: 16, with one to
        // spare for rounding.
        QVERIFY(settled <= 17);
        // A timer still running would add about ten ticks in this time.
        QTest::qWait(100);
        QCOMPARE(int(measured.count()), settled);
    }

    // The covered screen stays quiet; when it is on top again it publishes again, and the
    // disposal of the screen that went away does not leave the overlay without a spot.
    void coveredScreenPublishesAgainWhenUncovered()
    {
        // Must exist before the reporters start, since the route on top decides which of them may
        // publish.
        Navigator nav;
        nav.push(page(QStringLiteral("Home Screen")));
        const QRectF homeLogo(20, 20, 120, 60);
        const QRectF cartLogo(300, 20, 80, 40);

        // Held by pointer so that the test can choose the moment the cart's reporter is destroyed,
        // while this one lives on.
        auto home = std::make_unique<LogoTouchReporter>();
        // Answers each request for a measurement with a fixed rectangle, in the place of a view
        // that would measure its logo.
        connect(home.get(), &LogoTouchReporter::measureRequested, this, [&] { home->report(homeLogo, true); });
        home->start();
        QTRY_COMPARE(ErrorHandler::logoRect(), homeLogo);

        // Covers the first screen. From here on only a reporter started on this route may change
        // the spot.
        nav.push(page(QString()));
        auto cart = std::make_unique<LogoTouchReporter>();
        connect(cart.get(), &LogoTouchReporter::measureRequested, this, [&] { cart->report(cartLogo, true); });
        cart->start();
        QTRY_COMPARE(ErrorHandler::logoRect(), cartLogo);
        home->report(homeLogo, true); // covered: ignored
        QCOMPARE(ErrorHandler::logoRect(), cartLogo);

        // The route goes first and its view after it. The view's disposal therefore clears the
        // spot at a time when the first screen is already on top again.
        nav.pop();
        cart.reset(); // its view goes with the route: this clears the spot
        QCOMPARE(ErrorHandler::hasLogoRect(), false);
        // Waited for, because the uncovered screen publishes from the event loop and not during
        // pop(). Had it published earlier, the disposal would have wiped it out with no one to
        // publish again.
        QTRY_COMPARE(ErrorHandler::logoRect(), homeLogo);
        // Neither reporter has an action of its own, so none may be left over.
        QVERIFY(!ErrorHandler::hasLogoLongPressAction());
    }

    // ---- the QML overlay and wrapper -------------------------------------------------------

    void qmlOverlayAndReporter()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        QFile scene(dir.filePath(QStringLiteral("Scene.qml")));
        QVERIFY(scene.open(QIODevice::WriteOnly));
        // The logo sits at (30, 40) and measures 80 by 60; the checks below rely on these numbers.
        // The long press takes 50 ms here to keep the test short.
        scene.write(R"QML(
import QtQuick
import Kelvo
Item {
    id: root
    width: 400; height: 800
    property int logoHits: 0
    property bool withAction: false
    Loader {
        id: logoLoader
        objectName: "logoLoader"
        x: 30; y: 40
        sourceComponent: LogoTouchReporter {
            longPressAction: root.withAction ? function() { root.logoHits += 1 } : null
            Rectangle { width: 80; height: 60; color: "orange" }
        }
    }
    OfflineOverlay { objectName: "overlay"; anchors.fill: parent; z: 1000; longPressMs: 50 }
}
)QML");
        // Writes out what is still buffered; the view reads the file by its name afterwards.
        scene.close();

        int door = 0;
        int taps = 0;
        ErrorHandler::setStaffDoor([&] { ++door; });
        ErrorHandler::setBarrierTapAction([&] { ++taps; });

        // Has to come before the scene is loaded, as its types are looked up during loading.
        ErrorHandler::registerQmlTypes();
        QQuickView view;
        view.engine()->addImportPath(QStringLiteral("qrc:/"));
        // Gathers the engine's warnings through the whole test, so a broken binding fails it at
        // the end even if each visible step worked.
        QList<QQmlError> warnings;
        connect(view.engine(), &QQmlEngine::warnings, this, [&](const QList<QQmlError> &w) { warnings << w; });
        view.setSource(QUrl::fromLocalFile(scene.fileName()));
        QVERIFY2(view.status() == QQuickView::Ready, qPrintable(view.errors().isEmpty() ? QString() : view.errors().first().toString()));
        view.show();
        // Mouse events and the first frame, after which the logo is measured, need a window that
        // is really on screen.
        QVERIFY(QTest::qWaitForWindowExposed(&view));

        QQuickItem *root = view.rootObject();
        auto *overlay = root->findChild<QQuickItem *>(QStringLiteral("overlay"));
        QVERIFY(overlay);
        QVERIFY(!overlay->isVisible());
        QTRY_COMPARE(ErrorHandler::logoRect(), QRectF(30, 40, 80, 60));

        ErrorHandler::showOfflinePopup();
        // No waiting here: visibility is bound to the handler's state and changes with it.
        QVERIFY(overlay->isVisible());
        auto *spot = root->findChild<QQuickItem *>(QStringLiteral("offlineLogoSpot"));
        QVERIFY(spot);
        // The overlay fills the scene from its corner, so the spot can be compared in the same
        // coordinates as the logo.
        QCOMPARE(QRectF(spot->x(), spot->y(), spot->width(), spot->height()), QRectF(30, 40, 80, 60));

        // Long press on the logo spot without an action of its own: the staff door.
        const QPoint logoCentre(70, 70);
        // The centre of the logo: 30 + 80 / 2 and 40 + 60 / 2 are both 70. The button stays down
        // until the action has run, so the press is long enough however slow the machine is.
        QTest::mousePress(&view, Qt::LeftButton, {}, logoCentre);
        QTRY_COMPARE_WITH_TIMEOUT(door, 1, 2000);
        QTest::mouseRelease(&view, Qt::LeftButton, {}, logoCentre);
        // The release that ends a long press must not count as a tap on the dimmed area.
        QCOMPARE(taps, 0);

        // With an action published from QML, that action runs instead.
        root->setProperty("withAction", true);
        QTRY_VERIFY(ErrorHandler::hasLogoLongPressAction());
        QTest::mousePress(&view, Qt::LeftButton, {}, logoCentre);
        // Read from the scene's own property, which proves that the QML function was called across
        // the border to C++.
        QTRY_COMPARE_WITH_TIMEOUT(root->property("logoHits").toInt(), 1, 2000);
        QTest::mouseRelease(&view, Qt::LeftButton, {}, logoCentre);
        QCOMPARE(door, 1);

        // A tap on the dimmed area runs the barrier action; a tap on the sheet does not.
        QTest::mouseClick(&view, Qt::LeftButton, {}, QPoint(200, 300));
        // (200, 300) lies outside the spot, which ends at x 110 and y 100, and above the sheet.
        QCOMPARE(taps, 1);
        // The sheet lies at the bottom of the 800 high scene, so y 790 hits it. The count must
        // stay at 1.
        QTest::mouseClick(&view, Qt::LeftButton, {}, QPoint(200, 790));
        QCOMPARE(taps, 1);

        // The logo goes away with its screen: the spot goes too.
        auto *loader = root->findChild<QObject *>(QStringLiteral("logoLoader"));
        // An inactive Loader destroys its item, and the reporter in it goes the same way as when a
        // screen closes.
        loader->setProperty("active", false);
        QTRY_VERIFY(!ErrorHandler::hasLogoRect());
        // Only the spot goes; the overlay itself is still up until hideOfflinePopup() below.
        QVERIFY(!spot->isVisible());

        ErrorHandler::hideOfflinePopup();
        QVERIFY(!overlay->isVisible());
        QVERIFY2(warnings.isEmpty(), qPrintable(warnings.isEmpty() ? QString() : warnings.first().toString()));
    }

    void qmlOnlineNoticeLoads()
    {
        QQmlEngine engine;
        engine.addImportPath(QStringLiteral("qrc:/"));
        QQmlComponent component(&engine, QUrl(QStringLiteral("qrc:/Kelvo/OnlineNotice.qml")));
        // Stops here with the engine's own message if the file has an error, instead of failing
        // later on a null object.
        QVERIFY2(component.isReady(), qPrintable(component.errorString()));
        // The presenter layer hands every custom view these two.
        std::unique_ptr<QObject> notice(component.createWithInitialProperties(
            {{QStringLiteral("requestId"), 7}, {QStringLiteral("screenState"), QVariant()}}));
        // create returns null on failure. The notice is declared last, so it is destroyed before
        // its component and its engine.
        QVERIFY(notice);
    }
};

// Opens a QQuickView, so the program needs a GUI application and a display platform, unlike the
// device id tests.
QTEST_MAIN(TestErrorHandler)
#include "tst_error_handler.moc"
