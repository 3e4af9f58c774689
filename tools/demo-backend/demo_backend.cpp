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
    m_state.siteAddress = m_backend.siteAddress();
    return true;
}

QString DemoBackend::defaultAssetsDir()
{
    if (QCoreApplication::instance()) {
        const QString beside = QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("assets"));
        if (QFileInfo(beside).isDir())
            return beside;
    }
    return QStringLiteral(KELVO_DEMO_ASSETS_DIR);
}

} // namespace kelvo::demo
