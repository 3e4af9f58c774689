/*
 * Turns Qt's network, socket and TLS failures into texts with fixed marker words, and reads those
 * markers back to decide whether the kiosk is offline. handleError() sends an error text one of
 * two ways: network errors set the offline flag and raise the overlay, others become a snack bar,
 * except session expiry, which shows nothing here. The overlay, its bypass, the online notice and
 * the staff entry share one static State, and changes QML must see are signalled by the singleton.
 * Rewording an error text can therefore change behaviour, not just wording.
 */
#include "core/error_handler.h"

#include "core/kiosk_config.h"
#include "core/presenter.h"
#include "core/logo_touch_reporter.h"

#include <QCoreApplication>
#include <QDebug>
#include <QMetaEnum>
#include <QPointer>
#include <QQmlEngine>

#include <optional>

namespace kelvo {

namespace {

constexpr const char *kLog = "[ErrorHandler]";

// Tested in this order against the lower-cased error text.
const char *const kMarkers[] = {
    "socketexception",   "clientexception",    "failed host lookup",     "timeoutexception",
    "no_internet",       "connection closed",  "connection refused",     "connection reset",
    "network is unreachable", "xmlhttprequest error", "handshakeexception",
};

// Matched case-sensitively and without "HandshakeException", so a failed certificate check is a
// network error for isNetworkError() but not for the poll.
const char *const kPollMarkers[] = {"SocketException", "TimeoutException", "ClientException", "Failed host lookup"};
// Lacks "Failed host lookup", so that phrase on its own does not count here. The lookup texts
// built in this file still match, as they begin with "SocketException".
const char *const kForcedRefreshMarkers[] = {"SocketException", "TimeoutException", "ClientException"};

const QString kOfflineFriendlyText = QStringLiteral(
    "No Internet Connection\n\nThe kiosk is currently offline. Please inform a member of staff at the counter.");
const QString kUnexpectedErrorText = QStringLiteral("An unexpected error occurred. Please try again.");

// All three tests have to agree, because their marker lists differ and a text can change the
// answer of one while the other two stay the same.
bool sameVerdicts(const QString &a, const QString &b)
{
    return ErrorHandler::isNetworkError(a) == ErrorHandler::isNetworkError(b)
        && ErrorHandler::isPollNetworkError(a) == ErrorHandler::isPollNetworkError(b)
        && ErrorHandler::isForcedRefreshNetworkError(a) == ErrorHandler::isForcedRefreshNetworkError(b);
}

// Qt's own description is kept for the logs, unless it would change what the text means to the
// offline tests: the code alone decides that (a certificate's names, for one, are the server's).
QString withDetail(const QString &base, const QString &detail)
{
    const QString d = detail.trimmed();
    // section() yields what follows the first ": ", so "SocketException: Connection refused" with
    // the detail "Connection refused" is returned as it is instead of saying the same thing twice.
    if (d.isEmpty() || d.compare(base.section(QLatin1String(": "), 1), Qt::CaseInsensitive) == 0)
        return base;
    const QString full = base + QLatin1String(" (") + d + QLatin1Char(')');
    // For example, a TLS detail that mentions "SocketException" would turn the poll's verdict on
    // "HandshakeException: Handshake error in client" from false to true, so that detail is
    // dropped and the base text is returned alone.
    return sameVerdicts(base, full) ? full : base;
}

QString withDetail(const char *text, const QString &detail)
{
    return withDetail(QString::fromLatin1(text), detail);
}

template <typename Enum>
QString enumName(Enum value)
{
    // valueToKey() returns null for a value the enum does not declare; the number then stands in
    // for the name.
    const char *key = QMetaEnum::fromType<Enum>().valueToKey(int(value));
    return key ? QString::fromLatin1(key) : QString::number(int(value));
}

QString removeFirst(QString text, const QString &what)
{
    // Only the first occurrence goes; a text without it comes back unchanged.
    const qsizetype at = text.indexOf(what);
    if (at >= 0)
        text.remove(at, what.size());
    return text;
}

} // namespace

struct ErrorHandler::State {
    // While true, showOfflinePopup() does nothing.
    bool bypassingOffline = false;
    bool offlineShowing = false;
    // Unset means that no logo position is published, which differs from a published empty
    // rectangle.
    std::optional<QRectF> logoRect;
    std::function<void()> logoLongPressAction;
    std::function<void()> barrierTapAction;
    // Used for a long press on the logo only when no logoLongPressAction is set.
    std::function<void()> staffDoor;
    Reporter reporter;
    // The presenter's id of the open online notice; 0 when there is none.
    int onlineRequestId = 0;
    // Goes up by one with each online notice, so that the closing callback of an older notice can
    // tell it is no longer the current one.
    int onlineGeneration = 0;
};

ErrorHandler::ErrorHandler(QObject *parent)
    : QObject(parent)
{
}

ErrorHandler *ErrorHandler::instance()
{
    // Never destroyed: QML engines and late callers may still reach it while the process ends.
    static ErrorHandler *self = new ErrorHandler;
    return self;
}

ErrorHandler::State &ErrorHandler::state()
{
    static State s;
    return s;
}

void ErrorHandler::resetForTests()
{
    // Emits no signals, so anything bound to the old state is not told about the change.
    state() = State{};
}

void ErrorHandler::registerQmlTypes()
{
    static bool registered = false;
    if (registered)
        return;
    // Set before registering, so that later calls return at the check above and the types are
    // registered once per process.
    registered = true;
    // The singleton has no parent, and a QML engine may take ownership of such an object and
    // delete it; this keeps it on the C++ side.
    QQmlEngine::setObjectOwnership(instance(), QQmlEngine::CppOwnership);
    qmlRegisterSingletonInstance("Kelvo", 1, 0, "ErrorHandler", instance());
    // QML knows the C++ class LogoTouchReporter under the name LogoTouchPublisher.
    qmlRegisterType<LogoTouchReporter>("Kelvo", 1, 0, "LogoTouchPublisher");
}


// ---- recognising network errors ------------------------------------------------------------

QStringList ErrorHandler::networkErrorMarkers()
{
    QStringList markers;
    for (const char *m : kMarkers)
        markers << QString::fromLatin1(m);
    return markers;
}

bool ErrorHandler::isNetworkError(const QString &errorText)
{
    // The markers are stored in lower case, so lowering the input makes the test ignore case:
    // "Connection Refused" matches "connection refused".
    const QString lower = errorText.toLower();
    for (const char *m : kMarkers) {
        if (lower.contains(QLatin1String(m)))
            return true;
    }
    return false;
}

bool ErrorHandler::isPollNetworkError(const QString &errorText)
{
    for (const char *m : kPollMarkers) {
        if (errorText.contains(QLatin1String(m)))
            return true;
    }
    return false;
}

bool ErrorHandler::isForcedRefreshNetworkError(const QString &errorText)
{
    for (const char *m : kForcedRefreshMarkers) {
        if (errorText.contains(QLatin1String(m)))
            return true;
    }
    return false;
}

// ---- network failures as text --------------------------------------------------------------

QString ErrorHandler::networkErrorText(QNetworkReply::NetworkError code, const QString &detail)
{
    using E = QNetworkReply::NetworkError;
    // The prefix chosen here decides what callers do later: SocketException, TimeoutException and
    // ClientException satisfy all three offline tests, HandshakeException only the general one,
    // and the "Server error" and "Invalid request" texts none. There is no default case, so a
    // compiler can warn about an enumerator that is not handled.
    switch (code) {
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
        // Qt also reports an expired transfer timeout as a cancelled operation, so this code reads
        // as a timeout. An explicit abort() gives the same text. The detail is ignored.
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
        // These carry the ClientException marker, so even a redirect loop counts as a network
        // failure in all three tests.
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
        // Carries no marker, so a 503 from the backend reaches the user as a snack bar and does
        // not raise the offline overlay.
        return QLatin1String("Server error: ") + enumName(code);
    // The request itself cannot be sent.
    case E::ProtocolUnknownError:
    case E::ProtocolInvalidOperationError:
        return QLatin1String("Invalid request: ") + enumName(code);
    }
    // Reached only by a code outside the cases above. The text has no marker, so an unknown code
    // is not taken for being offline.
    return QLatin1String("Request failed: ") + enumName(code);
}

QString ErrorHandler::replyErrorText(const QNetworkReply *reply)
{
    // A null reply reads like a reply without an error: both give an empty text.
    if (!reply)
        return {};
    return networkErrorText(reply->error(), reply->errorString());
}

QString ErrorHandler::socketErrorText(QAbstractSocket::SocketError code, const QString &detail)
{
    using E = QAbstractSocket::SocketError;
    // Unlike networkErrorText(), this switch has a default that uses the SocketException marker,
    // so an unlisted socket error does count as a network failure.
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
    // Proxy login and protocol failures get the ClientException marker, so all three tests treat
    // them as network failures.
    case E::ProxyAuthenticationRequiredError:
    case E::ProxyProtocolError:
        return withDetail(QLatin1String("ClientException: Proxy failure: ") + enumName(code), detail);
    default:
        // Local socket failures (no resources, address in use, ...) break the connection just
        // the same.
        return withDetail(QLatin1String("SocketException: Socket error: ") + enumName(code), detail);
    }
}

