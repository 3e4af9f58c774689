#pragma once

// ---- Worldpay (the demo's stand-in gateway) -----------------------------------------------------
// Kept apart from the backend's routes: a secure WebSocket server of its own, on its own port.

#include "fakes/fake_worldpay_gateway.h"

#include <QString>
#include <QUrl>

namespace kelvo::demo {

inline constexpr quint16 kDefaultWorldpayPort = 8789;
// The activation code that registers the demo kiosk with the stand-in gateway (the demo
// configuration offers it); any other is refused.
inline constexpr const char *kDemoWorldpayActivationCode = "WP-DEMO-5678";

// The demo's Worldpay gateway: the fake gateway of tests/fakes with its own certificate authority
// (tls/, trusted only by the demo kiosk). The demo activation code registers; renewals always
// succeed; a sale shows a few terminal texts, sends a customer receipt and is approved; an abort
// cancels it.
class DemoWorldpay
{
public:
    DemoWorldpay();

    bool listen(quint16 port = kDefaultWorldpayPort) { return m_gateway.listen(port); }
    QUrl baseUrl() const { return m_gateway.baseUrl(); }
    FakeWorldpayGateway &gateway() { return m_gateway; }

    // The folder with the gateway's certificate and the authority (demo-ca.pem).
    static QString tlsDir();
    static QString caFile();
    // A credential as the gateway issues it: an unsigned JWT valid for a day.
    static QString issueCredential();

private:
    FakeWorldpayGateway m_gateway;
};

} // namespace kelvo::demo
