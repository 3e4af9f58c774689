#pragma once

#include <QAbstractItemModel>
#include <QEasingCurve>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariant>
#include <QVector>

#include <functional>
#include <optional>

namespace kelvo {

// How a route's page comes onto the screen. The route carries it (whoever builds the route chooses
// it); the page host plays it. A page leaves the screen without an animation.
struct RouteTransition {
    enum class Kind {
        None,            // shown at once (the app's first route)
        Fade,            // opacity from 0 to 1
        SlideFromRight,  // moves in from one page width to the right
        SlideFromBottom, // moves up from one page height below
    };

    Kind kind = Kind::None;
    int durationMs = 0;
    QEasingCurve::Type easing = QEasingCurve::Linear;

    bool operator==(const RouteTransition &) const = default;

    static RouteTransition none() { return {}; }
    // A fade whose opacity follows the route's own animation, which runs linearly.
    static RouteTransition fade(int durationMs) { return {Kind::Fade, durationMs, QEasingCurve::Linear}; }
    static RouteTransition slideFromRight(int durationMs, QEasingCurve::Type easing)
    {
        return {Kind::SlideFromRight, durationMs, easing};
    }
    static RouteTransition slideFromBottom(int durationMs, QEasingCurve::Type easing)
    {
        return {Kind::SlideFromBottom, durationMs, easing};
    }
    // The toolkit's own page transition, for page routes that ask for nothing in particular: the
    // Qt Quick stack view's push, a slide in from the right over 400 ms, ease-out cubic.
    static RouteTransition platformDefault() { return slideFromRight(400, QEasingCurve::OutCubic); }

    // For the view: "kind" ("none", "fade", "slideFromRight", "slideFromBottom"), "durationMs"
    // and "easing" (a QEasingCurve type, the same numbers as QML's Easing).
    QVariantMap toVariantMap() const;
    static QString kindName(Kind kind);
};

// One entry of the route stack. Pages are shown by the QML StackView; sheets and dialogs are drawn
// by the presenter's layer but are routes all the same, so the current screen name is right while
// one is open ("Unknown": they carry no name).
struct Route {
    enum class Kind { Page, Sheet, Dialog };

    int id = 0;
    Kind kind = Kind::Page;
    QString name;          // route name; empty for unnamed routes
    QString view;          // QML component name, loaded from qrc:/Kelvo/<view>.qml
    QPointer<QObject> state; // the screen's state object, owned by the navigator for pages
    QVariantMap properties;  // extra properties handed to the view
    // How the page comes in; sheets and dialogs are drawn by the presenter's layer instead.
    RouteTransition transition = RouteTransition::platformDefault();

    // A page route: view, state (handed over to the navigator) and name. A positive fadeMs fades
    // it in over that long; 0 gives it the toolkit's default page transition.
    static Route page(const QString &name, const QString &view, QObject *state, int fadeMs = 0);
    static Route page(const QString &name, const QString &view, QObject *state, RouteTransition transition);
};

// The one navigator of the app. It owns the route stack; the QML StackView follows its signals.
// State objects of pages are created by whoever navigates and handed over here: the navigator
// deletes them when their route leaves the stack, which is what "the screen is disposed" means.
class Navigator : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString currentScreenName READ currentScreenName NOTIFY currentScreenNameChanged)
    Q_PROPERTY(int depth READ depth NOTIFY stackChanged)
    // Page routes for the view that shows them, bottom first.
    Q_PROPERTY(QAbstractItemModel *pages READ pages CONSTANT)

