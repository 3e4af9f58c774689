#pragma once

#include "fakes/fake_backend.h"

#include <QObject>
#include <QString>

namespace kelvo::demo {

// The demo's update: a signed package of a newer build of the demo install, served over https
// (127.0.0.1, the demo's own certificate authority) and offered by "control-panel/check-updates"
// to a kiosk of an older version on the same platform. scripts/run-demo.sh makes the package,
// signs it with the build's demo key and names it here.
class DemoUpdates : public QObject
{
    Q_OBJECT

public:
    struct Options
    {
        QString packagePath; // empty: no update is offered
        QString version;
        QString signature;   // update-sign's base64 signature of the package
        QString platform = QStringLiteral("linux");
        QString tlsDir;      // holds server.pem and server.key for 127.0.0.1
        quint16 port = 0;    // of the https server; 0 for a free one
    };

    explicit DemoUpdates(const Options &options, QObject *parent = nullptr);

    // Starts the https server (when there is a package) and answers the update check on the
    // backend. False with errorString() when the package or the server cannot be set up.
    bool start(FakeBackend &backend);
    QString errorString() const { return m_error; }
    // "https://127.0.0.1:PORT/updates/kelvo-kiosk-<version>.zip", without its query.
    QString packageAddress() const;

    // The "data" of the check for a kiosk of currentVersion on platform.
    QJsonObject checkAnswer(const QString &currentVersion, const QString &platform) const;

private:
    Options m_options;
    FakeHttpServer m_files;
    QByteArray m_package;
    QString m_token; // the download URL's query token, new at every start
    QString m_error;
};

} // namespace kelvo::demo