QString ErrorHandler::timeoutErrorText(int timeoutMs)
{
    // A limit of 8000 gives "TimeoutException: No answer within 8000 ms", which all three tests
    // recognise.
    return QStringLiteral("TimeoutException: No answer within %1 ms").arg(timeoutMs);
}

QString ErrorHandler::sslErrorText(const QList<QSslError> &errors)
{
    QStringList parts;
    for (const QSslError &e : errors)
        parts << e.errorString();
    // With an empty list the joined detail is empty and the base text stands alone. Several errors
    // are joined with "; " and kept or dropped as a whole.
    return withDetail("HandshakeException: Certificate verification failed", parts.join(QLatin1String("; ")));
}

// ---- texts for people ----------------------------------------------------------------------

QString ErrorHandler::getFriendlyError(const QString &errorText)
{
    // Checked on the raw text, before any prefix is removed, because the markers may be part of
    // that prefix.
    if (isNetworkError(errorText))
        return kOfflineFriendlyText;
    // "Exception: Card declined" becomes "Card declined". An empty text stays empty here, whereas
    // snackBarText() replaces it with a general message.
    QString text = removeFirst(errorText, QStringLiteral("Exception: "));
    text = removeFirst(text, QStringLiteral("TimeoutException: "));
    return text.trimmed();
}

