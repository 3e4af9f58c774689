/*
 * Serves web pictures to Qt Quick's image elements through an image provider, with a memory cache
 * of decoded pictures in front of Qt's disk cache. A view's source carries the picture URL encoded
 * in its id; the provider decodes it on Qt's reader thread and queues a fetch to the cache object
 * on the UI thread. That answers from memory or downloads the bytes and finishes the shared slot.
 * The response then decodes the bytes on the reader thread and queues the result back to be stored
 * or marked as failed. The cache's maps have no lock, so other threads reach them only through
 * queued calls.
 */
#include "components/network_images.h"

#include "core/network_access.h"
#include "core/time_scale.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QImageReader>
#include <QNetworkAccessManager>
#include <QNetworkDiskCache>
#include <QNetworkReply>
#include <QQmlEngine>
#include <QQmlNetworkAccessManagerFactory>
#include <QQuickAsyncImageProvider>
#include <QQuickTextureFactory>
#include <QStandardPaths>
#include <QThread>

#include <mutex>

namespace kelvo {

namespace {

const char *const kLog = "[NetworkImage]";
NetworkImages *g_instance = nullptr;

// A host is required as well as the scheme, so relative paths, local files and URLs with nothing
// after the scheme are turned away.
bool isHttpUrl(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    return url.isValid() && !url.host().isEmpty() && (scheme == QLatin1String("http") || scheme == QLatin1String("https"));
}

// The engine's network access managers: the one of the UI thread gets the disk cache, so that
// the disk cache is only ever used from that thread. Managers the engine makes for other threads
// (Qt's own image loading of plain http sources, which the kiosk's views do not use) have none.
class DiskCachedNetworkFactory : public QQmlNetworkAccessManagerFactory
{
public:
    // Runs on whichever thread needs a manager, so the thread check here decides who gets the
    // cache. The cache is a child of the manager and goes with it.
    QNetworkAccessManager *create(QObject *parent) override
    {
        QNetworkAccessManager *manager = NetworkAccess::create(parent);
        if (QCoreApplication::instance() && QThread::currentThread() == QCoreApplication::instance()->thread()) {
            auto *cache = new QNetworkDiskCache(manager);
            cache->setCacheDirectory(NetworkImages::diskCacheDirectory());
            cache->setMaximumCacheSize(NetworkImages::kDiskCacheMaxBytes);
            manager->setCache(cache);
        }
        return manager;
    }
};

DiskCachedNetworkFactory *factory()
{
    // The engine does not own its factory; one serves every engine of the process.
    static DiskCachedNetworkFactory f;
    return &f;
}

} // namespace

// What the UI thread hands back to a response living on the reader thread. The response may be
// cancelled and deleted by the reader at any time, hence the lock.
struct NetworkImageSlot
{
    // Guards response against its destructor, and the results against a read while finish() writes
    // them. The slot itself is held by shared pointers from both the response and the pending
    // fetch, so either may go first.
    std::mutex mutex;
    QQuickImageResponse *response = nullptr;
    QString url;
    QSize requestedSize;
    // Set once, before finished() is emitted.
    QImage image;       // already decoded (from the memory cache)
    QByteArray encoded; // still to decode
    QString error;

    void finish(QImage decoded, QByteArray bytes, QString failure)
    {
        // Held across the emit too: the response's destructor needs the same lock, so the response
        // cannot go away while its signal is being sent.
        std::lock_guard lock(mutex);
        // The view gave up on the picture; the result is dropped for this slot only, and other
        // slots waiting on the same download still get theirs.
        if (!response)
            return;
        image = std::move(decoded);
        encoded = std::move(bytes);
        error = std::move(failure);
        emit response->finished();
    }
};

namespace {

class NetworkImageResponse : public QQuickImageResponse
{
public:
    explicit NetworkImageResponse(std::shared_ptr<NetworkImageSlot> slot)
        : m_slot(std::move(slot))
    {
        // No lock is needed yet: the provider hands the slot to the UI thread only after this
        // constructor has returned.
        m_slot->response = this;
    }

    ~NetworkImageResponse() override
    {
        std::lock_guard lock(m_slot->mutex);
        m_slot->response = nullptr;
    }

