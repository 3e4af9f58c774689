#include "staff/control_panel_pin_dialog.h"
#include "core/detached_task.h"

#include "core/navigator.h"
#include "staff/pin_lockout.h"
#include "staff/staff_permissions.h"
#include "core/kiosk_config.h"
#include "core/kiosk_storage.h"
#include "core/presenter.h"
#include "core/inactivity_service.h"
#include "core/kiosk_api.h"
#include "shell/error_handler.h"
#include "shell/staff_door.h"
#include "core/network_errors.h"
#include "core/log_masking.h"
#include "core/time_scale.h"

#include <QCoroSignal>
#include <QJsonDocument>
#include <QPointer>

namespace kelvo {

namespace {

constexpr int kControlPanelFadeMs = 300;
constexpr int kActivationFadeMs = 300;
const QString kNotActivatedTag = QStringLiteral("kiosk-not-activated");
const QString kNotActivatedTitle = QStringLiteral("Kiosk Not Activated");
const QString kNotActivatedText =
    QStringLiteral("This kiosk is not activated. Please activate it before accessing the Control Panel.");
constexpr int kActivateButton = 1;

QString compactJson(const QVariantMap &map)
{
    return QString::fromUtf8(QJsonDocument(QJsonObject::fromVariantMap(map)).toJson(QJsonDocument::Compact));
}

// A line about a login answer: secret values masked, and the PIN itself never written, whatever
// key the answer might echo it under.
QString safeForLog(QString text, const QString &pin)
{
    text = maskSecrets(text);
    if (!pin.isEmpty())
        text.replace(pin, QStringLiteral("***"));
    return text;
}

// The kiosk counts as enrolled when its session holds a non-blank bearer token.
bool isEnrolled()
{
    return KioskApi::token().has_value();
}

// Switches the offline bypass off when the staff visit ends, however it ends.
struct BypassGuard {
    BypassGuard() { ErrorHandler::setBypassingOffline(true); }
    ~BypassGuard() { ErrorHandler::setBypassingOffline(false); }
    BypassGuard(const BypassGuard &) = delete;
    BypassGuard &operator=(const BypassGuard &) = delete;
};

// Relays "the route has left the stack" (or the navigator is gone) as a signal to await.
class RouteWatch : public QObject
{
    Q_OBJECT
public:
    RouteWatch(Navigator *nav, int routeId)
    {
        QPointer<RouteWatch> self(this);
        nav->whenClosed(routeId, [self](const QVariant &) {
            if (self)
                emit self->finished();
        });
        connect(nav, &QObject::destroyed, this, &RouteWatch::finished);
    }
signals:
    void finished();
};

QCoro::Task<void> waitUntilClosed(Navigator *nav, int routeId)
{
    if (!nav || !nav->contains(routeId))
        co_return;
    RouteWatch watch(nav, routeId);
    co_await qCoro(&watch, &RouteWatch::finished);
}

} // namespace

// ---- the sheet's state --------------------------------------------------------------------------

ControlPanelPinDialogState::ControlPanelPinDialogState(const QString &kioskName, QObject *parent, bool adminOnly)
    : QObject(parent)
    , m_pinController(new TextController(this))
    , m_kioskName(kioskName)
    // Before a configuration has named them, the line stays empty rather than showing " - ".
    , m_subtitle(KioskConfig::vendorName().isEmpty() && KioskConfig::branchName().isEmpty()
              ? QString()
              : KioskConfig::vendorName() + QStringLiteral(" - ") + KioskConfig::branchName())
    , m_brandColor(KioskConfig::brandColor())
    , m_adminOnly(adminOnly)
{
    connect(m_pinController, &TextController::valueChanged, this, &ControlPanelPinDialogState::onPinControllerChanged);
    m_lockTimer.setInterval(TimeScale::scaled(kLockTickMs));
    connect(&m_lockTimer, &QTimer::timeout, this, &ControlPanelPinDialogState::refreshLock);
    refreshLock();
}

QString ControlPanelPinDialogState::lockedText(qint64 remainingMs)
{
    const qint64 seconds = (remainingMs + 999) / 1000;
    const QString left = seconds < 120 ? QStringLiteral("%1 seconds").arg(seconds)
                                       : QStringLiteral("%1 minutes").arg((seconds + 59) / 60);
    return kLockedText.arg(left);
}

void ControlPanelPinDialogState::refreshLock()
{
    const qint64 remaining = PinLockout::remainingMs(m_role);
    const bool locked = remaining > 0;
    if (locked) {
        setErrorMessage(lockedText(remaining));
        if (!m_lockTimer.isActive())
            m_lockTimer.start();
    } else {
        m_lockTimer.stop();
        if (m_locked)
            setErrorMessage({});
    }
    if (locked != m_locked) {
        m_locked = locked;
        emit lockedChanged();
    }
}

void ControlPanelPinDialogState::attachToRequest(int requestId)
{
    m_requestId = requestId;
    connect(Presenter::instance(), &Presenter::closed, this, [this](int id, int answer) {
        if (id != m_requestId || m_closed)
            return;
        m_closed = true;
        emit finished(answer == kAccepted);
    });
}

void ControlPanelPinDialogState::onPinControllerChanged()
{
    const QString text = m_pinController->text();
    if (isLoading() || m_locked) {
        // No digits while a check runs or the role is locked: the boxes keep what they show.
        if (text != m_pin)
            m_pinController->setText(m_pin);
        return;
    }
    if (text.size() > kPinLength) {
        // Notifies again with the first four characters, which equal the PIN already taken.
        m_pinController->setText(text.left(kPinLength));
        return;
    }
    if (text == m_pin)
        return;
    m_pin = text;
    emit pinChanged();
    setErrorMessage({});
    if (m_pin.size() == kPinLength)
        runDetached(check(), "PIN sheet: check");
}

void ControlPanelPinDialogState::selectRole(const QString &role)
{
    if (role != StaffPermissions::kRoleAdmin && role != StaffPermissions::kRoleStaff)
        return;
    // A check runs for the role it was started with; the admin-only sheet has no other role.
    if (isLoading() || (m_adminOnly && role != StaffPermissions::kRoleAdmin))
        return;
    if (m_role != role) {
        m_role = role;
        emit roleChanged();
    }
    setErrorMessage({});
    clearPin();
    // The error line tells of the new role's lock, if it has one.
    refreshLock();
}

void ControlPanelPinDialogState::submit()
{
    if (isLoading() || m_closed)
        return;
    runDetached(check(), "PIN sheet: check");
}

void ControlPanelPinDialogState::cancel()
{
    if (isLoading())
        return;
    close(false);
}

void ControlPanelPinDialogState::setErrorMessage(const QString &message)
{
    if (m_errorMessage == message)
        return;
    m_errorMessage = message;
    emit errorMessageChanged();
}

void ControlPanelPinDialogState::clearPin()
{
    if (!m_pin.isEmpty()) {
        m_pin.clear();
        emit pinChanged();
    }
    m_pinController->clear();
}

void ControlPanelPinDialogState::changeLoading(int delta)
{
    const bool was = isLoading();
    m_loading = std::max(0, m_loading + delta);
    if (was != isLoading())
        emit isLoadingChanged();
}

void ControlPanelPinDialogState::close(bool accepted)
{
    if (m_closed)
        return;
    if (m_requestId && Presenter::instance()->isOpen(m_requestId)) {
        // The presenter's closed signal marks the state closed and emits finished.
        Presenter::instance()->answer(m_requestId, accepted ? kAccepted : Presenter::kDismissed);
        return;
    }
    m_closed = true;
    emit finished(accepted);
}

bool ControlPanelPinDialogState::pinsMatch(const QString &a, const QString &b)
{
    const QByteArray x = a.toUtf8();
    const QByteArray y = b.toUtf8();
    const qsizetype n = std::max(x.size(), y.size());
    // Every byte position of the longer text is visited whatever differs, so the time taken does
    // not tell how much of a guess was right.
    volatile unsigned char diff = x.size() == y.size() ? 0 : 1;
    for (qsizetype i = 0; i < n; ++i) {
        const unsigned char cx = i < x.size() ? static_cast<unsigned char>(x[i]) : 0;
        const unsigned char cy = i < y.size() ? static_cast<unsigned char>(y[i]) : 0;
        diff = diff | static_cast<unsigned char>(cx ^ cy);
    }
    return diff == 0;
}

bool ControlPanelPinDialogState::storedPinMatches(const QString &role, const QString &pin)
{
    const bool admin = role == StaffPermissions::kRoleAdmin;
    const std::optional<QString> stored = admin ? KioskStorage::loadAdminPin() : KioskStorage::loadStaffPin();
    if (stored && !stored->isEmpty())
        return pinsMatch(*stored, pin);
    // A kiosk no longer enrolled (deactivated: at most a lock-out is left of its session) checks
    // the admin PIN last known by its hash; an enrolled session without an admin PIN has none.
    return admin && !isEnrolled() && KioskStorage::adminPinHashMatches(pin);
}

QCoro::Task<void> ControlPanelPinDialogState::check()
{
    // One check at a time, and none for a closed sheet.
    if (isLoading() || m_closed)
        co_return;
    if (m_pin.size() < kPinLength) {
        setErrorMessage(kEnterAllDigitsText);
        co_return;
    }
    refreshLock();
    if (m_locked) {
        clearPin();
        co_return;
    }
    changeLoading(+1);
    setErrorMessage({});
    // The check is of what was entered now.
    const QString pin = m_pin;
    const QString role = m_role;
    const bool adminOnly = m_adminOnly;
    QPointer<ControlPanelPinDialogState> self(this);

    bool failed = false;
    bool noAnswer = false;
    bool refused = false; // the backend said the PIN is wrong
    QString failureText;
    FailureKind failureKind = FailureKind::Other;
    QJsonObject data;
    try {
        OrderedJson body = OrderedJson::object();
        body.insert(QStringLiteral("pin"), pin).insert(QStringLiteral("role"), role);
        data = co_await KioskApi::post(kAuthPath, body, QStringLiteral("POST"), true);
    } catch (const KioskApiError &e) {
        failed = true;
        // Only a request that got no answer at all falls back to the stored PIN: an answer of the
        // backend, a rejection above all, is final even while the kiosk is marked offline. The
        // admin-only sheet of a kiosk whose session has ended has no token to ask with, so it can
        // only compare with the stored admin PIN.
        noAnswer = e.isNetworkError() || (adminOnly && e.kind() == KioskApiError::Kind::NotAuthenticated);
        refused = e.kind() == KioskApiError::Kind::SessionExpired
                  || (e.httpStatus() >= 400 && e.httpStatus() < 500);
        failureText = e.message();
        failureKind = e.kind();
    } catch (const std::exception &e) {
        failed = true;
        failureText = QString::fromUtf8(e.what());
    }

    // A result for a sheet that has closed meanwhile is dropped; a wrong PIN still counts.
    const bool shown = self && self->isShown();
    bool accepted = false;
    std::optional<QVariantMap> granted;
    if (!failed) {
        accepted = true;
        const QVariantMap answer = data.toVariantMap();
        if (shown) {
            qInfo().noquote() << kLogPrefix + QStringLiteral("Response: ") + safeForLog(compactJson(answer), pin);
            if (role == StaffPermissions::kRoleAdmin)
                KioskStorage::saveAdminPin(pin);
            else
                KioskStorage::saveStaffPin(pin);
        }
        // An answer without usable permissions gives the role's stored permissions (or its
        // defaults), never what an earlier login of another role left in force.
        granted = StaffPermissions::fromAnswer(answer.value(QStringLiteral("permissions")));
        if (!granted)
            granted = StaffPermissions::storedOrDefaults(role);
    } else if (noAnswer) {
        if (storedPinMatches(role, pin)) {
            accepted = true;
            granted = StaffPermissions::storedOrDefaults(
                role == StaffPermissions::kRoleAdmin ? StaffPermissions::kRoleAdmin : StaffPermissions::kRoleStaff);
            if (shown)
                qInfo().noquote() << kLogPrefix + QStringLiteral("Offline login accepted for role ") + role;
        } else {
            refused = true;
            failureText = role == StaffPermissions::kRoleAdmin ? kAdminOfflineText : kStaffOfflineText;
        }
    }

    if (accepted && !shown) {
        qInfo().noquote() << kLogPrefix + QStringLiteral("Login result dropped: the sheet has closed");
    } else if (accepted) {
        PinLockout::recordSuccess(role);
        KioskConfig::setPermissions(*granted);
        KioskConfig::setStaffRole(role);
        qInfo().noquote() << kLogPrefix + QStringLiteral("Parsed permissions: ")
                + safeForLog(compactJson(KioskConfig::permissions()), pin);
        self->close(true);
    } else {
        if (refused)
            PinLockout::recordFailure(role);
        if (shown) {
            self->setErrorMessage(noAnswer ? failureText : NetworkErrors::getFriendlyError(failureKind, failureText));
            self->clearPin();
        }
    }
    if (self) {
        self->changeLoading(-1);
        // After the fifth wrong PIN in a row the error line tells how long the keypad waits.
        if (shown && !accepted)
            self->refreshLock();
    }
}

// ---- showing the sheet, and the staff door ---------------------------------------------------

QCoro::Task<bool> showControlPanelPinDialog(const QString &kioskName, bool adminOnly)
{
    QPointer<ControlPanelPinDialogState> state = new ControlPanelPinDialogState(kioskName, nullptr, adminOnly);
    Presenter *presenter = Presenter::instance();
    // The state learns its request id as the request opens, before anyone answers it.
    auto attach = QObject::connect(presenter, &Presenter::opened, state, [state](int id) {
        const PresenterRequest *request = Presenter::instance()->request(id);
        if (state && request && request->state == state.data())
            state->attachToRequest(id);
    });

    PresenterRequest request;
    request.kind = PresenterRequest::Kind::Sheet;
    request.view = ControlPanelPinDialogState::kView;
    request.state = state.data();
    request.title = state->title();
    request.tag = ControlPanelPinDialogState::kTag;
    request.properties.insert(QStringLiteral("kioskName"), kioskName);
    const int answer = co_await presenter->ask(request);
    QObject::disconnect(attach);
    // The view may still be bound to the state while it goes away.
    if (state)
        state->deleteLater();
    co_return answer == ControlPanelPinDialogState::kAccepted;
}

QCoro::Task<void> showControlPanelPin(QObject *context)
{
    BypassGuard bypass;
    if (!context) {
        if (Navigator *nav = Navigator::instance())
            context = nav->topState() ? nav->topState() : static_cast<QObject *>(nav);
    }
    const QPointer<QObject> caller(context);

    if (!isEnrolled()) {
        if (!caller)
            co_return;
        PresenterRequest dialog;
        dialog.kind = PresenterRequest::Kind::Dialog;
        dialog.view = QStringLiteral("NotActivatedDialog");
        dialog.title = kNotActivatedTitle;
        dialog.message = kNotActivatedText;
        dialog.icon = QStringLiteral("lock");
        dialog.buttons = {QStringLiteral("Cancel"), QStringLiteral("Activate")};
        dialog.tag = kNotActivatedTag;
        dialog.properties = {{QStringLiteral("title"), dialog.title}, {QStringLiteral("message"), dialog.message},
            {QStringLiteral("buttons"), dialog.buttons}, {QStringLiteral("accent"), KioskConfig::brandColor()}};
        const int answer = co_await Presenter::instance()->ask(dialog);
        if (answer == kActivateButton && caller) {
            if (Navigator *nav = Navigator::instance())
                nav->replaceAll(makeScreenRoute(Screen::Activation, kActivationFadeMs));
        }
        co_return;
    }

    const QString name = KioskConfig::kioskName().trimmed();
    // A named local: GCC 12 destroys a conditional's temporary twice inside a co_await expression.
    const QString shownName = name.isEmpty() ? QStringLiteral("Kiosk") : name;
    const bool accepted = co_await showControlPanelPinDialog(shownName);
    if (!accepted || !caller)
        co_return;
    Navigator *nav = Navigator::instance();
    if (!nav)
        co_return;
    // The idle timer must not end a staff visit; it counts again from zero afterwards.
    InactivityService::current()->pause();
    const int routeId = nav->push(makeScreenRoute(Screen::ControlPanel, kControlPanelFadeMs));
    co_await waitUntilClosed(nav, routeId);
    if (InactivityService *idle = InactivityService::current())
        idle->resume();
}

void installStaffDoor()
{
    StaffDoor::install([](QObject *context) { showControlPanelPin(context); });
}

} // namespace kelvo

#include "control_panel_pin_dialog.moc"