QString ErrorHandler::snackBarText(const QString &errorText)
{
    QString text = errorText;
    // Removes every occurrence, not just the first, so nested prefixes such as "Exception:
    // Exception: No paper" shrink to "No paper".
    text.remove(QStringLiteral("Exception: "));
    text = text.trimmed();
    return text.isEmpty() ? kUnexpectedErrorText : text;
}

void ErrorHandler::handleError(QObject *context, const QString &errorText)
{
    // The context serves only as a guard: with null nothing happens at all, and even a network
    // error leaves the offline flag as it was.
    if (!context)
        return;

    if (isNetworkError(errorText)) {
        // Only the change from online to offline is reported. Further network errors while the
        // flag is set skip this block, so one outage does not produce a report per failed request.
        if (!KioskConfig::internetOffline()) {
            KioskConfig::setInternetOffline(true);
            // Works on a copy, so a reporter that replaces itself through setReporter() does not
            // destroy the function being run.
            if (Reporter reporter = state().reporter)
                reporter(QStringLiteral("Network Error: ") + errorText, QStringLiteral("network_error"),
                         QStringLiteral("ErrorHandler"));
        }
        // Outside the block above, so that an overlay hidden while the flag was still set comes
        // back with the next network error.
        showOfflinePopup();
        return;
    }

    // The session expiry path opens the activation screen by itself.
    if (errorText.contains(QLatin1String("Session expired")))
        return;

    PresenterRequest request;
    request.kind = PresenterRequest::Kind::SnackBar;
    request.message = snackBarText(errorText);
    // fromRgba() keeps the alpha part of the constant; the plain QColor constructor for such a
    // value would ignore it.
    request.background = QColor::fromRgba(kErrorSnackBarColor);
    request.durationMs = kErrorSnackBarMs;
    request.tag = QString::fromLatin1(kErrorSnackBarTag);
    Presenter::instance()->open(request);
}

// ---- offline overlay and online notice -----------------------------------------------------

bool ErrorHandler::offlineOverlayVisible()
{
    return state().offlineShowing;
}

void ErrorHandler::showOfflinePopup()
{
    State &s = state();
    // A request made during a bypass is dropped, not queued; setBypassingOffline(false) looks at
    // the offline flag again to make up for it.
    if (s.offlineShowing || s.bypassingOffline)
        return;
    // Stored before the signal, so that slots read the new value and a nested call returns at the
    // guard.
    s.offlineShowing = true;
    emit instance()->offlineOverlayVisibleChanged(true);
}

void ErrorHandler::hideOfflinePopup()
{
    State &s = state();
    if (!s.offlineShowing)
        return;
    s.offlineShowing = false;
    emit instance()->offlineOverlayVisibleChanged(false);
}

bool ErrorHandler::bypassingOffline()
{
    return state().bypassingOffline;
}

void ErrorHandler::setBypassingOffline(bool on)
{
    State &s = state();
    if (s.bypassingOffline != on) {
        // Has to change before the overlay is updated below, as showOfflinePopup() refuses to open
        // while the bypass is on.
        s.bypassingOffline = on;
        emit instance()->bypassingOfflineChanged(on);
    }
    // Runs even when the value did not change, so a repeated call still brings the overlay into
    // line: on hides it, off shows it if the kiosk is offline.
    if (on)
        hideOfflinePopup();
    else if (KioskConfig::internetOffline())
        showOfflinePopup();
}

