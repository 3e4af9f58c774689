#pragma once

// ---- Back office block: the staff lists of the control panel ----------------------------------

#include "demo_routes.h"

namespace kelvo::demo {

// The demo's back office: the fake back office (tests/fakes/fake_back_office.h) with the demo
// menu's products as its items, behind the demo's bearer tokens. The menu follows what staff
// change (a switched-off product leaves the menu, a new kiosk price replaces the menu's), and
// every order the demo's checkout places (its order book) heads the order lists and counts in
// the reports.
//
// Installed after the demo's own routes: its "control-panel/order-logs" takes the place of the
// staff prints' seven days of logs, so that the lists, the reports and the printed daily report
// read the same orders.
void installBackOffice(FakeBackend &backend, DemoState &state);

// Hooks the menu up to the staff changes of state.backOffice.
void followBackOffice(DemoMenu &menu, const DemoState &state);

} // namespace kelvo::demo
