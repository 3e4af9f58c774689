// The QML views of the start-up and status screens, rendered offscreen with their states: they
// load without warnings and show what their states say.

#include "support/startup_fixture.h"

#include "app/kiosk_app.h"
#include "components/image_providers.h"
#include "shell/kiosk_shell.h"
#include "entry/activation_screen_state.h"
#include "entry/out_of_order_screen_state.h"
#include "entry/splash_screen_state.h"
#include "entry/store_closed_screen_state.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QtTest>

using namespace kelvo;
using namespace kelvo::test;

// The shell lives for the whole run, because the QML singletons are registered once with a pointer
// to it; the engine, the window and the list of warnings start afresh for each test.
class TestStartupViews : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<KioskShell> m_shell;
    std::unique_ptr<QQmlEngine> m_engine;
    std::unique_ptr<QQuickWindow> m_window;
    QList<QQmlError> m_warnings;

    // The view with its state, inside a 540x960 window.
    QQuickItem *load(const QString &view, QObject *state)
    {
        // A qrc URL loads in place, so errors are known on the next line; they are printed, and
        // the null returned fails the caller's QVERIFY(view).
        QQmlComponent component(m_engine.get(), QUrl(QStringLiteral("qrc:/Kelvo/%1.qml").arg(view)));
        if (component.isError()) {
            qWarning() << component.errors();
            return nullptr;
        }
        // The state goes in as an initial property, so bindings to screenState find it when they
        // are first evaluated.
        QObject *object = component.createWithInitialProperties({{QStringLiteral("screenState"), QVariant::fromValue(state)}});
        auto *item = qobject_cast<QQuickItem *>(object);
        if (!item)
            return nullptr;
        // This sets only the visual parent, which does not delete its children, so each test
        // deletes the view itself while its state is still alive.
        item->setParentItem(m_window->contentItem());
        item->setSize(QSizeF(540, 960));
        QQmlEngine::setObjectOwnership(item, QQmlEngine::CppOwnership);
        return item;
    }

    // Searches the whole tree below root by objectName; the result is null when the name is
    // missing or the object is not a T, so non-visual objects need T = QObject.
    template <typename T = QQuickItem>
    static T *child(QObject *root, const char *name)
    {
        return root->findChild<T *>(QString::fromLatin1(name));
    }

