/*
 * Drives the item list page: search and status filters, the on/off switch of each item, price
 * editing and the card texts. A filter change stores its value, emits filtersChanged and calls
 * load(); buildParams turns the stored filters into request parameters, and rowsOf and hasMoreOf
 * read the reply. A switch runs from toggleStatus through sendToggle, which posts the change and
 * touches the row only after success. m_togglingIds marks items with a request under way, so that
 * a second tap on one is ignored.
 */
#include "back_office/item_management_state.h"

#include "back_office/back_office_format.h"
#include "back_office/price_editor_state.h"
#include "core/detached_task.h"
#include "core/kiosk_config.h"
#include "core/money.h"
#include "core/presenter.h"

#include <QJsonArray>
#include <QPointer>

namespace kelvo {

using namespace BackOffice;

ItemManagementState::ItemManagementState(const QColor &brandColor, QObject *parent)
    : PagedListState(brandColor, parent),
      m_searchText(new TextController(this))
{
}

Route ItemManagementState::makeRoute(const QColor &brandColor)
{
    auto *state = new ItemManagementState(brandColor);
    // The constructor requests nothing; loading starts here, once the object is complete.
    state->load();
    return Route::page(QString(), kView, state);
}

QString ItemManagementState::branchName() const
{
    return KioskConfig::branchName();
}

int ItemManagementState::statusIndex() const
{
    // The inverse of chooseStatus: 0 is no filter, 1 is status "1", 2 is status "0".
    if (m_statusFilter == QLatin1String("1"))
        return 1;
    if (m_statusFilter == QLatin1String("0"))
        return 2;
    return 0;
}

KioskApiQuery ItemManagementState::buildParams(int page) const
{
    KioskApiQuery q;
    q.insert(QStringLiteral("limit"), QString::number(kPageSize));
    q.insert(QStringLiteral("page"), QString::number(page));
    // Empty filters are left out of the request rather than sent as empty values.
    if (!m_search.isEmpty())
        q.insert(QStringLiteral("search"), m_search);
    if (!m_statusFilter.isEmpty())
        q.insert(QStringLiteral("status"), m_statusFilter);
    return q;
}

QList<QVariantMap> ItemManagementState::rowsOf(const QJsonObject &data) const
{
    return mapsOf(data.value(QStringLiteral("items")));
}

bool ItemManagementState::hasMoreOf(const QJsonObject &data, int) const
{
    // Only a JSON true counts. A missing field, 1 or "true" ends the paging.
    return data.value(QStringLiteral("has_more")) == QJsonValue(true);
}

void ItemManagementState::openKeyboard()
{
    if (m_showKeyboard)
        return;
    m_showKeyboard = true;
    emit showKeyboardChanged();
}

void ItemManagementState::dismissKeyboard()
{
    if (!m_showKeyboard)
        return;
    m_showKeyboard = false;
    emit showKeyboardChanged();
}

void ItemManagementState::submitSearch()
{
    dismissKeyboard();
    // m_searchText is what is being typed, m_search what was last submitted. Requests use only
    // m_search, so typing has no effect on paging until this copy is made.
    m_search = m_searchText->text().trimmed();
    emit filtersChanged();
    load();
}

void ItemManagementState::clearSearch()
{
    m_searchText->clear();
    dismissKeyboard();
    // The submitted term must go as well as the typed one, or the reload would still filter by it.
    m_search.clear();
    emit filtersChanged();
    load();
}

void ItemManagementState::chooseStatus(int index)
{
    dismissKeyboard();
    // Reloads with the last submitted search, not with text typed since.
    m_statusFilter = index == 1 ? QStringLiteral("1") : index == 2 ? QStringLiteral("0") : QString();
    emit filtersChanged();
    load();
}

int ItemManagementState::indexOfId(const QString &idText) const
{
    const QList<QVariantMap> &items = rows()->rows();
    for (int i = 0; i < items.size(); ++i) {
        // Ids are compared as text, so a numeric 12.0 and the text "12" match. The first match
        // wins, and -1 means the item is not in the loaded rows.
        if (textOf(items.at(i).value(QStringLiteral("id"))) == idText)
            return i;
    }
    return -1;
}

void ItemManagementState::updateItem(int index, const QVariantMap &item)
{
    rows()->replace(index, item);
}

void ItemManagementState::setToggling(const QString &id, bool on)
{
    // Does nothing when the mark already stands as asked, so an id is listed at most once and the
    // signal reports real changes only.
    if (on == m_togglingIds.contains(id))
        return;
    if (on)
        m_togglingIds.append(id);
    else
        m_togglingIds.removeAll(id);
    emit togglingIdChanged();
}

void ItemManagementState::toggleStatus(int row)
{
    dismissKeyboard();
    if (row < 0 || row >= rows()->rowCount())
        return;
    const QVariantMap item = rows()->at(row);
    const QVariant id = item.value(QStringLiteral("id"));
    if (isToggling(textOf(id)))
        return; // its answer decides what the switch shows next
    // Only a numeric 1 is on; the text "1" counts as off, the same rule as in cardOf. The switch
    // therefore asks for the opposite of what the card shows.
    const bool active = numberOf(item.value(QStringLiteral("status"))) == 1.0
        && item.value(QStringLiteral("status")).typeId() != QMetaType::QString;
    // Marked before the request starts, so that another tap meets the isToggling check above.
    setToggling(textOf(id), true);
    runDetached(sendToggle(id, textOf(id), !active), "items: toggle");
}

OrderedJson ItemManagementState::toggleBody(const QVariant &id, bool enable)
{
    // The id goes back exactly as received (number or text).
    return OrderedJson::object({{QStringLiteral("item_id"), OrderedJson(id)}, {QStringLiteral("enabled"), enable}});
}

// The parameters are taken by value because the coroutine outlives the caller's variables. id goes
// into the request unchanged, while idText finds the row and keys the toggling mark.
QCoro::Task<void> ItemManagementState::sendToggle(QVariant id, QString idText, bool enable)
{
    QPointer<ItemManagementState> self(this);
    const OrderedJson body = toggleBody(id, enable);
    QString failure;
    try {
        co_await KioskApi::post(kTogglePath, body);
    } catch (const std::exception &e) {
        failure = QString::fromUtf8(e.what());
    }
    // The page may have been closed during the wait, so no member may be touched before this
    // check.
    if (!self)
        co_return;
    if (failure.isEmpty()) {
        // The row is looked up again by id, since a reload during the wait may have moved or
        // removed it. If it is gone, there is nothing to update.
        const int index = self->indexOfId(idText);
        if (index >= 0) {
            QVariantMap item = self->rows()->at(index);
            // Stored as a double, not text, so that cardOf and the next toggleStatus read it as on
            // or off correctly.
            item.insert(QStringLiteral("status"), enable ? 1.0 : 0.0);
            self->updateItem(index, item);
        }
    } else {
        // The error as it prints itself.
        self->showToast(QStringLiteral("Failed to update status: Exception: ") + failure, true);
    }
    // Released after success and failure alike, and only once the row holds its new status;
    // otherwise the switch would stay blocked. After a failure the row keeps its old status.
    self->setToggling(idText, false);
}

PriceEditorState *ItemManagementState::editPrice(int row)
{
    dismissKeyboard();
    if (row < 0 || row >= rows()->rowCount())
        return nullptr;
    // Parented to this state, so the editor is destroyed with it at the latest.
    auto *editor = new PriceEditorState(rows()->at(row), this);
    editor->open();
    return editor;
}

void ItemManagementState::showToast(const QString &message, bool isError)
{
    Presenter::instance()->showSnackBar(message, kToastMs, QColor::fromRgba(isError ? kErrorColor : kSuccessColor));
}

QVariantMap ItemManagementState::card(const QVariantMap &item) const
{
    return cardOf(item, KioskConfig::currencySymbol(), KioskConfig::siteAddress());
}

QString ItemManagementState::priceLineOf(const QVariantMap &item, const QString &currencySymbol)
{
    QStringList parts;
    // Missing or unreadable prices count as 0 and are left out. With "$", takeaway 4.5 and dine-in
    // 0 give "Takeaway: $4.50".
    const double takeaway = numberOf(item.value(QStringLiteral("kiosk_takeaway_price"))).value_or(0);
    const double dineIn = numberOf(item.value(QStringLiteral("kiosk_dine_in_price"))).value_or(0);
    if (takeaway > 0)
        parts.append(QStringLiteral("Takeaway: ") + currencySymbol + Money::toFixed2(takeaway));
    if (dineIn > 0)
        parts.append(QStringLiteral("Dine-in: ") + currencySymbol + Money::toFixed2(dineIn));
    return parts.isEmpty() ? QStringLiteral("No price set") : parts.join(QStringLiteral("  •  "));
}

QString ItemManagementState::imageAddressOf(const QVariantMap &item, const QString &siteAddress)
{
    QVariant value = item.value(QStringLiteral("image_url"));
    // Falls back to "image" only when "image_url" is absent or null. An empty "image_url" is
    // present, so it gives no picture.
    if (!isPresent(value))
        value = item.value(QStringLiteral("image"));
    const QString text = textOf(value).trimmed();
    if (text.isEmpty())
        return {};
    if (text.startsWith(QLatin1String("http://")) || text.startsWith(QLatin1String("https://")))
        return text;
    QString pathPart = text;
    // Leading slashes are removed because the prefix below ends in one: "/uploads/a.png" becomes
    // siteAddress + "/kiosk/uploads/a.png".
    while (pathPart.startsWith(QLatin1Char('/')))
        pathPart.remove(0, 1);
    return siteAddress + QStringLiteral("/kiosk/") + pathPart;
}

QVariantMap ItemManagementState::cardOf(const QVariantMap &item, const QString &currencySymbol, const QString &siteAddress)
{
    const QVariant status = item.value(QStringLiteral("status"));
    const bool active = status.typeId() != QMetaType::QString && numberOf(status) == 1.0;
    return {
        {QStringLiteral("idText"), textOf(item.value(QStringLiteral("id")))},
        {QStringLiteral("name"), textOf(item.value(QStringLiteral("name")))},
        {QStringLiteral("category"), textOf(item.value(QStringLiteral("category")))},
        {QStringLiteral("priceLine"), priceLineOf(item, currencySymbol)},
        {QStringLiteral("active"), active},
        {QStringLiteral("imageUrl"), imageAddressOf(item, siteAddress)},
    };
}

} // namespace kelvo
