// The screensaver's libmpv player: what it hands to mpv, looping and stopping, and that with the
// render output a file waits for the video item's render context. Runs mpv with vo=null and
// ao=null, but for the size of a turned picture, which the render output draws into a window
// (OpenGL on the test display).

#include "components/mpv_player.h"
#include "components/mpv_video_item.h"

#include "demo_backend.h"
#include "fakes/fake_http_server.h"

#include <QDir>
#include <QGuiApplication>
#include <QFile>
#include <QPointer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QTest>

#include <mpv/client.h>

#include <memory>

using namespace kelvo;

namespace {

// The render output draws through OpenGL into a real window, which ctest's offscreen runs lack.
#define SKIP_WITHOUT_DISPLAY() \
    do { \
        if (QGuiApplication::platformName() == QLatin1String("offscreen")) \
            QSKIP("needs a display with OpenGL"); \
    } while (false)

// A player drawing through the render output, as the screensaver's does, and a window the size of
// half the kiosk's screen whose red shows wherever the picture is not.
struct RenderScene
{
    RenderScene()
    {
        MpvPlayer::setDefaultOutput(MpvPlayer::Output::Render);
        player = std::make_unique<MpvPlayer>();
        MpvPlayer::setDefaultOutput(MpvPlayer::Output::Null);
        window.setColor(Qt::red);
        window.resize(540, 960);
    }

    // A video item of the player's under parent (the window's content item if none), the window
    // shown; false when the window never showed.
    bool showVideo(MpvVideoItem *&item, QQuickItem *parent = nullptr, QSizeF size = QSizeF(540, 960))
    {
        item = new MpvVideoItem(parent ? parent : window.contentItem());
        item->setSize(size);
        item->setPlayer(player.get());
        window.show();
        return QTest::qWaitForWindowExposed(&window);
    }

    std::unique_ptr<MpvPlayer> player;
    QQuickWindow window; // goes before the player it draws
};

} // namespace

