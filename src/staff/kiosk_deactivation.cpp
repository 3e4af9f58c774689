// Deactivation from the control panel: the backend withdraws the kiosk's enrolment, and the kiosk
// forgets its session and starts again at the activation screen. Part of ControlPanelScreenState.

#include "staff/control_panel_screen_state.h"

#include "components/sheet_requests.h"
#include "core/config_poller.h"
#include "core/detached_task.h"
#include "core/kiosk_api.h"
#include "core/kiosk_config.h"
#include "core/kiosk_storage.h"
#include "core/navigator.h"
#include "core/presenter.h"
#include "core/time_scale.h"
#include "payments/payment_journal.h"

#include <QDebug>
#include <QJsonValue>

#include <QCoroTimer>

#include <chrono>

namespace kelvo {

QJsonObject ControlPanelScreenState::deactivationBody(const std::optional<QVariantMap> &session)
{
    QJsonObject body;
    if (!session)
        return body;
    const QString code = KioskConfig::textOf(QJsonValue::fromVariant(session->value(QStringLiteral("activation_code"))));
    if (!code.isEmpty())
        body.insert(QStringLiteral("activation_code"), code);
    return body;
}

bool ControlPanelScreenState::refuseWhilePaymentsOpen()
{
    // A payment still at a terminal first: staff see which one.
    if (PaymentJournal::refuseWhileLive(kDeactivateAction))
        return true;
    const qsizetype open = KioskStorage::loadCapturedPayments().size();
    // Entries for orders' logs that this enrolment has not sent yet: after deactivation nothing
    // could send them, and no other enrolment may.
    const qsizetype unsent = PaymentJournal::unsentLogEntriesOfThisEnrolment();
    if (open == 0 && unsent == 0)
        return false;
    qWarning().noquote() << "[Deactivate] Refused:" << open << "payment record(s) open," << unsent
                         << "order log entr(ies) unsent";
    QStringList lines;
    if (open > 0)
        lines.append(kPaymentsWaitingText.arg(open));
    if (unsent > 0)
        lines.append(kLogEntriesWaitingText.arg(unsent));
    PresenterRequest notice;
    notice.kind = PresenterRequest::Kind::Sheet;
    notice.title = kPaymentsWaitingTitle;
    notice.message = lines.join(QLatin1Char('\n'));
    notice.icon = QStringLiteral("warning");
    notice.buttons = {QStringLiteral("OK")};
    notice.tag = kPaymentsWaitingTag;
    Presenter::instance()->open(notice);
    return true;
}

void ControlPanelScreenState::confirmDeactivate()
{
    if (m_isDeactivating || m_opening)
        return;
    // Only staff shown the button may deactivate; the button's visibility alone is not the gate.
    if (!showDeactivate())
        return;
    if (refuseWhilePaymentsOpen())
        return;
    runDetached(runConfirmDeactivate(), "control panel: deactivate");
}

QCoro::Task<> ControlPanelScreenState::runConfirmDeactivate()
{
    QPointer<ControlPanelScreenState> self(this);
    // A second tap while the question is open asks nothing more.
    m_opening = true;
    const std::optional<bool> answer = co_await ConfirmSheet::ask(kDeactivateTitle, kDeactivateText, ConfirmSheet::Look::Deactivation);
    if (!self)
        co_return;
    m_opening = false;
    // A payment may have been taken while the question was open.
    if (answer.value_or(false) && showDeactivate() && !refuseWhilePaymentsOpen())
        co_await runDeactivation(self);
}

QCoro::Task<> ControlPanelScreenState::runDeactivation(QPointer<ControlPanelScreenState> panel)
{
    panel->setDeactivating(true);
    const QJsonObject body = deactivationBody(KioskStorage::load());
    bool accepted = false;
    try {
        co_await KioskApi::post(kDeactivatePath, OrderedJson(body));
        accepted = true;
    } catch (const KioskApiError &e) {
        qWarning().noquote() << "[Deactivate] The backend did not deactivate the kiosk:" << e.message();
    } catch (...) {
        // Everything: whatever failed, the backend did not confirm, and that is decided below.
        qWarning().noquote() << "[Deactivate] The backend did not deactivate the kiosk:" << currentExceptionText();
    }

    if (!accepted) {
        // Nothing changed: the session and the poll stay, and staff may try again.
        if (panel) {
            panel->setDeactivating(false);
            panel->showSnack(kDeactivateFailedText);
        }
        co_return;
    }

    // The backend has let the kiosk go: whether or not the panel is still shown, the kiosk must
    // not go on with a withdrawn enrolment.
    ConfigPoller::stopBackgroundRefresh();
    bool cleared = KioskStorage::clear();
    for (int attempt = 1; !cleared && attempt < kClearAttempts; ++attempt) {
        co_await QCoro::sleepFor(std::chrono::milliseconds(TimeScale::scaled(kClearRetryMs)));
        cleared = KioskStorage::clear();
    }
    qInfo().noquote() << "[Deactivate] Kiosk deactivated";

    Navigator *nav = Navigator::instance();
    if (panel && nav && panel->routeId()) {
        // The start-up screen finds no session and opens the activation screen itself.
        nav->replaceAll(makeScreenRoute(Screen::Activation, kActivationFadeMs,
                                        {{QStringLiteral("startUpScreen"), true}}));
    }
    if (!cleared) {
        // This run no longer reads the files (KioskStorage::clear), but a restart would: staff
        // must know.
        qWarning().noquote() << "[Deactivate] The session file could not be deleted";
        PresenterRequest notice;
        notice.kind = PresenterRequest::Kind::Sheet;
        notice.title = QStringLiteral("Session File Not Deleted");
        notice.message = kSessionNotDeletedText;
        notice.icon = QStringLiteral("warning");
        notice.buttons = {QStringLiteral("OK")};
        notice.tag = QStringLiteral("session-not-deleted");
        Presenter::instance()->open(notice);
    }
}

} // namespace kelvo
