/*
 * Sends one HTTP request through the caller's network manager and copies the reply into a plain
 * result. Starting returns a live reply, so a test can act while the request is still open.
 * Finishing waits in a local event loop, reads everything out and hands the reply to
 * deleteLater(), so a reply must be finished only once and not used afterwards.
 */
#include "fakes/http_probe.h"

#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <QTimer>

namespace kelvo {

QByteArray HttpProbeResult::header(const QByteArray &name) const
{
    for (const auto &h : headers) {
        if (h.first.compare(name, Qt::CaseInsensitive) == 0)
            return h.second;
    }
    return {};
}

QJsonObject HttpProbeResult::jsonObject() const
{
    return QJsonDocument::fromJson(body).object();
}

QNetworkReply *startHttpProbe(QNetworkAccessManager &manager, const QByteArray &method,
                              const QUrl &url, const QByteArray &body, const FakeHeaders &headers,
                              int timeoutMs)
{
    QNetworkRequest request(url);
    request.setTransferTimeout(timeoutMs);
    for (const auto &h : headers)
        request.setRawHeader(h.first, h.second);
    if (!body.isEmpty() && !request.hasRawHeader("Content-Type"))
        request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArray("application/json"));
    return manager.sendCustomRequest(request, method, body);
}

HttpProbeResult finishHttpProbe(QNetworkReply *reply, int waitMs)
{
    // A reply that has already finished does not emit finished() again, so waiting for the signal
    // would use up all of waitMs.
    if (!reply->isFinished()) {
        QEventLoop loop;
        QTimer timer;
        timer.setSingleShot(true);
        QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
        QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
        timer.start(waitMs);
        loop.exec();
        if (!reply->isFinished())
            reply->abort();
    }
    HttpProbeResult r;
    r.error = reply->error();
    r.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // abort() closes the reply, and a closed device has no bytes to give.
    if (reply->isOpen())
        r.body = reply->readAll();
    r.contentType = reply->header(QNetworkRequest::ContentTypeHeader).toByteArray();
    for (const auto &pair : reply->rawHeaderPairs())
        r.headers.append(pair);
    reply->deleteLater();
    return r;
}

HttpProbeResult httpProbe(QNetworkAccessManager &manager, const QByteArray &method, const QUrl &url,
                          const QByteArray &body, const FakeHeaders &headers, int timeoutMs)
{
    // The transfer timeout ends a stalled request first; the outer wait, 10000 ms for a timeout of
    // 5000, is the backstop.
    return finishHttpProbe(startHttpProbe(manager, method, url, body, headers, timeoutMs),
                           timeoutMs + 5000);
}

} // namespace kelvo
