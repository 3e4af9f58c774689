// Pictures from the network behind the entry screens: decoded at the requested width, kept in the
// decoded cache of at most 150 images and 100 MiB, stored on disk, shown from disk while offline,
// evicted by the refresh, and failing without a QML warning.

#include "components/network_images.h"
#include "components/image_providers.h"

#include "shell/kiosk_shell.h"
#include "core/time_scale.h"
#include "fakes/fake_http_server.h"

#include <QBuffer>
#include <QDir>
#include <QImage>
#include <QNetworkAccessManager>
#include <QNetworkDiskCache>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QStandardPaths>
#include <QTest>

using namespace kelvo;

namespace {
QByteArray png(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(QColor(0xF9, 0x73, 0x16));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

QImage solid(int width, int height)
{
    QImage image(width, height, QImage::Format_ARGB32);
    image.fill(Qt::white);
    return image;
}
} // namespace

class TestNetworkImages : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        TimeScale::setFactorForTests(0.01);
        QDir(NetworkImages::diskCacheDirectory()).removeRecursively();
        m_engine = std::make_unique<QQmlEngine>();
        connect(m_engine.get(), &QQmlEngine::warnings, this, [this](const QList<QQmlError> &warnings) {
            for (const QQmlError &w : warnings)
                m_warnings << w.toString();
        });
        installImageProviders(*m_engine);
        QVERIFY(m_server.start());
        m_server.on("GET", QStringLiteral("big.png"), FakeAnswer::raw(200, png(1200, 800), "image/png"));
        m_server.on("GET", QStringLiteral("small.png"), FakeAnswer::raw(200, png(100, 50), "image/png"));
        m_server.on("GET", QStringLiteral("broken.png"), FakeAnswer::raw(200, "not a picture", "image/png"));
        m_server.on("GET", QStringLiteral("missing.png"), FakeAnswer::failure(QStringLiteral("Not found"), 404));
    }

    void init()
    {
        NetworkImages::resetForTests();
        m_warnings.clear();
    }

    void cleanupTestCase()
    {
        m_items.clear();
        m_engine.reset();
    }

    void decodeSize_data()
    {
        QTest::addColumn<QSize>("image");
        QTest::addColumn<QSize>("requested");
        QTest::addColumn<QSize>("decoded");
        QTest::newRow("width only") << QSize(1200, 800) << QSize(400, 0) << QSize(400, 267);
        QTest::newRow("height only") << QSize(1200, 800) << QSize(0, 200) << QSize(300, 200);
        QTest::newRow("both: fits inside") << QSize(1200, 800) << QSize(400, 400) << QSize(400, 267);
        QTest::newRow("never enlarged") << QSize(256, 256) << QSize(400, 0) << QSize(256, 256);
        QTest::newRow("same width") << QSize(400, 100) << QSize(400, 0) << QSize(400, 100);
        QTest::newRow("nothing requested") << QSize(1200, 800) << QSize() << QSize(1200, 800);
    }

    void decodeSize()
    {
        QFETCH(QSize, image);
        QFETCH(QSize, requested);
        QFETCH(QSize, decoded);
        QCOMPARE(NetworkImages::decodeSize(image, requested), decoded);
    }

    void decodedCacheIsCappedByCountAndBytes()
    {
        // The app's limits.
        QCOMPARE(KioskShell::kImageCacheMaxImages, 150);
        QCOMPARE(KioskShell::kImageCacheMaxBytes, qint64(100) * 1024 * 1024);
        NetworkImages *images = NetworkImages::instance();
        const qint64 one = solid(100, 100).sizeInBytes();
        NetworkImages::setLimitsForTests(3, one * 10);
        const QSize req(400, 0);
        for (int n = 0; n < 4; ++n)
            images->store(QStringLiteral("http://x/%1.png").arg(n), req, solid(100, 100));
        // By count: the least recently used goes first; storing again makes it recent.
        QCOMPARE(images->cachedImages(), 3);
        QVERIFY(!images->isCached(QStringLiteral("http://x/0.png"), req));
        images->store(QStringLiteral("http://x/1.png"), req, solid(100, 100));
        images->store(QStringLiteral("http://x/4.png"), req, solid(100, 100));
        QVERIFY(images->isCached(QStringLiteral("http://x/1.png"), req));
        QVERIFY(!images->isCached(QStringLiteral("http://x/2.png"), req));
        QCOMPARE(images->cachedBytes(), one * 3);

        // By bytes: a big picture pushes out as many as it needs.
        NetworkImages::setLimitsForTests(100, one * 4);
        images->store(QStringLiteral("http://x/big.png"), req, solid(100, 300));
        QCOMPARE(images->cachedImages(), 2);
        QVERIFY(images->cachedBytes() <= one * 4);
        // One bigger than the whole cache is shown but not kept.
        images->store(QStringLiteral("http://x/huge.png"), req, solid(100, 500));
        QVERIFY(!images->isCached(QStringLiteral("http://x/huge.png"), req));
        QVERIFY(images->cachedBytes() <= one * 4);
    }

    void onlyHttpPicturesHaveASource()
    {
        NetworkImages *images = NetworkImages::instance();
        QVERIFY(images->source(QStringLiteral("file:///etc/passwd"), 0).isEmpty());
        QVERIFY(images->source(QStringLiteral("qrc:/Kelvo/Main.qml"), 0).isEmpty());
        const QString url = m_server.siteAddress() + QStringLiteral("/a b.png?x=1&y=/2");
        const QUrl source = images->source(url, 7);
        QCOMPARE(source.scheme(), QStringLiteral("image"));
        QCOMPARE(NetworkImages::urlFromId(source.toString().mid(QStringLiteral("image://net/").size())), url);
    }

    void pictureIsDecodedSmallKeptOnDiskAndEvicted()
    {
        const QString url = m_server.siteAddress() + QStringLiteral("/big.png");
        QQuickItem *view = load(url);
        QTRY_VERIFY(view->property("ready").toBool());
        QCOMPARE(view->property("pictureSize").toSizeF(), QSizeF(400, 267));
        QVERIFY(NetworkImages::instance()->isCached(url, QSize(400, 0)));
        QCOMPARE(m_server.count(QStringLiteral("big.png")), 1);
        QVERIFY(m_engine->networkAccessManager()->cache()->metaData(QUrl(url)).isValid());

        // Memory cleared: from disk, no request.
        NetworkImages::clearMemory();
        QTRY_VERIFY(NetworkImages::instance()->isCached(url, QSize(400, 0)));
        QCOMPARE(m_server.count(QStringLiteral("big.png")), 1);

        // Evicted: downloaded again.
        NetworkImages::evict(url);
        QVERIFY(!m_engine->networkAccessManager()->cache()->metaData(QUrl(url)).isValid());
        QTRY_COMPARE(m_server.count(QStringLiteral("big.png")), 2);
        QTRY_VERIFY(view->property("ready").toBool());
        QVERIFY(m_warnings.isEmpty());
    }

    void pictureOnDiskIsShownWhileOffline()
    {
        const QString url = m_server.siteAddress() + QStringLiteral("/small.png");
        QQuickItem *first = load(url);
        QTRY_VERIFY(first->property("ready").toBool());
        m_server.stop();
        NetworkImages::clearMemory();
        QQuickItem *second = load(url);
        QTRY_VERIFY(second->property("ready").toBool());
        QCOMPARE(second->property("pictureSize").toSizeF(), QSizeF(100, 50));
        QVERIFY(m_server.restart());
    }

    void failedPictureGivesThePlaceholderWithoutAWarning_data()
    {
        QTest::addColumn<QString>("url");
        QTest::newRow("404") << m_server.siteAddress() + QStringLiteral("/missing.png");
        QTest::newRow("not a picture") << m_server.siteAddress() + QStringLiteral("/broken.png");
        QTest::newRow("refused") << FakeHttpServer::refusedUrl().toString() + QStringLiteral("/x.png");
        QTest::newRow("not http") << QStringLiteral("file:///etc/hosts");
    }

    void failedPictureGivesThePlaceholderWithoutAWarning()
    {
        QFETCH(QString, url);
        QQuickItem *view = load(url);
        QTRY_VERIFY(view->property("failed").toBool());
        QVERIFY(!view->property("ready").toBool());
        QTest::qWait(20);
        QVERIFY2(m_warnings.isEmpty(), qPrintable(m_warnings.join('\n')));
    }

private:
    QQuickItem *load(const QString &url)
    {
        QQmlComponent component(m_engine.get());
        component.setData("import QtQuick\nimport Kelvo\nNetworkImage { width: 200; height: 100 }",
                          QUrl(QStringLiteral("qrc:/Kelvo/TestNetworkImage.qml")));
        auto *item = qobject_cast<QQuickItem *>(component.createWithInitialProperties({{"url", url}}));
        if (!item)
            qWarning() << component.errors();
        m_items.emplace_back(item);
        return item;
    }

    std::unique_ptr<QQmlEngine> m_engine;
    std::vector<std::unique_ptr<QQuickItem>> m_items;
    FakeHttpServer m_server;
    QStringList m_warnings;
};

QTEST_MAIN(TestNetworkImages)
#include "tst_network_images.moc"
