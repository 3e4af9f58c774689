#pragma once

#include "components/text_controller.h"

#include <QColor>
#include <QObject>
#include <QTimer>
#include <QtQml/qqmlregistration.h>
#include <QString>

#include <QCoroTask>

namespace kelvo {

// The staff PIN sheet (view ControlPanelPinDialog.qml): the admin/staff toggle, four PIN boxes fed
// by the on-screen numeric pad, and the login. A PIN is checked with the backend
// ("control-panel/auth"); only when the request got no answer at all (no network) is it checked
// against the PIN stored for the role. Any answer of the backend is final, also while the kiosk is
// marked offline. The sheet closes with "accepted" only after a successful login, with
// KioskConfig::permissions and KioskConfig::staffRole already set for that role.
//
// Guessing is bounded: one check runs at a time and the keypad takes no digits meanwhile; wrong
// PINs are counted per role and lock the role's keypad for a while (PinLockout); a result that
// arrives after the sheet has closed changes nothing (a wrong PIN is still counted).
class ControlPanelPinDialogState : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Opened by the staff door")
    Q_PROPERTY(QString pin READ pin NOTIFY pinChanged)
    Q_PROPERTY(int pinLength READ pinLength CONSTANT)
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY isLoadingChanged)
    Q_PROPERTY(QString errorMessage READ errorMessage NOTIFY errorMessageChanged) // "": no error line
    Q_PROPERTY(QString role READ role NOTIFY roleChanged)
    Q_PROPERTY(kelvo::TextController *pinController READ pinController CONSTANT)
    Q_PROPERTY(QString kioskName READ kioskName CONSTANT)
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(QString subtitle READ subtitle CONSTANT)
    Q_PROPERTY(QColor brandColor READ brandColor CONSTANT)
    // Only the admin role may log in (the role toggle is hidden).
    Q_PROPERTY(bool adminOnly READ adminOnly CONSTANT)
    // The selected role's keypad is locked after too many wrong PINs.
    Q_PROPERTY(bool locked READ isLocked NOTIFY lockedChanged)

public:
    static constexpr int kPinLength = 4;
    // The presenter answer of a successful login.
    static constexpr int kAccepted = 1;
    static inline const QString kView = QStringLiteral("ControlPanelPinDialog");
    static inline const QString kTag = QStringLiteral("control-panel-pin");
    static inline const QString kAuthPath = QStringLiteral("control-panel/auth");
    static inline const QString kLogPrefix = QStringLiteral("[ControlPanelAuth] ");
    static inline const QString kEnterAllDigitsText = QStringLiteral("Please enter all 4 digits");
    static inline const QString kAdminOfflineText =
        QStringLiteral("Incorrect PIN.\nNo internet \u2013 use the last Admin PIN\nyou logged in with online.");
    static inline const QString kStaffOfflineText =
        QStringLiteral("Incorrect PIN.\nNo internet \u2013 use the last Staff PIN\nyou logged in with online.");
    // The error line while the role is locked; %1 is the time left ("30 seconds", "4 minutes").
    static inline const QString kLockedText = QStringLiteral("Too many incorrect PINs.\nTry again in %1.");
    // The locked error line counts down at this pace.
    static constexpr int kLockTickMs = 1000;

    explicit ControlPanelPinDialogState(const QString &kioskName, QObject *parent = nullptr, bool adminOnly = false);

    QString pin() const { return m_pin; }
    int pinLength() const { return kPinLength; }
    bool isLoading() const { return m_loading > 0; }
    QString errorMessage() const { return m_errorMessage; }
    QString role() const { return m_role; }
    TextController *pinController() const { return m_pinController; }
    QString kioskName() const { return m_kioskName; }
    QString title() const { return m_kioskName + QStringLiteral(" Control Panel"); }
    QString subtitle() const { return m_subtitle; }
    QColor brandColor() const { return m_brandColor; }
    bool adminOnly() const { return m_adminOnly; }
    bool isLocked() const { return m_locked; }
    // Reads the selected role's lock again (the countdown runs it every second).
    void refreshLock();
    static QString lockedText(qint64 remainingMs);

    // "admin" or "staff": clears the PIN and the error line.
    Q_INVOKABLE void selectRole(const QString &role);
    // Checks the PIN entered (inert while a check runs). Also started by the fourth character.
    Q_INVOKABLE void submit();
    // Closes the sheet with no result (inert while a check runs).
    Q_INVOKABLE void cancel();

    // The sheet's presenter request; the state closes it when a login succeeds.
    void attachToRequest(int requestId);
    bool isShown() const { return !m_closed; }

    // Runs one check of the PIN as it stands; completes when the check has ended.
    QCoro::Task<void> check();

    // Equal texts, compared without stopping at the first difference.
    static bool pinsMatch(const QString &a, const QString &b);

signals:
    void pinChanged();
    void isLoadingChanged();
    void errorMessageChanged();
    void roleChanged();
    void lockedChanged();
    // The sheet closed: accepted after a successful login.
    void finished(bool accepted);

private:
    void onPinControllerChanged();
    void setErrorMessage(const QString &message);
    void clearPin();
    void changeLoading(int delta);
    void close(bool accepted);
    // The stored PIN of the role equals pin.
    static bool storedPinMatches(const QString &role, const QString &pin);

    TextController *m_pinController;
    QString m_pin;
    QString m_errorMessage;
    QString m_role = QStringLiteral("admin");
    QString m_kioskName;
    QString m_subtitle;
    QColor m_brandColor;
    int m_loading = 0; // 1 while the check runs
    int m_requestId = 0;
    bool m_closed = false;
    bool m_adminOnly = false;
    bool m_locked = false;
    QTimer m_lockTimer;
};

// Shows the PIN sheet and waits for it: true after a successful login (permissions set), false
// when it was closed in any other way. The start-up screen's payment setup path uses it directly.
// adminOnly: only the admin role may log in.
QCoro::Task<bool> showControlPanelPinDialog(const QString &kioskName, bool adminOnly = false);

// The staff door behind every logo's long press and the offline overlay. context: the calling
// screen's state (nullptr: the page on top); it counts as "still shown" while it exists.
//   - switches the offline overlay off (bypass) for the whole visit;
//   - without an enrolment token: the "Kiosk Not Activated" dialog ("Activate" replaces the route
//     stack with the activation screen);
//   - else the PIN sheet; after a login the idle timer is paused, the control panel is pushed and,
//     once it has closed, the idle timer is resumed;
//   - at the end, also after a failure, the bypass is switched off again (the overlay comes back
//     while the kiosk is offline). Callers need not await it.
QCoro::Task<void> showControlPanelPin(QObject *context = nullptr);

// Puts showControlPanelPin behind the staff door (StaffDoor::install) that every logo and the
// offline overlay open. Called once where the app is composed.
void installStaffDoor();

} // namespace kelvo