    // Failures are reported through NetworkImages::isFailed, never as an error of the image.
    QString errorString() const override { return {}; }

    // Called on the reader thread once finished: the decoding happens here, off the UI thread.
    QQuickTextureFactory *textureFactory() const override
    {
        QImage image;
        QByteArray encoded;
        QString url;
        QSize requested;
        bool failed = false;
        {
            // Copies are taken under the lock and the decoding runs outside it, so a slow picture
            // does not hold up the UI thread in finish(). The copies are cheap because Qt shares
            // their data.
            std::lock_guard lock(m_slot->mutex);
            image = m_slot->image;
            encoded = m_slot->encoded;
            url = m_slot->url;
            requested = m_slot->requestedSize;
            // A failed download is already marked as failed.
            failed = !m_slot->error.isEmpty();
        }
        NetworkImages *cache = NetworkImages::instance();
        // A memory hit arrives with image set and skips all of this, so it is neither decoded nor
        // stored a second time.
        if (!failed && image.isNull()) {
            QBuffer buffer(&encoded);
            buffer.open(QIODevice::ReadOnly);
            QImageReader reader(&buffer);
            reader.setAutoTransform(true);
            // Where the format does not tell its size before decoding, decodeSize() gives an
            // invalid size and the picture is read at full size.
            const QSize size = NetworkImages::decodeSize(reader.size(), requested);
            if (size.isValid())
                reader.setScaledSize(size);
            image = reader.read();
            if (image.isNull()) {
                failed = true;
                const QString error = QStringLiteral("Cannot decode the picture: ") + reader.errorString();
                if (cache) {
                    QMetaObject::invokeMethod(cache, [cache, url, error] { cache->markFailed(url, error); },
                        Qt::QueuedConnection);
                }
            } else if (cache) {
                // Stored under the size that was asked for, not the size decoded, because fetch()
                // looks it up by the request.
                QMetaObject::invokeMethod(cache, [cache, url, requested, image] { cache->store(url, requested, image); },
                    Qt::QueuedConnection);
            }
        }
        // A failure still yields a valid texture, so the image element finishes loading without an
        // error and simply shows nothing.
        if (failed || image.isNull())
            image = transparentPixel();
        return QQuickTextureFactory::textureFactoryForImage(image);
    }

