/*
 * Offers one update package to kiosks through two servers: the demo backend answers whether there
 * is an update, and a separate https server hands out the file. start() loads the package, draws a
 * token, brings up the https server and registers the check route last. checkAnswer() then puts
 * the token into the download address it returns, and the download handler compares it with the
 * same member. Both handlers keep a pointer to this object, so it must exist as long as either
 * server answers requests.
 */
#include "demo_updates.h"

#include "staff/updater/update_package.h"

#include <QFile>
#include <QJsonObject>
#include <QRandomGenerator>

namespace kelvo::demo {

namespace {

constexpr const char *kCheckPath = "control-panel/check-updates";

QString randomToken()
{
    // 16 random bytes become 32 hex characters, which need no escaping in a query.
    QByteArray bytes(16, '\0');
    QRandomGenerator::system()->generate(bytes.begin(), bytes.end());
    return QString::fromLatin1(bytes.toHex());
}

} // namespace

DemoUpdates::DemoUpdates(const Options &options, QObject *parent)
    : QObject(parent)
    , m_options(options)
{
}

QString DemoUpdates::packageAddress() const
{
    // The address is asked of the server because a configured port of 0 lets it take a free one.
    // The file name must stay the same as the path tested in the download handler.
    return m_files.siteAddress() + QStringLiteral("/updates/kelvo-kiosk-%1.zip").arg(m_options.version);
}

QJsonObject DemoUpdates::checkAnswer(const QString &currentVersion, const QString &platform) const
{
    // Without a loaded package, which is also the state before start(), or for another platform,
    // the kiosk gets its own version back as the latest.
    if (m_package.isEmpty() || platform != m_options.platform
        || !UpdatePackage::isNewerVersion(m_options.version, currentVersion))
        return {{QStringLiteral("has_update"), false}, {QStringLiteral("latest_version"), currentVersion}};
    return {{QStringLiteral("has_update"), true},
        {QStringLiteral("latest_version"), m_options.version},
        {QStringLiteral("download_url"), packageAddress() + QStringLiteral("?token=") + m_token},
        {QStringLiteral("signature"), m_options.signature}};
}

bool DemoUpdates::start(FakeBackend &backend)
{
    // With no package path the whole block is skipped, and the check route is still registered so
    // that kiosks are told there is no update.
    if (!m_options.packagePath.isEmpty()) {
        QFile file(m_options.packagePath);
        if (!file.open(QIODevice::ReadOnly)) {
            m_error = QStringLiteral("cannot read the update package %1").arg(m_options.packagePath);
            return false;
        }
        m_package = file.readAll();
        // A file that opens but holds no bytes is refused here, since checkAnswer() reads an empty
        // m_package as no update.
        if (m_package.isEmpty() || !UpdatePackage::compareVersions(m_options.version, m_options.version)
            || m_options.signature.isEmpty()) {
            m_error = QStringLiteral("the update needs a package, a version and a signature");
            return false;
        }
        m_token = randomToken();
        m_files.useTls(m_options.tlsDir);
        if (!m_files.start(m_options.port)) {
            m_error = QStringLiteral("cannot serve the update on 127.0.0.1:%1: %2").arg(m_options.port).arg(m_files.errorString());
            return false;
        }
        // The package only with the token of the offer, as a real download address would ask.
        m_files.on("GET", QStringLiteral("updates/*"), [this](const FakeRequest &request) {
            // A wrong file name and a wrong token get the same 404.
            if (request.path != QStringLiteral("updates/kelvo-kiosk-%1.zip").arg(m_options.version)
                || request.query.queryItemValue(QStringLiteral("token")) != m_token)
                return FakeAnswer::raw(404, "Not found");
            return FakeAnswer::raw(200, m_package, "application/zip");
        });
    }
    backend.on("GET", QString::fromLatin1(kCheckPath), [this](const FakeRequest &request) {
        if (request.bearerToken().isEmpty())
            return FakeAnswer::failure(QStringLiteral("Unauthenticated."), 401);
        return FakeAnswer::ok(checkAnswer(request.query.queryItemValue(QStringLiteral("current_version")),
                                          request.query.queryItemValue(QStringLiteral("platform"))));
    });
    return true;
}

} // namespace kelvo::demo
