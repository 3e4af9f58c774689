/*
 * Loads a terminal list through DojoService, turns the JSON objects into maps and texts a view can
 * bind to, and passes a chosen terminal to a callback. Two coroutines do the asynchronous work:
 * runFetch() fills m_terminals, and runSelect() sets m_selectedTerminal once the callback has
 * finished. Both announce progress with changed(), the cue for the view to read cards(),
 * activeBannerText() and countText() afresh. A tap comes back as a card index, which selectCard()
 * resolves against the current list. Either coroutine can outlive the object, so each checks a
 * QPointer after its wait before touching a member.
 */
#include "payments/dojo/dojo_terminal_page_state.h"

#include "core/network_errors.h"
#include "core/kiosk_config.h"
#include "core/presenter.h"

#include <QDateTime>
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
    // Each load takes the next number. If load 1 is still waiting when load 2 starts, the counter
    // reads 2, so load 1 drops its result or its error when it resumes.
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
        // Cuts the 11 characters of the prefix where it first occurs and keeps the rest:
        // "Exception: timed out" becomes "timed out".
        const qsizetype at = text.indexOf(QLatin1String("Exception: "));
        if (at >= 0)
            text.remove(at, 11);
        m_errorMessage = text;
    }
    // Success and failure of the newest load both arrive here. A superseded load has returned
    // earlier, so the flag stays set until the newest one is through.
    m_isLoading = false;
    emit changed();
}

void DojoTerminalPageState::selectTerminal(const QVariantMap &terminal)
{
    selectTerminal(QJsonObject::fromVariantMap(terminal));
}

void DojoTerminalPageState::selectTerminal(const QJsonObject &terminal)
{
    // A QCoro task runs at once up to its first wait, so runSelect() has set this flag before a
    // second tap can arrive.
    if (m_isSelecting)
        return;
    runSelect(terminal);
}

// Takes the terminal by value so that the coroutine holds its own copy: selectCard() passes a
// reference into m_terminals, and a reload may replace that list during the wait.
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
    // Set after the callback has succeeded, so a failed store leaves the previous terminal marked
    // in the cards and the banner.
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

// "terminalId" counts here only as a non-empty string; a number or an empty text falls through to
// "id". terminalKey() asks for the two in the opposite order, so the id shown and the identity
// compared can differ.
QString DojoTerminalPageState::displayTerminalId(const QJsonObject &terminal)
{
    const QJsonValue id = terminal.value(QLatin1String("terminalId"));
    if (id.isString() && !id.toString().isEmpty())
        return id.toString();
    return KioskConfig::textOf(terminal.value(QLatin1String("id")));
}

QString DojoTerminalPageState::displayTid(const QJsonObject &terminal)
{
    const QJsonValue properties = terminal.value(QLatin1String("properties"));
    // The presence of the nested "tid" decides, not its content: even an empty one takes
    // precedence over a top-level "tid".
    if (properties.isObject() && properties.toObject().contains(QLatin1String("tid")))
        return KioskConfig::textOf(properties.toObject().value(QLatin1String("tid")));
    return KioskConfig::textOf(terminal.value(QLatin1String("tid")));
}

QString DojoTerminalPageState::displayStatus(const QJsonObject &terminal)
{
    return KioskConfig::textOf(terminal.value(QLatin1String("status")));
}

bool DojoTerminalPageState::isActiveStatus(const QString &status)
{
    const QString lower = status.toLower();
    return lower == QLatin1String("active") || lower == QLatin1String("available");
}

QString DojoTerminalPageState::formatDate(const QString &stamp)
{
    if (stamp.isEmpty())
        return {};
    QDateTime at = QDateTime::fromString(stamp, Qt::ISODateWithMs);
    if (!at.isValid())
        at = QDateTime::fromString(stamp, Qt::ISODate);
    if (!at.isValid())
        return stamp;
    // Fixed English names keep the text independent of the system locale. month() counts from 1,
    // so March (3) reads entry 2.
    static const char *const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const QDateTime local = at.toLocalTime();
    return QStringLiteral("%1 %2 %3 · %4:%5")
        .arg(local.date().day())
        .arg(QLatin1String(kMonths[local.date().month() - 1]))
        .arg(local.date().year())
        .arg(local.time().hour(), 2, 10, QLatin1Char('0'))
        .arg(local.time().minute(), 2, 10, QLatin1Char('0'));
}

QVariantList DojoTerminalPageState::cards() const
{
    QVariantList list;
    for (int i = 0; i < m_terminals.size(); ++i) {
        const QJsonObject &t = m_terminals[i];
        const QString status = displayStatus(t);
        // The time stamp is accepted under either spelling of its key; the second is read only
        // when the first gives no text.
        QString updated = KioskConfig::textOf(t.value(QLatin1String("updatedAt")));
        if (updated.isEmpty())
            updated = KioskConfig::textOf(t.value(QLatin1String("updated_at")));
        // "index" is the position in m_terminals, the number that selectCard() takes back.
        list.append(QVariantMap{{QStringLiteral("index"), i},
                                {QStringLiteral("terminalId"), displayTerminalId(t)},
                                {QStringLiteral("tid"), displayTid(t)},
                                {QStringLiteral("status"), status},
                                {QStringLiteral("active"), isActiveStatus(status)},
                                {QStringLiteral("lastUpdated"), formatDate(updated)},
                                {QStringLiteral("selected"), isSelectedTerminal(t)}});
    }
    return list;
}

QString DojoTerminalPageState::activeBannerText() const
{
    if (!m_selectedTerminal)
        return {};
    const QString id = displayTerminalId(*m_selectedTerminal);
    QString name = KioskConfig::textOf(m_selectedTerminal->value(QLatin1String("name")));
    if (name.isEmpty())
        name = KioskConfig::textOf(m_selectedTerminal->value(QLatin1String("terminalName")));
    // With the id "T1" and the name "Bar" this ends in "Bar (T1)"; without a name it ends in "T1".
    return QStringLiteral("Active terminal: ") + (name.isEmpty() ? id : name + QStringLiteral(" (") + id + QStringLiteral(")"));
}

QString DojoTerminalPageState::countText() const
{
    const qsizetype n = m_terminals.size();
    return QStringLiteral("%1 terminal%2 found — tap to select").arg(n).arg(n == 1 ? QString() : QStringLiteral("s"));
}

void DojoTerminalPageState::selectCard(int index)
{
    // The view may still hold an index from a longer list: after a reload from five terminals to
    // three, a tap on index 4 does nothing.
    if (index < 0 || index >= m_terminals.size())
        return;
    selectTerminal(m_terminals[index]);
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
    // Two terminals without any id would both have an empty key, so an empty key must not count as
    // a match.
    return !selected.isEmpty() && selected == terminalKey(terminal);
}

} // namespace kelvo
