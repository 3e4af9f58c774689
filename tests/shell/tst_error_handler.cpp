/*
 * Checks how ErrorHandler turns a failed call into a red snack bar, the offline overlay or
 * nothing, and how staff reach their door through the logo spot on that overlay. The C++ tests
 * call the static functions and read the result back from the Presenter history, the offline flag
 * and the published logo rectangle; the QML tests load the real components and use mouse events.
 * These objects are process-wide, so init() resets them before each test. A test that needs the
 * offline flag to drive the overlay has to connect internetOfflineChanged to applyOfflineFlag
 * itself, because no app shell runs here.
 */
#include "core/kiosk_config.h"
#include "components/image_providers.h"
#include "core/navigator.h"
#include "core/presenter.h"
#include "core/time_scale.h"
#include "shell/error_handler.h"
#include "shell/logo_touch_reporter.h"
#include "shell/staff_door.h"

#include <QJSEngine>
#include <QPointer>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtQml/qqmlextensionplugin.h>
#include <QtTest>

// A statically linked QML plugin has to be named in the executable, otherwise "import Kelvo" in
// the scenes below may not resolve.
Q_IMPORT_QML_PLUGIN(KelvoPlugin)

using namespace kelvo;

namespace {

// The fields follow the argument order of the reporter callback, so a call can be stored by brace
// initialisation.
struct ReportCall {
    QString message, kind, screen;
};

// Builds the smallest route the tests need; the name is what currentScreenName() returns later,
// and it may be empty.
Route page(const QString &name)
{
    Route r;
    r.name = name;
    r.view = QStringLiteral("PlaceholderScreen");
    return r;
}

// Looks up open requests by tag instead of by id. The pointers come straight from the Presenter,
// so read them before a request is closed or replaced.
QList<const PresenterRequest *> openWithTag(const char *tag)
{
    QList<const PresenterRequest *> found;
    for (int id : Presenter::instance()->openIds()) {
        const PresenterRequest *r = Presenter::instance()->request(id);
        if (r && r->tag == QLatin1String(tag))
            found << r;
    }
    return found;
}

} // namespace

