/*
 * Runs the kiosk shell through navigation before and after a navigator exists, a start that fails,
 * and uncaught errors early and late. Each test builds its own KioskShell, but the navigator, app
 * state, video probe and crash reporter are reached through static functions. Values set there
 * outlive a test, so init() resets the app state and the probe, and the error test removes its own
 * reporter. Waiting runs on a time scale set once for the whole run.
 */
#include "app/kiosk_app.h"
#include "app/kiosk_shell.h"
#include "app/video_player_library.h"
#include "core/app_state.h"
#include "core/kiosk_storage.h"
#include "core/navigator.h"
#include "core/time_scale.h"

#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QSignalSpy>
#include <QtTest>

using namespace kelvo;

class TestShell : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // 200 ms retries become 10 ms.
        TimeScale::setFactorForTests(0.05);
    }

    void init()
    {
        AppState::resetForTests();
        VideoPlayerLibrary::setProbeForTests({});
    }

    void navigationWaitsForTheNavigator_data()
    {
        // 0 means the navigator is made before navigateSafe() is called; otherwise it is made
        // shortly before the retry with this number.
        QTest::addColumn<int>("navigatorAfterRetries");
        QTest::addColumn<bool>("navigated");
        QTest::newRow("exists at once") << 0 << true;
        QTest::newRow("after two retries") << 2 << true;
        QTest::newRow("after the last retry") << 5 << true;
        // With 10 ms periods, 5 creates the navigator at 45 ms, just before the fifth retry at 50.
        // 7 creates it at 65 ms, when no retry is left to find it.
        QTest::newRow("too late") << 7 << false;
    }

    void navigationWaitsForTheNavigator()
    {
        QFETCH(int, navigatorAfterRetries);
        QFETCH(bool, navigated);
        KioskShell shell;
        if (navigatorAfterRetries == 0)
            shell.createNavigator();
        shell.navigateSafe(QStringLiteral("Out of Order Screen"));
        if (navigatorAfterRetries > 0) {
            // Half a retry period past the wanted retry.
            const int ms = TimeScale::scaled(KioskShell::kNavigateRetryMs);
            QTest::qWait(ms * navigatorAfterRetries - ms / 2);
            shell.createNavigator();
            QTest::qWait(ms * 3);
        }
        QCOMPARE(Navigator::instance()->currentScreenName() == QLatin1String("Out of Order Screen"), navigated);
        // The depth is 1 in both outcomes: a navigation replaces the stack instead of pushing onto
        // it, and a missed one leaves the first page.
        QCOMPARE(Navigator::instance()->depth(), 1);
    }

    void twoChangesInARowEndWithTheLast()
    {
        KioskShell shell;
        Navigator *nav = shell.createNavigator();
        QSignalSpy replaced(nav, &Navigator::replacedAll);
        shell.navigateSafe(QStringLiteral("Out of Order Screen"));
        shell.navigateSafe(QStringLiteral("Splash Screen"));
        // Both calls take effect at once because the navigator already exists, so neither is
        // merged or dropped.
        QCOMPARE(replaced.count(), 2);
        QCOMPARE(nav->currentScreenName(), QStringLiteral("Splash Screen"));
        QCOMPARE(AppState::currentScreenName(), QStringLiteral("Splash Screen"));
        QCOMPARE(nav->top()->fadeMs, KioskShell::kStatusFadeMs);
    }

    void videoPlayerFailureShowsOnlyTheErrorPage()
    {
        // A text returned by the probe counts as a failure, and prepare() carries it into the
        // startup error.
        VideoPlayerLibrary::setProbeForTests([] { return QStringLiteral("no video output"); });
        KioskShell shell;
        shell.prepare();
        QVERIFY(shell.startupError().contains(QLatin1String("no video output")));

        registerQmlSingletons(&shell);
        QQmlApplicationEngine engine;
        QVERIFY(shell.show(engine));
        QVERIFY(!Navigator::instance()); // nothing of the normal start runs
        auto *text = engine.rootObjects().constFirst()->findChild<QObject *>(QStringLiteral("startupErrorText"));
        QVERIFY(text);
        QVERIFY(text->property("text").toString().startsWith(QLatin1String("STARTUP ERROR:\n\n")));
    }

    void errorsAfterTheShellIsShownKeepTheApp()
    {
        KioskShell shell;
        shell.createNavigator();
        QStringList reported;
        KioskShell::setCrashReporter([&](const QString &m, const QString &kind, const QString &) {
            reported << kind + QLatin1Char(':') + m;
        });
        AppState::setShellShown(true);
        shell.handleUncaughtError(QStringLiteral("late failure"), QStringLiteral("stack"));
        QVERIFY(shell.startupError().isEmpty());
        QCOMPARE(reported, QStringList{QStringLiteral("crash:late failure")});
        const auto crash = KioskStorage::loadPendingCrash();
        QVERIFY(crash.has_value());
        QCOMPARE(crash->value(QStringLiteral("error_type")).toString(), QStringLiteral("crash"));
        QCOMPARE(crash->value(QStringLiteral("error_message")).toString(), QStringLiteral("late failure"));
        QCOMPARE(crash->value(QStringLiteral("stack_trace")).toString(), QStringLiteral("stack"));
        // Nothing has been navigated to yet, so the stored record names the initial "/" screen.
        QCOMPARE(crash->value(QStringLiteral("current_screen")).toString(), QStringLiteral("/"));
        QVERIFY(QDateTime::fromString(crash->value(QStringLiteral("timestamp")).toString(), Qt::ISODateWithMs).isValid());

        // Before the shell is shown the same call sets the startup error instead, with the message
        // and stack joined by a line break.
        AppState::setShellShown(false);
        shell.handleUncaughtError(QStringLiteral("early failure"), QStringLiteral("stack"));
        QCOMPARE(shell.startupError(), QStringLiteral("Uncaught: early failure\nstack"));
        // The reporter refers to the local list above, so it must not outlive this test.
        KioskShell::setCrashReporter({});
    }
};

QTEST_MAIN(TestShell)
#include "tst_shell.moc"
