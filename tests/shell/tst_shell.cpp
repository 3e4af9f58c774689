/*
 * Drives a real KioskShell and checks where it takes the app: which screen ends on the navigator's
 * stack, what is written as the pending crash and what reaches the crash reporter. The shell,
 * navigator, presenter, configuration and storage are reached through process-wide state, so that
 * state is reset before every test and data row. Tests that open the window call prepare() first,
 * then register the QML singletons, then call show() with an engine. Times are scaled down, and
 * waits are derived from the scaled values.
 */
#include "support/process_state.h"
#include "app/kiosk_app.h"
#include "shell/kiosk_shell.h"
#include "components/video_player_library.h"
#include "components/image_providers.h"
#include "core/app_state.h"
#include "core/detached_task.h"
#include "core/kiosk_error.h"
#include "core/kiosk_config.h"
#include "core/kiosk_storage.h"
#include "core/presenter.h"
#include "shell/error_handler.h"
#include "core/navigator.h"
#include "core/time_scale.h"
#include "support/log_capture.h"

#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QSignalSpy>
#include <QtTest>

#include <QCoroTimer>

#include <csignal>
#include <exception>
#include <stdexcept>

#include <sys/wait.h>
#include <unistd.h>

using namespace kelvo;

namespace {
// Throws out of event delivery itself when it gets QEvent::User, so the exception has to pass
// through Qt's dispatch. Other event types go to QObject as usual.
class ThrowingObject : public QObject
{
public:
    bool event(QEvent *e) override
    {
        if (e->type() == QEvent::User)
            throw std::runtime_error("thrown from an event handler");
        return QObject::event(e);
    }
};

// Sets only the name and the view. The other fields, the state among them, keep their defaults,
// which is what tells such a route from a real screen in statusNotifiersNavigate.
Route makeRoute(const QString &name)
{
    Route r;
    r.name = name;
    r.view = QStringLiteral("PlaceholderScreen");
    return r;
}
} // namespace

