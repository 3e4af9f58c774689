// The home screen's state: the screensaver (idle time, choice of URL, the video cache and its
// failures, the touch that ends it), the kiosk block and tagline, and the pull-down refresh.

#include "support/screen_fixture.h"

#include <QCryptographicHash>
#include <QSignalSpy>

using namespace kelvo;
using namespace kelvo::test;

namespace {
// These tests drive the home screen's state against a fake backend and check what it shows, what
// the player has loaded, what lies in the cache directory and which requests went out. Where the
// edge of the idle time matters, g_now replaces the clock and the test calls runIdleCheck()
// itself; elsewhere scaled time really passes and the test waits for the result. g_now sits at
// namespace scope so that the clock lambdas can read it without a capture. It keeps its value
// between tests, so a test that uses it sets it before opening the screen.
qint64 g_now = 0;

// Requests of the kiosk's own downloads, not of the player streaming the same URL.
int downloads(const FakeBackend &backend, const QString &path)
{
    int n = 0;
    for (const FakeRequest &r : backend.requests(path)) {
        // Lower case makes the match independent of how the agent is written. libmpv and FFmpeg's
        // libavformat name themselves here; an agent with neither word, an empty one included,
        // counts as a download.
        const QByteArray agent = r.header("User-Agent").toLower();
        if (!agent.contains("mpv") && !agent.contains("lavf"))
            ++n;
    }
    return n;
}
} // namespace