private slots:
    void initTestCase()
    {
        // The factor is set before the shell exists, so nothing the shell starts can use the
        // unscaled time.
        TimeScale::setFactorForTests(kTimeFactor);
        m_shell = std::make_unique<KioskShell>();
        registerQmlSingletons(m_shell.get());
    }

    void init()
    {
        resetStartupState();
        m_warnings.clear();
        m_engine = std::make_unique<QQmlEngine>();
        installImageProviders(*m_engine);
        // Connected before a view loads, so warnings from loading count too; they are only
        // collected here and judged in cleanup().
        connect(m_engine.get(), &QQmlEngine::warnings, this, [this](const QList<QQmlError> &w) { m_warnings << w; });
        m_window = std::make_unique<QQuickWindow>();
        m_window->resize(540, 960);
        m_window->show();
    }

    void cleanup()
    {
        // The window goes before the engine its items were created with, and the count is compared
        // last, so a warning raised while the window closes still fails the test.
        m_window.reset();
        m_engine.reset();
        QCOMPARE(m_warnings.size(), 0);
    }

    void splash()
    {
        // A state of its own: without a navigator it never navigates.
        SplashScreenState state;
        QQuickItem *view = load(QStringLiteral("SplashScreen"), &state);
        QVERIFY(view);
        QQuickItem *logo = child(view, "splashLogo");
        QVERIFY(logo);
        // The 5000 ms are only an upper limit. The scale is read once the opacity is 1, so it must
        // have settled by then.
        QTRY_COMPARE_WITH_TIMEOUT(logo->opacity(), 1.0, 5000);
        QVERIFY(qAbs(logo->scale() - 1.0) < 0.001);
        delete view;
    }

    void activation()
    {
        ActivationScreenState state;
        QQuickItem *view = load(QStringLiteral("ActivationScreen"), &state);
        QVERIFY(view);
        QQuickItem *error = child(view, "errorLine");
        QObject *keyboard = child<QObject>(view, "keyboardLoader");
        QObject *input = child<QObject>(view, "codeInput");
        QVERIFY(error && keyboard && input);
        QVERIFY(!error->isVisible());
        QVERIFY(!keyboard->property("active").toBool());

        // Focus shows the keyboard; its keys type into the field.
        state.setCodeFieldFocused(true);
        // No event loop runs here, so the loader must react at once; its non-null item shows that
        // the keyboard was really built.
        QVERIFY(keyboard->property("active").toBool());
        QVERIFY(keyboard->property("item").value<QObject *>());
        state.codeController()->setText(QStringLiteral("DEMO"));
        QCOMPARE(input->property("text").toString(), QStringLiteral("DEMO"));

        // A blank code: the error line under the field.
        state.codeController()->setText(QStringLiteral(" "));
        // A single space is not an empty text, so activate() has to treat blanks as no code, and
        // the error must show before the call returns.
        state.activate();
        QVERIFY(error->isVisible());
        delete view;
    }

    void storeClosed()
    {
        QJsonObject data = configData({}, false);
        QJsonObject branch = data.value(QStringLiteral("branch")).toObject();
        branch.insert(QStringLiteral("shop_opening_hours"),
                      QJsonArray{QJsonObject{{"day", "mon"}, {"start", "09:00"}, {"end", "17:00"}, {"status", true}}});
        data.insert(QStringLiteral("branch"), branch);
        KioskConfig::initialize(QJsonObject{{QStringLiteral("data"), data}});
        StoreClosedScreenState state;
        QQuickItem *view = load(QStringLiteral("StoreClosedScreen"), &state);
        QVERIFY(view);
        QCOMPARE(child<QObject>(view, "openingHours")->property("text").toString(), QStringLiteral("Mon: 09:00 \u2013 17:00"));
        QVERIFY(child(view, "timePill")->isVisible());
        QCOMPARE(child<QObject>(view, "closedTitle")->property("text").toString(), QStringLiteral("KIOSK\nCLOSED"));
        delete view;
    }

    void outOfOrder()
    {
        // The three statuses are kiosk, branch and vendor; the branch's 0 alone makes the page the
        // unavailable one.
        KioskConfig::initialize(QJsonObject{{QStringLiteral("data"), configData({1, 0, 1})}});
        OutOfOrderScreenState state;
        QQuickItem *view = load(QStringLiteral("OutOfOrderScreen"), &state);
        QVERIFY(view);
        QCOMPARE(view->objectName(), QStringLiteral("outOfOrderUnavailable"));
        QCOMPARE(child<QObject>(view, "outOfOrderTitle")->property("text").toString(), QStringLiteral("KIOSK UNAVAILABLE"));
        QVERIFY(child(view, "infoCard")->isVisible());

        // The backend switched the kiosk off while all statuses are 1: the dark page.
        KioskConfig::initialize(QJsonObject{{QStringLiteral("data"), configData()}});
        KioskConfig::setKioskInactive(true);
        // The same view and state stay in use, so the page must change its variant in place; the
        // tick also moves the dots before the status text is compared.
        state.tick();
        QCOMPARE(view->objectName(), QStringLiteral("outOfOrderDark"));
        QCOMPARE(child<QObject>(view, "outOfOrderTitle")->property("text").toString(), QStringLiteral("OUT OF ORDER"));
        QCOMPARE(child<QObject>(view, "statusText")->property("text").toString(), state.statusText());
        delete view;
    }
};

QTEST_MAIN(TestStartupViews)
#include "tst_startup_views.moc"
