/*
 * Turns a video URL into something playable: a local file if one exists or can be downloaded, else
 * the URL itself or nothing. The file name is derived from the URL alone, so a later call finds an
 * earlier download without any index. During a transfer the reply's signals drive two lambdas, one
 * judging the headers and one moving bytes to disk, which report through locals of the suspended
 * coroutine. Once the reply finishes, a chain of branches turns those flags and the reply's own
 * state into the result. The test folder must be set before a call, which reads it once near its
 * start.
 */
#include "entry/home_screensaver_cache.h"

#include "core/network_access.h"
#include "core/time_scale.h"
#include "core/network_errors.h"

#include <QCryptographicHash>
#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QRegularExpression>
#include <QSaveFile>
#include <QStandardPaths>
#include <QUrl>

#include <QCoroSignal>

#include <memory>

namespace kelvo::HomeScreensaverCache {

namespace {
const char *const kLog = "[Screensaver]";
QString g_directoryForTests;

// Aborts from the event loop: abort() finishes the reply at once, which would resume the waiting
// download (and delete the reply) inside the reply's own signal.
void abortSoon(QNetworkReply *reply)
{
    // The reply is the context object, so a queued abort is dropped if the reply is deleted first.
    QMetaObject::invokeMethod(reply, &QNetworkReply::abort, Qt::QueuedConnection);
}

bool isHttpUrl(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    return url.isValid() && !url.host().isEmpty() && (scheme == QLatin1String("http") || scheme == QLatin1String("https"));
}
} // namespace

// The query is not part of the path: "/v/clip.webm?x=1" gives "webm". Splitting before decoding
// keeps an encoded slash inside its segment. A path ending in "/" leaves an empty segment, which
// fails the pattern and gives the default.
QString extensionOf(const QString &url)
{
    // The last segment of the path as sent, then decoded on its own.
    const QString path = QUrl(url).path(QUrl::FullyEncoded);
    const QString segment = QUrl::fromPercentEncoding(path.section(QLatin1Char('/'), -1).toUtf8());
    const qsizetype dot = segment.lastIndexOf(QLatin1Char('.'));
    const QString extension = dot < 0 ? segment : segment.mid(dot + 1);
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9]{1,5}$"));
    return plain.match(extension).hasMatch() ? extension : QString::fromLatin1(kDefaultExtension);
}

QString fileNameOf(const QString &url)
{
    // The whole URL is hashed, query included, so a changed query means a new file and a new
    // download.
    const QByteArray digest = QCryptographicHash::hash(url.toUtf8(), QCryptographicHash::Md5).toHex();
    return QLatin1String(kFilePrefix) + QString::fromLatin1(digest) + QLatin1Char('.') + extensionOf(url);
}

QString directory()
{
    if (!g_directoryForTests.isEmpty())
        return g_directoryForTests;
    return QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
}

void setDirectoryForTests(const QString &dir)
{
    g_directoryForTests = dir;
}

