#pragma once

#include "demo_menu.h"
#include "fakes/fake_back_office.h"
#include "fakes/fake_backend.h"
#include "fakes/fake_cart.h"
#include "fakes/fake_orders.h"

#include <QJsonObject>
#include <QSet>
#include <QString>

#include <memory>

// The demo backend's answers: one function per backend path, registered by installRoutes.
// A new backend call is one more function here and one more line in installRoutes' table.
namespace kelvo::demo {

inline constexpr const char *kDefaultActivationCode = "DEMO-1234";
// Orders above this total are refused, so that the kiosk's "Order Failed" can be seen in the demo.
inline constexpr double kOrderLimit = 100.0;
inline constexpr const char *kOrderLimitText = "Orders over \u00a3100.00 cannot be placed at the kiosk. Please order at the counter.";

// What the demo backend remembers while it runs (nothing is kept across restarts).
struct DemoState
{
    QString siteAddress;
    QString activationCode = QString::fromLatin1(kDefaultActivationCode);
    QSet<QString> tokens;
    int guests = 0;

    // A new random bearer token, valid until the demo backend stops.
    QString issueToken();
    bool isAuthorised(const FakeRequest &request) const;
    // The kiosk configuration: the "data" of "kiosk/config" (blocks "kiosk", "branch", "vendor").
    QJsonObject configuration() const;
    // The demo coupons of "menu/verify-coupon" (see README.md); the first is the one offered to
    // every registered guest.
    static QList<FakeCoupon> coupons();
    // The demo menu (data/menu.json), read at its first use.
    const DemoMenu &menu() const;
    // The orders placed while the demo runs, numbered from 101.
    FakeOrderBook &orderBook();
    // Back office block: orders, reports and the items staff switch and price (demo_back_office.h).
    std::shared_ptr<FakeBackOffice> backOffice;

private:
    mutable std::shared_ptr<const DemoMenu> m_menu;
    std::shared_ptr<FakeOrderBook> m_orders;
};

FakeAnswer kioskActivate(DemoState &state, const FakeRequest &request);
FakeAnswer kioskAutoLogin(DemoState &state, const FakeRequest &request);
FakeAnswer kioskConfig(DemoState &state, const FakeRequest &request);
FakeAnswer kioskReportError(DemoState &state, const FakeRequest &request);
FakeAnswer kioskUpdateVersion(DemoState &state, const FakeRequest &request);
FakeAnswer controlPanelAuth(DemoState &state, const FakeRequest &request);
FakeAnswer kioskUpdatePaymentStatus(DemoState &state, const FakeRequest &request);
FakeAnswer kioskDeactivate(DemoState &state, const FakeRequest &request); // control panel
FakeAnswer menuCategoryItems(DemoState &state, const FakeRequest &request);
FakeAnswer menuSearch(DemoState &state, const FakeRequest &request);
FakeAnswer guestRegister(DemoState &state, const FakeRequest &request);
FakeAnswer menuVerifyCoupon(DemoState &state, const FakeRequest &request);
FakeAnswer menuCheckAvailability(DemoState &state, const FakeRequest &request);
// ---- orders ----
FakeAnswer kioskCreateOrderLog(DemoState &state, const FakeRequest &request);
FakeAnswer kioskUpdateOrderLog(DemoState &state, const FakeRequest &request);
FakeAnswer kioskPlaceOrder(DemoState &state, const FakeRequest &request);

// Registers every route above on the backend; the state must outlive the backend's use.
void installRoutes(FakeBackend &backend, DemoState &state);

} // namespace kelvo::demo
