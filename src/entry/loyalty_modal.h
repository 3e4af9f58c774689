#pragma once

#include "core/kiosk_error.h"

#include <optional>

#include <QColor>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <QCoroTask>

namespace kelvo {

// Registers the customer as a guest with the backend: POST "guest/register" through KioskApi with
// {"name": guest login text, "login_text_option": the same text}; stores a non-empty "guest_ref"
// of the answer (its text) and always replaces the stored coupons with the answer's "coupons"
// list (an empty list when there is none). Throws what KioskApi::post throws; a failure stores
// nothing.
QCoro::Task<> registerGuest();
// The same, for the screens that offer it: the failure to show, or nothing.
QCoro::Task<std::optional<CallFailure>> registerGuestReportingFailure();
inline constexpr const char *kGuestRegisterPath = "guest/register";

// The loyalty question's sheet (view LoyaltyModal.qml): "Are you a Loyalty Customer?" with "No"
// (register a guest, then the get started screen) and "Yes" (only closes the sheet).
class LoyaltyModalState : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Opened by showLoyaltyModal")
    Q_PROPERTY(bool isRegistering READ isRegistering NOTIFY isRegisteringChanged)
    Q_PROPERTY(QString question READ question CONSTANT)

public:
    static inline const QString kView = QStringLiteral("LoyaltyModal");
    static inline const QString kTag = QStringLiteral("loyalty-modal");
    static inline const QString kQuestion = QStringLiteral("Are you a Loyalty Customer?");
    static constexpr int kGetStartedFadeMs = 350;

    explicit LoyaltyModalState(QObject *parent = nullptr);

    bool isRegistering() const { return m_isRegistering; }
    QString question() const { return kQuestion; }
    int requestId() const { return m_requestId; }
    void setRequestId(int id) { m_requestId = id; }
    // The sheet is still open.
    bool isOpen() const;

    Q_INVOKABLE void yes();
    Q_INVOKABLE void no();

signals:
    void isRegisteringChanged();

private:
    QCoro::Task<> onNoTapped();
    void setRegistering(bool on);

    bool m_isRegistering = false;
    int m_requestId = 0;
};

// Opens the loyalty sheet over the screen of context (a screen's state); does not wait for it.
// The sheet's state lives while the sheet is open. Returns the presenter request id.
int showLoyaltyModal(QObject *context);

} // namespace kelvo
