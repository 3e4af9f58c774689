/*
 * Puts several fakes on one local server: the constructor fills the shared state, then hooks the
 * demo's routes, the back office, the pictures and both payment fakes onto the same backend, and
 * start() opens the port. The demo's routes keep a reference to that state, so a token issued by
 * one request is known to the next.
 */
#include "demo_backend.h"
#include "demo_back_office.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace kelvo::demo {

DemoBackend::DemoBackend(const Options &options, QObject *parent)
    : QObject(parent),
      m_assetsDir(options.assetsDir.isEmpty() ? defaultAssetsDir() : options.assetsDir)
{
    m_state.activationCode = options.activationCode;
    installRoutes(m_backend, m_state);
    installBackOffice(m_backend, m_state);
    m_backend.serveDirectory(QString::fromLatin1(FakeBackend::kStaticRoot), m_assetsDir);
    m_dojo.installOn(m_backend, QString::fromLatin1(kDojoPrefix));
    m_dojo.setTerminals(FakeDojoServer::demoTerminals());
    m_dojo.setLifecycleChooser(&FakeDojoServer::demoLifecycle);
    // ---- Teya: one store with two terminals; client credentials refused, so that the demo
    // shows device authorisation, approved after a few polls ----
    m_teya.installOn(m_backend, QString::fromLatin1(kTeyaPrefix));
    m_teya.setClient(QString::fromLatin1(kTeyaClientId), QString::fromLatin1(kTeyaClientSecret));
    m_teya.setClientCredentialsAllowed(false);
    m_teya.setDevicePollsUntilApproved(kTeyaPollsUntilApproved);
    m_teya.setStoresBody(FakeTeyaServer::demoStores());
    m_teya.setTerminalsBody(QStringLiteral("st_demo_high_street"), FakeTeyaServer::demoTerminals());
    m_teya.setLifecycleChooser(&FakeTeyaServer::demoLifecycle);
    // The check looks at the tokens held when it is called, so enrolments and deactivations after
    // construction count.
    installTeyaDeviceAuth(m_backend, m_teya, [this](const FakeRequest &request) { return m_state.isAuthorised(request); });
    if (options.logRequests) {
        connect(&m_backend, &FakeHttpServer::answered, this,
                [](const FakeRequest &request, int status) {
                    qInfo().noquote() << "[demo]" << request.method << request.path << "->" << status;
                });
    }
}

bool DemoBackend::start(quint16 port)
{
    if (!m_backend.start(port))
        return false;
    // Known only once the server listens. The configuration reads it on every load, but the menu
    // is built once and keeps the address found at its first use.
    m_state.siteAddress = m_backend.siteAddress();
    return true;
}

QString DemoBackend::defaultAssetsDir()
{
    // applicationDirPath() needs an application object; without one the compiled-in folder is
    // used.
    if (QCoreApplication::instance()) {
        const QString beside = QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("assets"));
        if (QFileInfo(beside).isDir())
            return beside;
    }
    return QStringLiteral(KELVO_DEMO_ASSETS_DIR);
}

} // namespace kelvo::demo
