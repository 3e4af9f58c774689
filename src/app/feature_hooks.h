#pragma once

namespace kelvo {

// Wires the features to the steps they take of features above them (the start-up screens' staff
// login and payment set-up): run where the app is composed, before the first route is built.
// Safe to run again.
void installFeatureHooks();

// The control panel actions "worldpay_setup" and "worldpay_refresh_token" (the Worldpay row):
// registration with the gateway and renewal of the stored credential.
void installWorldpaySetupHooks();

} // namespace kelvo
