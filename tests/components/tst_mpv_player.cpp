// The screensaver's libmpv player: what it hands to mpv, looping and stopping, and that with the
// render output a file waits for the video item's render context. Runs mpv with vo=null and
// ao=null; nothing here depends on a picture being drawn.

#include "components/mpv_player.h"

#include "demo_backend.h"

#include <QDir>
#include <QSignalSpy>
#include <QTest>

#include <mpv/client.h>

using namespace kelvo;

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

        player.stop();
        QVERIFY(!player.isPlaying());
        QVERIFY(player.media().isEmpty());
        // Opened again: loaded again.
        QVERIFY(player.open(video()));
        QCOMPARE(player.loadCount(), 2);
        QVERIFY(loaded.wait(10000));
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

QTEST_GUILESS_MAIN(TestMpvPlayer)
#include "tst_mpv_player.moc"
