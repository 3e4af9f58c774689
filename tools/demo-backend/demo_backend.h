#pragma once

#include "demo_routes.h"
#include "fakes/fake_dojo_server.h"
#include "fakes/fake_teya_server.h"

#include <QObject>

namespace kelvo::demo {

inline constexpr quint16 kDefaultPort = 8787;
inline constexpr const char *kDojoPrefix = "/dojo";
inline constexpr const char *kTeyaPrefix = "/teya";
// The demo's Teya OAuth client (the demo configuration offers Teya with it).
inline constexpr const char *kTeyaClientId = "demo-teya-client";
inline constexpr const char *kTeyaClientSecret = "demo+teya/secret";
// Device authorisation in the demo: approved after this many token polls.
inline constexpr int kTeyaPollsUntilApproved = 3;

// The demo backend: the fake backend with the demo routes and the demo's pictures, so that a
// kiosk can run end to end on one machine. Listens on 127.0.0.1 only.
class DemoBackend : public QObject
{
    Q_OBJECT

public:
    struct Options
    {
        QString activationCode = QString::fromLatin1(kDefaultActivationCode);
        // Served under "/kiosk/" ("images/logo.png" at "/kiosk/images/logo.png"); empty for the
        // default folder (defaultAssetsDir).
        QString assetsDir;
        // Print one line per answered request (method, path and status; never headers).
        bool logRequests = false;
    };

    explicit DemoBackend(const Options &options, QObject *parent = nullptr);

    bool start(quint16 port = kDefaultPort);
    void stop() { m_backend.stop(); }
    QString errorString() const { return m_backend.errorString(); }
    QString siteAddress() const { return m_backend.siteAddress(); }
    QString assetsDir() const { return m_assetsDir; }

    FakeBackend &backend() { return m_backend; }
    // The demo's Dojo API (two terminals; outcomes by the amount, README) under kDojoPrefix.
    FakeDojoServer &dojo() { return m_dojo; }
    QString dojoAddress() const { return m_dojo.baseUrl(); }
    // ---- Teya (identity and POSLink under kTeyaPrefix, "kiosk/teya-device-auth") ----
    FakeTeyaServer &teya() { return m_teya; }
    QString teyaAddress() const { return m_teya.baseUrl(); }
    DemoState &state() { return m_state; }

    // "assets" next to the program when it exists, else the source tree's folder.
    static QString defaultAssetsDir();

private:
    // The state first: the backend's routes refer to it, so it must outlive them.
    DemoState m_state;
    QString m_assetsDir;
    FakeBackend m_backend;
    // After the backend: it takes its route off the backend when it goes.
    FakeDojoServer m_dojo;
    FakeTeyaServer m_teya;
};

} // namespace kelvo::demo
