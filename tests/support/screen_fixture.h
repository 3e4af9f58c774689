// What the entry-screen tests share: a fake backend on loopback that the kiosk talks to, an
// enrolled session, the app shell with its navigator, and every process-wide state reset.
#pragma once

#include "support/process_state.h"
#include "shell/kiosk_shell.h"
#include "core/navigator.h"
#include "core/kiosk_config.h"
#include "core/kiosk_storage.h"
#include "core/presenter.h"
#include "core/time_scale.h"
#include "demo_backend.h"
#include "fakes/fake_backend.h"
#include "entry/home_screen_state.h"
#include "entry/home_screensaver_cache.h"
#include "core/config_poller.h"
#include "core/kiosk_api.h"
#include "core/menu/menu_cache_service.h"

#include "components/mpv_player.h"
#include "components/network_images.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace kelvo::test {

inline const QString kToken = QStringLiteral("test-token-123");

// The first category of a menu, with no further categories, for both order types.
inline QJsonObject firstCategory(int orderType)
{
    return QJsonObject{{QStringLiteral("id"), orderType * 10},
                       {QStringLiteral("name"), QStringLiteral("Pizzas")},
                       {QStringLiteral("items"), QJsonArray{}},
                       {QStringLiteral("available_categories"), QJsonArray{}}};
}

inline QByteArray demoVideo()
{
    QFile file(QDir(demo::DemoBackend::defaultAssetsDir()).filePath(QStringLiteral("videos/screensaver_portrait.mp4")));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

class ScreenFixture
{
public:
    // Durations shortened 100 times: the 30 s idle time is 300 ms, the idle check runs every 10 ms.
    static void initTestCase()
    {
        TimeScale::setFactorForTests(0.01);
        MpvPlayer::setDefaultOutput(MpvPlayer::Output::Null);
    }

    void init()
    {
        resetProcessState();
        KioskStorage::clear();
        KioskStorage::removeKeptFilesForTests();

        documents = std::make_unique<QTemporaryDir>();
        HomeScreensaverCache::setDirectoryForTests(documents->filePath(QStringLiteral("Documents")));

        backend = std::make_unique<FakeBackend>();
        QVERIFY(backend->start());
        KioskApi::setApiRootForTests(backend->apiRoot().toString());
        KioskConfig::setSiteAddress(backend->siteAddress());
        backend->on("GET", QStringLiteral("menu/category-items"), [](const FakeRequest &r) {
            return FakeAnswer::ok(firstCategory(r.query.queryItemValue(QStringLiteral("order_type")).toInt()));
        });
        backend->on("GET", QStringLiteral("kiosk/config"), FakeAnswer::ok(QJsonObject{}));
        KioskStorage::save({{QStringLiteral("data"), QVariantMap{{QStringLiteral("token"), kToken}}}});

        shell = std::make_unique<KioskShell>();
        nav = shell->createNavigator(placeholderRoute(QStringLiteral("Test Start")));
    }

    void cleanup()
    {
        Presenter::instance()->setResponder({});
        shell.reset(); // the navigator and the screens' states with it
        // Loads still running stop at their next step; answering what the backend holds lets
        // them get there now, instead of failing later against a backend that is gone (which
        // would mark the next test's kiosk offline).
        MenuCacheService::resetForTests();
        ConfigPoller::resetForTests();
        while (backend->releaseHeld(QStringLiteral("*"), FakeAnswer::failure(QStringLiteral("Gone"), 503))) {
        }
        QTest::qWait(TimeScale::scaled(KioskApi::kRetryDelayMs) * 2);
        // Deferred deletions of the states that left the stack.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        backend.reset();
        KioskApi::resetForTests();
    }

    // Replaces the stack with a fresh home screen.
    HomeScreenState *openHome(const QVariantMap &config = {})
    {
        // With the fade the app opens it with: a page built without one would slide in.
        nav->replaceAll(HomeScreenState::makeRoute(config, KioskShell::kStatusFadeMs));
        return qobject_cast<HomeScreenState *>(nav->top()->state);
    }

    QString cachedVideoPath(const QString &url) const
    {
        return QDir(HomeScreensaverCache::directory()).filePath(HomeScreensaverCache::fileNameOf(url));
    }

    std::unique_ptr<QTemporaryDir> documents;
    std::unique_ptr<FakeBackend> backend;
    std::unique_ptr<KioskShell> shell;
    Navigator *nav = nullptr;
};

} // namespace kelvo::test
