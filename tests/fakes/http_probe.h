#pragma once

#include "fakes/fake_http_server.h"

#include <QNetworkReply>

class QNetworkAccessManager;

namespace kelvo {

// What a client saw of one request: for tests that talk to a fake directly (the fakes' own tests,
// checks of demo content), not for the kiosk's code, which has its own client.
struct HttpProbeResult
{
    QNetworkReply::NetworkError error = QNetworkReply::NoError;
    int status = 0; // 0 when no answer arrived
    QByteArray body;
    QByteArray contentType;
    FakeHeaders headers;

    QByteArray header(const QByteArray &name) const;
    QJsonObject jsonObject() const;
};

// Sends one request and runs the event loop until it has finished (at most timeoutMs, after
// which the request is aborted). A non-empty body is sent as JSON unless the headers name
// another Content-Type.
HttpProbeResult httpProbe(QNetworkAccessManager &manager, const QByteArray &method, const QUrl &url,
                          const QByteArray &body = {}, const FakeHeaders &headers = {},
                          int timeoutMs = 5000);

// Starts the same request without waiting; the caller owns nothing (the manager does).
QNetworkReply *startHttpProbe(QNetworkAccessManager &manager, const QByteArray &method,
                              const QUrl &url, const QByteArray &body = {},
                              const FakeHeaders &headers = {}, int timeoutMs = 5000);
// Waits for a started request and reads what it got.
HttpProbeResult finishHttpProbe(QNetworkReply *reply, int waitMs = 10000);

} // namespace kelvo