QCoro::Task<Prepared> prepare(QString url)
{
    Prepared result;
    // Failures that leave this value alone make the caller stream the URL; clearing it means play
    // nothing.
    result.media = url;
    if (!isHttpUrl(QUrl(url))) {
        result.error = QStringLiteral("not an http(s) URL");
        co_return result;
    }
    const QString dir = directory();
    if (dir.isEmpty() || !QDir().mkpath(dir)) {
        result.error = QStringLiteral("no documents folder");
        co_return result;
    }
    const QString path = QDir(dir).filePath(fileNameOf(url));
    // Existence is enough, without a look at the content, because a download gets this name only
    // through commit().
    if (QFileInfo::exists(path)) {
        result.media = path;
        result.cached = true;
        co_return result;
    }

    // Declared in this order so that the reply goes before the file it writes into.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        result.error = QStringLiteral("cannot write the cache file: ") + file.errorString();
        co_return result;
    }
    std::unique_ptr<QNetworkAccessManager> client(NetworkAccess::create());
    QNetworkRequest request{QUrl(url)};
    // The video carries no credentials; a content delivery network may serve it from elsewhere.
    NetworkAccess::markPublic(request);
    // The timeout restarts whenever bytes move, so a slow but steady download continues. When it
    // expires the reply ends with an error and the URL is streamed.
    request.setTransferTimeout(TimeScale::scaled(kDownloadStallTimeoutMs));
    std::unique_ptr<QNetworkReply> reply(client->get(request));
    bool writeFailed = false;
    QString refusal; // why a 200 answer is not a video to keep
    qint64 written = 0;
    // A missing status converts to 0, which therefore means that no answer has arrived.
    auto statusOf = [](QNetworkReply *r) { return r->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(); };
    // Runs on new headers, before each chunk and once after the end; the first refusal stands. A
    // missing Content-Length reads as 0 and passes, which is why drain also counts the bytes
    // received.
    auto judge = [&] {
        if (!refusal.isEmpty() || statusOf(reply.get()) != 200)
            return;
        const QString type = reply->header(QNetworkRequest::ContentTypeHeader).toString().trimmed().toLower();
        if (!type.startsWith(QLatin1String("video/")))
            refusal = QStringLiteral("the answer is not a video (Content-Type \"%1\")").arg(type);
        else if (reply->header(QNetworkRequest::ContentLengthHeader).toLongLong() > kMaxVideoBytes)
            refusal = QStringLiteral("the video is larger than %1 bytes").arg(kMaxVideoBytes);
        if (!refusal.isEmpty())
            abortSoon(reply.get());
    };
    auto drain = [&] {
        // Only the body of a 200 answer that is a video is kept.
        judge();
        if (writeFailed || !refusal.isEmpty() || statusOf(reply.get()) != 200)
            return;
        const QByteArray chunk = reply->readAll();
        // Counted before writing: a total of exactly 536870912 bytes passes, one more is refused.
        written += chunk.size();
        if (written > kMaxVideoBytes) {
            refusal = QStringLiteral("the video is larger than %1 bytes").arg(kMaxVideoBytes);
            abortSoon(reply.get());
            return;
        }
        if (!chunk.isEmpty() && file.write(chunk) != chunk.size()) {
            writeFailed = true;
            reply->abort();
        }
    };
    QObject::connect(reply.get(), &QNetworkReply::metaDataChanged, reply.get(), judge);
    QObject::connect(reply.get(), &QNetworkReply::readyRead, reply.get(), drain);
    // A finished reply does not emit the signal again, so awaiting it then would never resume.
    if (!reply->isFinished())
        co_await qCoro(reply.get(), &QNetworkReply::finished);

    result.httpStatus = statusOf(reply.get());
    judge();
    // Write failures and refusals are tested first because both abort the reply, whose own error
    // would then hide the real reason.
    if (writeFailed) {
        result.error = QStringLiteral("cannot write the cache file: ") + file.errorString();
    } else if (!refusal.isEmpty()) {
        result.error = refusal;
        result.media.clear();
    } else if (reply->error() == QNetworkReply::SslHandshakeFailedError) {
        // The server's certificate was refused: a stream would meet the same server.
        result.error = NetworkErrors::replyErrorText(reply.get());
        result.media.clear();
    } else if (result.httpStatus != 0 && result.httpStatus != 200) {
        // An answer other than 200: nothing is cached and the URL itself is played.
        qInfo().noquote() << kLog << "Video answered HTTP" << result.httpStatus << "- streaming it instead";
    } else if (reply->error() != QNetworkReply::NoError) {
        // Also reached when a 200 answer breaks off midway; the partial body is dropped and the
        // URL stays in media.
        result.error = NetworkErrors::replyErrorText(reply.get());
    } else {
        // Collects bytes still buffered in the reply before the file gets its final name.
        drain();
        if (writeFailed || !file.commit())
            result.error = QStringLiteral("cannot write the cache file: ") + file.errorString();
        else {
            result.media = path;
            result.cached = true;
        }
    }
    if (!result.cached)
        file.cancelWriting();
    if (!result.error.isEmpty() && result.media.isEmpty())
        qWarning().noquote() << kLog << "Video not cached, not played:" << result.error;
    else if (!result.error.isEmpty())
        qWarning().noquote() << kLog << "Video not cached, streaming it:" << result.error;
    co_return result;
}

} // namespace kelvo::HomeScreensaverCache
