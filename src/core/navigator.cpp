/*
 * Keeps the app's screens as a stack of routes, each with an id, and turns changes to it into
 * signals and a list model of pages. Every change follows one path: the stack is altered first,
 * then listeners are told, and finish() hands the result to waiters and schedules a page's state
 * for deletion. stackChanged also drives syncPages(), which rebuilds the model rows. Routes for
 * known screens come from the installed table through makeScreenRoute(), with a placeholder page
 * as fallback. The running navigator and the installed table are reached through two file-level
 * pointers that own nothing.
 */
#include "core/navigator.h"

#include "core/keyed_list_model.h"

namespace kelvo {

namespace {
Navigator *g_instance = nullptr;
const ScreenRouteTable *g_screenRoutes = nullptr;
}

QString RouteTransition::kindName(Kind kind)
{
    switch (kind) {
    case Kind::None: return QStringLiteral("none");
    case Kind::Fade: return QStringLiteral("fade");
    case Kind::SlideFromRight: return QStringLiteral("slideFromRight");
    case Kind::SlideFromBottom: return QStringLiteral("slideFromBottom");
    }
    // Reached only by a value outside the enumerators; the switch has no default, so compilers can
    // warn when a new kind is not handled.
    return QStringLiteral("none");
}

QVariantMap RouteTransition::toVariantMap() const
{
    return {{QStringLiteral("kind"), kindName(kind)},
            {QStringLiteral("durationMs"), durationMs},
            {QStringLiteral("easing"), int(easing)}};
}

Route Route::page(const QString &name, const QString &view, QObject *state, int fadeMs)
{
    return page(name, view, state, fadeMs > 0 ? RouteTransition::fade(fadeMs) : RouteTransition::platformDefault());
}

Route Route::page(const QString &name, const QString &view, QObject *state, RouteTransition transition)
{
    Route route;
    route.kind = Kind::Page;
    route.name = name;
    route.view = view;
    route.state = state;
    route.transition = transition;
    return route;
}

QString screenRouteName(Screen screen)
{
    switch (screen) {
    case Screen::First: return QStringLiteral("/");
    case Screen::Splash: return QStringLiteral("Splash Screen");
    case Screen::Activation: return QStringLiteral("Activation Screen");
    case Screen::StoreClosed: return QStringLiteral("Store Closed Screen");
    case Screen::OutOfOrder: return QStringLiteral("Out of Order Screen");
    case Screen::ControlPanel: return QStringLiteral("Control Panel Screen");
    case Screen::Home: return QStringLiteral("Home Screen");
    case Screen::GetStarted: return QStringLiteral("Get Started Screen");
    case Screen::TakeawayMenu: return QStringLiteral("Menu Screen");
    }
    return {};
}

ScreenRouteTable::~ScreenRouteTable()
{
    // Only the installed table clears the pointer, so destroying an older table leaves its
    // successor in place.
    if (g_screenRoutes == this)
        g_screenRoutes = nullptr;
}

void ScreenRouteTable::add(ScreenRouteDescriptor descriptor)
{
    const int key = int(descriptor.screen);
    m_descriptors.insert(key, std::move(descriptor));
}

const ScreenRouteDescriptor *ScreenRouteTable::find(Screen screen) const
{
    // The returned pointer leads into the hash, so a later add() may invalidate it.
    const auto it = m_descriptors.constFind(int(screen));
    return it == m_descriptors.constEnd() ? nullptr : &*it;
}

void ScreenRouteTable::install(const ScreenRouteTable *table)
{
    g_screenRoutes = table;
}

const ScreenRouteTable *ScreenRouteTable::installed()
{
    return g_screenRoutes;
}

Route makeScreenRoute(Screen screen, int fadeMs, const QVariantMap &arguments)
{
    if (g_screenRoutes) {
        // Calling an empty std::function throws, so a descriptor without a builder falls through
        // to the placeholder.
        if (const ScreenRouteDescriptor *descriptor = g_screenRoutes->find(screen); descriptor && descriptor->build)
            return descriptor->build(fadeMs, arguments);
    }
    return placeholderRoute(screenRouteName(screen), fadeMs);
}

Route placeholderRoute(const QString &routeName, int fadeMs)
{
    Route route = Route::page(routeName, QStringLiteral("PlaceholderScreen"), nullptr, fadeMs);
    route.properties.insert(QStringLiteral("title"), routeName);
    return route;
}

const Route *Navigator::routeOf(const QObject *state) const
{
    // Placeholder routes have a null state, and a QPointer turns null when its object dies;
    // without this check a null argument would match such a route.
    if (!state)
        return nullptr;
    for (const Route &route : m_stack) {
        if (route.state.data() == state)
            return &route;
    }
    return nullptr;
}

int Navigator::routeIdOf(const QObject *state)
{
    const Navigator *nav = instance();
    const Route *route = nav ? nav->routeOf(state) : nullptr;
    // 0 cannot clash with a real route, because ids count up from 1.
    return route ? route->id : 0;
}

Navigator::Navigator(QObject *parent)
    : QObject(parent)
    , m_pages(new KeyedListModel(QStringLiteral("routeId"),
          {QStringLiteral("routeId"), QStringLiteral("name"), QStringLiteral("view"), QStringLiteral("state"),
              QStringLiteral("transition"), QStringLiteral("properties")},
          this))
{
    // Connected before any outside listener can be, so on a direct emission the page model is
    // already up to date when others receive stackChanged.
    connect(this, &Navigator::stackChanged, this, &Navigator::syncPages);
    // The newest navigator is the app's one: a test may build a shell while another is torn down.
    g_instance = this;
}

Navigator::~Navigator()
{
    if (g_instance == this)
        g_instance = nullptr;
    // The stack is emptied before any state is deleted, so a state's destructor that looks at it
    // finds no half-deleted routes. States are deleted at once here, without finish(), and waiters
    // still registered are dropped uncalled.
    const auto stack = std::exchange(m_stack, {});
    for (const Route &route : stack) {
        if (route.kind == Route::Kind::Page && route.state)
            delete route.state.data();
    }
}

Navigator *Navigator::instance()
{
    return g_instance;
}

QString Navigator::routeScreenName(const Route *route)
{
    if (route && !route->name.isEmpty())
        return route->name;
    return QStringLiteral("Unknown");
}

int Navigator::push(Route route)
{
    route.id = m_nextId++;
    m_stack.append(route);
    setCurrentScreenName(routeScreenName(&m_stack.last()));
    // The route is already on the stack for slots of this signal, but its row reaches the page
    // model only with stackChanged.
    emit pushed(route.id);
    emit stackChanged();
    return route.id;
}

int Navigator::replaceAll(Route route)
{
    route.id = m_nextId++;
    // The old routes move to a local list, so waiters that navigate cannot disturb the loop below.
    // Those waiters run before this call's stackChanged, unlike in pop().
    const QVector<Route> old = std::exchange(m_stack, {route});
    setCurrentScreenName(routeScreenName(&m_stack.last()));
    emit replacedAll(route.id);
    for (const Route &gone : old) {
        emit removed(gone.id);
        finish(gone, {});
    }
    emit stackChanged();
    return route.id;
}

bool Navigator::pop(const QVariant &result)
{
    if (m_stack.size() <= 1)
        return false;
    const Route gone = m_stack.takeLast();
    setCurrentScreenName(routeScreenName(&m_stack.last()));
    emit popped(gone.id);
    emit stackChanged();
    // Comes last so that a waiter sees the shortened stack and synced pages, and can itself
    // navigate.
    finish(gone, result);
    return true;
}

void Navigator::popToFirst()
{
    while (m_stack.size() > 1)
        pop();
}

int Navigator::pushAboveFirst(Route route)
{
    const int id = push(std::move(route));
    // With routes 1, 2, 3 and a pushed 4, index 1 is taken twice: 2 goes, then 3, leaving 1 and 4.
    // The name set by push() stays right because the top never changes.
    while (m_stack.size() > 2) {
        const Route gone = m_stack.takeAt(1);
        emit removed(gone.id);
        emit stackChanged();
        finish(gone, {});
    }
    return id;
}

void Navigator::close(int routeId, const QVariant &result)
{
    // A sole remaining route fails this test, since pop() would refuse it; the loop below removes
    // it and leaves the stack empty. An unknown id changes nothing.
    if (!m_stack.isEmpty() && m_stack.last().id == routeId && m_stack.size() > 1) {
        pop(result);
        return;
    }
    for (int i = 0; i < m_stack.size(); ++i) {
        if (m_stack[i].id != routeId)
            continue;
        const Route gone = m_stack.takeAt(i);
        // A removal without a pop leaves the current screen name as it is.
        emit removed(gone.id);
        emit stackChanged();
        finish(gone, result);
        return;
    }
}

bool Navigator::contains(int routeId) const
{
    return find(routeId) != nullptr;
}

const Route *Navigator::top() const
{
    return m_stack.isEmpty() ? nullptr : &m_stack.last();
}

const Route *Navigator::find(int routeId) const
{
    for (const Route &route : m_stack) {
        if (route.id == routeId)
            return &route;
    }
    return nullptr;
}

QObject *Navigator::topState() const
{
    // Sheets and dialogs are skipped, so the page beneath an open one is reported. The search ends
    // at the first page even if its state is null.
    for (auto it = m_stack.crbegin(); it != m_stack.crend(); ++it) {
        if (it->kind == Route::Kind::Page)
            return it->state;
    }
    return nullptr;
}

void Navigator::whenClosed(int routeId, std::function<void(const QVariant &)> fn)
{
    if (!contains(routeId)) {
        // Runs before whenClosed() returns, with an invalid QVariant, as no result is kept for
        // routes already gone.
        fn({});
        return;
    }
    m_waiters[routeId].append(std::move(fn));
}

QVariantMap Navigator::routeInfo(int routeId) const
{
    const Route *route = find(routeId);
    if (!route)
        return {};
    // The extra properties go in first, so the fixed keys below win over any of the same name.
    QVariantMap info = route->properties;
    info.insert(QStringLiteral("routeId"), route->id);
    info.insert(QStringLiteral("name"), route->name);
    info.insert(QStringLiteral("view"), route->view);
    info.insert(QStringLiteral("transition"), route->transition.toVariantMap());
    info.insert(QStringLiteral("state"), QVariant::fromValue<QObject *>(route->state));
    return info;
}

QAbstractItemModel *Navigator::pages() const
{
    return m_pages;
}

void Navigator::syncPages()
{
    QVariantList rows;
    for (const Route &route : std::as_const(m_stack)) {
        // Opening a sheet or dialog also lands here but yields the same rows as before.
        if (route.kind != Route::Kind::Page)
            continue;
        rows.append(QVariantMap{{QStringLiteral("routeId"), route.id}, {QStringLiteral("name"), route.name},
            {QStringLiteral("view"), route.view},
            {QStringLiteral("state"), QVariant::fromValue<QObject *>(route.state)},
            {QStringLiteral("transition"), route.transition.toVariantMap()}, {QStringLiteral("properties"), route.properties}});
    }
    m_pages->sync(rows);
}

void Navigator::setCurrentScreenName(const QString &name)
{
    // Two unnamed routes in a row both read "Unknown", so the second raises no signal.
    if (m_currentScreenName == name)
        return;
    m_currentScreenName = name;
    emit currentScreenNameChanged();
}

void Navigator::finish(Route route, const QVariant &result)
{
    // Taking the list out first means each waiter runs once, in order of registration, and may
    // register others without altering the list being walked. The state is still alive while they
    // run.
    const auto waiters = m_waiters.take(route.id);
    for (const auto &fn : waiters)
        fn(result);
    // The view may still be fading out and bound to the state: delete it from the event loop.
    if (route.kind == Route::Kind::Page && route.state)
        route.state->deleteLater();
}

} // namespace kelvo
