/*
 * Turns failed calls and connectivity changes into what the kiosk shows: an offline overlay, a
 * notice on return, or a snack bar for other failures. The static methods share one State, and
 * changes to the overlay, the bypass and the logo rectangle are announced through the single
 * instance, so QML can follow them. handleError raises the overlay and the configuration's offline
 * flag, and applyOfflineFlag shows or hides the overlay. The bypass keeps the overlay away without
 * changing that flag.
 */
#include "shell/error_handler.h"

#include "core/kiosk_config.h"
#include "core/network_errors.h"
#include "core/presenter.h"
#include "shell/logo_touch_reporter.h"
#include "shell/staff_door.h"

#include <QCoreApplication>
#include <QDebug>
#include <QPointer>
#include <QQmlEngine>

#include <optional>

namespace kelvo {

namespace {

constexpr const char *kLog = "[ErrorHandler]";

} // namespace

// onlineRequestId is 0 while no notice is recorded. onlineGeneration counts the notices, so that a
// late close callback can tell whether it belongs to the newest one.
struct ErrorHandler::State {
    bool bypassingOffline = false;
    bool offlineShowing = false;
    std::optional<QRectF> logoRect;
    std::function<void()> logoLongPressAction;
    std::function<void()> barrierTapAction;
    Reporter reporter;
    int onlineRequestId = 0;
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

// Puts every field back to its default without emitting a change signal, and leaves an open notice
// open.
void ErrorHandler::resetForTests()
{
    state() = State{};
}

void ErrorHandler::registerQmlTypes()
{
    static bool registered = false;
    if (registered)
        return;
    registered = true;
    // The instance has no parent, so an engine could otherwise claim and delete it while the
    // static pointer still refers to it.
    QQmlEngine::setObjectOwnership(instance(), QQmlEngine::CppOwnership);
    qmlRegisterSingletonInstance("Kelvo", 1, 0, "ErrorHandler", instance());
    qmlRegisterType<LogoTouchReporter>("Kelvo", 1, 0, "LogoTouchPublisher");
}


void ErrorHandler::handleError(QObject *context, const CallFailure &failure)
{
    if (!context)
        return;

    const QString &errorText = failure.text;
    if (failure.isNetworkError()) {
        // Only the change to offline is reported: of five calls failing in a row, the first sets
        // the flag and reports, the other four find it set. Setting it before the reporter runs
        // keeps a failure inside the reporter from being reported again.
        if (!KioskConfig::internetOffline()) {
            KioskConfig::setInternetOffline(true);
            if (Reporter reporter = state().reporter)
                reporter(QStringLiteral("Network Error: ") + errorText, QStringLiteral("network_error"),
                         QStringLiteral("ErrorHandler"));
        }
        // Outside the check above, because the flag can already be set while the overlay is
        // hidden. It does nothing when the overlay is up or bypassed.
        showOfflinePopup();
        return;
    }

    // The session expiry path opens the activation screen by itself.
    if (failure.kind == FailureKind::SessionExpired)
        return;

    PresenterRequest request;
    request.kind = PresenterRequest::Kind::SnackBar;
    request.message = NetworkErrors::snackBarText(errorText);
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
    if (s.offlineShowing || s.bypassingOffline)
        return;
    // Stored before the signal, so that a handler reading the state or calling back in sees the
    // new value.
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
        s.bypassingOffline = on;
        emit instance()->bypassingOfflineChanged(on);
    }
    // Runs even when the value did not change. The bypass must be cleared by now, since
    // showOfflinePopup returns early while it is on.
    if (on)
        hideOfflinePopup();
    else if (KioskConfig::internetOffline())
        showOfflinePopup();
}

void ErrorHandler::closeOnlineNotice()
{
    State &s = state();
    const int id = s.onlineRequestId;
    // Cleared before the close, so that a call made from within it finds no notice left to close.
    s.onlineRequestId = 0;
    if (id && Presenter::instance()->isOpen(id))
        Presenter::instance()->close(id);
}

void ErrorHandler::showOnlinePopup()
{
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
    // If notice 1 ends after notice 2 was started, its callback compares 1 with 2 and leaves the
    // newer id alone.
    const int id = Presenter::instance()->open(request, [generation](int) {
        State &st = state();
        if (st.onlineGeneration == generation)
            st.onlineRequestId = 0;
    });
    // The notice may already have closed or been replaced by the time open returns; storing its id
    // then would record a notice that is gone.
    if (s.onlineGeneration == generation && Presenter::instance()->isOpen(id))
        s.onlineRequestId = id;
}

// Each call with false shows the notice, even when no overlay was up.
void ErrorHandler::applyOfflineFlag(bool offline)
{
    if (offline) {
        showOfflinePopup();
    } else {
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

// An empty rectangle when none is published; hasLogoRect tells that apart from a published empty
// one.
QRectF ErrorHandler::logoRect()
{
    return state().logoRect.value_or(QRectF());
}

void ErrorHandler::setLogoRect(const QRectF &rect)
{
    State &s = state();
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

void ErrorHandler::setReporter(Reporter reporter)
{
    state().reporter = std::move(reporter);
}

// A published action takes precedence over the staff door; with neither, the press is only logged.
void ErrorHandler::longPressLogoSpot()
{
    // Copies: the action may publish or clear actions while it runs.
    if (std::function<void()> action = state().logoLongPressAction) {
        action();
        return;
    }
    if (StaffDoor::isInstalled()) {
        StaffDoor::openFor(nullptr);
        return;
    }
    qWarning().noquote() << kLog << "Logo long-pressed on the offline overlay, but no staff door is set";
}

void ErrorHandler::tapBarrier()
{
    // Copied for the same reason as the long press, but with no fallback: without an action the
    // tap does nothing.
    if (std::function<void()> action = state().barrierTapAction)
        action();
}

} // namespace kelvo
