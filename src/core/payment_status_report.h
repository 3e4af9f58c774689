#pragma once

#include <QObject>
#include <QString>

#include <QCoroTask>

#include <optional>

namespace kelvo {

// Tells the backend which card provider this kiosk now uses ("kiosk/update-payment-status":
// {"gateway", "status", "terminal_id"}), for the changes staff make in the control panel.
//
// The backend bills and supports the kiosk by this status, so a report that fails is not
// dropped: it is kept in the session file as the pending report and sent again after every
// configuration poll and whenever the control panel opens, until the backend accepts it. Only the
// latest change counts: a newer report replaces a pending one, and an older report that is
// accepted late does not clear a newer one. Deactivation (which deletes the session) drops it.
//
// Log lines never carry a credential (a Worldpay report's terminal id is its POS credential) nor
// the backend's answer.
class PaymentStatusReport : public QObject
{
    Q_OBJECT

public:
    static constexpr const char *kPath = "kiosk/update-payment-status";
    // The session key of the report waiting to be sent again.
    static constexpr const char *kPendingKey = "payment_status_report_pending";

    struct Report
    {
        QString gateway;
        QString status;
        QString terminalId;
        bool operator==(const Report &) const = default;
    };

    static PaymentStatusReport *instance();

    // Sends a report; true when the backend accepted it. Never throws. A failed report becomes the
    // pending one.
    static QCoro::Task<bool> send(QString gateway, QString status, QString terminalId);
    // Sends the pending report again, when there is one and no resend is already on its way.
    static QCoro::Task<> resendPending();
    static std::optional<Report> pending();

    // Resends the pending report after every configuration poll tick. Safe to call again.
    static void install();
    static void resetForTests();

signals:
    // A report became pending or was accepted.
    void pendingChanged();

private:
    explicit PaymentStatusReport(QObject *parent = nullptr);
    static QCoro::Task<bool> post(Report report, quint64 generation);
    static void setPending(const std::optional<Report> &report);
};

} // namespace kelvo