// QTest runs each private slot as a test, with init() and cleanup() around it; a slot ending in
// _data supplies the rows for the slot of the same name.
class TestErrorHandler : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        // A flag, an open notice or a logo rectangle left by one test would otherwise decide the
        // result of the next.
        KioskConfig::resetForTests();
        ErrorHandler::resetForTests();
        Presenter::resetForTests();
        TimeScale::setFactorForTests(1.0);
        // Requests stay open until closed; the history records them.
        Presenter::instance()->setResponder([](int, const PresenterRequest &) {});
    }

    void cleanup()
    {
        // Runs even when a failed check returned early, so a shortened time scale does not leak
        // out of its test.
        TimeScale::setFactorForTests(1.0);
    }

    void handleErrorShowsRedSnackBar_data()
    {
        QTest::addColumn<QString>("error");
        QTest::addColumn<FailureKind>("kind");
        QTest::addColumn<QString>("shown"); // empty: nothing is shown

        // Both leading "Exception: " prefixes are removed, not just the first, which leaves "Out
        // of stock".
        QTest::newRow("message") << QStringLiteral("Exception: Exception: Out of stock") << FailureKind::Server
                                 << QStringLiteral("Out of stock");
        // Nothing remains once the prefix is gone, so the general text takes its place instead of
        // an empty bar.
        QTest::newRow("nothing left") << QStringLiteral("Exception: ") << FailureKind::Other
                                      << QStringLiteral("An unexpected error occurred. Please try again.");
        // Only "Exception: " counts as a prefix to drop; "Timeout: " stays, and with the kind
        // Other it does not count as a network failure.
        QTest::newRow("time-out prefix kept") << QStringLiteral("Exception: Timeout: slow") << FailureKind::Other
                                              << QStringLiteral("Timeout: slow");
        // The empty expected text makes the test require an empty history: an expired session
        // shows no message here.
        QTest::newRow("session expired") << QStringLiteral("Session expired. Please re-activate the device.")
                                         << FailureKind::SessionExpired << QString();
        // The kind decides, not the words: a refusal that reads like a network failure is shown.
        QTest::newRow("refusal with a network word") << QStringLiteral("Connection refused: one coupon per order")
                                                     << FailureKind::Server
                                                     << QStringLiteral("Connection refused: one coupon per order");
    }

    void handleErrorShowsRedSnackBar()
    {
        QFETCH(QString, error);
        QFETCH(FailureKind, kind);
        QFETCH(QString, shown);
        // Any living QObject will do as the screen; a null one would suppress the message, as
        // goneScreenShowsNothing() checks.
        QObject screen;
        ErrorHandler::handleError(&screen, CallFailure{error, kind});

        const QList<PresenterRequest> &history = Presenter::instance()->history();
        // Checked ahead of the early return, so the silent row also proves that the offline state
        // was left alone.
        QVERIFY(!KioskConfig::internetOffline());
        QVERIFY(!ErrorHandler::offlineOverlayVisible());
        if (shown.isEmpty()) {
            QVERIFY(history.isEmpty());
            return;
        }
        // A failed QCOMPARE returns from the test, so first() is not reached on an empty list.
        QCOMPARE(history.size(), 1);
        const PresenterRequest &r = history.first();
        QCOMPARE(r.kind, PresenterRequest::Kind::SnackBar);
        QCOMPARE(r.message, shown);
        // The value is laid out as alpha, red, green, blue: FF is fully opaque, DC the red, and 26
        // both green and blue.
        QCOMPARE(r.background.rgba(), 0xFFDC2626);
        QCOMPARE(r.durationMs, 4000);
    }

    // ---- offline overlay -------------------------------------------------------------------

    // Wired as the app shell wires it: the offline flag drives the overlay.
    void twoNetworkErrorsShowOneOverlay()
    {
        // Serves as the context of the connection, which ends when this object is destroyed at the
        // end of the test.
        QObject shell;
        connect(KioskConfig::instance(), &KioskConfig::internetOfflineChanged, &shell, &ErrorHandler::applyOfflineFlag);
        QList<ReportCall> reports;
        ErrorHandler::setReporter([&](const QString &m, const QString &k, const QString &s) { reports << ReportCall{m, k, s}; });
        QSignalSpy shown(ErrorHandler::instance(), &ErrorHandler::offlineOverlayVisibleChanged);

        QObject screen;
        // Four triggers follow one another: an offline failure, a time-out, the flag set directly
        // and a direct request for the popup. Together they may open the overlay once.
        ErrorHandler::handleError(&screen, CallFailure{QStringLiteral("SocketException: Connection refused"), FailureKind::Offline});
        ErrorHandler::handleError(&screen,
                                  CallFailure{QStringLiteral("TimeoutException: No answer within 60000 ms"), FailureKind::TimedOut});
        KioskConfig::setInternetOffline(true);
        ErrorHandler::showOfflinePopup();

        QVERIFY(KioskConfig::internetOffline());
        QVERIFY(ErrorHandler::offlineOverlayVisible());
        // The spy counts changes of visibility, so hiding and showing the overlay again between
        // the triggers would fail here too.
        QCOMPARE(shown.count(), 1);
        QCOMPARE(reports.size(), 1);
        // Only the first failure is reported, with "Network Error: " put before its text; the
        // time-out that follows adds no second report.
        QCOMPARE(reports.first().message, QStringLiteral("Network Error: SocketException: Connection refused"));
        QCOMPARE(reports.first().kind, QStringLiteral("network_error"));
        QCOMPARE(reports.first().screen, QStringLiteral("ErrorHandler"));
        // Network failures are told by the overlay alone, without a snack bar on top of it.
        QVERIFY(Presenter::instance()->history().isEmpty());
    }

    void goneScreenShowsNothing()
    {
        // QPointer turns null when its object is deleted, so data() hands handleError() a null
        // pointer instead of a stale address.
        QPointer<QObject> screen = new QObject;
        delete screen.data();
        ErrorHandler::handleError(screen.data(),
                                  CallFailure{QStringLiteral("SocketException: Connection refused"), FailureKind::Offline});
        ErrorHandler::handleError(screen.data(), CallFailure{QStringLiteral("Out of stock"), FailureKind::Server});
        // With no screen left, even the Offline kind must not raise the flag, and the server
        // failure must not add a message.
        QVERIFY(!KioskConfig::internetOffline());
        QVERIFY(!ErrorHandler::offlineOverlayVisible());
        QVERIFY(Presenter::instance()->history().isEmpty());
    }

    // The staff PIN dialog and the control panel switch the bypass on while they are open.
    void bypassHidesAndRestores()
    {
        QObject shell;
        connect(KioskConfig::instance(), &KioskConfig::internetOfflineChanged, &shell, &ErrorHandler::applyOfflineFlag);

        // The signal is emitted in the thread that shell lives in, so applyOfflineFlag has run
        // before the next line checks the overlay.
        KioskConfig::setInternetOffline(true);
        QVERIFY(ErrorHandler::offlineOverlayVisible());

        // The bypass hides the overlay but leaves the offline flag set, and that flag is what
        // brings the overlay back afterwards.
        ErrorHandler::setBypassingOffline(true);
        QVERIFY(!ErrorHandler::offlineOverlayVisible());
        QObject screen;
        // Neither a new network failure nor a direct request may cover the staff screens while the
        // bypass is on.
        ErrorHandler::handleError(&screen,
                                  CallFailure{QStringLiteral("SocketException: Connection reset"), FailureKind::ConnectionLost});
        ErrorHandler::showOfflinePopup();
        QVERIFY(!ErrorHandler::offlineOverlayVisible());

        ErrorHandler::setBypassingOffline(false);
        QVERIFY(ErrorHandler::offlineOverlayVisible());

        // Back online while staff are in: closing the panel shows nothing.
        ErrorHandler::setBypassingOffline(true);
        KioskConfig::setInternetOffline(false);
        ErrorHandler::setBypassingOffline(false);
        QVERIFY(!ErrorHandler::offlineOverlayVisible());
    }

    void recoveryShowsOnlineNoticeFor4s()
    {
        Navigator nav;
        nav.push(page(QStringLiteral("Home Screen")));
        // The notice's 4000 ms shrink to 4000 x 0.01 = 40 ms of real time.
        TimeScale::setFactorForTests(0.01);
        QObject shell;
        connect(KioskConfig::instance(), &KioskConfig::internetOfflineChanged, &shell, &ErrorHandler::applyOfflineFlag);

        // The notice belongs to the change from offline to online, so the flag has to go up before
        // it can come down.
        KioskConfig::setInternetOffline(true);
        QVERIFY(ErrorHandler::offlineOverlayVisible());
        KioskConfig::setInternetOffline(false);
        QVERIFY(!ErrorHandler::offlineOverlayVisible());

        const auto open = openWithTag(ErrorHandler::kOnlineNoticeTag);
        QCOMPARE(open.size(), 1);
        // This refers to the Presenter's own request, so its checks come before showOnlinePopup()
        // replaces it below.
        const PresenterRequest &r = *open.first();
        QCOMPARE(r.kind, PresenterRequest::Kind::SnackBar);
        QCOMPARE(r.title, QStringLiteral("Internet Connection Restored"));
        QCOMPARE(r.message, QStringLiteral("The kiosk is back online.\nYou can now continue using the system."));
        // The request keeps the unscaled duration although the factor is 0.01; scaling applies to
        // the wait, not to this field.
        QCOMPARE(r.durationMs, 4000);
        QCOMPARE(r.view, QStringLiteral("OnlineNotice"));
        // The screen stays usable: the notice is no route.
        QCOMPARE(nav.depth(), 1);
        QCOMPARE(nav.currentScreenName(), QStringLiteral("Home Screen"));

        const int first = ErrorHandler::onlineNoticeRequestId();
        QVERIFY(first != 0);
        // A second recovery within the 4 s replaces the notice.
        ErrorHandler::showOnlinePopup();
        const int second = ErrorHandler::onlineNoticeRequestId();
        QVERIFY(second != first);
        QVERIFY(!Presenter::instance()->isOpen(first));
        QCOMPARE(openWithTag(ErrorHandler::kOnlineNoticeTag).size(), 1);

        // 4 s (scaled) later it is gone.
        QTRY_VERIFY_WITH_TIMEOUT(!Presenter::instance()->isOpen(second), 2000);
        // Running out also resets the remembered id to 0, the value that stands for no open
        // notice.
        QCOMPARE(ErrorHandler::onlineNoticeRequestId(), 0);
    }

    // Taps three times, with an action set only for the middle one, so the count must be exactly 1
    // and a tap without an action must do nothing.
    void barrierTapRunsTheActionWhileSet()
    {
        int taps = 0;
        ErrorHandler::instance()->tapBarrier();
        ErrorHandler::setBarrierTapAction([&] { ++taps; });
        ErrorHandler::instance()->tapBarrier();
        // An empty function removes the action, which refers to the local counter.
        ErrorHandler::setBarrierTapAction({});
        ErrorHandler::instance()->tapBarrier();
        QCOMPARE(taps, 1);
    }

    // ---- the staff entry on the overlay ----------------------------------------------------

    void logoSpotRunsPublishedActionElseStaffDoor()
    {
        int door = 0;
        int own = 0;
        StaffDoor::install([&](QObject *) { ++door; });

        // Without an action of its own, the reporter publishes only the rectangle, and the long
        // press falls back to the staff door.
        LogoTouchReporter plain;
        plain.report(QRectF(10, 20, 100, 50), true);
        QVERIFY(ErrorHandler::hasLogoRect());
        QCOMPARE(ErrorHandler::logoRect(), QRectF(10, 20, 100, 50));
        ErrorHandler::instance()->longPressLogoSpot();
        QCOMPARE(door, 1);

        LogoTouchReporter power;
        power.setLongPressAction([&] { ++own; });
        // The latest report takes over the spot together with its action, although the first
        // reporter still exists; door therefore stays at 1.
        power.report(QRectF(5, 5, 40, 40), true);
        ErrorHandler::instance()->longPressLogoSpot();
        QCOMPARE(own, 1);
        QCOMPARE(door, 1);

        // A JS function published from QML.
        QJSEngine js;
        LogoTouchReporter scripted;
        // The script's last expression is the function, so evaluate() returns it, while hits
        // becomes a global that can be read back after the press.
        scripted.setAction(js.evaluate(QStringLiteral("var hits = 0; (function() { hits += 1 })")));
        scripted.report(QRectF(1, 1, 10, 10), true);
        ErrorHandler::instance()->longPressLogoSpot();
        QCOMPARE(js.globalObject().property(QStringLiteral("hits")).toInt(), 1);
        QCOMPARE(door, 1);
    }

    void reporterPublishesOnlyWhatIsShown()
    {
        LogoTouchReporter r;
        // A rectangle without width is not published even though it is marked as shown, and a
        // proper one is not published while marked as hidden.
        r.report(QRectF(0, 0, 0, 30), true);
        r.report(QRectF(0, 0, 30, 30), false);
        QVERIFY(!ErrorHandler::hasLogoRect());
        r.report(QRectF(0, 0, 30, 30), true);
        QVERIFY(ErrorHandler::hasLogoRect());
        // Disposal withdraws the published spot and is final: the same report that worked before
        // is ignored afterwards.
        r.dispose();
        QVERIFY(!ErrorHandler::hasLogoRect());
        r.report(QRectF(0, 0, 30, 30), true);
        QVERIFY(!ErrorHandler::hasLogoRect());
    }

    // After the first frame, then on the ticks of the first 1.5 s, then quiet (scaled here).
    void reporterReportsDuringItsFirstMoments()
    {
        TimeScale::setFactorForTests(0.1); // 10 ms ticks for 150 ms
        LogoTouchReporter r;
        QSignalSpy measured(&r, &LogoTouchReporter::measureRequested);
        r.start();
        QCOMPARE(measured.count(), 0); // not before the current frame is done
        QTRY_VERIFY_WITH_TIMEOUT(measured.count() >= 3, 2000);
        // 300 ms is twice the scaled window of 150 ms, so the ticks should have ended by then.
        QTest::qWait(300);
        const int settled = int(measured.count());
        // 150 ms of 10 ms ticks give 15, and the one after the first frame makes 16, so 17 leaves
        // room for one extra.
        QVERIFY(settled <= 17);
        // Another ten tick lengths without a new request show that the ticking has stopped rather
        // than slowed down.
        QTest::qWait(100);
        QCOMPARE(int(measured.count()), settled);
    }

    // The covered screen stays quiet; when it is on top again it publishes again, and the
    // disposal of the screen that went away does not leave the overlay without a spot.
    void coveredScreenPublishesAgainWhenUncovered()
    {
        Navigator nav;
        nav.push(page(QStringLiteral("Home Screen")));
        const QRectF homeLogo(20, 20, 120, 60);
        const QRectF cartLogo(300, 20, 80, 40);

        auto home = std::make_unique<LogoTouchReporter>();
        // Plays the part of the view, which answers each request to measure by reporting where its
        // logo is.
        connect(home.get(), &LogoTouchReporter::measureRequested, this, [&] { home->report(homeLogo, true); });
        home->start();
        QTRY_COMPARE(ErrorHandler::logoRect(), homeLogo);

        nav.push(page(QString()));
        auto cart = std::make_unique<LogoTouchReporter>();
        connect(cart.get(), &LogoTouchReporter::measureRequested, this, [&] { cart->report(cartLogo, true); });
        cart->start();
        QTRY_COMPARE(ErrorHandler::logoRect(), cartLogo);
        home->report(homeLogo, true); // covered: ignored
        QCOMPARE(ErrorHandler::logoRect(), cartLogo);

        // The order matters: the route goes first, and the reporter of the page that left is
        // destroyed only afterwards, when home is already on top.
        nav.pop();
        cart.reset(); // its view goes with the route: this clears the spot
        QCOMPARE(ErrorHandler::hasLogoRect(), false);
        // No second start() is needed for home, which publishes again once its page is uncovered.
        QTRY_COMPARE(ErrorHandler::logoRect(), homeLogo);
        QVERIFY(!ErrorHandler::hasLogoLongPressAction());
    }

    // ---- the QML overlay and wrapper -------------------------------------------------------

    void qmlOverlayAndReporter()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        QFile scene(dir.filePath(QStringLiteral("Scene.qml")));
        QVERIFY(scene.open(QIODevice::WriteOnly));
        // The loader at 30, 40 holds an 80 by 60 rectangle, which gives the logo rectangle
        // expected below. The 50 ms long press keeps the test short, and withAction switches
        // between no action and one that counts.
        scene.write(R"QML(
import QtQuick
import Kelvo
Item {
    id: root
    width: 400; height: 800
    property int logoHits: 0
    property bool withAction: false
    Loader {
        id: logoLoader
        objectName: "logoLoader"
        x: 30; y: 40
        sourceComponent: LogoTouchReporter {
            longPressAction: root.withAction ? function() { root.logoHits += 1 } : null
            Rectangle { width: 80; height: 60; color: "orange" }
        }
    }
    OfflineOverlay { objectName: "overlay"; anchors.fill: parent; z: 1000; longPressMs: 50 }
}
)QML");
        // Closing flushes the text to disk before the engine reads the file.
        scene.close();

        int door = 0;
        int taps = 0;
        StaffDoor::install([&](QObject *) { ++door; });
        ErrorHandler::setBarrierTapAction([&] { ++taps; });

        // Types, image providers and the import path have to be in place before setSource() loads
        // the scene.
        ErrorHandler::registerQmlTypes();
        QQuickView view;
        installImageProviders(*view.engine());
        view.engine()->addImportPath(QStringLiteral("qrc:/"));
        QList<QQmlError> warnings;
        connect(view.engine(), &QQmlEngine::warnings, this, [&](const QList<QQmlError> &w) { warnings << w; });
        view.setSource(QUrl::fromLocalFile(scene.fileName()));
        // The message may be built even when the check passes, so first() is guarded against an
        // empty list.
        QVERIFY2(view.status() == QQuickView::Ready, qPrintable(view.errors().isEmpty() ? QString() : view.errors().first().toString()));
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));

        QQuickItem *root = view.rootObject();
        auto *overlay = root->findChild<QQuickItem *>(QStringLiteral("overlay"));
        QVERIFY(overlay);
        QVERIFY(!overlay->isVisible());
        QTRY_COMPARE(ErrorHandler::logoRect(), QRectF(30, 40, 80, 60));

        ErrorHandler::showOfflinePopup();
        QVERIFY(overlay->isVisible());
        auto *spot = root->findChild<QQuickItem *>(QStringLiteral("offlineLogoSpot"));
        QVERIFY(spot);
        QCOMPARE(QRectF(spot->x(), spot->y(), spot->width(), spot->height()), QRectF(30, 40, 80, 60));

        // Long press on the logo spot without an action of its own: the staff door.
        const QPoint logoCentre(70, 70);
        // The point is the centre of the spot: 30 + 80 / 2 = 70 and 40 + 60 / 2 = 70.
        QTest::mousePress(&view, Qt::LeftButton, {}, logoCentre);
        QTRY_COMPARE_WITH_TIMEOUT(door, 1, 2000);
        // Released only after the action has run, so the press lasts long enough whatever the
        // machine's speed; the barrier must not count it as a tap.
        QTest::mouseRelease(&view, Qt::LeftButton, {}, logoCentre);
        QCOMPARE(taps, 0);

        // With an action published from QML, that action runs instead.
        root->setProperty("withAction", true);
        // The changed binding has to be published first, otherwise the press could still open the
        // staff door.
        QTRY_VERIFY(ErrorHandler::hasLogoLongPressAction());
        QTest::mousePress(&view, Qt::LeftButton, {}, logoCentre);
        QTRY_COMPARE_WITH_TIMEOUT(root->property("logoHits").toInt(), 1, 2000);
        QTest::mouseRelease(&view, Qt::LeftButton, {}, logoCentre);
        QCOMPARE(door, 1);

        // A tap on the dimmed area runs the barrier action; a tap on the sheet does not.
        QTest::mouseClick(&view, Qt::LeftButton, {}, QPoint(200, 300));
        QCOMPARE(taps, 1);
        // The scene is 800 high and the sheet sits at its bottom, so y = 790 hits the sheet while
        // 300 above hits the dimmed area.
        QTest::mouseClick(&view, Qt::LeftButton, {}, QPoint(200, 790));
        QCOMPARE(taps, 1);

        // The logo goes away with its screen: the spot goes too.
        auto *loader = root->findChild<QObject *>(QStringLiteral("logoLoader"));
        // An inactive Loader destroys its item, and the reporter withdraws its rectangle with it;
        // the overlay itself stays open.
        loader->setProperty("active", false);
        QTRY_VERIFY(!ErrorHandler::hasLogoRect());
        QVERIFY(!spot->isVisible());

        ErrorHandler::hideOfflinePopup();
        QVERIFY(!overlay->isVisible());
        QVERIFY2(warnings.isEmpty(), qPrintable(warnings.isEmpty() ? QString() : warnings.first().toString()));
    }

    void qmlOnlineNoticeLoads()
    {
        QQmlEngine engine;
        installImageProviders(engine);
        engine.addImportPath(QStringLiteral("qrc:/"));
        // A qrc address is loaded synchronously, so isReady() can be checked at once.
        QQmlComponent component(&engine, QUrl(QStringLiteral("qrc:/Kelvo/OnlineNotice.qml")));
        QVERIFY2(component.isReady(), qPrintable(component.errorString()));
        // The presenter layer hands every custom view its request id (and a state only to a view
        // that has one).
        std::unique_ptr<QObject> notice(component.createWithInitialProperties({{QStringLiteral("requestId"), 7}}));
        // Creation returns null on failure, even when the component itself compiled.
        QVERIFY(notice);
    }
};

QTEST_MAIN(TestErrorHandler)
#include "tst_error_handler.moc"
