/*
 * Joins features to one another by handing descriptors and lambdas to tables and hooks, which call
 * them later when staff or a screen need them. The add functions fill tables that the caller owns,
 * while the install functions set hooks through static calls. Provider setup runs detached and can
 * outlast the control panel, so its callbacks hold the panel through a QPointer. The payment
 * record actions hold a plain pointer to the card payment service instead, so
 * uninstallFeatureHooks has to run before that service is destroyed.
 */
#include "app/feature_hooks.h"

#include "cart/captured_payment_service.h"
#include "core/detached_task.h"
#include "core/kiosk_config.h"
#include "core/navigator.h"
#include "entry/staff_hooks.h"
#include "payments/card_payment_dialogs.h"
#include "payments/dojo/dojo_payment_dialog_state.h"
#include "payments/staff_page_header_hook.h"
#include "payments/teya/teya_payment_dialog_state.h"
#include "payments/teya/teya_setup.h"
#include "payments/worldpay/worldpay_payment_dialog_state.h"
#include "payments/worldpay/worldpay_setup.h"
#include "staff/control_panel_pin_dialog.h"
#include "staff/control_panel_screen_state.h"
#include "staff/staff_permissions.h"
#include "staff/updater/updater.h"

#include <QJsonObject>
#include <QPointer>
#include <QQmlComponent>
#include <QQmlEngine>

namespace kelvo {

namespace {

// What the Worldpay registration and renewal need of the control panel that runs them.
WorldpaySetupContext worldpayContextFor(ControlPanelScreenState *panel)
{
    // The callbacks below run after this function has returned, possibly once staff have left the
    // panel. They capture this guard, which turns null when the panel is destroyed, and not the
    // raw pointer.
    QPointer<ControlPanelScreenState> guard(panel);
    WorldpaySetupContext context;
    context.isShown = [guard] { return guard && guard->routeId() != 0; };
    // These three values are read once, now. A change made on the panel while the setup is running
    // does not reach the context.
    context.brandColor = panel->brandColor();
    context.otherProviderConfigured = panel->dojoTerminal().has_value() || panel->teyaActive();
    context.licenseKey = panel->worldpayLicenseKey();
    context.onRegistered = [guard](const QString &licenseKey) {
        if (!guard)
            return;
        // Registering makes Worldpay the one active provider: the Dojo terminal and the Teya
        // state, from which otherProviderConfigured is worked out, are cleared in the same go.
        guard->setWorldpayActive(true);
        guard->setWorldpayLicenseKey(licenseKey);
        guard->setDojoTerminal(std::nullopt);
        guard->setTeyaActive(false);
        guard->setTeyaTerminal(std::nullopt);
    };
    context.onRenewed = [guard](const std::optional<QString> &licenseKey, std::optional<bool> sessionValid) {
        if (!guard)
            return;
        // An absent key means the stored one stays. The session result is passed on even when
        // absent, so it replaces an earlier true or false.
        if (licenseKey)
            guard->setWorldpayLicenseKey(licenseKey);
        guard->setWorldpaySessionValid(sessionValid);
    };
    // The panel's report: resent until the backend accepts it, staff told when it has not.
    context.report = [](QString gateway, QString status, QString terminalId) -> QCoro::Task<> {
        // A static call, so the report goes out even if the panel has closed. The texts are taken
        // by value because the coroutine may still need them after its caller has gone on.
        co_await ControlPanelScreenState::reportPaymentStatus(gateway, status, terminalId);
    };
    return context;
}

} // namespace

// The Integrations section's Worldpay row: registration and key renewal.
ControlPanelActionDescriptor worldpaySetupAction()
{
    return {PanelAction::WorldpaySetup, [](ControlPanelScreenState *panel) {
                runDetached(openWorldpaySetup(worldpayContextFor(panel)), "Worldpay setup");
            }};
}

ControlPanelActionDescriptor worldpayRefreshAction()
{
    return {PanelAction::WorldpayRefresh, [](ControlPanelScreenState *panel) {
                runDetached(refreshWorldpayToken(worldpayContextFor(panel)), "Worldpay token refresh");
            }};
}

// The Integrations section's Teya row: the setup pages, the chosen terminal to the panel.
ControlPanelActionDescriptor teyaSetupAction()
{
    return {PanelAction::TeyaSetup, [](ControlPanelScreenState *panel) {
                QPointer<ControlPanelScreenState> guard(panel);
                std::optional<QJsonObject> current;
                // With no terminal chosen yet, current stays nullopt and not an empty object, so
                // the two cases remain distinct.
                if (const auto terminal = panel->teyaTerminal())
                    current = QJsonObject::fromVariantMap(*terminal);
                const auto [clientId, clientSecret] = ControlPanelScreenState::teyaCredentials();
                openTeyaSetup(Navigator::instance(), current,
                              [guard](QJsonObject terminal) -> QCoro::Task<> {
                                  // The guard is passed on as it is, and is null if the panel
                                  // closed while the setup pages were open.
                                  co_await ControlPanelScreenState::chooseTeyaTerminal(guard, terminal.toVariantMap());
                              },
                              TeyaClient{clientId, clientSecret});
            }};
}

void addCardProviders(CardProviderTable &table)
{
    table.add(DojoPaymentDialogState::cardProvider());
    table.add(TeyaPaymentDialogState::cardProvider());
    table.add(WorldpayPaymentDialogState::cardProvider());
}

void addControlPanelActions(ControlPanelActions &table, const Updater::Settings &updateSettings)
{
    // The action gets the address of the settings and not their values, so they must live as long
    // as the action can be run.
    table.add(Updater::panelAction(&updateSettings));
    table.add(teyaSetupAction());
    table.add(worldpaySetupAction());
    table.add(worldpayRefreshAction());
}

void installStaffPageHeader()
{
    StaffPageHeaderHook::install([](QQmlEngine &engine) {
        // The engine is the component's parent and deletes it, so the caller must not keep the
        // pointer beyond the engine's life.
        return new QQmlComponent(&engine, QUrl(QStringLiteral("qrc:/Kelvo/PaymentsStaffPageHeader.qml")), &engine);
    });
}

void installFeatureHooks(CapturedPaymentService &capturedPayments)
{
    EntryStaffHooks staff;
    staff.askPin = [](const QString &kioskName, bool adminOnly) {
        return showControlPanelPinDialog(kioskName, adminOnly);
    };
    // The permissions are read at each call, so the answer follows the configuration of that
    // moment.
    staff.maySetUpPayment = [] {
        return StaffPermissions::isGranted(KioskConfig::permissions(), StaffPermissions::kPaymentIntegration);
    };
    staff.showCardPaymentWithheldNotice = [] { ControlPanelScreenState::showCardPaymentWithheldNotice(); };
    EntryStaffHooks::install(std::move(staff));

    // The control panel's Payments section settles the card payment service's records.
    CapturedPaymentService *service = &capturedPayments;
    // The three actions are matched by position: place again, mark resolved, mark seen. A second
    // call replaces the earlier set, including its service pointer.
    ControlPanelScreenState::setPaymentRecordActions(
        {[service](const QString &id) { return service->placeAgain(id); },
         [service](const QString &id) { return service->markResolved(id); },
         [service] { service->markSeenByStaff(); }});

    installStaffPageHeader();
}

void uninstallFeatureHooks()
{
    // Only these actions point into a composition. The staff hooks and the page header capture
    // nothing, so they can stay installed.
    ControlPanelScreenState::setPaymentRecordActions({});
}

} // namespace kelvo
