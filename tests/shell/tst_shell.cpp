#include "support/process_state.h"
#include "app/kiosk_app.h"
#include "shell/kiosk_shell.h"
#include "components/video_player_library.h"
#include "components/image_providers.h"
#include "core/app_state.h"
#include "core/kiosk_config.h"
#include "core/kiosk_storage.h"
#include "core/presenter.h"
#include "shell/error_handler.h"
#include "core/navigator.h"
#include "core/time_scale.h"

#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QSignalSpy>
#include <QtTest>

using namespace kelvo;

namespace {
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
    void initTestCase()
    {
        // 200 ms retries become 10 ms.
        TimeScale::setFactorForTests(0.05);
    }

    void init()
    {
        test::resetProcessState();
    }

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
        shell.navigateSafe(QStringLiteral("Out of Order Screen"));
        if (navigatorAfterRetries > 0) {
            // Half a retry period past the wanted retry.
            const int ms = TimeScale::scaled(KioskShell::kNavigateRetryMs);
            QTest::qWait(ms * navigatorAfterRetries - ms / 2);
            shell.createNavigator();
            QTest::qWait(ms * 3);
        }
        QCOMPARE(Navigator::instance()->currentScreenName() == QLatin1String("Out of Order Screen"), navigated);
        QCOMPARE(Navigator::instance()->depth(), 1);
    }

    void statusNotifiersNavigate_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<QString>("screen");
        QTest::newRow("session expired") << "expired:1" << "Activation Screen";
        QTest::newRow("session expiry cleared") << "expired:1,expired:0" << "Activation Screen";
        QTest::newRow("inactive") << "inactive:1" << "Out of Order Screen";
        QTest::newRow("active again") << "inactive:1,inactive:0" << "Splash Screen";
        QTest::newRow("closed") << "closed:1" << "Store Closed Screen";
        QTest::newRow("open again") << "closed:1,closed:0" << "Splash Screen";
        QTest::newRow("two in one go, last wins") << "closed:1,inactive:1" << "Out of Order Screen";
    }

    void statusNotifiersNavigate()
    {
        QFETCH(QString, change);
        QFETCH(QString, screen);
        KioskShell shell;
        Navigator *nav = shell.createNavigator();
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
        QCOMPARE(replacements, steps.size());
        QCOMPARE(nav->depth(), 1);
        QCOMPARE(nav->currentScreenName(), screen);
    }

    void offlineAndBackKeepsTheStack()
    {
        KioskShell shell;
        Navigator *nav = shell.createNavigator();
        nav->push(makeRoute(QStringLiteral("Home Screen")));
        QStringList tags;
        Presenter::instance()->setResponder([&](int, const PresenterRequest &r) { tags << r.tag; });

        KioskConfig::setInternetOffline(true);
        QVERIFY(ErrorHandler::offlineOverlayVisible());
        KioskConfig::setInternetOffline(false);
        QVERIFY(!ErrorHandler::offlineOverlayVisible());
        QCOMPARE(tags, QStringList{QString::fromLatin1(ErrorHandler::kOnlineNoticeTag)});
        QCOMPARE(nav->depth(), 2);
        QCOMPARE(nav->currentScreenName(), QStringLiteral("Home Screen"));
    }

    void twoChangesInARowEndWithTheLast()
    {
        KioskShell shell;
        Navigator *nav = shell.createNavigator();
        QSignalSpy replaced(nav, &Navigator::replacedAll);
        shell.navigateSafe(QStringLiteral("Out of Order Screen"));
        shell.navigateSafe(QStringLiteral("Splash Screen"));
        QCOMPARE(replaced.count(), 2);
        QCOMPARE(nav->currentScreenName(), QStringLiteral("Splash Screen"));
        QCOMPARE(AppState::currentScreenName(), QStringLiteral("Splash Screen"));
        QCOMPARE(nav->top()->fadeMs, KioskShell::kStatusFadeMs);
    }

    void videoPlayerFailureShowsOnlyTheErrorPage()
    {
        VideoPlayerLibrary::setProbeForTests([] { return QStringLiteral("no video output"); });
        KioskShell shell;
        shell.prepare();
        QVERIFY(shell.startupError().contains(QLatin1String("no video output")));

        registerQmlSingletons(&shell);
        QQmlApplicationEngine engine;
        installImageProviders(engine);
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
        QCOMPARE(crash->value(QStringLiteral("current_screen")).toString(), QStringLiteral("/"));
        QVERIFY(QDateTime::fromString(crash->value(QStringLiteral("timestamp")).toString(), Qt::ISODateWithMs).isValid());

        AppState::setShellShown(false);
        shell.handleUncaughtError(QStringLiteral("early failure"), QStringLiteral("stack"));
        QCOMPARE(shell.startupError(), QStringLiteral("Uncaught: early failure\nstack"));
        KioskShell::setCrashReporter({});
    }
};

QTEST_MAIN(TestShell)
#include "tst_shell.moc"