public:
    explicit Navigator(QObject *parent = nullptr);
    ~Navigator() override;

    // The navigator of the running shell, or nullptr while none exists (start-up, tests).
    static Navigator *instance();

    // The name the route observer records for a route: its name when non-empty, else "Unknown".
    static QString routeScreenName(const Route *route);


    // The route whose page or sheet state is this object, nullptr when it is not on the stack.
    const Route *routeOf(const QObject *state) const;
    // The same through the running navigator: the route id, 0 when none.
    static int routeIdOf(const QObject *state);

    int push(Route route);
    // Replaces the whole stack with one route; every route below it is removed whatever its name.
    int replaceAll(Route route);
    // Pops the top route (nothing when only one is left, like a navigator that keeps its first page).
    bool pop(const QVariant &result = {});
    // Pops until the first route is on top.
    void popToFirst();
    // Pushes a route and removes every route between the first one and it: the first route stays
    // beneath, the stack never shows the first route alone on the way. Returns the new route's id.
    int pushAboveFirst(Route route);
    // Closes a route wherever it is: a pop when it is on top, else a removal without a name change.
    void close(int routeId, const QVariant &result = {});

    bool contains(int routeId) const;
    const Route *top() const;
    const Route *find(int routeId) const;
    QObject *topState() const;
    int depth() const { return int(m_stack.size()); }
    const QVector<Route> &stack() const { return m_stack; }
    QString currentScreenName() const { return m_currentScreenName; }

    // Runs fn once the route with this id has left the stack (at once when it is not on it), with
    // the result it was popped with.
    void whenClosed(int routeId, std::function<void(const QVariant &)> fn);

    // QML: the view of a page route, for the StackView's delegate.
    Q_INVOKABLE QVariantMap routeInfo(int routeId) const;
    Q_INVOKABLE void popFromView() { pop(); }
    QAbstractItemModel *pages() const;

signals:
    void pushed(int routeId);
    void popped(int routeId);
    void replacedAll(int routeId);
    void removed(int routeId); // left the stack without a pop (whole-stack replace, close below top)
    void stackChanged();
    void currentScreenNameChanged();

private:
    void setCurrentScreenName(const QString &name);
    void finish(Route route, const QVariant &result);
    void syncPages();

    QVector<Route> m_stack;
    QString m_currentScreenName;
    int m_nextId = 1;
    QHash<int, QVector<std::function<void(const QVariant &)>>> m_waiters;
    class KeyedListModel *m_pages = nullptr;
};

// The app's screens that navigation opens by what they are. Each is built by the descriptor the
// app registers for it where it is composed (src/app/screen_routes.cpp).
enum class Screen {
    First,        // the app's first route ("/"): the splash
    Splash,       // the splash the shell reopens ("Splash Screen")
    Activation,   // with "startUpScreen": the start-up screen under this name (after a deactivation)
    StoreClosed,
    OutOfOrder,
    ControlPanel, // arguments: "requirePaymentSetup", "kioskData"
    Home,         // arguments: "config"
    GetStarted,
    TakeawayMenu, // the menu opened for takeaway (Get Started opens it with the chosen type)
};

// The name a screen's route is recorded under ("Home Screen", ...).
QString screenRouteName(Screen screen);

// One screen's route: which screen, and how its route is built with a fresh state object from
// what it is opened with.
struct ScreenRouteDescriptor
{
    using Builder = std::function<Route(int fadeMs, const QVariantMap &arguments)>;
    Screen screen = Screen::First;
    Builder build;
};

// The screens' descriptors of one composed app. The app creates the table, fills it and installs
// it for the run; makeScreenRoute builds from the installed one.
class ScreenRouteTable
{
public:
    ScreenRouteTable() = default;
    ~ScreenRouteTable();
    ScreenRouteTable(const ScreenRouteTable &) = delete;
    ScreenRouteTable &operator=(const ScreenRouteTable &) = delete;

    // A second descriptor for the same screen replaces the first.
    void add(ScreenRouteDescriptor descriptor);
    const ScreenRouteDescriptor *find(Screen screen) const;

    // The table routes are built from; nullptr uninstalls. A table uninstalls itself when it goes.
    static void install(const ScreenRouteTable *table);
    static const ScreenRouteTable *installed();

private:
    QHash<int, ScreenRouteDescriptor> m_descriptors;
};

// Builds the route of a screen through the installed table. A screen without a descriptor (or no
// table) is shown as a placeholder that carries its route name.
Route makeScreenRoute(Screen screen, int fadeMs = 0, const QVariantMap &arguments = {});

// A placeholder page that carries a route name (a screen this kiosk does not build).
Route placeholderRoute(const QString &routeName, int fadeMs = 0);

} // namespace kelvo
