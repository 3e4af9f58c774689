#pragma once

#include "payments/card_payment_dialogs.h"
#include "staff/control_panel_actions.h"
#include "staff/updater/updater.h"

namespace kelvo {

class CapturedPaymentService;

// Wires the features to the steps they take of features above them (the start-up screens' staff
// login and payment set-up, the Payments section's record actions): run where the app is composed
// (app_composition.h), before the first route is built, with the composition's card payment
// service, which the Payments section's record actions reach. Safe to run again.
void installFeatureHooks(CapturedPaymentService &capturedPayments);
// Takes out the hooks that reach a composition's services, before they go.
void uninstallFeatureHooks();

// The card providers behind checkout's card hand-off, one descriptor each.
void addCardProviders(CardProviderTable &table);

// The control panel's actions that parts above the panel provide, one descriptor each: the
// updater's check (with the composition's update settings), the Teya setup pages, the Worldpay
// registration and its renewal.
void addControlPanelActions(ControlPanelActions &table, const Updater::Settings &updateSettings);

// The Worldpay row's actions: registration with the gateway and renewal of the stored credential.
ControlPanelActionDescriptor worldpaySetupAction();
ControlPanelActionDescriptor worldpayRefreshAction();

// The Teya row: the setup pages, handing the chosen terminal to the panel.
ControlPanelActionDescriptor teyaSetupAction();

// The staff pages' header on the payments pages that staff use (the Teya setup pages).
void installStaffPageHeader();

} // namespace kelvo
