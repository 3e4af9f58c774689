/*
 * Keeps a list of open UI requests, m_open, and moves each entry through one life: open adds it,
 * finish takes it out and delivers its answer. User answers, timeouts, calls to close and routes
 * that vanish from the navigator all end in finish, which ignores an id it no longer finds, so
 * whichever comes first wins. openRequestsChanged marks both steps and refreshes the model from
 * the list. ask wraps the callback of open for coroutines.
 */
#include "core/presenter.h"

#include "core/keyed_list_model.h"
#include "core/navigator.h"
#include "core/time_scale.h"

#include <QCoroSignal>
#include <QTimer>

namespace kelvo {

namespace {
Presenter *g_presenter = nullptr;

QString kindName(PresenterRequest::Kind kind)
{
    switch (kind) {
    case PresenterRequest::Kind::Sheet:
        return QStringLiteral("sheet");
    case PresenterRequest::Kind::Dialog:
        return QStringLiteral("dialog");
    case PresenterRequest::Kind::SnackBar:
        return QStringLiteral("snackbar");
    }
    return {};
}
} // namespace

Presenter::Presenter(QObject *parent)
    : QObject(parent)
    , m_model(new KeyedListModel(QStringLiteral("requestId"),
          {QStringLiteral("requestId"), QStringLiteral("kind"), QStringLiteral("title"), QStringLiteral("message"),
              QStringLiteral("icon"), QStringLiteral("accent"), QStringLiteral("background"),
              QStringLiteral("buttons"), QStringLiteral("dismissible"), QStringLiteral("view"),
              QStringLiteral("state"), QStringLiteral("tag"), QStringLiteral("properties")},
          this))
{
    // Connected in the constructor, ahead of outside listeners, so the model is already up to date
    // when their directly connected slots run.
    connect(this, &Presenter::openRequestsChanged, this, [this] { m_model->sync(openRequests()); });
}

QAbstractItemModel *Presenter::requests() const
{
    return m_model;
}

Presenter *Presenter::instance()
{
    if (!g_presenter)
        g_presenter = new Presenter;
    return g_presenter;
}

void Presenter::resetForTests()
{
    delete std::exchange(g_presenter, nullptr);
}

// Called on each open, since the navigator may appear or be replaced after the presenter exists.
// Remembering the attached one prevents doubled connections.
void Presenter::attachNavigator()
{
    Navigator *nav = Navigator::instance();
    if (!nav || m_attachedNavigator == nav)
        return;
    m_attachedNavigator = nav;
    // A whole-stack replace or a pop under a sheet takes the sheet away with its route.
    auto gone = [this](int routeId) {
        for (const Open &o : std::as_const(m_open)) {
            if (o.routeId == routeId) {
                // finish removes an entry from the list this loop walks, so the loop must end
                // right after it.
                finish(o.id, kDismissed, true);
                return;
            }
        }
    };
    connect(nav, &Navigator::removed, this, gone);
    connect(nav, &Navigator::popped, this, gone);
}

int Presenter::open(PresenterRequest request, std::function<void(int)> onAnswer)
{
    attachNavigator();
    const int id = m_nextId++;
    int routeId = 0;
    // A snack bar keeps routeId 0: it adds nothing to the navigation stack, and route changes do
    // not close it.
    if (request.kind != PresenterRequest::Kind::SnackBar) {
        if (Navigator *nav = Navigator::instance()) {
            Route route;
            route.kind = request.kind == PresenterRequest::Kind::Dialog ? Route::Kind::Dialog : Route::Kind::Sheet;
            route.view = request.view;
            routeId = nav->push(route);
        }
    }
    m_open.append({id, routeId, request, std::move(onAnswer)});
    m_history.append(request);
    if (request.durationMs > 0) {
        // The timer is not cancelled by an earlier answer. If request 5 is answered first, the
        // late close(5) finds no entry and does nothing, because ids are not reused.
        QTimer::singleShot(TimeScale::scaled(request.durationMs), this, [this, id] { close(id, kDismissed); });
    }
    emit openRequestsChanged();
    emit opened(id);
    // Comes last because the responder may answer at once, which needs the entry in m_open. The
    // returned id can therefore belong to a request that is already closed.
    if (m_responder)
        m_responder(id, request);
    return id;
}

namespace {
// Carries one request's answer to the coroutine that asks for it. It is told exactly once: a
// queued resumption per emission would otherwise outlive the awaiter when a shared signal (such
// as `closed`) fires several times in one turn.
class AnswerRelay : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
    int answer = Presenter::kDismissed;
    bool done = false;
signals:
    void answered();
};
} // namespace

