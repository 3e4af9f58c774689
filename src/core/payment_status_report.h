#pragma once

#include "core/run_installed.h"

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
class PaymentStatusReport : public QObject, public RunInstalled<PaymentStatusReport>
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

    // One per run, created and owned by the app's composition (app/app_composition.h).
    explicit PaymentStatusReport(QObject *parent = nullptr);
    ~PaymentStatusReport() override;

    // The composed app's report, nullptr outside one. The control panel's screen state, which the
    // navigator builds from a route and QML shows, reports and watches through it; the composition
    // does not create that screen. The composition installs its own; the report takes itself out
    // when it goes.
    using RunInstalled<PaymentStatusReport>::current;
    using RunInstalled<PaymentStatusReport>::install;

    // Sends a report; true when the backend accepted it. Never throws. A failed report becomes the
    // pending one.
    QCoro::Task<bool> send(QString gateway, QString status, QString terminalId);
    // Sends the pending report again, when there is one and no resend is already on its way.
    QCoro::Task<> resendPending();
    static std::optional<Report> pending();

signals:
    // A report became pending or was accepted.
    void pendingChanged();

private:
    QCoro::Task<bool> post(Report report, quint64 generation);
    void setPending(const std::optional<Report> &report);

    // Bumped by every new report: a late answer to an older one must not clear a newer one.
    quint64 m_generation = 0;
    bool m_resending = false;
};

} // namespace kelvo
