// The two network notices in the real window: the offline overlay over the screens and the
// "Internet Connection Restored" notice after it, with the colours, icons and texts they show.

#include "support/drawn_values.h"
#include "support/quick_items.h"
#include "support/screen_fixture.h"

#include "app/kiosk_app.h"
#include "components/image_providers.h"
#include "shell/error_handler.h"

#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>

using namespace kelvo;
using namespace kelvo::test;

// Both notices are checked in one test, in the order a customer sees them, against a shell, engine
// and window built once in initTestCase().
class TestNoticeViews : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        ScreenFixture::initTestCase();
        // The fixture has to be set up before its shell is handed to QML, and the singletons
        // registered before show() loads the window.
        f.init();
        registerQmlSingletons(f.shell.get());
        m_engine = std::make_unique<QQmlApplicationEngine>();
        // Connected before anything is loaded, so warnings from start-up are collected as well.
        connect(m_engine.get(), &QQmlEngine::warnings, this, [this](const QList<QQmlError> &warnings) {
            for (const QQmlError &w : warnings)
                m_warnings << w.toString();
        });
        installImageProviders(*m_engine);
        QVERIFY(f.shell->show(*m_engine));
        m_window = qobject_cast<QQuickWindow *>(m_engine->rootObjects().constFirst());
        QVERIFY(m_window);
        QVERIFY(QTest::qWaitForWindowExposed(m_window));
    }

    void cleanupTestCase()
    {
        // The engine goes first because its QML still uses the shell that the fixture holds.
        m_engine.reset();
        f.cleanup();
    }

    // Offline: the screens dimmed in black at 40 %, and the sheet with a red crossed-out Wi-Fi,
    // a black title and the message in dark red on light red inside a red border. Back online:
    // the same sheet in green without the dimming.
    void offlineThenOnline()
    {
        KioskConfig::setInternetOffline(true);
        QTRY_VERIFY(findItem("offlineOverlay"));
        // Both notices use the same item names, so the search starts at the overlay. The test::
        // prefix is needed because the member findItem() hides the free function.
        auto inOverlay = [this](const char *name) { return test::findItem(findItem("offlineOverlay"), QLatin1String(name)); };
        // Each row names an item, a property and its expected value. The dimming sits in the
        // colour's alpha, 0x66 = 102 and 102 / 255 = 0.4, so the item's opacity stays 1.
        checkDrawn(inOverlay,
                   {{"offlineDim", "color", argb("#66000000")},
                    {"offlineDim", "opacity", 1},
                    {"noticeIcon", "source", iconSource("wifi_off", argb("#DC2626"))},
                    {"noticeTitle", "text", QStringLiteral("No Internet Connection")},
                    {"noticeTitle", "color", argb("#000000")},
                    {"noticeTitle", "font.weight", int(QFont::ExtraBold)},
                    {"noticeBox", "color", argb("#FFF1F2")},
                    {"noticeBox", "border.color", argb("#FECACA")},
                    {"noticeMessage", "text", QStringLiteral("The kiosk is currently offline.\nPlease inform a member of staff at the counter.")},
                    {"noticeMessage", "color", argb("#991B1B")},
                    {"noticeMessage", "font.weight", int(QFont::DemiBold)},
                    {"offlineSheet", "color", argb("#FFFFFF")}});

        KioskConfig::setInternetOffline(false);
        // The overlay has to be gone and the notice present before its values are read, since both
        // changes may take some event handling.
        QTRY_VERIFY(!findItem("offlineOverlay"));
        QTRY_VERIFY(onlineItem("noticeTitle"));
        checkDrawn([this](const char *name) { return onlineItem(name); },
                   {{"noticeIcon", "source", iconSource("wifi", argb("#059669"))},
                    {"noticeTitle", "text", QStringLiteral("Internet Connection Restored")},
                    {"noticeTitle", "color", argb("#000000")},
                    {"noticeBox", "color", argb("#ECFDF5")},
                    {"noticeBox", "border.color", argb("#A7F3D0")},
                    {"noticeMessage", "text", QStringLiteral("The kiosk is back online.\nYou can now continue using the system.")},
                    {"noticeMessage", "color", argb("#065F46")}});
        QVERIFY2(m_warnings.isEmpty(), qPrintable(m_warnings.join('\n')));
    }

private:
    // Returns the last visible match, or null when there is none or all are hidden, so the same
    // call can wait for an item to appear or to go.
    QQuickItem *findItem(const char *name) const
    {
        const QList<QQuickItem *> found = test::findItems(m_window->contentItem(), QLatin1String(name));
        for (auto it = found.crbegin(); it != found.crend(); ++it) {
            if ((*it)->isVisible())
                return *it;
        }
        return nullptr;
    }

    // An item of the online notice: the visible one outside the offline overlay.
    QQuickItem *onlineItem(const char *name) const
    {
        // The overlay may be null; no parent then equals it in the walk below, and nothing is
        // excluded.
        QQuickItem *overlay = test::findItem(m_window->contentItem(), QStringLiteral("offlineOverlay"));
        const QList<QQuickItem *> found = test::findItems(m_window->contentItem(), QLatin1String(name));
        for (auto it = found.crbegin(); it != found.crend(); ++it) {
            bool inOverlay = false;
            // Walks from the item itself up to the root, so an item at any depth inside the
            // overlay is recognised.
            for (QQuickItem *p = *it; p; p = p->parentItem())
                inOverlay = inOverlay || p == overlay;
            if ((*it)->isVisible() && !inOverlay)
                return *it;
        }
        return nullptr;
    }

    // Declared before the engine and therefore destroyed after it, which keeps the shell alive for
    // the QML.
    ScreenFixture f;
    std::unique_ptr<QQmlApplicationEngine> m_engine;
    // A root object owned by m_engine, not to be used once the engine is reset.
    QQuickWindow *m_window = nullptr;
    QStringList m_warnings;
};

QTEST_MAIN(TestNoticeViews)
#include "tst_notice_views.moc"