QCoro::Task<int> Presenter::ask(PresenterRequest request)
{
    QPointer<AnswerRelay> relay = new AnswerRelay(this);
    open(std::move(request), [relay](int a) {
        if (!relay || relay->done)
            return;
        relay->answer = a;
        relay->done = true;
        emit relay->answered();
    });
    // An answer given inside open has already emitted answered, with nobody waiting. Awaiting the
    // signal then would hang, so done is checked first.
    if (relay && !relay->done)
        co_await qCoro(relay.data(), &AnswerRelay::answered);
    // The relay is a child of the presenter and can be deleted with it; that counts as dismissed.
    if (!relay)
        co_return kDismissed;
    const int answer = relay->answer;
    relay->deleteLater();
    co_return answer;
}

void Presenter::showSnackBar(const QString &message, int durationMs, const QColor &background, const QString &look)
{
    PresenterRequest r;
    r.kind = PresenterRequest::Kind::SnackBar;
    r.message = message;
    r.durationMs = durationMs;
    r.background = background;
    if (!look.isEmpty())
        r.properties.insert(QStringLiteral("look"), look);
    open(r);
}

void Presenter::close(int requestId, int answer)
{
    finish(requestId, answer, false);
}

bool Presenter::isOpen(int requestId) const
{
    return request(requestId) != nullptr;
}

QList<int> Presenter::openIds() const
{
    QList<int> ids;
    for (const Open &o : m_open)
        ids.append(o.id);
    return ids;
}

// The pointer leads into m_open, so use it at once: opening or closing a request can invalidate
// it.
const PresenterRequest *Presenter::request(int requestId) const
{
    for (const Open &o : m_open) {
        if (o.id == requestId)
            return &o.request;
    }
    return nullptr;
}

int Presenter::routeIdOf(int requestId) const
{
    for (const Open &o : m_open) {
        if (o.id == requestId)
            return o.routeId;
    }
    return 0;
}

void Presenter::answer(int requestId, int button)
{
    finish(requestId, button, false);
}

void Presenter::finish(int requestId, int answer, bool routeAlreadyGone)
{
    for (int i = 0; i < m_open.size(); ++i) {
        if (m_open[i].id != requestId)
            continue;
        // The entry leaves the list before anything else is told. If closing the route makes the
        // navigator report it gone, the handler finds no match and cannot answer twice. The
        // callback likewise sees the request as closed and may open another.
        Open o = m_open.takeAt(i);
        if (!routeAlreadyGone && o.routeId) {
            if (Navigator *nav = Navigator::instance())
                nav->close(o.routeId);
        }
        emit openRequestsChanged();
        if (o.onAnswer)
            o.onAnswer(answer);
        emit closed(requestId, answer);
        return;
    }
}

QVariantList Presenter::openRequests() const
{
    QVariantList list;
    for (const Open &o : m_open) {
        const PresenterRequest &r = o.request;
        QVariantMap m;
        // These keys match the names the constructor gives m_model; a new field belongs in both
        // places.
        m.insert(QStringLiteral("properties"), r.properties);
        m.insert(QStringLiteral("requestId"), o.id);
        m.insert(QStringLiteral("kind"), kindName(r.kind));
        m.insert(QStringLiteral("title"), r.title);
        m.insert(QStringLiteral("message"), r.message);
        m.insert(QStringLiteral("icon"), r.icon);
        m.insert(QStringLiteral("accent"), r.accent);
        m.insert(QStringLiteral("background"), r.background);
        m.insert(QStringLiteral("buttons"), r.buttons);
        m.insert(QStringLiteral("dismissible"), r.dismissible);
        m.insert(QStringLiteral("view"), r.view);
        // Null once the caller has deleted its state object, as the request holds it by QPointer.
        m.insert(QStringLiteral("state"), QVariant::fromValue<QObject *>(r.state));
        m.insert(QStringLiteral("tag"), r.tag);
        list.append(m);
    }
    return list;
}

} // namespace kelvo

#include "presenter.moc"
