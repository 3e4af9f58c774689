/*
 * Runs the home screen: its configured texts and pictures, the idle screensaver and the "Order
 * Now" flow. A repeating timer compares the last activity with the idle limit and raises a picture
 * at once, or a video after it has been prepared and opened. Touches reach the same state through
 * the shell and the offline overlay's barrier, and a running activity count tells a pending video
 * that someone touched the screen. The longer flows are coroutines that can outlive this object,
 * so they hold a QPointer and test it after waiting, before they use members again.
 */
#include "entry/home_screen_state.h"
#include "core/detached_task.h"

#include "shell/kiosk_shell.h"
#include "core/navigator.h"
#include "core/kiosk_config.h"
#include "core/time_scale.h"
#include "entry/home_screensaver_cache.h"
#include "entry/loyalty_modal.h"
#include "core/config_poller.h"
#include "core/kiosk_api.h"
#include "core/menu/menu_cache_service.h"
#include "shell/error_handler.h"
#include "shell/staff_door.h"
#include "components/mpv_player.h"
#include "components/network_images.h"

#include <QCoroSignal>
#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QJsonValue>
#include <QUrl>

#include <chrono>
#include <exception>
#include <memory>

namespace kelvo {

namespace {

const char *const kLog = "[Home]";
// Empty unless a test sets it; now() then falls back to the monotonic clock.
std::function<qint64()> g_clock;
// The home screen whose reset the offline overlay's barrier runs: a newer home screen takes it
// over, and an older one going away later must not clear the newer one's.
HomeScreenState *g_barrierOwner = nullptr;

bool isMap(const QVariant &value)
{
    return value.typeId() == QMetaType::QVariantMap;
}

// Milliseconds since the first call, so only differences between two readings mean anything.
// Changing the system's date or time does not shift them.
qint64 monotonicMs()
{
    static QElapsedTimer timer;
    if (!timer.isValid())
        timer.start();
    return timer.elapsed();
}

bool isHttpUrl(const QString &text)
{
    const QUrl url(text);
    const QString scheme = url.scheme().toLower();
    return url.isValid() && !url.host().isEmpty() && (scheme == QLatin1String("http") || scheme == QLatin1String("https"));
}

// Both first categories (takeaway and eat in) dealt with by the menu cache, or the time is up.
QCoro::Task<> countDown(std::shared_ptr<int> pending, std::shared_ptr<MenuCacheLatch> allDone, int orderType)
{
    // The two shared pointers are held by this coroutine's own frame, so the counter and latch
    // stay valid even when the waiting side has timed out and gone.
    co_await MenuCacheService::instance()->waitUntilFirstCategoryReady(orderType);
    // With two waits started the counter goes 2, 1, 0, and the later one to finish releases the
    // latch.
    if (--*pending == 0)
        allDone->release();
}

} // namespace

HomeScreenState::HomeScreenState(const QVariantMap &config, QObject *parent)
    : QObject(parent)
    , m_config(config)
{
    // A new screen counts as just touched; the idle time starts here and not at zero on the clock.
    m_lastActivity = now();
    KioskConfig *kc = KioskConfig::instance();
    connect(kc, &KioskConfig::configUpdatedChanged, this, [this] {
        emit contentChanged();
        emit backgroundUrlChanged();
    });
    // A changed screensaver address also ends a running screensaver, so the old media does not
    // stay up; the new one starts after a full idle period.
    connect(kc, &KioskConfig::portraitScreensaverChanged, this, &HomeScreenState::resetInactivityTimer);
    connect(kc, &KioskConfig::landscapeScreensaverChanged, this, &HomeScreenState::resetInactivityTimer);
    connect(kc, &KioskConfig::portraitBgChanged, this, &HomeScreenState::backgroundUrlChanged);
    connect(kc, &KioskConfig::landscapeBgChanged, this, &HomeScreenState::backgroundUrlChanged);

    g_barrierOwner = this;
    // The action is stored outside this object, so it holds a guarded pointer and does nothing
    // once the screen is gone.
    QPointer<HomeScreenState> self(this);
    ErrorHandler::setBarrierTapAction([self] {
        if (self)
            self->resetInactivityTimer();
    });
    if (KioskShell *shell = KioskShell::instance())
        connect(shell, &KioskShell::userActivity, this, &HomeScreenState::pointerActivity);

    // Every new home screen restarts the menu pre-cache.
    MenuCacheService::instance()->start();

    m_idleCheckTimer.setInterval(TimeScale::scaled(kIdleCheckIntervalMs));
    connect(&m_idleCheckTimer, &QTimer::timeout, this, &HomeScreenState::runIdleCheck);
    m_idleCheckTimer.start();
}

HomeScreenState::~HomeScreenState()
{
    if (g_barrierOwner == this) {
        g_barrierOwner = nullptr;
        ErrorHandler::setBarrierTapAction({});
    }
    m_idleCheckTimer.stop();
}

Route HomeScreenState::makeRoute(const QVariantMap &config, int fadeMs)
{
    return Route::page(kRouteName, kView, new HomeScreenState(config), fadeMs);
}

void HomeScreenState::setClockForTests(std::function<qint64()> clock)
{
    g_clock = std::move(clock);
}

qint64 HomeScreenState::now() const
{
    return g_clock ? g_clock() : monotonicMs();
}

void HomeScreenState::setWindowSize(const QSizeF &size)
{
    if (size == m_windowSize)
        return;
    // The old shape is read before the size is replaced. The background is announced again only
    // when the shape flips, not at each resize.
    const bool wasLandscape = isLandscape();
    m_windowSize = size;
    emit windowSizeChanged();
    if (wasLandscape != isLandscape())
        emit backgroundUrlChanged();
}

// ---- configuration ---------------------------------------------------------------------------

QVariantMap HomeScreenState::kiosk() const
{
    // The live configuration wins over the copy given at construction. The kiosk block is then
    // looked for as data.kiosk, data itself, a top-level kiosk, and last the whole map, so a flat
    // map such as {"home_page_content": "Hi"} works too.
    const QVariantMap source = KioskConfig::hasRawConfig() ? KioskConfig::rawConfig() : m_config;
    const QVariant data = source.value(QStringLiteral("data"));
    if (isMap(data)) {
        const QVariant kiosk = data.toMap().value(QStringLiteral("kiosk"));
        return isMap(kiosk) ? kiosk.toMap() : data.toMap();
    }
    const QVariant kiosk = source.value(QStringLiteral("kiosk"));
    return isMap(kiosk) ? kiosk.toMap() : source;
}

// The keys are tried in the order given and the first that yields text wins; a present but empty
// value does not stop the search.
QString HomeScreenState::field(const QStringList &keys) const
{
    const QVariantMap block = kiosk();
    for (const QString &key : keys) {
        const QString text = KioskConfig::textOf(QJsonValue::fromVariant(block.value(key)));
        if (!text.isEmpty())
            return text;
    }
    return {};
}

QString HomeScreenState::homePageContent() const
{
    return field({QStringLiteral("home_page_content")});
}

QStringList HomeScreenState::taglineLines() const
{
    QStringList lines;
    // Blank lines are dropped and the rest trimmed: "Fresh\n\n  Fast " becomes "Fresh" and "Fast".
    const QStringList raw = homePageContent().split(QLatin1Char('\n'));
    for (const QString &line : raw) {
        const QString trimmed = line.trimmed();
        if (!trimmed.isEmpty())
            lines << trimmed;
    }
    return lines;
}

QString HomeScreenState::backgroundUrl() const
{
    const QString portrait = KioskConfig::portraitBg();
    const QString landscape = KioskConfig::landscapeBg();
    // The picture for the other shape stands in when this shape has none, so the result is empty
    // only when both are.
    if (isLandscape())
        return !landscape.isEmpty() ? landscape : portrait;
    return !portrait.isEmpty() ? portrait : landscape;
}

QString HomeScreenState::screensaverUrlForShape() const
{
    const QString portrait = KioskConfig::portraitScreensaver();
    const QString landscape = KioskConfig::landscapeScreensaver();
    if (isLandscape())
        return !landscape.isEmpty() ? landscape : portrait;
    return !portrait.isEmpty() ? portrait : landscape;
}

// The ending alone decides, without regard to case; an address with another ending is handled as a
// video.
bool HomeScreenState::isImageUrl(const QString &url)
{
    const QString lower = url.toLower();
    for (const char *suffix : {".jpg", ".jpeg", ".png", ".webp", ".gif"}) {
        if (lower.endsWith(QLatin1String(suffix)))
            return true;
    }
    return false;
}

// ---- routes ------------------------------------------------------------------------------------

bool HomeScreenState::isCurrentRoute() const
{
    Navigator *nav = Navigator::instance();
    const Route *top = nav ? nav->top() : nullptr;
    // A sheet or dialog on top makes this false although the home page is still visible below it,
    // which holds back the screensaver.
    return top && top->kind == Route::Kind::Page && top->state == this;
}

bool HomeScreenState::isMounted() const
{
    Navigator *nav = Navigator::instance();
    // Without a navigator the screen counts as mounted; with one, its route may lie anywhere in
    // the stack, not just on top.
    return !nav || nav->routeOf(this);
}

void HomeScreenState::pushGetStarted()
{
    if (Navigator *nav = Navigator::instance())
        nav->push(makeScreenRoute(Screen::GetStarted, kGetStartedFadeMs));
}

void HomeScreenState::showControlPanelPin()
{
    StaffDoor::openFor(this);
}

// ---- screensaver -------------------------------------------------------------------------------

void HomeScreenState::setScreensaver(bool active, bool isImage, const QString &url)
{
    // Repeated calls with the same values emit nothing, which matters because the idle check can
    // come through here again and again.
    if (active == m_screensaverActive && isImage == m_screensaverIsImage && url == m_screensaverUrl)
        return;
    m_screensaverActive = active;
    m_screensaverIsImage = isImage;
    m_screensaverUrl = url;
    emit screensaverChanged();
}

void HomeScreenState::resetInactivityTimer()
{
    // Counted even when no screensaver is up, because a video still being prepared compares this
    // number to notice the touch.
    ++m_activityCount;
    if (m_screensaverActive) {
        // Only the active flag changes; the kind and address stay as they were.
        setScreensaver(false, m_screensaverIsImage, m_screensaverUrl);
        if (m_player)
            m_player->stop();
    }
    m_lastActivity = now();
}

void HomeScreenState::pointerActivity()
{
    // While the screensaver shows, a touch reported here does not count as activity. Closing it is
    // left to resetInactivityTimer(), which also stops the player.
    if (m_screensaverActive)
        return;
    ++m_activityCount;
    m_lastActivity = now();
}

void HomeScreenState::runIdleCheck()
{
    // Waiting for the menu does not count as idling, so the screensaver cannot cover the loading
    // state.
    if (m_screensaverActive || m_isLoadingMenu)
        return;
    if (!isCurrentRoute()) {
        // The 30 s count from the moment the home screen is on top again.
        m_lastActivity = now();
        return;
    }
    if (now() - m_lastActivity >= TimeScale::scaled(kScreensaverIdleMs))
        activateScreensaver();
}

// Called again at each idle check until something is shown, since a failed or pending attempt
// leaves the last activity unchanged. The guards below keep those repeats cheap.
void HomeScreenState::activateScreensaver()
{
    const QString url = screensaverUrlForShape().trimmed();
    if (url.isEmpty())
        return;
    if (isImageUrl(url)) {
        // A player left from an earlier video is stopped before the picture goes up.
        if (m_player)
            m_player->stop();
        setScreensaver(true, true, url);
        return;
    }
    // The address is recorded but the overlay stays down: a video raises it only once the player
    // has opened the media, so the home screen remains usable during the download.
    setScreensaver(false, false, url);
    // One preparation runs at a time, and after a failure none starts until the retry time has
    // passed.
    if (m_preparingVideo || now() < m_videoRetryAt)
        return;
    if (!isHttpUrl(url)) {
        // The player gets only http(s) URLs and its own cached files.
        if (m_refusedUrl != url) {
            m_refusedUrl = url;
            qWarning().noquote() << kLog << "Screensaver video not played: not an http(s) URL";
        }
        return;
    }
    runDetached(cacheAndPlayVideo(url), "home: screensaver video");
}

QCoro::Task<> HomeScreenState::cacheAndPlayVideo(QString url)
{
    // Set before the first wait, so the next idle check already finds it and does not start a
    // second preparation.
    m_preparingVideo = true;
    // If the count is 7 here and 8 after the wait, somebody touched the screen and the video is
    // not shown.
    const quint64 activityAtStart = m_activityCount;
    QPointer<HomeScreenState> self(this);
    const HomeScreensaverCache::Prepared prepared = co_await HomeScreensaverCache::prepare(url);
    // The screen may have been destroyed during the wait; members must not be touched before this
    // test.
    if (!self)
        co_return;
    m_preparingVideo = false;
    // Not shown when the customer touched the screen meanwhile, or something else lies above it:
    // the next idle check starts it again (from the cached file by then).
    if (prepared.media.isEmpty()) {
        // Nothing safe to play (see HomeScreensaverCache::prepare): the screen stays as it is.
        m_videoRetryAt = now() + TimeScale::scaled(kVideoRetryMs);
        emit videoPrepared();
        co_return;
    }
    if (!isMounted() || m_activityCount != activityAtStart || !isCurrentRoute() || m_isLoadingMenu) {
        emit videoPrepared();
        co_return;
    }
    // Created for the first video and then reused, so the failure signal is connected once.
    if (!m_player) {
        m_player = new MpvPlayer(this);
        connect(m_player, &MpvPlayer::playbackFailed, this, &HomeScreenState::onPlaybackFailed);
        emit playerChanged();
    }
    bool opened = m_player->open(prepared.media);
    // When the cached file cannot be opened, the original address is tried as a stream before
    // giving up.
    if (!opened && prepared.cached)
        opened = m_player->open(url);
    if (!opened) {
        qWarning().noquote() << kLog << "Screensaver video not played:" << m_player->errorString();
        emit videoPrepared();
        co_return;
    }
    // Raised only after a successful open, so a video that cannot be opened never covers the home
    // screen.
    setScreensaver(true, false, url);
    emit videoPrepared();
}

void HomeScreenState::onPlaybackFailed()
{
    // Copied before the player is stopped, as the path is needed for the checks and the deletion.
    const QString media = m_player ? m_player->media() : QString();
    const QFileInfo file(media);
    // A cached file that does not play is no video: it goes, so that a later try downloads anew.
    // (A stream that fails leaves the overlay black until the next touch, as a picture does.)
    if (!file.isAbsolute() || !file.fileName().startsWith(QLatin1String(HomeScreensaverCache::kFilePrefix))
        || file.absolutePath() != QFileInfo(HomeScreensaverCache::directory()).absoluteFilePath())
        return;
    if (QFile::remove(media))
        qWarning().noquote() << kLog << "Cached screensaver video did not play; deleted it";
    m_player->stop();
    // If a picture has taken over in the meantime it stays up; only a video overlay is taken down.
    if (!m_screensaverIsImage)
        setScreensaver(false, false, m_screensaverUrl);
    m_videoRetryAt = now() + TimeScale::scaled(kVideoRetryMs);
}

// ---- Order Now ---------------------------------------------------------------------------------

void HomeScreenState::setLoadingMenu(bool on)
{
    if (m_isLoadingMenu == on)
        return;
    m_isLoadingMenu = on;
    emit isLoadingMenuChanged();
    // The button's state depends on this flag, so its signal has to go out as well or the view
    // would keep the old state.
    emit orderNowEnabledChanged();
}

void HomeScreenState::setRegisteringGuest(bool on)
{
    if (m_isRegisteringGuest == on)
        return;
    m_isRegisteringGuest = on;
    emit isRegisteringGuestChanged();
    emit orderNowEnabledChanged();
}

void HomeScreenState::orderNow()
{
    // Checked here too and not just in the view, so a second tap during a running flow starts
    // nothing.
    if (!orderNowEnabled())
        return;
    runDetached(orderNowFlow(), "home: Order Now");
}

QCoro::Task<bool> HomeScreenState::waitForFirstCategories()
{
    // One count for takeaway and one for eat in. Both waits run side by side, so the limit covers
    // the pair and not each one.
    auto pending = std::make_shared<int>(2);
    auto allDone = std::make_shared<MenuCacheLatch>();
    runDetached(countDown(pending, allDone, OrderType::Takeaway), "home: menu wait");
    runDetached(countDown(pending, allDone, OrderType::EatIn), "home: menu wait");
    // Both waits may have finished already while being started. The signal would then be past, and
    // waiting for it would last until the time-out.
    if (!allDone->isReleased()) {
        co_await qCoro(allDone.get(), &MenuCacheLatch::released,
            std::chrono::milliseconds(TimeScale::scaled(kMenuWaitTimeoutMs)));
    }
    // The latch itself is asked, so the answer is the same whether the wait was skipped, ended by
    // the signal or timed out.
    co_return allDone->isReleased();
}

// Waits for the menu if needed, then chooses by the two login settings: both on shows the loyalty
// choice, guest off goes straight to the order types, and guest alone registers a guest first.
QCoro::Task<> HomeScreenState::orderNowFlow()
{
    QPointer<HomeScreenState> self(this);
    if (!MenuCacheService::instance()->isReady()) {
        // The touch that started the order counts as activity, and a running screensaver is closed
        // before the loading state appears.
        resetInactivityTimer();
        setLoadingMenu(true);
        const bool inTime = co_await waitForFirstCategories();
        if (!self || !self->isMounted())
            co_return;
        // Cleared before the result is looked at, so the button is freed after a time-out as well.
        setLoadingMenu(false);
        if (!inTime) {
            // Not an endless "Please wait": the customer is told and can try again.
            qWarning().noquote() << kLog << "The first menu categories did not arrive in time";
            ErrorHandler::handleError(this, CallFailure{kMenuWaitTimeoutText});
            emit orderNowFinished();
            co_return;
        }
    }

    // Read after the wait, so a configuration that arrived in the meantime is the one that counts.
    const bool guest = KioskConfig::guestUserEnabled();
    const bool member = KioskConfig::loginUserEnabled();
    if (guest && member)
        showLoyaltyModal(this);
    else if (!guest)
        pushGetStarted();
    else
        co_await registerGuestFlow();
    // The guest registration above may have outlasted this screen, so the pointer is tested once
    // more before the signal.
    if (self)
        emit orderNowFinished();
}

QCoro::Task<> HomeScreenState::registerGuestFlow()
{
    setRegisteringGuest(true);
    QPointer<HomeScreenState> self(this);
    const std::optional<CallFailure> error = co_await registerGuestReportingFailure();
    // A screen that has left the navigator must neither show the error nor push a route over
    // whatever replaced it.
    if (!self || !self->isMounted())
        co_return;
    setRegisteringGuest(false);
    if (error) {
        // The customer stays here and can tap "Order Now" again.
        ErrorHandler::handleError(this, *error);
        co_return;
    }
    pushGetStarted();
}

// ---- refresh -----------------------------------------------------------------------------------

void HomeScreenState::refresh()
{
    if (m_isRefreshing)
        return;
    runDetached(onRefresh(), "home: refresh");
}

QCoro::Task<> HomeScreenState::onRefresh()
{
    // Set before anything is awaited, so a second refresh() returns early while this one runs.
    m_isRefreshing = true;
    emit isRefreshingChanged();
    QPointer<HomeScreenState> self(this);

    // Cached pictures go first, those in memory and then the configured ones by address, so that
    // the view loads them anew. The addresses come from the configuration in force before the
    // refresh.
    NetworkImages::clearMemory();
    QStringList urls{KioskConfig::logo(), KioskConfig::portraitScreensaver(), KioskConfig::landscapeScreensaver()};
    const QVariantMap orderTypes = KioskConfig::orderTypes();
    for (const char *key : {"dine_in", "takeaway", "delivery"})
        urls << orderTypes.value(QLatin1String(key)).toMap().value(QStringLiteral("image")).toString();
    urls << KioskConfig::portraitBg() << KioskConfig::landscapeBg();
    for (const QString &url : std::as_const(urls)) {
        if (!url.trimmed().isEmpty())
            NetworkImages::evict(url);
    }

    // Both start together; the refresh ends when both have.
    QCoro::Task<> menu = MenuCacheService::instance()->clearAndRefetch(OrderType::Takeaway);
    QCoro::Task<> config = ConfigPoller::forceRefresh();
    // A QCoro task runs from the moment it is created, so awaiting the menu first does not hold
    // back the configuration.
    co_await menu;
    co_await config;

    if (!self)
        co_return;
    m_isRefreshing = false;
    emit isRefreshingChanged();
    emit refreshFinished();
}

} // namespace kelvo
