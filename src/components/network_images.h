#pragma once

#include <QHash>
#include <QSet>
#include <QImage>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSize>
#include <QString>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>

class QJSEngine;
class QNetworkAccessManager;
class QNetworkReply;
class QQmlEngine;

namespace kelvo {

struct NetworkImageSlot;

// Pictures from the network (logos, backgrounds, screensaver images, order-type pictures): the
// "net" image provider of the QML engine, behind the NetworkImage view.
//
// - Downloads go through the engine's own network access manager, which install() gives a
//   QNetworkDiskCache (a QQmlNetworkAccessManagerFactory): a picture that is on disk is shown from
//   there, also while the kiosk is offline, and fetched again only after evict().
// - Decoded pictures are kept in one least-recently-used cache of at most 150 images and
//   100 MiB (kMemoryCacheMaxImages / kMemoryCacheMaxBytes). The views load with
//   Image.cache false, so Qt's own pixmap cache holds nothing of them beside this one: what is
//   decoded is either on screen or in this cache.
// - Pictures are decoded at the size the view asks for (sourceSize; 400 px wide for logos and
//   pictures), never larger than the picture itself.
//
// Everything but the decoding runs on the UI thread; the provider's requests arrive on Qt's image
// reader thread and are handed over with a queued call, and the reader thread decodes.
class NetworkImages : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    // Changes whenever decoded pictures were dropped; views reload their pictures then.
    Q_PROPERTY(int generation READ generation NOTIFY generationChanged)
    // Changes whenever a picture failed or loaded after failing (see isFailed).
    Q_PROPERTY(int failures READ failures NOTIFY failuresChanged)

public:
    static constexpr int kDecodeWidth = 400;
    static constexpr qint64 kDiskCacheMaxBytes = 200LL * 1024 * 1024;
    static constexpr int kMemoryCacheMaxImages = 150;
    static constexpr qint64 kMemoryCacheMaxBytes = 104'857'600;
    // A download that gets no data for this long fails.
    static constexpr int kTransferTimeoutMs = 30'000;
    static constexpr const char *kProviderId = "net";

    static NetworkImages *instance();
    static NetworkImages *create(QQmlEngine *, QJSEngine *);

    // Puts the disk cache behind the engine's network access manager and adds the "net" image
    // provider. Call once per engine, before any QML is loaded.
    static void install(QQmlEngine &engine);
    // The disk cache's folder (under the user's cache location).
    static QString diskCacheDirectory();

    // The provider URL of a picture: "image://net/<generation>/<url, base64url>". Empty for a
    // URL that is not http(s).
    Q_INVOKABLE QUrl source(const QString &url, int generation) const;
    // The picture's URL back from the provider's id; empty when it is not one.
    static QString urlFromId(const QString &id);

    int generation() const { return m_generation; }
    int failures() const { return m_failureCount; }

    // Whether the last attempt to load the picture failed. A failed picture reaches the view as an
    // empty (transparent) picture rather than as an error, because Qt's Image reports a load error
    // as a QML warning, which this app treats as a fault of its own. changeCount only makes a
    // binding follow "failures".
    Q_INVOKABLE bool isFailed(const QString &url, int changeCount = 0) const;
    void markFailed(const QString &url, const QString &error);
    void markLoaded(const QString &url);

    // Forgets every decoded picture (the views reload theirs from disk).
    static void clearMemory();
    // Forgets one picture on disk and in memory; the next view of it downloads it again.
    static void evict(const QString &url);

    // The decoded cache.
    int cachedImages() const { return int(m_order.size()); }
    qint64 cachedBytes() const { return m_bytes; }
    bool isCached(const QString &url, const QSize &requestedSize) const;
    // Tests: other limits than the app's.
    static void setLimitsForTests(int maxImages, qint64 maxBytes);
    static void resetForTests();

    // Used by the provider (UI thread).
    void fetch(const QString &url, const QSize &requestedSize, std::shared_ptr<NetworkImageSlot> slot);
    // A decoded picture for the cache (queued from the reader thread).
    void store(const QString &url, const QSize &requestedSize, const QImage &image);

    static QString cacheKey(const QString &url, const QSize &requestedSize);
    // The size to decode a picture of imageSize at, for the requested size: the request with the
    // picture's aspect ratio kept, never more than the picture itself.
    static QSize decodeSize(const QSize &imageSize, const QSize &requestedSize);

signals:
    void generationChanged();
    void failuresChanged();

private:
    explicit NetworkImages(QObject *parent = nullptr);
    void bumpGeneration();
    void trim();
    QNetworkAccessManager *network();

    struct Download
    {
        QPointer<QNetworkReply> reply;
        QList<std::shared_ptr<NetworkImageSlot>> waiters;
    };

    QPointer<QQmlEngine> m_engine;
    QNetworkAccessManager *m_fallbackNetwork = nullptr;
    QHash<QString, QImage> m_images;
    QList<QString> m_order; // least recently used first
    qint64 m_bytes = 0;
    int m_maxImages;
    qint64 m_maxBytes;
    int m_generation = 0;
    QSet<QString> m_failed;
    int m_failureCount = 0;
    QHash<QString, Download> m_downloads;
};

} // namespace kelvo