    static QImage transparentPixel()
    {
        QImage pixel(1, 1, QImage::Format_ARGB32_Premultiplied);
        pixel.fill(Qt::transparent);
        return pixel;
    }

private:
    std::shared_ptr<NetworkImageSlot> m_slot;
};

class NetworkImageProvider : public QQuickAsyncImageProvider
{
public:
    // Runs on Qt's image reader thread.
    QQuickImageResponse *requestImageResponse(const QString &id, const QSize &requestedSize) override
    {
        auto slot = std::make_shared<NetworkImageSlot>();
        slot->url = NetworkImages::urlFromId(id);
        slot->requestedSize = requestedSize;
        auto *response = new NetworkImageResponse(slot);
        NetworkImages *cache = NetworkImages::instance();
        // This failure stays in the slot: textureFactory() sees the error and returns the
        // transparent pixel, and nothing is added to the failed URLs.
        if (slot->url.isEmpty() || !cache) {
            slot->finish({}, {}, QStringLiteral("Not a picture URL"));
            return response;
        }
        // The lambda's copy of the slot keeps it alive until fetch() runs, even if the response is
        // deleted before that.
        QMetaObject::invokeMethod(cache, [cache, slot] { cache->fetch(slot->url, slot->requestedSize, slot); },
            Qt::QueuedConnection);
        return response;
    }
};

// Kept outside the object so that limits set before it exists still apply: the constructor copies
// them.
int g_maxImages = NetworkImages::kMemoryCacheMaxImages;
qint64 g_maxBytes = NetworkImages::kMemoryCacheMaxBytes;

} // namespace

NetworkImages::NetworkImages(QObject *parent)
    : QObject(parent)
    , m_maxImages(g_maxImages)
    , m_maxBytes(g_maxBytes)
{
}

NetworkImages *NetworkImages::instance()
{
    return g_instance;
}

// Every engine gets the same object. The application is its parent and ownership is set to C++, so
// an engine that shuts down does not delete it.
NetworkImages *NetworkImages::create(QQmlEngine *, QJSEngine *)
{
    if (!g_instance)
        g_instance = new NetworkImages(QCoreApplication::instance());
    QJSEngine::setObjectOwnership(g_instance, QJSEngine::CppOwnership);
    return g_instance;
}

void NetworkImages::install(QQmlEngine &engine)
{
    // The object must exist before the provider is added, since the provider finds it through
    // instance() from the reader thread.
    NetworkImages *images = create(&engine, &engine);
    images->m_engine = &engine;
    engine.setNetworkAccessManagerFactory(factory());
    // The engine takes ownership of the provider, unlike the factory above.
    engine.addImageProvider(QString::fromLatin1(kProviderId), new NetworkImageProvider);
}

QString NetworkImages::diskCacheDirectory()
{
    return QDir(QStandardPaths::writableLocation(QStandardPaths::CacheLocation)).filePath(QStringLiteral("images"));
}

QNetworkAccessManager *NetworkImages::network()
{
    if (m_engine)
        return m_engine->networkAccessManager();
    // No engine (tests of the cache alone): a manager of the same kind.
    if (!m_fallbackNetwork)
        m_fallbackNetwork = factory()->create(this);
    return m_fallbackNetwork;
}

// The generation has no part in finding the picture. It only makes the image URL differ after a
// bump, so that Qt's own pixmap cache, which goes by URL, does not answer with the old picture.
QUrl NetworkImages::source(const QString &url, int generation) const
{
    const QString trimmed = url.trimmed();
    if (!isHttpUrl(QUrl(trimmed)))
        return {};
    // This alphabet has no slash, plus or percent sign, so the picture's URL passes through the
    // image URL unchanged and urlFromId() can split at the first slash.
    const QByteArray encoded = trimmed.toUtf8().toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
    return QUrl(QStringLiteral("image://%1/%2/%3").arg(QLatin1String(kProviderId)).arg(generation).arg(QLatin1String(encoded)));
}

// Reverses source(): the generation before the first slash is skipped and the rest decoded. Bad
// base64, or a result that is not an http(s) URL, gives an empty string, which the provider takes
// as a failure.
QString NetworkImages::urlFromId(const QString &id)
{
    const qsizetype slash = id.indexOf(QLatin1Char('/'));
    if (slash < 0)
        return {};
    const auto decoded = QByteArray::fromBase64Encoding(id.mid(slash + 1).toLatin1(),
        QByteArray::Base64UrlEncoding | QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return {};
    const QString url = QString::fromUtf8(*decoded);
    return isHttpUrl(QUrl(url)) ? url : QString();
}

// evict() relies on this layout, a space and then the URL at the very end, to find a picture in
// every size it is held in.
QString NetworkImages::cacheKey(const QString &url, const QSize &requestedSize)
{
    return QStringLiteral("%1x%2 %3").arg(requestedSize.width()).arg(requestedSize.height()).arg(url);
}

// Fits the picture into the requested box with its aspect ratio kept; a side of zero or less sets
// no limit. A 4000x3000 picture asked for at 800x800 has scales 0.2 and 0.267, takes the smaller
// and becomes 800x600. With only a height of 300 the scale is 0.1, giving 400x300.
QSize NetworkImages::decodeSize(const QSize &imageSize, const QSize &requestedSize)
{
    if (!imageSize.isValid() || imageSize.isEmpty())
        return {};
    const int w = requestedSize.width() > 0 ? requestedSize.width() : 0;
    const int h = requestedSize.height() > 0 ? requestedSize.height() : 0;
    double scale;
    if (w > 0 && h > 0)
        scale = qMin(double(w) / imageSize.width(), double(h) / imageSize.height());
    else if (w > 0)
        scale = double(w) / imageSize.width();
    else if (h > 0)
        scale = double(h) / imageSize.height();
    else
        return imageSize;
    const QSize wanted(qMax(1, qRound(imageSize.width() * scale)), qMax(1, qRound(imageSize.height() * scale)));
    // Never larger than the picture: the point is to hold less in memory, not more.
    if (wanted.width() >= imageSize.width() || wanted.height() >= imageSize.height())
        return imageSize;
    return wanted;
}

bool NetworkImages::isCached(const QString &url, const QSize &requestedSize) const
{
    return m_images.contains(cacheKey(url, requestedSize));
}

void NetworkImages::fetch(const QString &url, const QSize &requestedSize, std::shared_ptr<NetworkImageSlot> slot)
{
    const QString key = cacheKey(url, requestedSize);
    const auto hit = m_images.constFind(key);
    if (hit != m_images.constEnd()) {
        // Moves the key to the end, as the most recently used; trim() drops from the front.
        m_order.removeOne(key);
        m_order.append(key);
        markLoaded(url);
        slot->finish(*hit, {}, {});
        return;
    }
    // One download per picture, however many views ask for it at once.
    auto running = m_downloads.find(url);
    // Downloads are keyed by URL alone, so views asking for different sizes share one; each
    // response decodes the same bytes at its own size.
    if (running != m_downloads.end() && running->reply) {
        running->waiters.append(std::move(slot));
        return;
    }

    QNetworkRequest request{QUrl(url)};
    request.setTransferTimeout(TimeScale::scaled(kTransferTimeoutMs));
    // Pictures carry no credentials; a content delivery network may serve them from elsewhere.
    NetworkAccess::markPublic(request);
    // A picture on disk is shown from there, even when stale or offline; a refresh evicts it.
    QNetworkAccessManager *manager = network();
    // Remembered for the finish handler as well, where a failure then means that the disk entry
    // has to go.
    const bool onDisk = manager->cache() && manager->cache()->metaData(request.url()).isValid();
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute,
        onDisk ? QNetworkRequest::AlwaysCache : QNetworkRequest::PreferNetwork);
    QNetworkReply *reply = manager->get(request);
    Download &download = m_downloads[url];
    download.reply = reply;
    download.waiters = {std::move(slot)};
    connect(reply, &QNetworkReply::finished, this, [this, url, reply, onDisk] {
        reply->deleteLater();
        const auto it = m_downloads.find(url);
        // The entry may have been taken out, or replaced by a newer download of the same URL; a
        // reply that no longer owns it must not touch it.
        if (it == m_downloads.end() || it->reply != reply)
            return;
        // Copied before the erase destroys the list. With the entry gone, a later fetch starts a
        // new download instead of joining one that has ended.
        const QList<std::shared_ptr<NetworkImageSlot>> waiters = it->waiters;
        m_downloads.erase(it);
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        // A status of 0 means the reply carried none, which is let through. Any other code than
        // 200 is a failure, even a 204 that Qt reports as no error.
        if (reply->error() != QNetworkReply::NoError || (status != 0 && status != 200)) {
            const QString error = QStringLiteral("%1 (HTTP %2)").arg(reply->errorString()).arg(status);
            if (onDisk) {
                // The disk copy could not be read: forget it, the next view downloads again.
                if (QAbstractNetworkCache *cache = network()->cache())
                    cache->remove(QUrl(url));
            }
            // Marked before the waiters finish, so isFailed() is already true when their views
            // learn that loading ended.
            markFailed(url, error);
            for (const auto &waiter : waiters)
                waiter->finish({}, {}, error);
            return;
        }
        // A completed download does not clear an earlier failure mark; only store(), after a
        // successful decode, or a memory hit does.
        const QByteArray bytes = reply->readAll();
        if (bytes.isEmpty())
            markFailed(url, QStringLiteral("Empty picture"));
        for (const auto &waiter : waiters)
            waiter->finish({}, bytes, bytes.isEmpty() ? QStringLiteral("Empty picture") : QString());
    });
}

// The second argument is not read. A QML binding that passes a changing property there is
// evaluated again whenever that property changes.
bool NetworkImages::isFailed(const QString &url, int) const
{
    return m_failed.contains(url.trimmed());
}

// Each failure is logged, but only the first for a URL changes the set and emits the signal.
void NetworkImages::markFailed(const QString &url, const QString &error)
{
    qWarning().noquote() << kLog << "Not loaded:" << url << error;
    if (m_failed.contains(url))
        return;
    m_failed.insert(url);
    ++m_failureCount;
    emit failuresChanged();
}

void NetworkImages::markLoaded(const QString &url)
{
    if (!m_failed.remove(url))
        return;
    // Goes up on removal too: this counts changes to the failed set, not the URLs in it.
    ++m_failureCount;
    emit failuresChanged();
}

void NetworkImages::store(const QString &url, const QSize &requestedSize, const QImage &image)
{
    markLoaded(url);
    const qint64 cost = image.sizeInBytes();
    // A picture bigger than the whole cache is shown but not kept.
    if (image.isNull() || cost > m_maxBytes || m_maxImages <= 0)
        return;
    const QString key = cacheKey(url, requestedSize);
    // Two views waiting for the same URL at the same size both decode and store it. The old
    // entry's bytes and place in the order are taken off first, or they would be counted twice.
    if (const auto old = m_images.constFind(key); old != m_images.constEnd()) {
        m_bytes -= old->sizeInBytes();
        m_order.removeOne(key);
    }
    m_images.insert(key, image);
    m_order.append(key);
    m_bytes += cost;
    trim();
}

// Needs m_order to hold each key of m_images once and m_bytes to be the sum of their sizes. After
// store() the newest picture survives, since it is last in the order and was checked to fit by
// itself.
void NetworkImages::trim()
{
    while (!m_order.isEmpty() && (m_order.size() > m_maxImages || m_bytes > m_maxBytes)) {
        const QString oldest = m_order.takeFirst();
        m_bytes -= m_images.take(oldest).sizeInBytes();
    }
}

void NetworkImages::bumpGeneration()
{
    ++m_generation;
    emit generationChanged();
}

// Leaves the disk cache alone, so pictures kept there are loaded again without the network.
void NetworkImages::clearMemory()
{
    NetworkImages *self = instance();
    if (!self)
        return;
    self->m_images.clear();
    self->m_order.clear();
    self->m_bytes = 0;
    self->bumpGeneration();
}

void NetworkImages::evict(const QString &url)
{
    NetworkImages *self = instance();
    const QString trimmed = url.trimmed();
    if (!self || trimmed.isEmpty())
        return;
    // The leading space makes the whole URL match, not just the tail of a longer one.
    const QString suffix = QLatin1Char(' ') + trimmed;
    for (auto it = self->m_images.begin(); it != self->m_images.end();) {
        if (it.key().endsWith(suffix)) {
            self->m_bytes -= it->sizeInBytes();
            self->m_order.removeOne(it.key());
            it = self->m_images.erase(it);
        } else {
            ++it;
        }
    }
    // Without this, the next fetch would find the stale copy on disk and show it again.
    if (QAbstractNetworkCache *cache = self->network()->cache())
        cache->remove(QUrl(trimmed));
    self->bumpGeneration();
}

void NetworkImages::setLimitsForTests(int maxImages, qint64 maxBytes)
{
    g_maxImages = maxImages;
    g_maxBytes = maxBytes;
    // The globals above reach only an object made later; one that exists has its own copies and is
    // trimmed to the new limits at once.
    if (NetworkImages *self = instance()) {
        self->m_maxImages = maxImages;
        self->m_maxBytes = maxBytes;
        self->trim();
    }
}

void NetworkImages::resetForTests()
{
    g_maxImages = NetworkImages::kMemoryCacheMaxImages;
    g_maxBytes = NetworkImages::kMemoryCacheMaxBytes;
    if (NetworkImages *self = instance()) {
        self->m_images.clear();
        self->m_order.clear();
        self->m_bytes = 0;
        self->m_maxImages = g_maxImages;
        self->m_maxBytes = g_maxBytes;
        self->m_failed.clear();
        // Taken out first: an aborted reply finishes at once and looks for its entry.
        const auto downloads = std::exchange(self->m_downloads, {});
        for (const Download &d : downloads) {
            if (d.reply)
                d.reply->abort();
        }
    }
}

} // namespace kelvo