class TestMpvPlayer : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { MpvPlayer::setDefaultOutput(MpvPlayer::Output::Null); }

    void playsAFileLoopedAndMutedUntilStopped()
    {
        MpvPlayer player;
        QVERIFY2(player.isValid(), qPrintable(player.errorString()));
        QCOMPARE(player.output(), MpvPlayer::Output::Null);
        QSignalSpy loaded(&player, &MpvPlayer::fileLoaded);
        QVERIFY(player.open(video()));
        QCOMPARE(player.media(), video());
        QCOMPARE(player.loadCount(), 1);
        QVERIFY(loaded.wait(10000));
        QVERIFY(player.isPlaying());
        QCOMPARE(property(player, "loop-file"), QStringLiteral("inf"));
        QCOMPARE(property(player, "mute"), QStringLiteral("yes"));
        QCOMPARE(property(player, "volume").toDouble(), 0.0);
        QCOMPARE(property(player, "ytdl"), QStringLiteral("no"));
        // None of mpv's built-in scripts runs inside the kiosk.
        for (const char *script : {"osc", "load-stats-overlay", "load-osd-console", "load-auto-profiles", "load-scripts"})
            QCOMPARE(property(player, script), QStringLiteral("no"));
        // The picture's size, which the video item renders at.
        QTRY_COMPARE(player.videoSize(), QSize(540, 960));

        player.stop();
        QVERIFY(!player.isPlaying());
        QVERIFY(player.media().isEmpty());
        // Opened again: loaded again.
        QVERIFY(player.open(video()));
        QCOMPARE(player.loadCount(), 2);
        QVERIFY(loaded.wait(10000));
    }

    // The framebuffer of the video item: the item's shape, no more pixels than the picture has,
    // never more than the item has.
    void videoFramebufferIsAtThePicturesResolution_data()
    {
        QTest::addColumn<QSize>("item");
        QTest::addColumn<QSize>("video");
        QTest::addColumn<QSize>("framebuffer");
        QTest::newRow("portrait screen, half-size video") << QSize(1080, 1920) << QSize(540, 960) << QSize(540, 960);
        QTest::newRow("landscape screen, portrait video") << QSize(1920, 1080) << QSize(540, 960) << QSize(1707, 960);
        QTest::newRow("video larger than the screen") << QSize(1080, 1920) << QSize(2160, 3840) << QSize(1080, 1920);
        QTest::newRow("video the screen's size") << QSize(1080, 1920) << QSize(1080, 1920) << QSize(1080, 1920);
        QTest::newRow("size not known yet") << QSize(1080, 1920) << QSize() << QSize(1080, 1920);
        QTest::newRow("item not laid out yet") << QSize(0, 0) << QSize(540, 960) << QSize(1, 1);
        QTest::newRow("tiny video") << QSize(1080, 1920) << QSize(2, 2) << QSize(2, 4);
    }

    void videoFramebufferIsAtThePicturesResolution()
    {
        QFETCH(QSize, item);
        QFETCH(QSize, video);
        QFETCH(QSize, framebuffer);
        QCOMPARE(MpvVideoItem::framebufferSizeFor(item, video), framebuffer);
    }

    // A picture turned by its file's rotation is shown turned: the video item sizes its
    // framebuffer by the picture as shown, else a portrait picture turned to landscape would be
    // drawn at a fraction of its resolution and enlarged.
    void videoSizeIsThePictureAsShown_data()
    {
        QTest::addColumn<QByteArray>("rotation");
        QTest::addColumn<QSize>("shown");
        QTest::newRow("upright") << QByteArray("0") << QSize(540, 960);
        QTest::newRow("quarter turn") << QByteArray("90") << QSize(960, 540);
        QTest::newRow("half turn") << QByteArray("180") << QSize(540, 960);
        QTest::newRow("three quarters") << QByteArray("270") << QSize(960, 540);
    }

    void videoSizeIsThePictureAsShown()
    {
        QFETCH(QByteArray, rotation);
        QFETCH(QSize, shown);
        SKIP_WITHOUT_DISPLAY();
        // Drawn by the render output, which turns the picture itself.
        RenderScene scene;
        MpvPlayer &player = *scene.player;
        QVERIFY2(player.isValid(), qPrintable(player.errorString()));
        // What a file's rotation tag does.
        QCOMPARE(mpv_set_property_string(player.core()->handle, "video-rotate", rotation.constData()), 0);
        QQuickWindow &window = scene.window;
        MpvVideoItem *item = nullptr;
        QVERIFY(scene.showVideo(item));
        QVERIFY(player.open(video()));
        QTRY_VERIFY_WITH_TIMEOUT(player.hasRenderContext(), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(player.isPlaying(), 10000);
        QTRY_COMPARE(player.videoSize(), shown);
        // The item's framebuffer: the picture's pixels in the item's shape.
        QCOMPARE(item->framebufferSize(), MpvVideoItem::framebufferSizeFor(QSize(540, 960), shown));
    }

    // Between screensavers the kiosk carries no render context: stopping frees it (with mpv's
    // video output), and the next open waits for a new one before the file plays again.
    void renderContextLastsWhilePlaying()
    {
        SKIP_WITHOUT_DISPLAY();
        RenderScene scene;
        MpvPlayer &player = *scene.player;
        QVERIFY2(player.isValid(), qPrintable(player.errorString()));
        QQuickWindow &window = scene.window;
        MpvVideoItem *item = nullptr;
        QVERIFY(scene.showVideo(item));
        for (int round = 1; round <= 2; ++round) {
            QVERIFY(player.open(video()));
            QTRY_VERIFY_WITH_TIMEOUT(player.hasRenderContext(), 10000);
            QTRY_VERIFY_WITH_TIMEOUT(player.isPlaying(), 10000);
            QCOMPARE(player.loadCount(), round);
            QCOMPARE(MpvVideoItem::liveRenderContexts(), 1);
            player.stop();
            QTRY_COMPARE_WITH_TIMEOUT(MpvVideoItem::liveRenderContexts(), 0, 10000);
            QVERIFY(!player.hasRenderContext());
            QVERIFY(!player.isWaitingForRenderContext());
            QTRY_COMPARE_WITH_TIMEOUT(MpvCore::liveCount(), 0, 10000);
        }
    }

    // A stopped player keeps no mpv core: the next open makes a new one, which plays as the first
    // did (options and all), and the old one ends.
    void aStoppedPlayerKeepsNoCore()
    {
        QTRY_COMPARE_WITH_TIMEOUT(MpvCore::liveCount(), 0, 10000);
        MpvPlayer player;
        QVERIFY2(player.isValid(), qPrintable(player.errorString()));
        QSignalSpy loaded(&player, &MpvPlayer::fileLoaded);
        QVERIFY(player.open(video()));
        QVERIFY(loaded.wait(10000));
        const std::weak_ptr<MpvCore> first = player.core();
        player.stop();
        QVERIFY(!player.core());
        QVERIFY(first.expired());
        QTRY_COMPARE_WITH_TIMEOUT(MpvCore::liveCount(), 0, 10000);
        QVERIFY(player.isValid());

        QVERIFY(player.open(video()));
        QVERIFY(player.core());
        QVERIFY(loaded.wait(10000));
        QVERIFY(player.isPlaying());
        QCOMPARE(property(player, "loop-file"), QStringLiteral("inf"));
        QCOMPARE(property(player, "demuxer"), QStringLiteral("lavf"));
        QCOMPARE(property(player, "tls-verify"), QStringLiteral("yes"));
        QCOMPARE(property(player, "load-scripts"), QStringLiteral("no"));
        QCOMPARE(MpvCore::liveCount(), 1);
    }

    // What the player emits may stop it (the home screen stops it when a cached file fails):
    // the core it let go of is not read any further, and the next open plays with a new one.
    void aHandlerMayStopThePlayerOnWhatItEmits()
    {
        QTemporaryDir dir;
        const QString broken = dir.filePath(QStringLiteral("screensaver_broken.mp4"));
        QFile file(broken);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("not a video");
        file.close();

        MpvPlayer player;
        int failures = 0;
        connect(&player, &MpvPlayer::playbackFailed, &player, [&] {
            ++failures;
            player.stop();
        });
        connect(&player, &MpvPlayer::fileLoaded, &player, [&] { player.stop(); });
        QVERIFY(player.open(broken));
        QTRY_COMPARE_WITH_TIMEOUT(failures, 1, 10000);
        QVERIFY(!player.core());
        QSignalSpy loaded(&player, &MpvPlayer::fileLoaded);
        QVERIFY(player.open(video()));
        QVERIFY(loaded.wait(10000));
        QVERIFY(!player.core());
        QTRY_COMPARE_WITH_TIMEOUT(MpvCore::liveCount(), 0, 10000);
    }

    // However the video stops being drawn while it plays, the render context is freed on the
    // render thread with its OpenGL context current (mpv would crash or leak otherwise), and the
    // player's core ends only after it, once the player has let go too. The window's own end is
    // followed by a new window that plays again: nothing of the old one's is used.
    void renderResourcesAreFreedWhenTheVideoGoesMidPlay_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("player stopped") << "stop";
        QTest::newRow("player destroyed") << "delete player";
        QTest::newRow("item destroyed") << "delete item";
        QTest::newRow("item taken off the window") << "unparent item";
        QTest::newRow("item given another player") << "other player";
        QTest::newRow("window destroyed") << "delete window";
        QTest::newRow("window closed, then destroyed") << "close window";
    }

    void renderResourcesAreFreedWhenTheVideoGoesMidPlay()
    {
        QFETCH(QString, how);
        SKIP_WITHOUT_DISPLAY();
        QTRY_COMPARE_WITH_TIMEOUT(MpvCore::liveCount(), 0, 10000);
        QCOMPARE(MpvVideoItem::liveRenderContexts(), 0);
        for (int round = 1; round <= 2; ++round) {
            MpvPlayer::setDefaultOutput(MpvPlayer::Output::Render);
            auto player = std::make_unique<MpvPlayer>();
            auto other = std::make_unique<MpvPlayer>();
            MpvPlayer::setDefaultOutput(MpvPlayer::Output::Null);
            auto window = std::make_unique<QQuickWindow>();
            window->resize(270, 480);
            QPointer<MpvVideoItem> item = new MpvVideoItem(window->contentItem());
            item->setSize(QSizeF(270, 480));
            item->setPlayer(player.get());
            window->show();
            QVERIFY(QTest::qWaitForWindowExposed(window.get()));
            QVERIFY(player->open(video()));
            QTRY_VERIFY_WITH_TIMEOUT(player->isPlaying(), 10000);
            QCOMPARE(MpvVideoItem::liveRenderContexts(), 1);
            std::weak_ptr<MpvCore> core = player->core();

            if (how == QLatin1String("stop"))
                player->stop();
            else if (how == QLatin1String("delete player"))
                player.reset();
            else if (how == QLatin1String("delete item"))
                delete item.data();
            else if (how == QLatin1String("unparent item"))
                item->setParentItem(nullptr);
            else if (how == QLatin1String("other player"))
                item->setPlayer(other.get());
            else if (how == QLatin1String("delete window"))
                window.reset();
            else if (how == QLatin1String("close window")) {
                window->close();
                QTest::qWait(100);
                window.reset();
            }
            QTRY_COMPARE_WITH_TIMEOUT(MpvVideoItem::liveRenderContexts(), 0, 10000);
            if (player) {
                // Still playing for the player (the item alone went): its core stays, without a
                // render context, until the player stops.
                player->stop();
            }
            QTRY_VERIFY_WITH_TIMEOUT(core.expired(), 10000);
            other.reset();
            player.reset();
            QTRY_COMPARE_WITH_TIMEOUT(MpvCore::liveCount(), 0, 10000);
            if (window && item)
                delete item.data();
        }
    }

    // The window lets go of its scene graph while the video plays (hidden, without a persistent
    // scene graph): the render context goes with it, and when the window shows again a new one
    // is made and the file plays in it.
    void videoComesBackAfterTheSceneGraphWasInvalidated()
    {
        SKIP_WITHOUT_DISPLAY();
        QTRY_COMPARE_WITH_TIMEOUT(MpvCore::liveCount(), 0, 10000);
        RenderScene scene;
        MpvPlayer &player = *scene.player;
        QQuickWindow &window = scene.window;
        window.setPersistentSceneGraph(false);
        window.setPersistentGraphics(false);
        MpvVideoItem *item = nullptr;
        QVERIFY(scene.showVideo(item));
        QVERIFY(player.open(video()));
        QTRY_VERIFY_WITH_TIMEOUT(player.isPlaying(), 10000);
        QCOMPARE(player.loadCount(), 1);
        window.hide();
        QTRY_COMPARE_WITH_TIMEOUT(MpvVideoItem::liveRenderContexts(), 0, 10000);
        QTRY_VERIFY_WITH_TIMEOUT(player.isWaitingForRenderContext(), 10000);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QTRY_VERIFY_WITH_TIMEOUT(player.hasRenderContext(), 10000);
        QCOMPARE(MpvVideoItem::liveRenderContexts(), 1);
        QTRY_COMPARE_WITH_TIMEOUT(player.loadCount(), 2, 10000);
        QTRY_VERIFY_WITH_TIMEOUT(window.grabWindow().pixelColor(QPoint(270, 480)) != QColor(Qt::red), 5000);
        player.stop();
        QTRY_COMPARE_WITH_TIMEOUT(MpvVideoItem::liveRenderContexts(), 0, 10000);
        QTRY_COMPARE_WITH_TIMEOUT(MpvCore::liveCount(), 0, 10000);
    }

    // The home screen hides the screensaver (the video's parent) as it stops the player: the
    // item is no longer drawn, yet its render context and the stopped core go all the same, and
    // the next screensaver plays in a new one. Touched again during the start, it still ends.
    void renderResourcesGoWhenTheVideoIsHiddenAsItStops_data()
    {
        QTest::addColumn<bool>("hideFirst");
        QTest::newRow("hidden, then stopped") << true;
        QTest::newRow("stopped, then hidden") << false;
    }

    void renderResourcesGoWhenTheVideoIsHiddenAsItStops()
    {
        QFETCH(bool, hideFirst);
        SKIP_WITHOUT_DISPLAY();
        QTRY_COMPARE_WITH_TIMEOUT(MpvCore::liveCount(), 0, 10000);
        RenderScene scene;
        MpvPlayer &player = *scene.player;
        QQuickWindow &window = scene.window;
        auto *overlay = new QQuickItem(window.contentItem());
        overlay->setSize(QSizeF(540, 960));
        MpvVideoItem *item = nullptr;
        QVERIFY(scene.showVideo(item, overlay));
        for (int round = 1; round <= 2; ++round) {
            overlay->setVisible(true);
            QVERIFY(player.open(video()));
            QTRY_VERIFY_WITH_TIMEOUT(player.isPlaying(), 10000);
            QCOMPARE(MpvVideoItem::liveRenderContexts(), 1);
            if (hideFirst) {
                overlay->setVisible(false);
                player.stop();
            } else {
                player.stop();
                overlay->setVisible(false);
            }
            QTRY_COMPARE_WITH_TIMEOUT(MpvVideoItem::liveRenderContexts(), 0, 10000);
            QTRY_COMPARE_WITH_TIMEOUT(MpvCore::liveCount(), 0, 10000);
        }
    }

    // Touches that come quickly: a stop before the first frame of a new core was drawn, and an
    // open right after a stop, while the old core still has its render context or is ending.
    // Each time the player plays with its newest core alone, and every older one ends.
    void quickStopsAndOpensLeaveOneCorePlaying_data()
    {
        QTest::addColumn<bool>("stopBeforeTheFirstFrame");
        QTest::newRow("opened again right after a stop") << false;
        QTest::newRow("stopped before the first frame, opened again") << true;
    }

    void quickStopsAndOpensLeaveOneCorePlaying()
    {
        QFETCH(bool, stopBeforeTheFirstFrame);
        SKIP_WITHOUT_DISPLAY();
        QTRY_COMPARE_WITH_TIMEOUT(MpvCore::liveCount(), 0, 10000);
        RenderScene scene;
        MpvPlayer &player = *scene.player;
        QQuickWindow &window = scene.window;
        MpvVideoItem *item = nullptr;
        QVERIFY(scene.showVideo(item));
        QVERIFY(player.open(video()));
        if (!stopBeforeTheFirstFrame)
            QTRY_VERIFY_WITH_TIMEOUT(player.isPlaying(), 10000);
        for (int round = 1; round <= 3; ++round) {
            std::weak_ptr<MpvCore> old = player.core();
            player.stop();
            QVERIFY(player.open(video()));
            QVERIFY(player.core() != old.lock());
            if (!stopBeforeTheFirstFrame)
                QTRY_VERIFY_WITH_TIMEOUT(player.isPlaying(), 10000);
            QTRY_VERIFY_WITH_TIMEOUT(old.expired(), 10000);
        }
        QTRY_VERIFY_WITH_TIMEOUT(player.hasRenderContext(), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(player.isPlaying(), 10000);
        QCOMPARE(MpvVideoItem::liveRenderContexts(), 1);
        QTRY_COMPARE_WITH_TIMEOUT(MpvCore::liveCount(), 1, 10000);
        QTRY_VERIFY_WITH_TIMEOUT(window.grabWindow().pixelColor(QPoint(270, 480)) != QColor(Qt::red), 5000);
        player.stop();
        QTRY_COMPARE_WITH_TIMEOUT(MpvVideoItem::liveRenderContexts(), 0, 10000);
        QTRY_COMPARE_WITH_TIMEOUT(MpvCore::liveCount(), 0, 10000);
    }

    // The picture lands where the item is on the window, upright, when the item is not at the
    // window's origin and when one of its parents moves.
    void pictureFollowsTheItemOnTheWindow()
    {
        SKIP_WITHOUT_DISPLAY();
        RenderScene scene;
        MpvPlayer &player = *scene.player;
        QVERIFY2(player.isValid(), qPrintable(player.errorString()));
        QQuickWindow &window = scene.window;
        auto *holder = new QQuickItem(window.contentItem());
        holder->setSize(QSizeF(270, 480));
        holder->setPosition(QPointF(0, 480));
        MpvVideoItem *item = nullptr;
        QVERIFY(scene.showVideo(item, holder, QSizeF(270, 480)));
        QVERIFY(player.open(video()));
        QTRY_VERIFY_WITH_TIMEOUT(player.isPlaying(), 10000);
        const auto red = [&window](QPoint at) { return window.grabWindow().pixelColor(at) == QColor(Qt::red); };
        // Bottom left quarter: the picture there, the window's colour above it.
        QTRY_VERIFY_WITH_TIMEOUT(!red(QPoint(135, 720)), 5000);
        QVERIFY(red(QPoint(135, 240)));
        QVERIFY(red(QPoint(405, 720)));
        // The parent moves to the right: the picture with it, also while no new frame comes.
        QCOMPARE(mpv_set_property_string(player.core()->handle, "pause", "yes"), 0);
        QTest::qWait(300);
        holder->setPosition(QPointF(270, 480));
        QTRY_VERIFY_WITH_TIMEOUT(!red(QPoint(405, 720)), 5000);
        QVERIFY(red(QPoint(135, 720)));
        player.stop();
    }

    // What the scene graph drew before the video leaves its GL state behind (a clipped item's
    // scissor): the picture still covers the whole item.
    void pictureIsWholeOverAClippedItem()
    {
        SKIP_WITHOUT_DISPLAY();
        RenderScene scene;
        MpvPlayer &player = *scene.player;
        QVERIFY2(player.isValid(), qPrintable(player.errorString()));
        QQmlEngine engine;
        QQmlComponent component(&engine);
        component.setData("import QtQuick\nItem { width: 540; height: 960; Item { clip: true; width: 100; height: 100;"
                          " Rectangle { width: 200; height: 200; color: 'blue' } } }",
                          QUrl());
        std::unique_ptr<QObject> root(component.create());
        QVERIFY2(root, qPrintable(component.errorString()));
        QQuickWindow &window = scene.window;
        qobject_cast<QQuickItem *>(root.get())->setParentItem(window.contentItem());
        MpvVideoItem *item = nullptr;
        QVERIFY(scene.showVideo(item));
        QVERIFY(player.open(video()));
        QTRY_VERIFY_WITH_TIMEOUT(player.isPlaying(), 10000);
        QTest::qWait(500);
        for (int i = 0; i < 5; ++i) {
            const QImage shot = window.grabWindow();
            for (const QPoint at : {QPoint(50, 50), QPoint(270, 480), QPoint(500, 900)})
                QVERIFY2(shot.pixelColor(at) != QColor(Qt::red), qPrintable(QStringLiteral("window colour at %1,%2").arg(at.x()).arg(at.y())));
        }
        player.stop();
    }

    // The item's own clip still cuts the picture.
    void pictureIsCutByItsParentsClip()
    {
        SKIP_WITHOUT_DISPLAY();
        RenderScene scene;
        MpvPlayer &player = *scene.player;
        QVERIFY2(player.isValid(), qPrintable(player.errorString()));
        QQuickWindow &window = scene.window;
        auto *holder = new QQuickItem(window.contentItem());
        holder->setSize(QSizeF(270, 480));
        holder->setClip(true);
        MpvVideoItem *item = nullptr;
        QVERIFY(scene.showVideo(item, holder));
        QVERIFY(player.open(video()));
        QTRY_VERIFY_WITH_TIMEOUT(player.isPlaying(), 10000);
        const auto red = [&window](QPoint at) { return window.grabWindow().pixelColor(at) == QColor(Qt::red); };
        QTRY_VERIFY_WITH_TIMEOUT(!red(QPoint(135, 240)), 5000);
        QVERIFY(red(QPoint(405, 720)));
        player.stop();
    }

    // What Qt Quick draws over the video after the blit (mpv's framebuffer is smaller than the
    // window, with a viewport and framebuffers of its own) lands where it belongs.
    void itemsOverThePictureAreDrawnInPlace()
    {
        SKIP_WITHOUT_DISPLAY();
        RenderScene scene;
        MpvPlayer &player = *scene.player;
        QVERIFY2(player.isValid(), qPrintable(player.errorString()));
        QQuickWindow &window = scene.window;
        auto *item = new MpvVideoItem(window.contentItem());
        item->setSize(QSizeF(270, 480));
        item->setPosition(QPointF(0, 480));
        item->setPlayer(&player);
        QQmlEngine engine;
        QQmlComponent component(&engine);
        component.setData("import QtQuick\nRectangle { x: 440; y: 860; width: 100; height: 100; color: 'lime' }", QUrl());
        std::unique_ptr<QObject> over(component.create());
        QVERIFY2(over, qPrintable(component.errorString()));
        qobject_cast<QQuickItem *>(over.get())->setParentItem(window.contentItem());
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QVERIFY(player.open(video()));
        QTRY_VERIFY_WITH_TIMEOUT(player.isPlaying(), 10000);
        QTest::qWait(500);
        for (int i = 0; i < 5; ++i) {
            const QImage shot = window.grabWindow();
            QCOMPARE(shot.pixelColor(QPoint(490, 910)), QColor(Qt::green));
            QCOMPARE(shot.pixelColor(QPoint(400, 910)), QColor(Qt::red));
            QVERIFY(shot.pixelColor(QPoint(135, 720)) != QColor(Qt::red));
        }
        player.stop();
    }

    void refusesAnythingButLocalFilesAndHttp_data()
    {
        QTest::addColumn<QString>("media");
        QTest::newRow("empty") << QString();
        QTest::newRow("mpv's lavfi") << "lavfi://testsrc";
        QTest::newRow("edl") << "edl://a.mp4,0,1";
        QTest::newRow("ftp") << "ftp://127.0.0.1/x.mp4";
        QTest::newRow("relative path") << "videos/x.mp4";
        QTest::newRow("missing file") << "/nonexistent/screensaver.mp4";
        QTest::newRow("option lookalike") << "--script=/tmp/x.lua";
        QTest::newRow("http without host") << "http:///x.mp4";
    }

    void refusesAnythingButLocalFilesAndHttp()
    {
        QFETCH(QString, media);
        MpvPlayer player;
        QVERIFY(!player.open(media));
        QCOMPARE(player.loadCount(), 0);
        QVERIFY(player.media().isEmpty());
    }

    void renderOutputWaitsForTheRenderContext()
    {
        MpvPlayer::setDefaultOutput(MpvPlayer::Output::Render);
        MpvPlayer player;
        MpvPlayer::setDefaultOutput(MpvPlayer::Output::Null);
        QVERIFY(player.isValid());
        QVERIFY(player.open(video()));
        // No video item has made its render context: nothing is loaded yet.
        QVERIFY(player.isWaitingForRenderContext());
        QCOMPARE(player.loadCount(), 0);
        // Stopped before that: nothing is loaded later either.
        player.stop();
        QVERIFY(!player.isWaitingForRenderContext());
    }

    // A stream is played only from a server whose certificate checks out: the project's test
    // authority stands in for a public one (only when the player is told of it), a self-signed
    // certificate (anyone on the kiosk's network) is refused, and so is the test authority's
    // own certificate against the system's store alone.
    void streamsOnlyFromACheckedServer_data()
    {
        QTest::addColumn<QString>("certificate");
        QTest::addColumn<bool>("trustTestCa");
        QTest::addColumn<bool>("plays");
        QTest::newRow("certificate of a trusted authority") << "server" << true << true;
        QTest::newRow("self-signed certificate") << "untrusted" << true << false;
        QTest::newRow("unknown authority, system store") << "server" << false << false;
    }

    void streamsOnlyFromACheckedServer()
    {
        QFETCH(QString, certificate);
        QFETCH(bool, trustTestCa);
        QFETCH(bool, plays);
        const QString tls = QStringLiteral(KELVO_TEST_DATA_DIR "/tls");
        FakeHttpServer server;
        server.useTls(tls, certificate);
        QVERIFY(server.start());
        QFile file(video());
        QVERIFY(file.open(QIODevice::ReadOnly));
        server.on("GET", QStringLiteral("clip.mp4"), FakeAnswer::raw(200, file.readAll(), "video/mp4"));

        MpvPlayer::setTlsCaFileForTests(trustTestCa ? tls + QStringLiteral("/test-ca.pem") : QString());
        MpvPlayer player;
        MpvPlayer::setTlsCaFileForTests({});
        QVERIFY(player.isValid());
        QSignalSpy loaded(&player, &MpvPlayer::fileLoaded);
        QSignalSpy failed(&player, &MpvPlayer::playbackFailed);
        QVERIFY(player.open(server.siteAddress() + QStringLiteral("/clip.mp4")));
        QTRY_VERIFY_WITH_TIMEOUT(loaded.count() + failed.count() > 0, 15000);
        QCOMPARE(loaded.count() > 0, plays);
        QCOMPARE(failed.count() > 0, !plays);
        if (!plays)
            QCOMPARE(server.count(QStringLiteral("clip.mp4")), 0); // nothing was asked of it
    }

    // A file of the screensaver cache is one plain video: a playlist or an EDL file in its place
    // (what any 200 answer might have left there) must not make mpv open what it names.
    // A touch while the stream waits on a server that does not answer, or stalled midway: the
    // stopped core still ends (mpv gives up on the connection), and no player waits on it.
    void aCoreWaitingOnTheNetworkStillEnds_data()
    {
        QTest::addColumn<bool>("halfSent");
        QTest::newRow("no answer") << false;
        QTest::newRow("stalled midway") << true;
    }

    void aCoreWaitingOnTheNetworkStillEnds()
    {
        QFETCH(bool, halfSent);
        QTRY_COMPARE_WITH_TIMEOUT(MpvCore::liveCount(), 0, 10000);
        FakeHttpServer server;
        QVERIFY(server.start());
        QFile file(video());
        QVERIFY(file.open(QIODevice::ReadOnly));
        const FakeAnswer answer = FakeAnswer::raw(200, file.readAll(), "video/mp4");
        server.on("GET", QStringLiteral("clip.mp4"), halfSent ? FakeAnswer::stalled(answer) : FakeAnswer::hang());
        MpvPlayer player;
        QVERIFY(player.open(server.siteAddress() + QStringLiteral("/clip.mp4")));
        QTRY_VERIFY_WITH_TIMEOUT(server.heldCount() > 0, 10000);
        player.stop();
        QTRY_COMPARE_WITH_TIMEOUT(MpvCore::liveCount(), 0, 10000);
        QVERIFY(player.open(video()));
        QSignalSpy loaded(&player, &MpvPlayer::fileLoaded);
        QVERIFY(loaded.wait(10000));
    }

    void aFileThatNamesOtherMediaIsNotFollowed_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::newRow("m3u playlist") << QByteArray("#EXTM3U\n") + video().toUtf8() + '\n';
        QTest::newRow("plain playlist") << video().toUtf8() + '\n';
        QTest::newRow("mpv EDL") << QByteArray("# mpv EDL v0\n") + video().toUtf8() + ",0,1\n";
        QTest::newRow("ffconcat") << QByteArray("ffconcat version 1.0\nfile '") + video().toUtf8() + "'\n";
    }

    void aFileThatNamesOtherMediaIsNotFollowed()
    {
        QFETCH(QByteArray, content);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("screensaver_0123.mp4"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content);
        file.close();

        MpvPlayer player;
        QSignalSpy loaded(&player, &MpvPlayer::fileLoaded);
        QSignalSpy failed(&player, &MpvPlayer::playbackFailed);
        QVERIFY(player.open(path));
        QTRY_VERIFY_WITH_TIMEOUT(loaded.count() + failed.count() > 0, 10000);
        QTest::qWait(200); // a followed entry would load right after the first file
        QCOMPARE(loaded.count(), 0);
        QVERIFY(failed.count() > 0);
    }

private:
    static QString video()
    {
        return QDir(demo::DemoBackend::defaultAssetsDir()).filePath(QStringLiteral("videos/screensaver_portrait.mp4"));
    }

    static QString property(const MpvPlayer &player, const char *name)
    {
        char *value = mpv_get_property_string(player.core()->handle, name);
        const QString text = value ? QString::fromUtf8(value) : QString();
        mpv_free(value);
        return text;
    }
};

// The video item needs a window and OpenGL.
int main(int argc, char *argv[])
{
    // The offscreen platform has no OpenGL for the video item; a display, where there is one, has.
    if (qEnvironmentVariable("QT_QPA_PLATFORM") == QLatin1String("offscreen") && qEnvironmentVariableIsSet("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "xcb");
    QQuickWindow::setGraphicsApi(QSGRendererInterface::OpenGL);
    QGuiApplication app(argc, argv);
    TestMpvPlayer test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}
#include "tst_mpv_player.moc"
