#pragma once

#include "core/navigator.h"
#include "platform/platform.h"
#include "components/text_controller.h"
#include "entry/screen_layouts.h"

#include <QByteArray>
#include <QColor>
#include <QJsonObject>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <QCoroTask>

#include <functional>

namespace kelvo {

// Enrolment of the kiosk with its backend (view ActivationScreen.qml). Staff type the activation
// code on the on-screen keyboard; the code goes to "kiosk/activate" with the device id, the answer
// becomes the kiosk's whole session, and Home opens with the control panel on top (no PIN). A
// kiosk the backend reports inactive goes to Out of Order instead. A long press on the power icon
// opens the system settings.
//
// An answer is taken only when it says so (HTTP 200 with one of the success markers) and carries
// a bearer token: anything else would replace a working session with one that cannot talk to the
// backend. Such an answer is shown as a rejection and the stored session stays.
class ActivationScreenState : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Created with its route")
    Q_PROPERTY(kelvo::TextController *codeController READ codeController CONSTANT)
    Q_PROPERTY(bool isActivating READ isActivating NOTIFY isActivatingChanged)
    Q_PROPERTY(bool hasError READ hasError NOTIFY activationErrorChanged)
    Q_PROPERTY(QString activationError READ activationError NOTIFY activationErrorChanged)
    Q_PROPERTY(bool codeFieldFocused READ codeFieldFocused WRITE setCodeFieldFocused NOTIFY codeFieldFocusedChanged)
    Q_PROPERTY(QColor accent READ accent CONSTANT)
    Q_PROPERTY(QColor errorColor READ errorColor CONSTANT)
    Q_PROPERTY(int animationMs READ animationMs CONSTANT)

public:
    static constexpr int kRequestTimeoutMs = 15'000;
    static constexpr int kAnimationMs = 600;
    static constexpr int kHomeFadeMs = 500;
    static constexpr int kOutOfOrderFadeMs = 500;
    static constexpr int kControlPanelFadeMs = 300;
    // The screen keeps the default orange, whatever the configured brand colour.
    static constexpr QRgb kAccent = 0xFFF97316;
    static constexpr QRgb kErrorColor = 0xFFEF4444;

    static constexpr const char *kActivatePath = "kiosk/activate";
    static inline const QString kRouteName = QStringLiteral("Activation Screen");
    static inline const QString kView = QStringLiteral("ActivationScreen");
    static inline const QString kEmptyCodeText = QStringLiteral("Please enter your activation code.");
    static inline const QString kNoDeviceIdText =
        QStringLiteral("Could not read this device ID. Please restart the app and try again.");
    static inline const QString kInvalidCodeText = QStringLiteral("Invalid activation code. Please try again.");
    static inline const QString kConnectionFailedText = QStringLiteral("Connection failed. Please check your network.");
    static inline const QString kSettingsFailedLog = QStringLiteral("Failed to open Windows settings: ");

    // How an answer of "kiosk/activate" is taken.
    struct Verdict
    {
        enum class Kind { Accepted, Inactive, Rejected, ConnectionFailed };
        Kind kind = Kind::ConnectionFailed;
        QJsonObject answer;  // the answer as received (Accepted)
        QString token;       // "data"."token", trimmed (Accepted)
        QString errorText;   // the line under the field (Rejected, ConnectionFailed)
    };
    // answered false: no answer arrived (time-out, no network).
    static Verdict judgeAnswer(bool answered, int httpStatus, const QByteArray &body);

    explicit ActivationScreenState(QObject *parent = nullptr);
    ~ActivationScreenState() override;

    static Route makeRoute(int fadeMs);

    TextController *codeController() const { return m_code; }
    bool isActivating() const { return m_isActivating; }
    bool hasError() const { return m_hasError; }
    QString activationError() const { return m_activationError; }
    bool codeFieldFocused() const { return m_codeFieldFocused; }
    void setCodeFieldFocused(bool focused);
    QColor accent() const { return QColor::fromRgba(kAccent); }
    QColor errorColor() const { return QColor::fromRgba(kErrorColor); }
    int animationMs() const { return kAnimationMs; }

    // The "Activate" button, the field's submit and the keyboard's return key. Inert while an
    // activation runs.
    // The view's sizes for its width.
    Q_INVOKABLE kelvo::ActivationLayout layoutFor(double width) const { return ActivationLayout::forWidth(width); }
    Q_INVOKABLE void activate();
    // The same, awaitable: completes when this activation has ended.
    QCoro::Task<> runActivation();

    // The power icon's long press: the system settings (through the platform layer). Open to
    // anyone only while this kiosk has never been activated (an installer may need Wi-Fi before
    // any PIN exists); afterwards the admin PIN sheet comes first.
    Q_INVOKABLE void openSettings();
    // The same, awaitable: completes when the settings have opened or the sheet was refused.
    QCoro::Task<> runOpenSettings();
    // The session file shows an enrolment, now or in the past (an activation code, a token or a
    // staff PIN).
    static bool hasBeenActivated();
    // An admin PIN entered now could be checked: its hash is kept, the session holds it, or the
    // session's token lets the backend check it.
    static bool adminPinCanBeChecked();
    using SettingsOpener = std::function<platform::Status()>;
    // Tests: what openSettings runs instead of the platform's settings; empty restores it.
    static void setSettingsOpenerForTests(SettingsOpener opener);

signals:
    void isActivatingChanged();
    void activationErrorChanged();
    void codeFieldFocusedChanged();
    // An activation has ended (whatever its outcome).
    void activationFinished();
    // Tests: the power icon's long press has been dealt with.
    void settingsRequestFinished();

private:
    void setError(const QString &text);
    void setActivating(bool on);

    TextController *m_code;
    bool m_isActivating = false;
    bool m_hasError = false;
    QString m_activationError;
    bool m_codeFieldFocused = false;
    bool m_askingForSettings = false;
};

} // namespace kelvo
