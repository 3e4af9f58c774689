#pragma once

#include <QAbstractSocket>
#include <QColor>
#include <QList>
#include <QNetworkReply>
#include <QObject>
#include <QRectF>
#include <QSslError>
#include <QString>

#include <functional>

namespace kelvo {

// Offline handling and error texts.
//
// Network failures travel through the app as error texts. Every network client turns its
// failures into text with networkErrorText()/socketErrorText()/timeoutErrorText()/sslErrorText()
// so that the texts carry the markers that the three tests below look for:
//   isNetworkError              the general test (backend client retry, screens, handleError)
//   isPollNetworkError          the configuration poll's narrower test
//   isForcedRefreshNetworkError the forced refresh's test (socket errors, time-outs, client errors)
//
// It also owns the offline overlay's state (drawn by OfflineOverlay.qml, bound to this object's
// properties), the "Internet Connection Restored" notice and the red error snack bar, both shown
// through the Presenter.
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
    // The generic error display of a screen. context: the screen's state (nothing happens when it
    // is gone). Network errors mark the kiosk offline and show the overlay; "Session expired"
    // shows nothing; anything else shows the red snack bar for 4 s.
    static void handleError(QObject *context, const QString &errorText);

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
    // The action a long press on the logo spot runs; empty: the staff door.
    static void setLogoLongPressAction(std::function<void()> action);
    static bool hasLogoLongPressAction();
    // Run when the dimmed area is tapped (the home screen's screensaver timer reset).
    static void setBarrierTapAction(std::function<void()> action);
    // The staff door (the PIN dialog), opened by a long press on a logo spot that publishes no
    // action of its own.
    static void setStaffDoor(std::function<void()> door);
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