class TestShell : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls this once, before the first init(). The waits in
    // navigationWaitsForTheNavigator go through TimeScale::scaled, so they follow a changed
    // factor.
    void initTestCase()
    {
        // 200 ms retries become 10 ms.
        TimeScale::setFactorForTests(0.05);
    }

    // Runs before each data row too, not just before each function, so a navigator, flag or
    // pending notice of one row cannot decide the result of the next.
    void init()
    {
        test::resetProcessState();
    }

    // The first column counts the retry periods that pass before a navigator exists; 0 means it is
    // there before the call. Rows 5 and 7 lie on either side of the point where the shell gives
    // up.
    void navigationWaitsForTheNavigator_data()
    {
        QTest::addColumn<int>("navigatorAfterRetries");
        QTest::addColumn<bool>("navigated");
        QTest::newRow("exists at once") << 0 << true;
        QTest::newRow("after two retries") << 2 << true;
        QTest::newRow("after the last retry") << 5 << true;
        QTest::newRow("too late") << 7 << false;
    }

    void navigationWaitsForTheNavigator()
    {
        QFETCH(int, navigatorAfterRetries);
        QFETCH(bool, navigated);
        KioskShell shell;
        if (navigatorAfterRetries == 0)
            shell.createNavigator();
        shell.navigateSafe(Screen::OutOfOrder);
        if (navigatorAfterRetries > 0) {
            // Half a retry period past the wanted retry.
            const int ms = TimeScale::scaled(KioskShell::kNavigateRetryMs);
            // With a period of 10 ms, row 2 waits 20 - 5 = 15 ms, so the navigator appears between
            // the first retry at 10 ms and the second at 20 ms. Row 7 waits 65 ms. Aiming for the
            // middle of a period leaves the timers some slack on both sides, and the 30 ms that
            // follow let a retry still due run.
            QTest::qWait(ms * navigatorAfterRetries - ms / 2);
            shell.createNavigator();
            QTest::qWait(ms * 3);
        }
        // Comparing two booleans lets one line check both outcomes: reaching the screen when it is
        // expected, and not reaching it in the late row.
        QCOMPARE(Navigator::instance()->currentScreenName() == QLatin1String("Out of Order Screen"), navigated);
        // Holds in both cases: a navigation that happens replaces the first route instead of being
        // pushed on it, and one given up leaves that route alone.
        QCOMPARE(Navigator::instance()->depth(), 1);
    }

    void statusNotifiersNavigate_data()
    {
        // A change is a comma-separated list of steps, applied in order; ":1" sets the flag and
        // ":0" clears it.
        QTest::addColumn<QString>("change");
        QTest::addColumn<QString>("screen");
        // The screen itself, not a placeholder that merely carries its name.
        QTest::addColumn<QString>("view");
        QTest::newRow("session expired") << "expired:1" << "Activation Screen" << "ActivationScreen";
        // Clearing the expiry still leads to the activation screen, unlike the inactive and closed
        // flags, whose clearing leads to the splash screen.
        QTest::newRow("session expiry cleared") << "expired:1,expired:0" << "Activation Screen" << "ActivationScreen";
        QTest::newRow("inactive") << "inactive:1" << "Out of Order Screen" << "OutOfOrderScreen";
        QTest::newRow("active again") << "inactive:1,inactive:0" << "Splash Screen" << "SplashScreen";
        QTest::newRow("closed") << "closed:1" << "Store Closed Screen" << "StoreClosedScreen";
        QTest::newRow("open again") << "closed:1,closed:0" << "Splash Screen" << "SplashScreen";
        // Both flags are still set at the end, so the later change decides and not a fixed
        // priority between them.
        QTest::newRow("two in one go, last wins") << "closed:1,inactive:1" << "Out of Order Screen" << "OutOfOrderScreen";
    }

    void statusNotifiersNavigate()
    {
        QFETCH(QString, change);
        QFETCH(QString, screen);
        KioskShell shell;
        Navigator *nav = shell.createNavigator();
        // Makes the stack two deep, so that a depth of 1 at the end proves the old routes were
        // removed.
        nav->push(makeRoute(QStringLiteral("Home Screen")));
        int replacements = 0;
        connect(nav, &Navigator::replacedAll, this, [&] { ++replacements; });
        const QStringList steps = change.split(QLatin1Char(','));
        for (const QString &step : steps) {
            const bool on = step.endsWith(QLatin1String(":1"));
            if (step.startsWith(QLatin1String("expired")))
                KioskConfig::setSessionExpired(on);
            else if (step.startsWith(QLatin1String("inactive")))
                KioskConfig::setKioskInactive(on);
            else
                KioskConfig::setKioskClosed(on);
        }
        // One replacement for each step, counted without running the event loop:
        // "closed:1,closed:0" must give exactly 2. A skipped step or a doubled notification would
        // change the count.
        QCOMPARE(replacements, steps.size());
        QCOMPARE(nav->depth(), 1);
        QCOMPARE(nav->currentScreenName(), screen);
        QFETCH(QString, view);
        QCOMPARE(nav->top()->view, view);
        // makeRoute() sets no state, so a route that has one was built as a real screen.
        QVERIFY(nav->top()->state);
    }

    // A shell keeps its one navigator; the first route offered for a second one is not left
    // behind alive (a start-up screen's state would run the whole start a second time).
    void aSecondNavigatorKeepsTheFirstAndDropsTheOfferedRoute()
    {
        KioskShell shell;
        Navigator *nav = shell.createNavigator(makeRoute(QStringLiteral("Test Start")));
        Route offered = makeScreenRoute(Screen::First);
        // A QPointer turns null when its object is destroyed, so it can watch the state without
        // owning it. The check below it makes sure there was a state to lose.
        const QPointer<QObject> state = offered.state;
        QVERIFY(state);
        QCOMPARE(shell.createNavigator(std::move(offered)), nav);
        // No event loop runs in between, so the state has to be destroyed by the call itself and
        // not by a deferred deletion.
        QVERIFY(!state);
        QCOMPARE(nav->depth(), 1);
        QCOMPARE(nav->currentScreenName(), QStringLiteral("Test Start"));
    }

    void offlineAndBackKeepsTheStack()
    {
        KioskShell shell;
        Navigator *nav = shell.createNavigator();
        nav->push(makeRoute(QStringLiteral("Home Screen")));
        QStringList tags;
        // Records the tag of each request the presenter gets. The whole list is compared later, so
        // going offline must add no entry and coming back exactly one.
        Presenter::instance()->setResponder([&](int, const PresenterRequest &r) { tags << r.tag; });

        KioskConfig::setInternetOffline(true);
        QVERIFY(ErrorHandler::offlineOverlayVisible());
        KioskConfig::setInternetOffline(false);
        QVERIFY(!ErrorHandler::offlineOverlayVisible());
        QCOMPARE(tags, QStringList{QString::fromLatin1(ErrorHandler::kOnlineNoticeTag)});
        // The first route and the pushed one are both still there: the overlay lies over the stack
        // and is not a route on it.
        QCOMPARE(nav->depth(), 2);
        QCOMPARE(nav->currentScreenName(), QStringLiteral("Home Screen"));
    }

    void twoChangesInARowEndWithTheLast()
    {
        KioskShell shell;
        Navigator *nav = shell.createNavigator();
        QSignalSpy replaced(nav, &Navigator::replacedAll);
        shell.navigateSafe(Screen::OutOfOrder);
        shell.navigateSafe(Screen::Splash);
        // Both navigations must be finished when the calls return, since nothing here waits; the
        // second does not cancel or merge with the first.
        QCOMPARE(replaced.count(), 2);
        QCOMPARE(nav->currentScreenName(), QStringLiteral("Splash Screen"));
        // The name kept in AppState is the one a pending crash reports as its screen, so it has to
        // follow the navigator.
        QCOMPARE(AppState::currentScreenName(), QStringLiteral("Splash Screen"));
        QCOMPARE(nav->top()->transition, RouteTransition::fade(KioskShell::kStatusFadeMs));
    }

    // The page is decided by the video player probe alone, before the window loads; customers see
    // a short text, the details go to the log and the pending crash.
    void videoPlayerFailureShowsOnlyTheErrorPage()
    {
        // A non-empty text from the probe means failure. It must be set before prepare(), which is
        // where the failure is noticed.
        VideoPlayerLibrary::setProbeForTests([] { return QStringLiteral("no video output in /opt/x/libmpv.so"); });
        KioskStorage::clearPendingCrash();
        test::LogCapture::install();
        test::LogCapture::clear();
        KioskShell shell;
        shell.prepare();
        QVERIFY(shell.startupFailed());
        QVERIFY(!test::LogCapture::lineContainingAny({QStringLiteral("no video output")}).isEmpty());
        const auto crash = KioskStorage::loadPendingCrash();
        QVERIFY(crash.has_value());
        QVERIFY(crash->value(QStringLiteral("error_message")).toString().contains(QLatin1String("no video output")));

        registerQmlSingletons(&shell);
        QQmlApplicationEngine engine;
        installImageProviders(engine);
        // Showing the error page counts as success, so show() returns true although the start
        // failed.
        QVERIFY(shell.show(engine));
        QVERIFY(!Navigator::instance()); // nothing of the normal start runs
        auto *text = engine.rootObjects().constFirst()->findChild<QObject *>(QStringLiteral("startupErrorText"));
        QVERIFY(text);
        // The whole text is compared, so nothing of the probe's message can be on the page.
        QCOMPARE(text->property("text").toString(), KioskShell::kOutOfServiceText);
    }

    // A QML warning while the first pages are created inside the engine load is logged and
    // reported; the running app stays (it used to turn into the error page showing the warning).
    void qmlWarningDuringTheLoadKeepsTheApp()
    {
        KioskStorage::clearPendingCrash();
        QStringList reported;
        KioskShell::setCrashReporter([&](const QString &m, const QString &, const QString &) { reported << m; });
        KioskShell shell;
        shell.prepare();
        Navigator *nav = shell.createNavigator(placeholderRoute(QStringLiteral("Test Screen")));
        Route broken = makeRoute(QStringLiteral("Broken view"));
        // No such view exists, so creating this page raises a QML warning. It is pushed before
        // show(), which places the warning inside the engine load.
        broken.view = QStringLiteral("NoSuchView");
        nav->push(broken);

        registerQmlSingletons(&shell);
        QQmlApplicationEngine engine;
        QVERIFY(shell.show(engine));
        QTRY_VERIFY(!reported.isEmpty());
        QVERIFY(!shell.startupFailed());
        QVERIFY(!engine.rootObjects().constFirst()->findChild<QObject *>(QStringLiteral("startupErrorText")));
        QCOMPARE(Navigator::instance(), nav);
        QVERIFY(KioskStorage::loadPendingCrash().has_value());
        // The reporter is set on the class and its lambda refers to the local list, so it is taken
        // out before that list goes away.
        KioskShell::setCrashReporter({});
    }

    // Errors really thrown: from a coroutine nobody awaits and from an event handler. Both reach
    // the shell's hook (pending crash and report) and neither changes the page.
    void uncaughtErrorsReachTheHook_data()
    {
        QTest::addColumn<bool>("beforeShow");
        QTest::newRow("after the window is shown") << false;
        QTest::newRow("before the window is shown") << true;
    }

    void uncaughtErrorsReachTheHook()
    {
        QFETCH(bool, beforeShow);
        KioskShell shell;
        shell.createNavigator();
        QStringList reported;
        KioskShell::setCrashReporter([&](const QString &m, const QString &kind, const QString &) {
            reported << kind + QLatin1Char(':') + m;
        });
        // Sets the flag by hand, so both rows run without a window.
        AppState::setShellShown(!beforeShow);

        KioskStorage::clearPendingCrash();
        // The lambda object is gone before the coroutine resumes after 5 ms, so it must capture
        // nothing. The sleep makes the error arrive from the event loop, with no caller left to
        // catch it.
        runDetached([]() -> QCoro::Task<> {
            co_await QCoro::sleepFor(std::chrono::milliseconds(5));
            throw std::runtime_error("late failure");
        }(), "test work");
        QTRY_COMPARE(reported, QStringList{QStringLiteral("crash:late failure")});
        QVERIFY(shell.startupError().isEmpty());
        auto crash = KioskStorage::loadPendingCrash();
        QVERIFY(crash.has_value());
        QCOMPARE(crash->value(QStringLiteral("error_type")).toString(), QStringLiteral("crash"));
        QCOMPARE(crash->value(QStringLiteral("error_message")).toString(), QStringLiteral("late failure"));
        // The label given to runDetached stands in for a stack trace: "test work" becomes "in test
        // work".
        QCOMPARE(crash->value(QStringLiteral("stack_trace")).toString(), QStringLiteral("in test work"));
        QCOMPARE(crash->value(QStringLiteral("current_screen")).toString(), QStringLiteral("/"));
        QVERIFY(QDateTime::fromString(crash->value(QStringLiteral("timestamp")).toString(), Qt::ISODateWithMs).isValid());

        // A coroutine that fails before its first wait is caught the same way.
        runDetached([]() -> QCoro::Task<> { throw KioskError(QStringLiteral("at once")); co_return; }(), "test work");
        // No waiting is needed, because the coroutine runs at once up to its first suspension. The
        // co_return after the throw is what makes the lambda a coroutine; without it the error
        // would leave the lambda before runDetached was called.
        QCOMPARE(reported.size(), 2);
        QCOMPARE(reported.last(), QStringLiteral("crash:at once"));

        ThrowingObject thrower;
        QEvent event(QEvent::User);
        // sendEvent delivers synchronously through the application object's notify(), so the
        // report is there on the next line and the exception does not come back here.
        QCoreApplication::sendEvent(&thrower, &event);
        QCOMPARE(reported.size(), 3);
        QCOMPARE(reported.last(), QStringLiteral("crash:thrown from an event handler"));
        crash = KioskStorage::loadPendingCrash();
        // The pending crash holds the latest error: this one has replaced those of the two
        // coroutines.
        QCOMPARE(crash->value(QStringLiteral("error_message")).toString(), QStringLiteral("thrown from an event handler"));
        QVERIFY(shell.startupError().isEmpty());
        KioskShell::setCrashReporter({});
    }

    // On Linux the login entry is written only when asked (or by an installed build): a run from
    // the build tree, as here, leaves none behind.
    void autostartOnlyWhenAsked()
    {
        const QString entry = qEnvironmentVariable("XDG_CONFIG_HOME") + QStringLiteral("/autostart/")
            + KioskShell::kAutostartValueName + QStringLiteral(".desktop");
        // An entry left by an earlier run would make the first half fail.
        QFile::remove(entry);
        {
            KioskShell shell;
            shell.setAutostartFromArguments({QStringLiteral("kelvo-kiosk")});
            QVERIFY(!shell.registersAutostart());
            shell.prepare();
            QVERIFY(!QFile::exists(entry));
        }
        KioskShell shell;
        // The option is read before prepare(), which writes the entry. The first element is the
        // program name, as in argv.
        shell.setAutostartFromArguments({QStringLiteral("kelvo-kiosk"), QString::fromLatin1(KioskShell::kAutostartOption)});
        QVERIFY(shell.registersAutostart());
        shell.prepare();
        QVERIFY(QFile::exists(entry));
        QFile::remove(entry);
    }

    // std::terminate writes the pending crash before the process ends (in a child process, which
    // really terminates).
    void terminateWritesThePendingCrash()
    {
        KioskStorage::clearPendingCrash();
        // Set before the fork, so the child inherits it and writes it into the crash.
        AppState::setCurrentScreenName(QStringLiteral("Home Screen"));
        const pid_t child = fork();
        QVERIFY(child >= 0);
        if (child == 0) {
            // Installed in the child only, so the test process keeps its own handler.
            KioskShell::installTerminateHandler();
            try {
                throw std::runtime_error("escaped everything");
            } catch (...) {
                // Called inside the catch block, where the exception is still the current one and
                // the handler can read its text. It never returns, so the child cannot run on into
                // the remaining tests.
                std::terminate();
            }
        }
        int status = 0;
        QCOMPARE(waitpid(child, &status, 0), child);
        QVERIFY(WIFSIGNALED(status));
        // Ending by SIGABRT shows that the handler still aborts after writing, instead of exiting
        // normally.
        QCOMPARE(WTERMSIG(status), SIGABRT);
        // The parent shares no memory with the child, so what it loads here must have gone through
        // the storage.
        const auto crash = KioskStorage::loadPendingCrash();
        QVERIFY(crash.has_value());
        QVERIFY2(crash->value(QStringLiteral("error_message")).toString().contains(QLatin1String("escaped everything")),
                 qPrintable(crash->value(QStringLiteral("error_message")).toString()));
        QCOMPARE(crash->value(QStringLiteral("current_screen")).toString(), QStringLiteral("Home Screen"));
    }
};

// Written out because QTEST_MAIN would create a stock Qt application. The result of qExec is the
// exit code, so a failed test makes the program fail.
int main(int argc, char *argv[])
{
    // The kiosk's own application object, so that errors of event handlers take their real way.
    kelvo::KioskApplication app(argc, argv);
    TestShell test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_shell.moc"
