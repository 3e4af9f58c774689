/*
 * Loads the stores that an access token can see, turns them into rows for the view and opens the
 * terminal list of the one picked. runFetch() fills m_stores, from which rows() and countText()
 * derive what is shown, and openStore() takes an index into that same list. The field readers
 * accept several key names for one value, so that differently shaped store objects give the same
 * row.
 */
#include "payments/teya/teya_store_list_page_state.h"

#include "core/kiosk_config.h"
#include "core/navigator.h"
#include "payments/teya/teya_terminal_list_page_state.h"

#include <QJsonDocument>
#include <QPointer>

namespace kelvo {

namespace {

// A value's text; absent and null give an empty text (not trimmed: parts are taken as they are).
QString rawText(const QJsonValue &v)
{
    if (v.isString())
        return v.toString();
    if (v.isUndefined() || v.isNull())
        return {};
    if (v.isDouble() || v.isBool())
        return KioskConfig::textOf(v);
    return QString::fromUtf8(v.isObject() ? QJsonDocument(v.toObject()).toJson(QJsonDocument::Compact)
                                          : QJsonDocument(v.toArray()).toJson(QJsonDocument::Compact));
}

// The first of the keys that is present and not null, as text.
QString firstOf(const QJsonObject &o, std::initializer_list<const char *> keys)
{
    // An empty string counts as present and ends the search, so a later key is not tried after it.
    for (const char *key : keys) {
        const QJsonValue v = o.value(QLatin1String(key));
        if (!v.isUndefined() && !v.isNull())
            return rawText(v);
    }
    return {};
}

QString joinParts(const QStringList &parts)
{
    QStringList present;
    // Empty parts are left out so that no stray commas appear: "1 High St", "", "Leeds" gives "1
    // High St, Leeds".
    for (const QString &p : parts) {
        if (!p.isEmpty())
            present << p;
    }
    return present.join(QStringLiteral(", "));
}

} // namespace

TeyaStoreListPageState::TeyaStoreListPageState(std::shared_ptr<TeyaSetupFlow> flow, const QString &accessToken,
                                               QObject *parent)
    : QObject(parent)
    , m_flow(std::move(flow))
    , m_accessToken(accessToken)
{
    // The coroutine runs at once up to its first wait, so loading is already under way when the
    // constructor returns.
    fetchStores();
}

QColor TeyaStoreListPageState::brandColor() const
{
    return KioskConfig::brandColor();
}

QString TeyaStoreListPageState::storeIdOf(const QJsonObject &store)
{
    // "store_id" is preferred; "id" is used when that is absent or null.
    for (const char *key : {"store_id", "id"}) {
        const QJsonValue v = store.value(QLatin1String(key));
        if (!v.isUndefined() && !v.isNull())
            return KioskConfig::textOf(v);
    }
    return {};
}

bool TeyaStoreListPageState::isActiveStatus(const QString &status)
{
    // The whole word is compared, ignoring case: "ACTIVE" matches, "inactive" does not.
    return status.compare(QLatin1String("active"), Qt::CaseInsensitive) == 0
        || status.compare(QLatin1String("available"), Qt::CaseInsensitive) == 0;
}

QString TeyaStoreListPageState::formatStoreAddress(const QJsonObject &store)
{
    const QJsonValue address = store.value(QLatin1String("address"));
    // Three sources are tried in turn: the parts of an address object, then the same kind of
    // fields on the store itself, then the address value as text. A plain string address is
    // therefore used only when the store has no such fields of its own.
    if (address.isObject()) {
        const QJsonObject a = address.toObject();
        const QString joined = joinParts({firstOf(a, {"address_line_1", "line_1", "street"}),
                                          firstOf(a, {"address_line_2", "line_2"}), firstOf(a, {"city"}),
                                          firstOf(a, {"postcode", "postal_code", "zip_code"})});
        if (!joined.isEmpty())
            return joined;
    }
    const QString flat = joinParts({firstOf(store, {"address_line_1", "street"}), firstOf(store, {"city"}),
                                    firstOf(store, {"postcode", "postal_code"})});
    if (!flat.isEmpty())
        return flat;
    const QString own = rawText(address);
    // An address object without any known part shows as its compact JSON; the dash stands for an
    // absent, null or empty address.
    return own.isEmpty() ? QStringLiteral("—") : own;
}

QVariantList TeyaStoreListPageState::rows() const
{
    QVariantList out;
    // One row for each store, in the order of m_stores, so that a row's position is also the index
    // openStore() expects.
    for (const QJsonObject &store : m_stores) {
        const QJsonValue name = store.value(QLatin1String("name"));
        const QString id = storeIdOf(store);
        const QString status = firstOf(store, {"status"});
        out.append(QVariantMap{
            {QStringLiteral("name"), name.isUndefined() || name.isNull() ? QStringLiteral("Unknown Store") : rawText(name)},
            {QStringLiteral("storeId"), id.isEmpty() ? QStringLiteral("—") : id},
            {QStringLiteral("address"), formatStoreAddress(store)},
            {QStringLiteral("status"), status},
            {QStringLiteral("statusActive"), isActiveStatus(status)},
        });
    }
    return out;
}

QString TeyaStoreListPageState::countText() const
{
    const auto n = m_stores.size();
    // Only exactly one store drops the "s": 0 gives "0 stores found", 1 gives "1 store found".
    return QStringLiteral("%1 store%2 found — tap to select").arg(n).arg(n == 1 ? QString() : QStringLiteral("s"));
}

void TeyaStoreListPageState::fetchStores()
{
    runFetch();
}

QCoro::Task<> TeyaStoreListPageState::runFetch()
{
    QPointer<TeyaStoreListPageState> self(this);
    // When fetches overlap, only the latest may change the page; an earlier one returns without
    // touching the loading flag, which belongs to the newer.
    const int generation = ++m_generation;
    m_isLoading = true;
    m_errorMessage.reset();
    emit changed();
    try {
        QList<QJsonObject> stores = co_await TeyaService::getStores(m_accessToken);
        if (!self || generation != m_generation)
            co_return;
        m_stores = std::move(stores);
    } catch (const std::exception &e) {
        if (!self || generation != m_generation)
            co_return;
        // m_stores is not cleared here, so stores from an earlier successful fetch are kept beside
        // the error.
        m_errorMessage = teyaDisplayText(e);
    }
    m_isLoading = false;
    emit changed();
}

void TeyaStoreListPageState::openStore(int index)
{
    // The route check keeps a selection that comes after this page was closed from pushing a
    // terminal list.
    if (index < 0 || index >= m_stores.size() || !m_flow->navigator || !m_flow->navigator->routeOf(this))
        return;
    auto *list = new TeyaTerminalListPageState(m_flow, m_accessToken, m_stores.at(index));
    m_flow->navigator->push(Route::page(QString(), QString::fromLatin1(TeyaTerminalListPageState::kView), list));
}

} // namespace kelvo
