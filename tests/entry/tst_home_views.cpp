// The entry screens' views in the real window (offscreen): the home screen with its pictures from
// the network, the screensaver and the touch that ends it, then Order Now, the loyalty sheet, Get
// Started and the menu, all by taps.

#include "support/drawn_values.h"
#include "support/quick_items.h"
#include "support/screen_fixture.h"

#include "app/kiosk_app.h"
#include "demo_data.h"
#include "entry/get_started_screen_state.h"
#include "entry/loyalty_modal.h"
#include "components/bundled_fonts.h"
#include "components/image_providers.h"
#include "components/mpv_video_item.h"

#include <QFontInfo>

#include <algorithm>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>

using namespace kelvo;
using namespace kelvo::test;

class TestHomeViews : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        ScreenFixture::initTestCase();
        QVERIFY(loadBundledFonts().contains(QStringLiteral("Montserrat")));
        f.init();
        f.backend->serveDirectory(QStringLiteral("/kiosk/"), demo::DemoBackend::defaultAssetsDir());
        f.backend->on("POST", QStringLiteral("guest/register"),
            FakeAnswer::ok(QJsonObject{{"guest_ref", "G-100"}, {"coupons", QJsonArray{}}}));
        // The demo configuration: pictures and the screensaver video from the backend.
        KioskConfig::initialize(QJsonObject{{"data", demo::loadJson(QStringLiteral("config"), f.backend->siteAddress())}});
        KioskConfig::setGuestUserEnabled(true);
        KioskConfig::setLoginUserEnabled(true);
        // A picture that cannot be had: the card shows its icon, and nothing is reported.
        QVariantMap orderTypes = KioskConfig::orderTypes();
        QVariantMap takeaway = orderTypes.value("takeaway").toMap();
        takeaway.insert("image", FakeHttpServer::refusedUrl().toString() + QStringLiteral("/takeaway.png"));
        orderTypes.insert("takeaway", takeaway);
        KioskConfig::setOrderTypes(orderTypes);
        m_home = f.openHome();

        // One shell and one engine for the whole test: QML singletons are registered once.
        registerQmlSingletons(f.shell.get());
        m_engine = std::make_unique<QQmlApplicationEngine>();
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
        m_engine.reset();
        f.cleanup();
    }

    void homeShowsItsPicturesAndTagline()
    {
        QQuickItem *logo = item("homeLogo");
        QTRY_VERIFY(logo->property("ready").toBool());
        QTRY_VERIFY(item("homeBackground")->property("ready").toBool());
        // Pictures smaller than their decode width are not enlarged. Both are kept in the capped
        // cache.
        QCOMPARE(logo->property("pictureSize").toSizeF(), QSizeF(256, 256));
        QCOMPARE(item("homeBackground")->property("pictureSize").toSizeF(), QSizeF(270, 480));
        QVERIFY(NetworkImages::instance()->cachedImages() >= 2);
        QVERIFY(QFileInfo::exists(NetworkImages::diskCacheDirectory()));
        QCOMPARE(m_home->taglineLines(),
            (QStringList{"Hot & Fresh", "Pizza Made Your Way", "Stone-baked in minutes"}));
        QCOMPARE(QFontInfo(QGuiApplication::font()).family(), QStringLiteral("Montserrat"));
    }

    void touchOnTheScreensaverEndsItAndPressesNothing()
    {
        QQuickItem *overlay = item("screensaverOverlay");
        QTRY_VERIFY(overlay->isVisible());
        QVERIFY(m_home->player());
        QVERIFY(qobject_cast<MpvVideoItem *>(item("screensaverVideo")));
        // What the screensaver covers is not drawn under it.
        QVERIFY(!item("homeBackground")->isVisible());
        QVERIFY(!item("orderNowButton")->isVisible());

        // Touched right where "Order Now" lies beneath.
        HomeScreenState::setClockForTests([] { return qint64(0); }); // no further screensaver
        tap(item("orderNowButton"));
        QVERIFY(!overlay->isVisible());
        QVERIFY(!m_home->screensaverActive());
        QVERIFY(m_home->player()->media().isEmpty());
        QVERIFY(item("homeBackground")->isVisible());
        QVERIFY(item("orderNowButton")->isVisible());
        QTest::qWait(50);
        QCOMPARE(f.nav->currentScreenName(), HomeScreenState::kRouteName);
        QVERIFY(Presenter::instance()->history().isEmpty());
    }

    void orderNowThroughTheLoyaltySheetToTheMenu()
    {
        QTRY_VERIFY(MenuCacheService::instance()->isReady());
        tap(item("orderNowButton"));
        QTRY_VERIFY(findItem("loyaltyNo"));
        tap(findItem("loyaltyNo"));
        QTRY_COMPARE(f.nav->currentScreenName(), GetStartedScreenState::kRouteName);
        QCOMPARE(KioskStorage::loadGuestRef().value_or(QString()), QStringLiteral("G-100"));

        QTRY_VERIFY(findItem("card_takeaway") && findItem("card_dine_in"));
        QVERIFY(findItem("card_dine_in")->x() < findItem("card_takeaway")->x());
        QTest::qWait(600); // the entry animation
        tap(findItem("card_takeaway"));
        QTRY_COMPARE(f.nav->currentScreenName(), QStringLiteral("Menu Screen"));
        QCOMPARE(f.nav->top()->state->property("orderType").toInt(), 1);

        // Back to the home screen.
        f.nav->pop();
        QTRY_VERIFY(findItem("backButton"));
        QTest::qWait(300);
        tap(findItem("backButton"));
        QTRY_COMPARE(f.nav->currentScreenName(), HomeScreenState::kRouteName);
        QVERIFY2(m_warnings.isEmpty(), qPrintable(m_warnings.join('\n')));
    }

    // The loyalty question over a half-dimmed home screen: a black question, "No" on its dark
    // grey and "Yes" in the brand colour, both with white labels.
    void loyaltySheetAsDrawn()
    {
        QTRY_VERIFY(MenuCacheService::instance()->isReady());
        tap(item("orderNowButton"));
        QQuickItem *yes = waitSettled([this] { return findItem("loyaltyYes"); });
        QVERIFY(yes);
        checkDrawn([this](const char *name) { return findItem(name); },
                   {{"sheetScrim", "color", argb("#80000000")},
                    {"loyaltyQuestion", "text", QStringLiteral("Are you a Loyalty Customer?")},
                    {"loyaltyQuestion", "color", argb("#000000")},
                    {"loyaltyNo", "color", argb("#2D2D2D")},
                    {"loyaltyNo", "textColor", argb("#FFFFFF")},
                    {"loyaltyYes", "color", KioskConfig::brandColor()},
                    {"loyaltyYes", "textColor", argb("#FFFFFF")}});
        tap(yes);
        QTRY_VERIFY(!findItem("loyaltyYes"));
        QCOMPARE(f.nav->currentScreenName(), HomeScreenState::kRouteName);
    }

    // Get started: black headings, the cards' grey subtitles, and the sizes that follow the
    // window's width.
    void getStartedAsDrawn()
    {
        tap(item("orderNowButton"));
        QTRY_VERIFY(findItem("loyaltyNo"));
        tap(findItem("loyaltyNo"));
        QTRY_COMPARE(f.nav->currentScreenName(), GetStartedScreenState::kRouteName);
        QVERIFY(waitSettled([this] { return findItem("welcomeTitle"); }, 100, 5000));
        const qreal w = m_window->width();
        auto clamp = [](qreal v, qreal lo, qreal hi) { return std::clamp(v, lo, hi); };
        checkDrawn([this](const char *name) { return findItem(name); },
                   {{"welcomeTitle", "color", argb("#000000")},
                    {"welcomeTitle", "font.pixelSize", int(clamp(w * 0.044, 24, 42))},
                    {"welcomeSubtitle", "font.pixelSize", int(clamp(w * 0.022, 13, 20))},
                    {"choosePrompt", "color", argb("#000000")},
                    {"choosePrompt", "font.pixelSize", int(clamp(w * 0.028, 16, 26))},
                    {"cardTitle", "color", argb("#000000")},
                    {"cardSubtitle", "color", argb("#555555")},
                    {"cardSubtitle", "font.pixelSize", int(clamp(w * 0.019, 12, 16))}});
        tap(findItem("backButton"));
        QTRY_COMPARE(f.nav->currentScreenName(), HomeScreenState::kRouteName);
    }

    // The out-of-order screen's light look, reached as the shell reaches it: a status that is
    // not 1 and the backend switching the kiosk off.
    void outOfOrderLightAsDrawn()
    {
        QJsonObject data = demo::loadJson(QStringLiteral("config"), f.backend->siteAddress());
        QJsonObject vendor = data.value("vendor").toObject();
        vendor.insert("status", 0);
        data.insert("vendor", vendor);
        KioskConfig::initialize(QJsonObject{{"data", data}});
        KioskConfig::setKioskInactive(true);
        QTRY_VERIFY(findItem("outOfOrderUnavailable"));
        QVERIFY(waitSettled([this] { return findItem("outOfOrderMessageBox"); }, 100, 5000));
        checkDrawn([this](const char *name) { return findItem(name); },
                   {{"outOfOrderUnavailable", "color", argb("#FFFFFF")},
                    {"outOfOrderIcon", "source", iconSource("warning", argb("#EF4444"))},
                    {"outOfOrderTitle", "color", argb("#EF4444")},
                    {"outOfOrderSubtitle", "color", argb("#9CA3AF")},
                    {"outOfOrderMessageBox", "color", argb("#F9FAFB")},
                    {"outOfOrderMessage", "color", argb("#1F2937")},
                    {"infoCard", "color", argb("#FFFFFF")},
                    {"infoCard", "border.color", argb("#E5E7EB")},
                    {"infoValue", "color", argb("#111827")},
                    {"outOfOrderBand", "color", argb("#F3F4F6")}});
        // The discs are the other red, at their own low opacity.
        const QColor disc = findItem("outOfOrderInnerDisc")->property("color").value<QColor>();
        QCOMPARE(QColor(disc.red(), disc.green(), disc.blue()), argb("#DC2626"));
    }

