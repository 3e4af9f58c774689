// The screenshot walk's own rules: when it may run, what it writes, and how it reports a screen it
// cannot reach (the walk through the whole kiosk runs in scripts/screenshots.sh).

#include "support/screen_fixture.h"

#include "app/kiosk_app.h"
#include "core/time_scale.h"
#include "app/screenshots/screenshot_driver.h"
#include "components/image_providers.h"
#include "entry/get_started_screen_state.h"

#include <QElapsedTimer>
#include <QImage>
#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QTemporaryDir>

#include <QCoroTask>

using namespace kelvo;
using namespace kelvo::test;

namespace {

struct WalkResult
{
    bool done = false;
    QString error;
    QStringList written;
};

WalkResult walk(QQuickWindow *window, const QString &folder, QList<ScreenshotDriver::Step> steps)
{
    ScreenshotDriver driver(window, folder, std::move(steps));
    WalkResult result;
    result.done = QCoro::waitFor(driver.run());
    result.error = driver.error();
    result.written = driver.written();
    return result;
}

} // namespace

class TestScreenshotDriver : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        ScreenFixture::initTestCase();
        f.init();
        registerQmlSingletons(f.shell.get());
        m_engine = std::make_unique<QQmlApplicationEngine>();
        installImageProviders(*m_engine);
        QVERIFY(f.shell->show(*m_engine));
        m_window = qobject_cast<QQuickWindow *>(m_engine->rootObjects().constFirst());
        QVERIFY(m_window);
        QVERIFY(QTest::qWaitForWindowExposed(m_window));
    }

    void cleanupTestCase()
    {
        m_engine.reset();
        f.cleanup();
    }

    void folderOption_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("folder");
        QTest::addColumn<bool>("ok");
        QTest::newRow("absent") << QStringList{"kiosk", "--windowed"} << QString() << true;
        QTest::newRow("given") << QStringList{"kiosk", "--screenshots", "out/shots"} << "out/shots" << true;
        QTest::newRow("last, without folder") << QStringList{"kiosk", "--screenshots"} << QString() << false;
        QTest::newRow("another option instead") << QStringList{"kiosk", "--screenshots", "--windowed"} << QString()
                                                << false;
    }

    void folderOption()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, folder);
        QFETCH(bool, ok);
        bool parsed = !ok;
        QCOMPARE(ScreenshotDriver::outputFolderFromArguments(arguments, &parsed), folder);
        QCOMPARE(parsed, ok);
    }

    void previousFolderOption()
    {
        QCOMPARE(ScreenshotDriver::optionValue({"kiosk", "--screenshots-previous", "docs/screenshots"},
                                               ScreenshotDriver::kPreviousOption),
                 QStringLiteral("docs/screenshots"));
        QCOMPARE(ScreenshotDriver::optionValue({"kiosk", "--screenshots-previous"}, ScreenshotDriver::kPreviousOption),
                 QString());
        QCOMPARE(ScreenshotDriver::optionValue({"kiosk"}, ScreenshotDriver::kPreviousOption), QString());
    }

    // An earlier picture is kept only for rendering noise: a changed screen, however small the
    // change, gives a new file.
    void renderingNoiseIsTheSamePicture_data()
    {
        QTest::addColumn<int>("change");
        QTest::addColumn<QSize>("otherSize");
        QTest::addColumn<bool>("same");
        QTest::newRow("identical") << 0 << QSize(40, 60) << true;
        QTest::newRow("noise") << ScreenshotDriver::kSameColourTolerance << QSize(40, 60) << true;
        QTest::newRow("one pixel changed") << ScreenshotDriver::kSameColourTolerance + 1 << QSize(40, 60) << false;
        QTest::newRow("other size") << 0 << QSize(40, 61) << false;
    }

    void renderingNoiseIsTheSamePicture()
    {
        QFETCH(int, change);
        QFETCH(QSize, otherSize);
        QFETCH(bool, same);
        QImage earlier(40, 60, QImage::Format_RGB888);
        earlier.fill(QColor(100, 150, 200));
        QImage now(otherSize, QImage::Format_RGB888);
        now.fill(QColor(100, 150, 200));
        now.setPixelColor(7, 9, QColor(100, 150 + change, 200));
        QCOMPARE(ScreenshotDriver::looksTheSame(earlier, now), same);
        QCOMPARE(ScreenshotDriver::looksTheSame(now, earlier), same);
    }

    // The walk activates, orders and switches the kiosk's state: only against a backend on this
    // machine.
    void onlyALoopbackBackend_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<bool>("loopback");
        QTest::newRow("127.0.0.1") << "http://127.0.0.1:8787" << true;
        QTest::newRow("rest of 127/8") << "http://127.4.5.6:80" << true;
        QTest::newRow("::1") << "http://[::1]:8787" << true;
        QTest::newRow("localhost") << "http://LocalHost:8787" << true;
        QTest::newRow("remote https") << "https://backend.example.com" << false;
        QTest::newRow("private network") << "http://10.0.0.5:8787" << false;
        QTest::newRow("loopback-looking name") << "http://127.0.0.1.example.com" << false;
        QTest::newRow("user part") << "http://127.0.0.1@backend.example.com" << false;
        QTest::newRow("empty") << "" << false;
    }

    void onlyALoopbackBackend()
    {
        QFETCH(QString, address);
        QFETCH(bool, loopback);
        QCOMPARE(ScreenshotDriver::isLoopbackAddress(address), loopback);
    }

    // Steps on the way take no picture; each named step gives one PNG at the picture width, in
    // the kiosk's portrait proportions, once the window has its size; a step's own window size
    // is used for that step only.
    void writesOnePicturePerNamedStep()
    {
        QTemporaryDir out;
        const WalkResult result = walk(m_window, out.path(),
            {{QStringLiteral("start"), {}, [](ScreenshotDriver &d) { return d.navigator() != nullptr; }},
             {QString(), [](ScreenshotDriver &d) { d.navigator()->push(GetStartedScreenState::makeRoute()); },
              [](ScreenshotDriver &d) { return d.top<GetStartedScreenState>() != nullptr; }},
             {QStringLiteral("narrow"), {}, [](ScreenshotDriver &) { return true; }, QSize(540, 960)},
             {QStringLiteral("choice"), {}, [](ScreenshotDriver &d) { return d.top<GetStartedScreenState>() != nullptr; }}});
        QVERIFY2(result.done, qPrintable(result.error));
        QCOMPARE(result.written, (QStringList{"start.png", "narrow.png", "choice.png"}));
        QCOMPARE(QDir(out.path()).entryList(QDir::Files), (QStringList{"choice.png", "narrow.png", "start.png"}));
        for (const QString &file : result.written) {
            const QImage picture(QDir(out.path()).filePath(file));
            QCOMPARE(picture.size(), QSize(ScreenshotDriver::kPictureWidth, 960));
        }
        QCOMPARE(m_window->size(), QSize(ScreenshotDriver::kKioskWidth, ScreenshotDriver::kKioskHeight));

        // The same screen again with those pictures as the earlier ones: the earlier file is kept
        // byte for byte; a picture of another screen is written anew.
        QImage other(ScreenshotDriver::kPictureWidth, 960, QImage::Format_RGB888);
        other.fill(Qt::magenta);
        QVERIFY(other.save(QDir(out.path()).filePath(QStringLiteral("again.png"))));
        QFile earlier(QDir(out.path()).filePath(QStringLiteral("choice.png")));
        QVERIFY(earlier.open(QIODevice::ReadOnly));
        const QByteArray earlierBytes = earlier.readAll();
        QTemporaryDir next;
        ScreenshotDriver driver(m_window, next.path(),
            {{QStringLiteral("choice"), {}, [](ScreenshotDriver &d) { return d.top<GetStartedScreenState>() != nullptr; }},
             {QStringLiteral("again"), {}, [](ScreenshotDriver &) { return true; }}});
        driver.setPreviousFolder(out.path());
        QVERIFY2(QCoro::waitFor(driver.run()), qPrintable(driver.error()));
        QFile kept(QDir(next.path()).filePath(QStringLiteral("choice.png")));
        QVERIFY(kept.open(QIODevice::ReadOnly));
        QCOMPARE(kept.readAll(), earlierBytes);
        QVERIFY(!ScreenshotDriver::looksTheSame(QImage(QDir(next.path()).filePath(QStringLiteral("again.png"))), other));
        f.nav->pop();
    }

    // A screen that cannot be reached, or that has gone by the time its picture would be taken,
    // ends the walk with the step's name and the screen on top; nothing after it runs, and the
    // pictures before it stay.
    void unreachableStepEndsTheWalk_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<QString>("reason");
        QTest::newRow("never reached") << "never" << "not reached within";
        QTest::newRow("refused by its act") << "refuse" << "the menu lists no category \"Pizzas\"";
        QTest::newRow("gone before its picture") << "once" << "the screen went away before its picture was taken";
    }

    void unreachableStepEndsTheWalk()
    {
        QFETCH(QString, how);
        QFETCH(QString, reason);
        QTemporaryDir out;
        bool after = false;
        int checks = 0;
        const WalkResult result = walk(m_window, out.path(),
            {{QStringLiteral("first"), {}, [](ScreenshotDriver &) { return true; }},
             {QStringLiteral("cart"),
              [how](ScreenshotDriver &d) {
                  if (how == QLatin1String("refuse"))
                      d.refuse(QStringLiteral("the menu lists no category \"Pizzas\""));
              },
              [how, &checks](ScreenshotDriver &) { return how == QLatin1String("once") && ++checks == 1; }},
             {QStringLiteral("later"), [&after](ScreenshotDriver &) { after = true; },
              [](ScreenshotDriver &) { return true; }}});
        QVERIFY(!result.done);
        QVERIFY2(result.error.startsWith(QStringLiteral("Step 2 \"cart\": ") + reason), qPrintable(result.error));
        QVERIFY2(result.error.endsWith(QStringLiteral("(screen on top: Test Start)")), qPrintable(result.error));
        QVERIFY(!after);
        QCOMPARE(result.written, QStringList{"first.png"});
        QVERIFY(!QFile::exists(QDir(out.path()).filePath(QStringLiteral("cart.png"))));
    }

    // An act runs once unless the step asks for it to run again until its screen is there (for
    // warnings that open one after another).
    void repeatedActs_data()
    {
        QTest::addColumn<bool>("repeat");
        QTest::addColumn<bool>("done");
        QTest::newRow("once") << false << false;
        QTest::newRow("until reached") << true << true;
    }

    void repeatedActs()
    {
        QFETCH(bool, repeat);
        QFETCH(bool, done);
        QTemporaryDir out;
        int acts = 0;
        ScreenshotDriver::Step step{QString(), [&acts](ScreenshotDriver &) { ++acts; },
                                    [&acts](ScreenshotDriver &) { return acts >= 3; }};
        step.repeat = repeat ? ScreenshotDriver::Repeat::UntilReached : ScreenshotDriver::Repeat::Once;
        const WalkResult result = walk(m_window, out.path(), {step});
        QCOMPARE(result.done, done);
        QCOMPARE(acts, done ? 3 : 1);
    }

    // A step that waits on an outside service's own pace has a bound of its own instead of the
    // walk's; the failure names the bound that ran out.
    void ownReachBound_data()
    {
        QTest::addColumn<int>("ownBoundMs");
        QTest::addColumn<bool>("done");
        QTest::newRow("the walk's bound") << 0 << false;
        QTest::newRow("a longer bound of its own") << 3 * ScreenshotDriver::kReachTimeoutMs << true;
        QTest::newRow("a shorter bound of its own") << ScreenshotDriver::kReachTimeoutMs / 4 << false;
    }

    void ownReachBound()
    {
        QFETCH(int, ownBoundMs);
        QFETCH(bool, done);
        QTemporaryDir out;
        // Reached a little after the walk's own bound.
        const int reachedAfterMs = TimeScale::scaled(ScreenshotDriver::kReachTimeoutMs) * 3 / 2;
        QElapsedTimer since;
        ScreenshotDriver::Step step{QString(), [&since](ScreenshotDriver &) { since.start(); },
                                    [&since, reachedAfterMs](ScreenshotDriver &) { return since.elapsed() >= reachedAfterMs; }};
        step.reachTimeoutMs = ownBoundMs;
        const WalkResult result = walk(m_window, out.path(), {step});
        QCOMPARE(result.done, done);
        if (!done) {
            const int bound = TimeScale::scaled(ownBoundMs > 0 ? ownBoundMs : ScreenshotDriver::kReachTimeoutMs);
            QVERIFY2(result.error.contains(QStringLiteral("not reached within %1 s").arg(bound / 1000.0)),
                     qPrintable(result.error));
        }
    }

private:
    ScreenFixture f;
    std::unique_ptr<QQmlApplicationEngine> m_engine;
    QQuickWindow *m_window = nullptr;
};

QTEST_MAIN(TestScreenshotDriver)
#include "tst_screenshot_driver.moc"
