#pragma once

#include "core/kiosk_error.h"

#include <QColor>
#include <QList>
#include <QObject>
#include <QRectF>
#include <QString>

#include <functional>

namespace kelvo {

// Offline handling: the generic error display of a screen, the offline overlay's state (drawn by
// OfflineOverlay.qml, bound to this object's properties), the "Internet Connection Restored" notice
// and the red error snack bar, both shown through the Presenter, and the logo spot that leaves
// staff a way in while the overlay blocks everything else. The error texts themselves and their
// tests live in core (core/network_errors.h).
class ErrorHandler : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool offlineOverlayVisible READ offlineOverlayVisible NOTIFY offlineOverlayVisibleChanged)
    Q_PROPERTY(bool bypassingOffline READ bypassingOffline NOTIFY bypassingOfflineChanged)
    Q_PROPERTY(bool hasLogoRect READ hasLogoRect NOTIFY logoRectChanged)
    Q_PROPERTY(QRectF logoRect READ logoRect NOTIFY logoRectChanged)

public:
    static constexpr int kOnlineNoticeMs = 4000;
    static constexpr int kErrorSnackBarMs = 4000;
    static constexpr QRgb kErrorSnackBarColor = 0xFFDC2626;
    static constexpr QRgb kOnlineAccentColor = 0xFF059669;
    static constexpr QRgb kOnlineBoxColor = 0xFFECFDF5;

    // Presenter tags, so that callers and tests recognise the requests.
    static constexpr const char *kOnlineNoticeTag = "online-notice";
    static constexpr const char *kErrorSnackBarTag = "error-snackbar";

    static ErrorHandler *instance();
    // Hidden overlay, no bypass, nothing published, no actions, no hooks, no notice.
    static void resetForTests();
    // Makes ErrorHandler (singleton) and LogoTouchPublisher (the C++ half of LogoTouchReporter.qml)
    // known to QML under "Kelvo" 1.0. Runs by itself when the application object is created in
    // any program that links this file; safe to call again.
    static void registerQmlTypes();

    // The generic error display of a screen. context: the screen's state (nothing happens when it
    // is gone). Network failures mark the kiosk offline and show the overlay; an expired session
    // shows nothing; anything else shows the red snack bar for 4 s.
    static void handleError(QObject *context, const CallFailure &failure);

    // ---- offline overlay and online notice ----
    static bool offlineOverlayVisible();
    static void showOfflinePopup();
    static void hideOfflinePopup();
    static bool bypassingOffline();
    // While on, the overlay cannot show (staff PIN dialog and control panel); switching it off
    // shows the overlay again when the kiosk is still offline.
    static void setBypassingOffline(bool on);
    // "Internet Connection Restored" for 4 s; a second one replaces the first and starts again.
    static void showOnlinePopup();
    // What the app shell does when KioskConfig::internetOffline changes: offline shows the
    // overlay; online removes it and shows the online notice.
    static void applyOfflineFlag(bool offline);

    // ---- the staff entry on the overlay ----
    static bool hasLogoRect();
    static QRectF logoRect(); // window coordinates of the logo of the screen on top
    static void setLogoRect(const QRectF &rect);
    static void clearLogoRect();
    // The action a long press on the logo spot runs; empty: the staff door (shell/staff_door.h).
    static void setLogoLongPressAction(std::function<void()> action);
    static bool hasLogoLongPressAction();
    // Run when the dimmed area is tapped (the home screen's screensaver timer reset).
    static void setBarrierTapAction(std::function<void()> action);
    // Where handleError sends its report (message, kind, screen) without waiting.
    using Reporter = std::function<void(const QString &message, const QString &kind, const QString &screen)>;
    static void setReporter(Reporter reporter);

    // QML: the overlay's gestures.
    Q_INVOKABLE void longPressLogoSpot();
    Q_INVOKABLE void tapBarrier();

    // Presenter request id of the online notice on screen, 0 when none.
    static int onlineNoticeRequestId();

signals:
    void offlineOverlayVisibleChanged(bool visible);
    void bypassingOfflineChanged(bool bypassing);
    void logoRectChanged();

private:
    explicit ErrorHandler(QObject *parent = nullptr);
    struct State;
    static State &state();
    static void closeOnlineNotice();
};

} // namespace kelvo