private:
    // The visible one: a page below may hold an item of the same name.
    QQuickItem *findItem(const char *name) const
    {
        const QList<QQuickItem *> found = test::findItems(m_window->contentItem(), QLatin1String(name));
        for (auto it = found.crbegin(); it != found.crend(); ++it) {
            if ((*it)->isVisible())
                return *it;
        }
        return nullptr;
    }

    QQuickItem *item(const char *name) const
    {
        const QList<QQuickItem *> found = test::findItems(m_window->contentItem(), QLatin1String(name));
        if (found.isEmpty())
            qFatal("No item %s", name);
        return found.constLast();
    }

    void tap(QQuickItem *target)
    {
        QVERIFY(target);
        // Laid out and settled before it is touched.
        QTRY_VERIFY(target->width() > 0 && target->height() > 0);
        QTest::qWait(50);
        const QPoint at = target->mapToScene(QPointF(target->width() / 2, target->height() / 2)).toPoint();
        QTest::mouseClick(m_window, Qt::LeftButton, {}, at);
    }

    ScreenFixture f;
    HomeScreenState *m_home = nullptr;
    std::unique_ptr<QQmlApplicationEngine> m_engine;
    QQuickWindow *m_window = nullptr;
    QStringList m_warnings;
};

QTEST_MAIN(TestHomeViews)
#include "tst_home_views.moc"
