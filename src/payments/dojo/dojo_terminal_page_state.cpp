#include "payments/dojo/dojo_terminal_page_state.h"

#include "core/network_errors.h"
#include "core/kiosk_config.h"
#include "core/presenter.h"

#include <QDebug>
#include <QPointer>

namespace kelvo {

DojoTerminalPageState::DojoTerminalPageState(const DojoCredentials &credentials,
                                             const std::optional<QJsonObject> &currentTerminal,
                                             SelectCallback onTerminalSelected, QObject *parent)
    : QObject(parent)
    , m_credentials(credentials)
    , m_onTerminalSelected(std::move(onTerminalSelected))
    , m_selectedTerminal(currentTerminal)
{
    fetchTerminals();
}

QVariantList DojoTerminalPageState::terminalsForView() const
{
    QVariantList list;
    for (const QJsonObject &t : m_terminals)
        list.append(t.toVariantMap());
    return list;
}

QVariantMap DojoTerminalPageState::selectedTerminalForView() const
{
    return m_selectedTerminal ? m_selectedTerminal->toVariantMap() : QVariantMap();
}

void DojoTerminalPageState::fetchTerminals()
{
    runFetch();
}

QCoro::Task<> DojoTerminalPageState::runFetch()
{
    QPointer<DojoTerminalPageState> self(this);
    const int generation = ++m_fetchGeneration;
    m_isLoading = true;
    m_errorMessage.reset();
    emit changed();
    try {
        QList<QJsonObject> terminals = co_await DojoService::fetchTerminals(m_credentials);
        // Only the newest of overlapping loads counts.
        if (!self || generation != m_fetchGeneration)
            co_return;
        m_terminals = std::move(terminals);
    } catch (const std::exception &e) {
        if (!self || generation != m_fetchGeneration)
            co_return;
        QString text = QString::fromUtf8(e.what());
        const qsizetype at = text.indexOf(QLatin1String("Exception: "));
        if (at >= 0)
            text.remove(at, 11);
        m_errorMessage = text;
    }
    m_isLoading = false;
    emit changed();
}

void DojoTerminalPageState::selectTerminal(const QVariantMap &terminal)
{
    selectTerminal(QJsonObject::fromVariantMap(terminal));
}

void DojoTerminalPageState::selectTerminal(const QJsonObject &terminal)
{
    if (m_isSelecting)
        return;
    runSelect(terminal);
}

QCoro::Task<> DojoTerminalPageState::runSelect(QJsonObject terminal)
{
    QPointer<DojoTerminalPageState> self(this);
    m_isSelecting = true;
    emit changed();
    try {
        if (m_onTerminalSelected)
            co_await m_onTerminalSelected(terminal);
    } catch (const std::exception &e) {
        // The page stays usable: the choice can be made again.
        qWarning().noquote() << "[Dojo] Storing the chosen terminal failed:" << QString::fromUtf8(e.what());
        if (self) {
            m_isSelecting = false;
            emit changed();
        }
        co_return;
    }
    if (!self)
        co_return;
    m_selectedTerminal = terminal;
    m_isSelecting = false;
    emit changed();

    PresenterRequest request;
    request.kind = PresenterRequest::Kind::SnackBar;
    request.message = QString::fromLatin1(kSelectedText);
    request.icon = QStringLiteral("check");
    request.background = QColor::fromRgba(kSelectedSnackBarColor);
    request.durationMs = kSelectedSnackBarMs;
    request.tag = QString::fromLatin1(kSelectedTag);
    Presenter::instance()->open(request);
}

QString DojoTerminalPageState::terminalKey(const QJsonObject &terminal)
{
    for (const char *key : {"id", "terminalId"}) {
        const QString text = KioskConfig::textOf(terminal.value(QLatin1String(key)));
        if (!text.isEmpty())
            return text;
    }
    return {};
}

bool DojoTerminalPageState::isSelectedTerminal(const QJsonObject &terminal) const
{
    if (!m_selectedTerminal)
        return false;
    const QString selected = terminalKey(*m_selectedTerminal);
    return !selected.isEmpty() && selected == terminalKey(terminal);
}

} // namespace kelvo