void ErrorHandler::closeOnlineNotice()
{
    State &s = state();
    const int id = s.onlineRequestId;
    // Cleared before close(), so that code run by the closing finds no current notice and does not
    // try to close it again.
    s.onlineRequestId = 0;
    if (id && Presenter::instance()->isOpen(id))
        Presenter::instance()->close(id);
}

void ErrorHandler::showOnlinePopup()
{
    // Closes the previous notice first, so that a connection that drops and returns quickly does
    // not stack notices.
    closeOnlineNotice();

    State &s = state();
    PresenterRequest request;
    request.kind = PresenterRequest::Kind::SnackBar;
    request.title = QStringLiteral("Internet Connection Restored");
    request.message = QStringLiteral("The kiosk is back online.\nYou can now continue using the system.");
    request.icon = QStringLiteral("wifi");
    request.accent = QColor::fromRgba(kOnlineAccentColor);
    request.background = QColor::fromRgba(kOnlineBoxColor);
    request.durationMs = kOnlineNoticeMs;
    request.dismissible = false;
    request.view = QStringLiteral("OnlineNotice");
    request.tag = QString::fromLatin1(kOnlineNoticeTag);

    // The presenter closes it after durationMs; the next notice closes it earlier.
    const int generation = ++s.onlineGeneration;
    const int id = Presenter::instance()->open(request, [generation](int) {
        State &st = state();
        // If notice 1 reports its closing after notice 2 was opened, the generations are 1 and 2;
        // they differ, so the id of notice 2 is kept.
        if (st.onlineGeneration == generation)
            st.onlineRequestId = 0;
    });
    // The id is stored only if the notice is still open and still the newest one. If it closed or
    // was replaced during open(), its callback has already run or a newer id is in place, and
    // storing this one would leave a stale id behind.
    if (s.onlineGeneration == generation && Presenter::instance()->isOpen(id))
        s.onlineRequestId = id;
}

void ErrorHandler::applyOfflineFlag(bool offline)
{
    if (offline) {
        showOfflinePopup();
    } else {
        // The overlay goes first, so the notice does not open underneath it. The notice appears
        // even if no overlay was showing, for instance during a bypass.
        hideOfflinePopup();
        showOnlinePopup();
    }
}

int ErrorHandler::onlineNoticeRequestId()
{
    return state().onlineRequestId;
}

// ---- the staff entry on the overlay --------------------------------------------------------

bool ErrorHandler::hasLogoRect()
{
    return state().logoRect.has_value();
}

QRectF ErrorHandler::logoRect()
{
    // Gives a null rectangle when nothing is published; hasLogoRect() tells that apart from a
    // published null one.
    return state().logoRect.value_or(QRectF());
}

void ErrorHandler::setLogoRect(const QRectF &rect)
{
    State &s = state();
    // Publishing the same rectangle again emits nothing, so repeated layout passes do not wake the
    // listeners. The first one is stored and signalled even if it is empty.
    if (s.logoRect && *s.logoRect == rect)
        return;
    s.logoRect = rect;
    emit instance()->logoRectChanged();
}

void ErrorHandler::clearLogoRect()
{
    State &s = state();
    if (!s.logoRect)
        return;
    s.logoRect.reset();
    emit instance()->logoRectChanged();
}

void ErrorHandler::setLogoLongPressAction(std::function<void()> action)
{
    // An empty function clears the action, and a long press then falls back to the staff door.
    state().logoLongPressAction = std::move(action);
}

bool ErrorHandler::hasLogoLongPressAction()
{
    return bool(state().logoLongPressAction);
}

void ErrorHandler::setBarrierTapAction(std::function<void()> action)
{
    state().barrierTapAction = std::move(action);
}

void ErrorHandler::setStaffDoor(std::function<void()> door)
{
    state().staffDoor = std::move(door);
}

void ErrorHandler::setReporter(Reporter reporter)
{
    state().reporter = std::move(reporter);
}

// Runs at most one handler: the published action wins over the staff door, and with neither set
// the press only leaves a warning in the log.
void ErrorHandler::longPressLogoSpot()
{
    // Copies: the action may publish or clear actions while it runs.
    if (std::function<void()> action = state().logoLongPressAction) {
        action();
        return;
    }
    if (std::function<void()> door = state().staffDoor) {
        door();
        return;
    }
    qWarning().noquote() << kLog << "Logo long-pressed on the offline overlay, but no staff door is set";
}

void ErrorHandler::tapBarrier()
{
    // Also a copy, so the action may clear itself while running. With no action set, the tap does
    // nothing.
    if (std::function<void()> action = state().barrierTapAction)
        action();
}

} // namespace kelvo