class TestHomeScreen : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { ScreenFixture::initTestCase(); }
    // Qt Test runs init() and cleanup() around each data row, not just around each test function,
    // so the rows of one table do not build on each other.
    void init() { f.init(); }
    void cleanup()
    {
        f.cleanup();
        // An empty function takes the test clock away. If it stayed, g_now would stand still and
        // the tests that wait for real time to pass would not see the screensaver start.
        HomeScreenState::setClockForTests({});
    }

    void videoScreensaverPlaysFromItsCachedFileAndATouchEndsIt()
    {
        const QByteArray video = demoVideo();
        // Without this an empty demo file would still pass the byte comparison below, as empty
        // against empty.
        QVERIFY(!video.isEmpty());
        f.backend->on("GET", QStringLiteral("/kiosk/videos/Clip.MP4"), FakeAnswer::raw(200, video, "video/mp4"));
        const QString url = f.backend->siteAddress() + QStringLiteral("/kiosk/videos/Clip.MP4");
        KioskConfig::setPortraitScreensaver(url);
        HomeScreenState *home = f.openHome();

        QTRY_VERIFY(home->screensaverActive());
        QVERIFY(!home->screensaverIsImage());
        QCOMPARE(home->screensaverUrl(), url);
        const QString path = f.cachedVideoPath(url);
        // The name is built from the MD5 of the complete URL, as 32 hex digits, and the extension
        // keeps its upper case: "Clip.MP4" gives "screensaver_<digits>.MP4".
        QCOMPARE(QFileInfo(path).fileName(),
            QStringLiteral("screensaver_%1.MP4")
                .arg(QString::fromLatin1(QCryptographicHash::hash(url.toUtf8(), QCryptographicHash::Md5).toHex())));
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        // The file must hold the served bytes in full before the player gets its path; a partly
        // written file would fail here.
        QCOMPARE(file.readAll(), video);
        QVERIFY(home->player());
        QCOMPARE(home->player()->media(), path);
        // One request from the kiosk itself. The player's own requests are filtered out, so they
        // can't blur the count.
        QCOMPARE(downloads(*f.backend, QStringLiteral("/kiosk/videos/Clip.MP4")), 1);

        // A touch hides it and stops the video.
        MpvPlayer *player = home->player();
        home->resetInactivityTimer();
        QVERIFY(!home->screensaverActive());
        // The touch empties the player but does not delete it, which is why the pointer may be
        // used here and compared again below.
        QVERIFY(player->media().isEmpty());

        // 30 s later again: the same player, from the file, without a request.
        QTRY_VERIFY(home->screensaverActive());
        QCOMPARE(home->player(), player);
        QCOMPARE(player->media(), path);
        // The count is still 1 after the second start, which shows that the cached file was found
        // and not fetched anew.
        QCOMPARE(downloads(*f.backend, QStringLiteral("/kiosk/videos/Clip.MP4")), 1);
    }

    void screensaverStartsAtThirtySeconds_data()
    {
        QTest::addColumn<int>("elapsed");
        QTest::addColumn<bool>("shown");
        // The row names give unscaled seconds, while elapsed is in scaled milliseconds, so the
        // limits move along with the time scale of the test run.
        const int idle = TimeScale::scaled(HomeScreenState::kScreensaverIdleMs);
        QTest::newRow("29 s") << idle - TimeScale::scaled(1000) << false;
        // Together with the next row this pins the comparison: one millisecond less than the idle
        // time shows nothing, exactly the idle time shows the screensaver.
        QTest::newRow("just under 30 s") << idle - 1 << false;
        QTest::newRow("30 s") << idle << true;
        QTest::newRow("31 s") << idle + TimeScale::scaled(1000) << true;
    }

    void screensaverStartsAtThirtySeconds()
    {
        QFETCH(int, elapsed);
        QFETCH(bool, shown);
        g_now = 1'000'000;
        // The clock has to be in place before the home screen opens, because the idle time is
        // measured from then. Only the difference counts: 1'000'000 is merely a starting point.
        HomeScreenState::setClockForTests([] { return g_now; });
        KioskConfig::setPortraitScreensaver(f.backend->siteAddress() + QStringLiteral("/kiosk/images/s.JPG"));
        HomeScreenState *home = f.openHome();
        g_now += elapsed;
        // A direct call decides at once, so the result can be read on the next line without
        // waiting. This works because a picture needs no download first, unlike a video.
        home->runIdleCheck();
        QCOMPARE(home->screensaverActive(), shown);
        if (shown) {
            // The suffix test ignores case: a still picture, no player.
            QVERIFY(home->screensaverIsImage());
            // The player comes into being only when a video needs it; a picture leaves it null.
            QVERIFY(!home->player());
        }
    }

    void nothingAboveTheHomeScreenIsCovered_data()
    {
        QTest::addColumn<bool>("sheet");
        QTest::newRow("a sheet above") << true;
        QTest::newRow("a screen above") << false;
    }

    void nothingAboveTheHomeScreenIsCovered()
    {
        QFETCH(bool, sheet);
        g_now = 1'000'000;
        HomeScreenState::setClockForTests([] { return g_now; });
        KioskConfig::setPortraitScreensaver(f.backend->siteAddress() + QStringLiteral("/kiosk/images/s.png"));
        HomeScreenState *home = f.openHome();
        // A responder that does nothing leaves the sheet open until the test closes it by its id.
        Presenter::instance()->setResponder([](int, const PresenterRequest &) {});
        int sheetId = 0;
        if (sheet) {
            PresenterRequest request;
            request.title = QStringLiteral("Anything");
            sheetId = Presenter::instance()->open(request);
        } else {
            f.nav->push(makeScreenRoute(Screen::GetStarted));
        }
        const int idle = TimeScale::scaled(HomeScreenState::kScreensaverIdleMs);
        // Three times the idle time is far past the limit, so only the sheet or screen on top can
        // explain that nothing starts.
        g_now += idle * 3;
        home->runIdleCheck();
        QVERIFY(!home->screensaverActive());

        if (sheet)
            Presenter::instance()->close(sheetId);
        else
            f.nav->pop();
        // The 30 s count from the moment the home screen is on top again.
        g_now += idle - 1;
        // By now 4 * idle - 1 ms have passed since the screen opened. An idle time that ran on
        // underneath the sheet or screen would start the screensaver here.
        home->runIdleCheck();
        QVERIFY(!home->screensaverActive());
        // This last millisecond completes exactly one idle time since the home screen was
        // uncovered.
        g_now += 1;
        home->runIdleCheck();
        QVERIFY(home->screensaverActive());
    }

    void screensaverAndBackgroundByWindowShape_data()
    {
        QTest::addColumn<QSizeF>("window");
        QTest::addColumn<QString>("portrait");
        QTest::addColumn<QString>("landscape");
        QTest::addColumn<QString>("expected");
        // The addresses are only compared as strings; the test does not depend on anything
        // answering there.
        const QString p = QStringLiteral("http://127.0.0.1:1/p.png");
        const QString l = QStringLiteral("http://127.0.0.1:1/l.png");
        QTest::newRow("portrait window") << QSizeF(540, 960) << p << l << p;
        QTest::newRow("landscape window") << QSizeF(960, 540) << p << l << l;
        // The tie goes to portrait: landscape needs a width greater than the height, and 800 is
        // not greater than 800.
        QTest::newRow("square is portrait") << QSizeF(800, 800) << p << l << p;
        // If the setting for the window's shape is empty, the other one is used, in either
        // direction.
        QTest::newRow("portrait, only landscape") << QSizeF(540, 960) << QString() << l << l;
        QTest::newRow("landscape, only portrait") << QSizeF(960, 540) << p << QString() << p;
        QTest::newRow("none") << QSizeF(540, 960) << QString() << QString() << QString();
    }

    void screensaverAndBackgroundByWindowShape()
    {
        QFETCH(QSizeF, window);
        QFETCH(QString, portrait);
        QFETCH(QString, landscape);
        QFETCH(QString, expected);
        KioskConfig::setPortraitScreensaver(portrait);
        KioskConfig::setLandscapeScreensaver(landscape);
        // Background and screensaver are separate settings with the same choice rule. Both get the
        // same pair of URLs here, so one expected value covers both.
        KioskConfig::setPortraitBg(portrait);
        KioskConfig::setLandscapeBg(landscape);
        HomeScreenState *home = f.openHome();
        // The shape is set after opening, so both URLs must follow the current window size and not
        // one fixed when the screen was created.
        home->setWindowSize(window);
        QCOMPARE(home->screensaverUrlForShape(), expected);
        QCOMPARE(home->backgroundUrl(), expected);
    }

    void cacheFileNameAndKind_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("extension");
        QTest::addColumn<bool>("image");
        QTest::newRow("extension as written") << "https://cdn.example/media/Clip.MP4" << "MP4" << false;
        QTest::newRow("image, any case") << "https://cdn.example/a/B.JPG" << "JPG" << true;
        // The two checks look at different parts. The extension comes from the path, "jpg", while
        // the picture test looks at the end of the whole URL, "?v=2", and so finds no picture.
        QTest::newRow("query behind .jpg is a video") << "https://cdn.example/a/b.jpg?v=2" << "jpg" << false;
        QTest::newRow("no path") << "https://cdn.example" << "mp4" << false;
        QTest::newRow("path ends with /") << "https://cdn.example/videos/" << "mp4" << false;
        // Without a dot the whole last segment is taken as the extension: "loop" has 4 letters and
        // passes, while "screensaver" in the row below has 11 and falls back to "mp4".
        QTest::newRow("segment without a dot") << "https://cdn.example/videos/loop" << "loop" << false;
        QTest::newRow("webm") << "https://cdn.example/v/intro.webm" << "webm" << false;
        // Anything but 1 to 5 letters or digits becomes "mp4": the name stays a plain file name.
        QTest::newRow("too long") << "https://cdn.example/videos/screensaver" << "mp4" << false;
        // Decoded, this reads "a.m/../x". None of it may reach the file name, or the name could
        // point out of the cache directory.
        QTest::newRow("encoded slash") << "https://cdn.example/v/a.m%2F..%2Fx" << "mp4" << false;
        QTest::newRow("encoded dots") << "https://cdn.example/v/x.%2E%2E" << "mp4" << false;
        // Nothing follows the dot, and an extension of 0 characters is below the minimum of 1.
        QTest::newRow("trailing dot") << "https://cdn.example/v/x." << "mp4" << false;
        // The last character is a letter, but not an ASCII one, so a test for letters in the
        // Unicode sense would wrongly let it through.
        QTest::newRow("not ascii") << "https://cdn.example/v/x.m\u00e4" << "mp4" << false;
    }

    void cacheFileNameAndKind()
    {
        QFETCH(QString, url);
        QFETCH(QString, extension);
        QFETCH(bool, image);
        QCOMPARE(HomeScreensaverCache::extensionOf(url), extension);
        const QString name = HomeScreensaverCache::fileNameOf(url);
        // The hash covers the URL as given, query included, so two URLs that differ only in their
        // query get separate files.
        QCOMPARE(name, QStringLiteral("screensaver_") + QString::fromLatin1(QCryptographicHash::hash(url.toUtf8(), QCryptographicHash::Md5).toHex()) + QLatin1Char('.') + extension);
        // fileName() cuts off everything up to the last slash, so equality proves that the name
        // contains no directory part.
        QCOMPARE(QFileInfo(name).fileName(), name);
        QCOMPARE(HomeScreenState::isImageUrl(url), image);
    }

    void failedDownloadStreamsTheUrlAndCachesNothing_data()
    {
        QTest::addColumn<QString>("failure");
        QTest::newRow("404") << "404";
        QTest::newRow("broken off") << "truncated";
        QTest::newRow("stalled") << "stall";
        QTest::newRow("dropped") << "drop";
    }

    void failedDownloadStreamsTheUrlAndCachesNothing()
    {
        QFETCH(QString, failure);
        const QByteArray video = demoVideo();
        const QString path = QStringLiteral("/kiosk/videos/loop.mp4");
        // The handler and the test share this flag through the pointer. The lambda copies its
        // captures, so a plain bool changed by the test would not reach it.
        auto failing = std::make_shared<bool>(true);
        f.backend->on("GET", path, [failing, failure, video](const FakeRequest &) {
            const FakeAnswer ok = FakeAnswer::raw(200, video, "video/mp4");
            if (!*failing)
                return ok;
            if (failure == QLatin1String("404"))
                return FakeAnswer::failure(QStringLiteral("Not found"), 404);
            if (failure == QLatin1String("truncated"))
                return FakeAnswer::truncated(ok);
            if (failure == QLatin1String("drop"))
                return FakeAnswer::drop();
            // The "stall" row: no answer arrives and the test releases none, so the download has
            // to give up by itself.
            return FakeAnswer::hang();
        });
        const QString url = f.backend->siteAddress() + path;
        KioskConfig::setPortraitScreensaver(url);
        HomeScreenState *home = f.openHome();

        // The video is streamed from its URL, and no file exists under the cache name.
        QTRY_VERIFY(home->screensaverActive());
        QCOMPARE(home->player()->media(), url);
        QVERIFY(!QFileInfo::exists(f.cachedVideoPath(url)));
        // The whole directory is listed, not just the final name, so that a partial file left
        // under another name is noticed as well.
        QCOMPARE(QDir(HomeScreensaverCache::directory()).entryList(QDir::Files), QStringList());

        // The next screensaver tries the download again.
        *failing = false;
        // How many attempts the first part made is not fixed, so only the increase counts.
        const int before = downloads(*f.backend, path);
        home->resetInactivityTimer();
        QTRY_VERIFY(home->screensaverActive());
        // Exactly one more download: the earlier failure is not remembered as final, and the
        // success is not fetched twice.
        QCOMPARE(downloads(*f.backend, path), before + 1);
        QCOMPARE(home->player()->media(), f.cachedVideoPath(url));
        QVERIFY(QFileInfo::exists(f.cachedVideoPath(url)));
    }

    void videoReadyAfterATouchIsNotShownOverTheCustomer()
    {
        const QString path = QStringLiteral("/kiosk/videos/slow.mp4");
        f.backend->on("GET", path, FakeAnswer::hang());
        const QString url = f.backend->siteAddress() + path;
        KioskConfig::setPortraitScreensaver(url);
        HomeScreenState *home = f.openHome();
        QTRY_VERIFY(home->isPreparingVideo());
        // The request must have reached the backend before it can be released; that the state is
        // preparing does not prove this yet.
        QVERIFY(f.backend->waitForRequests(path));

        home->resetInactivityTimer(); // the customer arrives while the video downloads
        // The spy is set up before the answer is released, so that the signal can't be missed.
        QSignalSpy prepared(home, &HomeScreenState::videoPrepared);
        QVERIFY(f.backend->releaseHeld(path, FakeAnswer::raw(200, demoVideo(), "video/mp4")));
        QVERIFY(prepared.wait());
        QVERIFY(!home->screensaverActive());
        // The touch cancels showing the video, not keeping it: the finished download stays in the
        // cache for the next idle time.
        QVERIFY(QFileInfo::exists(f.cachedVideoPath(url)));
        // Once the customer has gone, it shows, from the file.
        QTRY_VERIFY(home->screensaverActive());
        QCOMPARE(home->player()->media(), f.cachedVideoPath(url));
    }

    void changedScreensaverUrlClosesTheScreensaver()
    {
        KioskConfig::setPortraitScreensaver(f.backend->siteAddress() + QStringLiteral("/kiosk/images/a.png"));
        HomeScreenState *home = f.openHome();
        QTRY_VERIFY(home->screensaverActive());
        // Changing the other shape's setting is enough. The screensaver closes within this call,
        // without a touch, so the next line need not wait.
        KioskConfig::setLandscapeScreensaver(f.backend->siteAddress() + QStringLiteral("/kiosk/images/b.png"));
        QVERIFY(!home->screensaverActive());
    }

    void onlyHttpVideosAreHandedToThePlayer_data()
    {
        QTest::addColumn<QString>("url");
        QTest::newRow("ftp") << "ftp://127.0.0.1/x.mp4";
        QTest::newRow("file") << "file:///etc/passwd";
        // mpv would open this by itself as an FFmpeg filter source, without any file or server, so
        // the scheme has to be checked before the player gets the URL.
        QTest::newRow("mpv protocol") << "lavfi://testsrc";
        QTest::newRow("no scheme") << "videos/x.mp4";
    }

    void onlyHttpVideosAreHandedToThePlayer()
    {
        QFETCH(QString, url);
        KioskConfig::setPortraitScreensaver(url);
        HomeScreenState *home = f.openHome();
        // Something that must not happen can't be waited for, so the test lets twice the idle time
        // pass and then looks.
        QTest::qWait(TimeScale::scaled(HomeScreenState::kScreensaverIdleMs) * 2);
        QVERIFY(!home->screensaverActive());
        QVERIFY(!home->player());
        // The player's own check refuses the URL too, independently of the home screen.
        QVERIFY(!MpvPlayer::isPlayableMedia(url));
        QCOMPARE(QDir(HomeScreensaverCache::directory()).entryList(QDir::Files), QStringList());
    }

    // A server whose certificate is refused gets no second chance through the player: nothing
    // is cached, nothing is streamed, and the download is tried again only after a pause.
    void refusedCertificateIsNeverStreamed()
    {
        FakeHttpServer server;
        // This needs a server of its own, because the certificate is chosen before it starts.
        server.useTls(QStringLiteral(KELVO_TEST_DATA_DIR "/tls"), QStringLiteral("untrusted"));
        QVERIFY(server.start());
        server.on("GET", QStringLiteral("clip.mp4"), FakeAnswer::raw(200, demoVideo(), "video/mp4"));
        const QString url = server.siteAddress() + QStringLiteral("/clip.mp4");
        KioskConfig::setPortraitScreensaver(url);
        HomeScreenState *home = f.openHome();
        QSignalSpy prepared(home, &HomeScreenState::videoPrepared);

        // videoPrepared also comes after a failed attempt, so it marks the end of the attempt and
        // not its success.
        QVERIFY(prepared.wait(10000));
        QTest::qWait(TimeScale::scaled(HomeScreenState::kScreensaverIdleMs));
        QVERIFY(!home->screensaverActive());
        // Whether a player exists is left open; what matters is that no media was handed to it.
        QVERIFY(!home->player() || home->player()->media().isEmpty());
        // The connection ends in the TLS handshake, before any HTTP request is sent, so the server
        // counts none.
        QCOMPARE(server.count(QStringLiteral("*")), 0);
        QCOMPARE(QDir(HomeScreensaverCache::directory()).entryList(QDir::Files), QStringList());
        // Not at every idle check: once more after the pause.
        QCOMPARE(prepared.count(), 1);
        // The first attempt was followed by a full idle time without a second one. The second must
        // come by itself, with four times the retry pause as the upper limit.
        QTRY_COMPARE_WITH_TIMEOUT(prepared.count(), 2, TimeScale::scaled(HomeScreenState::kVideoRetryMs) * 4);
        QVERIFY(!home->screensaverActive());
    }

    // Only a video is kept: a Wi-Fi login page or an error page answered with 200 is neither
    // cached nor played.
    void answerThatIsNoVideoIsNeverCached_data()
    {
        QTest::addColumn<QByteArray>("contentType");
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("login page") << QByteArray("text/html; charset=utf-8")
                                    << QByteArray("<html><body>Sign in to the Wi-Fi</body></html>");
        // Playlists and EDL files, as in the next row, are plain text that mpv would follow to
        // other addresses or local files, so playing such an answer would open something else than
        // the configured video.
        QTest::newRow("playlist") << QByteArray("audio/x-mpegurl") << QByteArray("#EXTM3U\nhttp://10.0.0.1/x.mp4\n");
        QTest::newRow("no type") << QByteArray() << QByteArray("# mpv EDL v0\n/etc/hosts\n");
    }

    void answerThatIsNoVideoIsNeverCached()
    {
        QFETCH(QByteArray, contentType);
        QFETCH(QByteArray, body);
        const QString path = QStringLiteral("/kiosk/videos/loop.mp4");
        // The status is 200 in each row, so the refusal has to come from the content type or the
        // body, not from an HTTP error.
        FakeAnswer answer = FakeAnswer::raw(200, body, contentType);
        f.backend->on("GET", path, answer);
        const QString url = f.backend->siteAddress() + path;
        KioskConfig::setPortraitScreensaver(url);
        HomeScreenState *home = f.openHome();
        QSignalSpy prepared(home, &HomeScreenState::videoPrepared);
        QVERIFY(prepared.wait(10000));
        QTest::qWait(TimeScale::scaled(HomeScreenState::kScreensaverIdleMs));
        QVERIFY(!home->screensaverActive());
        QVERIFY(!home->player() || home->player()->media().isEmpty());
        QVERIFY(!QFileInfo::exists(f.cachedVideoPath(url)));
        QCOMPARE(QDir(HomeScreensaverCache::directory()).entryList(QDir::Files), QStringList());
        // count() includes the player's requests, unlike downloads(), so 1 rules out both
        // streaming and an early retry.
        QCOMPARE(f.backend->count(path), 1); // the player never asked for it
    }

    // A cached file that does not play is deleted, so that a later try downloads it anew.
    void cachedFileThatDoesNotPlayIsDeleted()
    {
        const QString path = QStringLiteral("/kiosk/videos/loop.mp4");
        f.backend->on("GET", path, FakeAnswer::raw(200, demoVideo(), "video/mp4"));
        const QString url = f.backend->siteAddress() + path;
        // The directory may not exist yet, and opening the file for writing does not create it.
        QVERIFY(QDir().mkpath(HomeScreensaverCache::directory()));
        // The junk lies under the very name the home screen derives from this URL, so it is taken
        // for a finished download.
        QFile junk(f.cachedVideoPath(url));
        QVERIFY(junk.open(QIODevice::WriteOnly));
        junk.write("<html><body>Sign in to the Wi-Fi</body></html>");
        junk.close();
        KioskConfig::setPortraitScreensaver(url);
        HomeScreenState *home = f.openHome();

        // The file goes only after an attempt to play it has failed, which takes real time in the
        // player, hence the longer limit.
        QTRY_VERIFY_WITH_TIMEOUT(!QFileInfo::exists(f.cachedVideoPath(url)), 10000);
        QVERIFY(!home->screensaverActive());
        // No request up to here: the file was accepted as cached, and its deletion does not start
        // a download at once.
        QCOMPARE(f.backend->count(path), 0);
        // After the pause the video is downloaded and played from its new file.
        QTRY_VERIFY_WITH_TIMEOUT(home->screensaverActive(), TimeScale::scaled(HomeScreenState::kVideoRetryMs) * 4);
        QCOMPARE(home->player()->media(), f.cachedVideoPath(url));
        QCOMPARE(downloads(*f.backend, path), 1);
    }

    void kioskBlockAndTagline_data()
    {
        QTest::addColumn<QVariantMap>("applied");
        QTest::addColumn<QVariantMap>("opened");
        QTest::addColumn<QStringList>("lines");
        auto content = [](const QString &text) { return QVariantMap{{QStringLiteral("home_page_content"), text}}; };
        // The text splits at line breaks into "A", "  " and "B ". Each part is trimmed and blank
        // ones are dropped, which leaves "A" and "B".
        QTest::newRow("data.kiosk") << QVariantMap{{"data", QVariantMap{{"kiosk", content("A\n  \nB ")}}}} << QVariantMap{}
                                    << QStringList{"A", "B"};
        // If "data" holds no "kiosk" block, "data" itself serves as the block.
        QTest::newRow("data without kiosk") << QVariantMap{{"data", content("Hot\nFresh\nFast")}} << QVariantMap{}
                                            << QStringList{"Hot", "Fresh", "Fast"};
        QTest::newRow("applied wins over opened") << QVariantMap{{"kiosk", content("X")}} << QVariantMap{{"kiosk", content("Y")}}
                                                  << QStringList{"X"};
        QTest::newRow("opened kiosk") << QVariantMap{} << QVariantMap{{"kiosk", content("Y")}} << QStringList{"Y"};
        // The map passed on opening may be the block itself, without a "kiosk" key around it. It
        // counts only when no configuration was applied.
        QTest::newRow("opened map itself") << QVariantMap{} << content("Z") << QStringList{"Z"};
        QTest::newRow("blank") << QVariantMap{{"data", QVariantMap{{"kiosk", content(" \n ")}}}} << QVariantMap{}
                               << QStringList{};
        QTest::newRow("missing") << QVariantMap{} << QVariantMap{} << QStringList{};
    }

    void kioskBlockAndTagline()
    {
        QFETCH(QVariantMap, applied);
        QFETCH(QVariantMap, opened);
        QFETCH(QStringList, lines);
        // Rows with an empty map skip this call, so they test a kiosk to which no configuration
        // was applied.
        if (!applied.isEmpty())
            KioskConfig::initialize(applied);
        HomeScreenState *home = f.openHome(opened);
        QCOMPARE(home->taglineLines(), lines);
        // Nothing at all without content, not even the prompt (the view hides it by this).
        QCOMPARE(home->homePageContent().isEmpty(), lines.isEmpty());
    }

    void refreshReloadsMenuAndConfigurationOnceAtATime()
    {
        HomeScreenState *home = f.openHome();
        // The first menu load has to be finished; otherwise its request could be mistaken below
        // for one made by the refresh.
        QTRY_VERIFY(MenuCacheService::instance()->isReady());
        // The image service must exist before its generation can be read.
        NetworkImages::create(nullptr, nullptr);
        const int generation = NetworkImages::instance()->generation();
        // Holding back the configuration keeps the refresh running, so that the second call meets
        // one in progress.
        f.backend->on("GET", QStringLiteral("kiosk/config"), FakeAnswer::hang());
        const int menuBefore = f.backend->count(QStringLiteral("menu/category-items"));

        QSignalSpy finished(home, &HomeScreenState::refreshFinished);
        home->refresh();
        QVERIFY(home->isRefreshing());
        // The generation rises within refresh() itself, before any answer has arrived.
        QVERIFY(NetworkImages::instance()->generation() > generation);
        QVERIFY(f.backend->waitForRequests(QStringLiteral("kiosk/config")));
        // The menu is requested again while the configuration is still held back, so the two
        // reloads do not wait for each other in that order.
        QTRY_VERIFY(f.backend->count(QStringLiteral("menu/category-items")) > menuBefore);
        home->refresh(); // while one runs: nothing
        // A wrongly sent second request gets 50 ms to reach the backend; without the pause the
        // count could be read too early.
        QTest::qWait(50);
        QCOMPARE(f.backend->count(QStringLiteral("kiosk/config")), 1);

        // An empty object is enough as an answer: the refresh ends even if the configuration
        // brings nothing new.
        QVERIFY(f.backend->releaseHeld(QStringLiteral("kiosk/config"), FakeAnswer::ok(QJsonObject{})));
        QVERIFY(finished.wait());
        QVERIFY(!home->isRefreshing());
    }

private:
    ScreenFixture f;
};

QTEST_MAIN(TestHomeScreen)
#include "tst_home_screen.moc"
