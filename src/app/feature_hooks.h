#pragma once

namespace kelvo {

// Wires the features to the steps they take of features above them (the start-up screens' staff
// login and payment set-up): run where the app is composed, before the first route is built.
// Safe to run again.
void installFeatureHooks();

// The control panel's Worldpay actions (the Integrations section's Worldpay row): registration
// with the gateway and renewal of the stored credential.
void installWorldpaySetupHooks();

// The control panel's Teya row: the setup pages, handing the chosen terminal to the panel.
void installTeyaSetupHook();

// The staff pages' header on the payments pages that staff use (the Teya setup pages).
void installStaffPageHeader();

} // namespace kelvo
