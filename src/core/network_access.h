#pragma once

#include <QString>

class QNetworkAccessManager;
class QNetworkRequest;
class QObject;

namespace kelvo {

// Where the kiosk's HTTP requests come from. Every QNetworkAccessManager of the app is made here,
// so that one redirect rule holds for every request, whoever sends it:
// - a request follows a redirect only to its own origin (scheme, host and port): the bearer token,
//   staff PINs and the payment providers' keys travel in headers, and Qt would send those headers
//   on to any host a redirect names;
// - a request marked public (markPublic: a picture, a video, an update package, none of which
//   carries a secret) may follow a redirect to another origin, though never from https to http.
//   A request with an "Authorization" header is never treated as public.
class NetworkAccess
{
public:
    // A manager that applies the rule above to every request it sends.
    static QNetworkAccessManager *create(QObject *parent = nullptr);

    // The request carries nothing secret: a content delivery network may serve it from elsewhere.
    static void markPublic(QNetworkRequest &request);
    static bool isPublic(const QNetworkRequest &request);

    // "localhost" or a loopback address (127.0.0.0/8, ::1): the only hosts a secret may be sent
    // to over plain http.
    static bool isLoopbackHost(const QString &host);
};

}
