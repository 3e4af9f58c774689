#include "app/app_composition.h"

#include "app/feature_hooks.h"
#include "app/screen_routes.h"
#include "core/config_poller.h"
#include "core/detached_task.h"

namespace kelvo {

AppComposition::AppComposition()
{
    SystemActions::install(&m_systemActions);
    InactivityService::install(&m_inactivity);
    PaymentStatusReport::install(&m_paymentStatusReport);
    CapturedPaymentService::install(&m_capturedPayments);
    // A payment change the backend has not accepted yet goes again after every configuration poll.
    PaymentStatusReport *report = &m_paymentStatusReport;
    QObject::connect(ConfigPoller::instance(), &ConfigPoller::tickFinished, report,
                     [report] { runDetached(report->resendPending(), "payment status: resend after poll"); });

    addScreenRoutes(m_screenRoutes);
    ScreenRouteTable::install(&m_screenRoutes);
    addControlPanelActions(m_panelActions, m_updateSettings);
    ControlPanelActions::install(&m_panelActions);
    addCardProviders(m_cardProviders);
    CardProviderTable::install(&m_cardProviders);
    installFeatureHooks(m_capturedPayments);
}

// The tables and services take themselves out of use as they go (their destructors); the hooks
// that reach this composition's services go first, unless a later composition installed its own.
AppComposition::~AppComposition()
{
    if (CapturedPaymentService::current() == &m_capturedPayments)
        uninstallFeatureHooks();
}

} // namespace kelvo
