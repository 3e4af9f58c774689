/*
 * Lists the terminals of one store for the QML view and hands the tapped one to the setup flow.
 * runFetch fills m_terminals; rows and countText derive their output from it, and the mark comes
 * from the terminal that was in use at construction. Loading and selecting are separate coroutines
 * that report through the same changed signal. The page can be destroyed while either one waits,
 * so both check a QPointer before touching members again. A stored choice ends in
 * returnToControlPanel, which closes the routes above the control panel.
 */
#include "payments/teya/teya_terminal_list_page_state.h"

#include "core/kiosk_config.h"
#include "core/navigator.h"
#include "core/presenter.h"
#include "payments/teya/teya_store_list_page_state.h"

#include <QDateTime>
#include <QDebug>
#include <QPointer>

namespace kelvo {

// The current terminal is read through m_flow because the flow parameter has been moved from by
// then, so m_flow must stay declared before m_selectedTerminal. It is a copy: a later change in
// the flow does not move the mark on this page.
TeyaTerminalListPageState::TeyaTerminalListPageState(std::shared_ptr<TeyaSetupFlow> flow, const QString &accessToken,
                                                     const QJsonObject &store, QObject *parent)
    : QObject(parent)
    , m_flow(std::move(flow))
    , m_accessToken(accessToken)
    , m_store(store)
    , m_storeId(TeyaStoreListPageState::storeIdOf(store))
    , m_selectedTerminal(m_flow->currentTerminal)
{
    fetchTerminals();
}

QColor TeyaTerminalListPageState::brandColor() const
{
    return KioskConfig::brandColor();
}

QString TeyaTerminalListPageState::valueOf(const QJsonObject &terminal, std::initializer_list<const char *> keys)
{
    for (const char *key : keys) {
        const QJsonValue v = terminal.value(QLatin1String(key));
        // A present but empty value ends the search: with "status" empty and "state" set to
        // "online", the result is empty.
        if (!v.isUndefined() && !v.isNull())
            return KioskConfig::textOf(v);
    }
    return {};
}

QString TeyaTerminalListPageState::storeName() const
{
    const QJsonValue v = m_store.value(QLatin1String("name"));
    return v.isUndefined() || v.isNull() ? QStringLiteral("Store") : KioskConfig::textOf(v);
}

QString TeyaTerminalListPageState::formatDate(const QString &value)
{
    if (value.isEmpty())
        return {};
    QDateTime when = QDateTime::fromString(value, Qt::ISODateWithMs);
    if (!when.isValid())
        when = QDateTime::fromString(value, Qt::ISODate);
    if (!when.isValid())
        return value;
    // English names whatever the locale. QDate counts months from 1, so March (3) reads months[2].
    static const char *const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const QDateTime local = when.toLocalTime();
    return QStringLiteral("%1 %2 %3 · %4:%5")
        .arg(local.date().day())
        .arg(QLatin1String(months[local.date().month() - 1]))
        .arg(local.date().year())
        .arg(local.time().hour(), 2, 10, QLatin1Char('0'))
        .arg(local.time().minute(), 2, 10, QLatin1Char('0'));
}

bool TeyaTerminalListPageState::isSelected(const QJsonObject &terminal) const
{
    if (!m_selectedTerminal)
        return false;
    const QString selected = terminalIdOf(*m_selectedTerminal);
    // Two terminals without an id would compare equal as empty texts, hence the check that the
    // selected id is not empty.
    return !selected.isEmpty() && selected == terminalIdOf(terminal);
}

QString TeyaTerminalListPageState::activeTerminalText() const
{
    if (!m_selectedTerminal)
        return {};
    const QString id = terminalIdOf(*m_selectedTerminal);
    const QString name = KioskConfig::textOf(m_selectedTerminal->value(QLatin1String("name")));
    // Name "Front" and id "T1" give "Active terminal: Front (T1)"; without a name the id stands
    // alone.
    return QStringLiteral("Active terminal: ") + (name.isEmpty() ? id : name + QStringLiteral(" (") + id + QStringLiteral(")"));
}

QVariantList TeyaTerminalListPageState::rows() const
{
    QVariantList out;
    for (const QJsonObject &t : m_terminals) {
        QString status = valueOf(t, {"status", "state", "operational_status", "connection_status"});
        // The boolean is a fallback for terminals whose text fields gave nothing; if it is not a
        // boolean, the status stays empty. The word chosen here also decides statusActive below.
        if (status.isEmpty()) {
            const QJsonValue active = t.value(QLatin1String("is_active"));
            if (active.isBool())
                status = active.toBool() ? QStringLiteral("Active") : QStringLiteral("Inactive");
        }
        const QString id = terminalIdOf(t);
        const QString name = valueOf(t, {"terminal_name", "name"}).trimmed();
        const QString serial = valueOf(t, {"serial_number", "serialNumber", "hardware_serial", "device_serial"});
        out.append(QVariantMap{
            {QStringLiteral("name"), name.isEmpty() ? QStringLiteral("—") : name},
            {QStringLiteral("terminalId"), id.isEmpty() ? QStringLiteral("—") : id},
            {QStringLiteral("serial"), serial.isEmpty() ? QStringLiteral("—") : serial},
            {QStringLiteral("status"), status},
            {QStringLiteral("statusActive"), TeyaStoreListPageState::isActiveStatus(status)},
            {QStringLiteral("lastUpdated"), formatDate(valueOf(t, {"updated_at", "updatedAt"}))},
            {QStringLiteral("selected"), isSelected(t)},
        });
    }
    return out;
}

QString TeyaTerminalListPageState::countText() const
{
    const auto n = m_terminals.size();
    return QStringLiteral("%1 terminal%2 found — tap to select").arg(n).arg(n == 1 ? QString() : QStringLiteral("s"));
}

void TeyaTerminalListPageState::fetchTerminals()
{
    runFetch();
}

QCoro::Task<> TeyaTerminalListPageState::runFetch()
{
    QPointer<TeyaTerminalListPageState> self(this);
    // Numbers this load so that a slower, older one cannot overwrite a newer one. If Retry starts
    // load 2 while load 1 still waits, load 1 later finds 1 != 2 and leaves without changing
    // anything, whether it succeeded or failed.
    const int generation = ++m_generation;
    m_isLoading = true;
    m_errorMessage.reset();
    emit changed();
    try {
        QList<QJsonObject> terminals = co_await TeyaService::getTerminals(m_accessToken, m_storeId);
        // self is tested first because m_generation is itself a member and must not be read once
        // the page is gone.
        if (!self || generation != m_generation)
            co_return;
        // Assigned on success alone, so a failed reload keeps the earlier terminals beside the
        // error.
        m_terminals = std::move(terminals);
    } catch (const std::exception &e) {
        if (!self || generation != m_generation)
            co_return;
        m_errorMessage = teyaDisplayText(e);
    }
    m_isLoading = false;
    emit changed();
}

void TeyaTerminalListPageState::selectTerminal(int index)
{
    // Ignores a second tap while a choice is being stored, and an index that no longer fits after
    // a reload.
    if (m_isSelecting || index < 0 || index >= m_terminals.size())
        return;
    QJsonObject chosen = m_terminals.at(index);
    chosen.insert(QStringLiteral("store_id"), m_storeId);
    runSelect(chosen);
}

// The terminal is taken by value so that the coroutine owns it while it waits; the caller's local
// is gone by then.
QCoro::Task<> TeyaTerminalListPageState::runSelect(QJsonObject terminal)
{
    QPointer<TeyaTerminalListPageState> self(this);
    m_isSelecting = true;
    emit changed();
    QString failure;
    try {
        if (m_flow->onTerminalSelected)
            co_await m_flow->onTerminalSelected(terminal);
    } catch (const std::exception &e) {
        failure = teyaDisplayText(e);
        // An empty failure text means success further down, so an exception without a text needs
        // one here.
        if (failure.isEmpty())
            failure = QStringLiteral("The terminal could not be saved.");
    }
    if (!self)
        co_return;
    if (!failure.isEmpty()) {
        // The choice can be made again.
        qWarning().noquote() << "[Teya] Storing the chosen terminal failed:" << failure;
        m_isSelecting = false;
        emit changed();
        Presenter::instance()->showSnackBar(failure, kSelectErrorSnackBarMs);
        co_return;
    }
    // m_isSelecting stays set after a success, which blocks further taps while the page closes.
    // The return is skipped when the navigator has no route for this page.
    if (m_flow->navigator && m_flow->navigator->routeOf(this))
        returnToControlPanel();
}

void TeyaTerminalListPageState::returnToControlPanel()
{
    Navigator *nav = m_flow->navigator;
    // Everything above the control panel goes, whatever was pushed over the setup meanwhile.
    int target = -1;
    const auto &stack = nav->stack();
    for (int i = int(stack.size()) - 1; i >= 0; --i) {
        if (stack.at(i).name == TeyaSetupFlow::kReturnRouteName) {
            target = i;
            break;
        }
    }
    if (target < 0) {
        // Opened elsewhere: the setup pages themselves close.
        for (int i = int(stack.size()) - 1; i >= 0; --i) {
            if (stack.at(i).id == m_flow->setupRouteId) {
                target = i - 1;
                break;
            }
        }
    }
    // Also reached when the setup route is the lowest entry: i is 0, target becomes -1 and nothing
    // is closed.
    if (target < 0)
        return;
    // The ids are collected from the top down before the first close, so the loop does not walk a
    // stack that is changing. With target 1 and four entries, those at 3 and 2 are closed. That
    // loop uses locals alone and so does not need this page to outlive it.
    QList<int> above;
    for (int i = int(stack.size()) - 1; i > target; --i)
        above << stack.at(i).id;
    for (int id : above)
        nav->close(id);
}

} // namespace kelvo
