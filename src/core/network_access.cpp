#include "core/network_access.h"

#include <QHostAddress>
#include <QNetworkAccessManager>
#include <QNetworkRequest>

namespace kelvo {

namespace {

// Stored on the request, read back by the manager.
constexpr auto kPublicAttribute = QNetworkRequest::Attribute(QNetworkRequest::User + 401);

class GuardedNetworkAccessManager : public QNetworkAccessManager
{
public:
    using QNetworkAccessManager::QNetworkAccessManager;

protected:
    QNetworkReply *createRequest(Operation op, const QNetworkRequest &original, QIODevice *outgoingData) override
    {
        QNetworkRequest request = original;
        const QVariant asked = request.attribute(QNetworkRequest::RedirectPolicyAttribute);
        const bool manual = asked.isValid() && asked.toInt() == QNetworkRequest::ManualRedirectPolicy;
        if (manual) {
            // Not followed at all: the caller looks at the answer itself.
        } else if (!NetworkAccess::isPublic(request)) {
            // Whatever the caller asked for, its headers stay with its own server.
            request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::SameOriginRedirectPolicy);
        } else if (!asked.isValid()) {
            request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
        }
        // A public request whose sender checks each redirect itself (the updater insists on https)
        // keeps that check.
        return QNetworkAccessManager::createRequest(op, request, outgoingData);
    }
};

}

QNetworkAccessManager *NetworkAccess::create(QObject *parent)
{
    auto *manager = new GuardedNetworkAccessManager(parent);
    // Also the rule for anything that reaches Qt without passing createRequest's check above.
    manager->setRedirectPolicy(QNetworkRequest::SameOriginRedirectPolicy);
    // Certificates are verified (Qt's default); nothing here ever ignores TLS errors.
    return manager;
}

void NetworkAccess::markPublic(QNetworkRequest &request)
{
    request.setAttribute(kPublicAttribute, true);
}

bool NetworkAccess::isPublic(const QNetworkRequest &request)
{
    return request.attribute(kPublicAttribute).toBool() && !request.hasRawHeader("Authorization");
}

bool NetworkAccess::isLoopbackHost(const QString &host)
{
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

}
