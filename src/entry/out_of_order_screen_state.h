#pragma once

#include "core/navigator.h"
#include "entry/screen_layouts.h"

#include <QObject>
#include <QString>
#include <QTimer>
#include <QtQml/qqmlregistration.h>

namespace kelvo {

// The page of a kiosk that may not take orders (view OutOfOrderScreen.qml). Two variants, chosen
// from the statuses at every change: "KIOSK UNAVAILABLE" (light) while the kiosk, branch or vendor
// status is not 1, "OUT OF ORDER" (dark) while all three are 1, as when the backend has switched
// the kiosk off (403). It names the kiosk, vendor and branch and shows that it waits for service
// to resume ("...", a dot more every 600 ms).
//
// It has no controls. The app shell takes the kiosk away from it when the inactive flag clears.
// It also leaves by itself, for the splash, when a configuration is applied whose three statuses
// are all 1 while the kiosk is not marked inactive: a page opened for a status the inactive flag
// does not follow (2, say), or by Get Started, would otherwise stay up until a restart after the
// backend has enabled the kiosk again.
//
// Only the configuration poll brings news of the kiosk. When none runs (the backend refused an
// activation for an inactive kiosk, so there is no session to poll with), the page goes back to
// the splash after a pause, which opens Activation again or starts the poll.
class OutOfOrderScreenState : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Created with its route")
    Q_PROPERTY(bool isUnavailable READ isUnavailable NOTIFY changed)
    Q_PROPERTY(QString title READ title NOTIFY changed)
    Q_PROPERTY(QString message READ message NOTIFY changed)
    Q_PROPERTY(QString kioskName READ kioskName NOTIFY changed)
    Q_PROPERTY(QString vendorName READ vendorName NOTIFY changed)
    Q_PROPERTY(QString branchName READ branchName NOTIFY changed)
    Q_PROPERTY(bool hasInfo READ hasInfo NOTIFY changed)
    Q_PROPERTY(int dotCount READ dotCount NOTIFY dotsChanged)
    Q_PROPERTY(QString statusText READ statusText NOTIFY dotsChanged)
    Q_PROPERTY(int pulseMs READ pulseMs CONSTANT)

public:
    static constexpr int kDotIntervalMs = 600;
    static constexpr int kPulseMs = 1800;
    static constexpr int kSplashFadeMs = 500;
    // How long the page waits without a configuration poll before it starts over.
    static constexpr int kRestartWithoutPollMs = 60'000;
    static inline const QString kRouteName = QStringLiteral("Out of Order Screen");
    static inline const QString kView = QStringLiteral("OutOfOrderScreen");
    static inline const QString kUnavailableTitle = QStringLiteral("KIOSK UNAVAILABLE");
    static inline const QString kOutOfOrderTitle = QStringLiteral("OUT OF ORDER");
    static inline const QString kUnavailableMessage =
        QStringLiteral("This kiosk is currently unavailable.\nPlease contact a staff member for assistance.");
    static inline const QString kOutOfOrderMessage =
        QStringLiteral("This kiosk is currently Out of Order.\nPlease contact a staff member for assistance.");
    static inline const QString kWaitingText = QStringLiteral("Waiting for service to resume");

    explicit OutOfOrderScreenState(QObject *parent = nullptr);
    ~OutOfOrderScreenState() override;

    // The view's sizes for its width.
    Q_INVOKABLE kelvo::StatusLayout layoutFor(double width) const { return StatusLayout::outOfOrder(width); }

    static Route makeRoute(int fadeMs);

    // True unless the vendor, branch and kiosk statuses are all exactly 1.
    static bool unavailableNow();

    bool isUnavailable() const { return unavailableNow(); }
    QString title() const;
    QString message() const;
    QString kioskName() const;
    QString vendorName() const;
    QString branchName() const;
    bool hasInfo() const;
    int dotCount() const { return m_dotCount; }
    QString statusText() const;
    int pulseMs() const { return kPulseMs; }

    // One tick of the dots (also run every 600 ms).
    void tick();

signals:
    void changed();
    void dotsChanged();

private:
    void onConfigApplied();
    void restartIfNothingPolls();

    int m_dotCount = 0;
    QTimer m_dotTimer;
    QTimer m_restartTimer;
};

} // namespace kelvo
