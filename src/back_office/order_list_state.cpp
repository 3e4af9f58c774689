/*
 * Drives a filtered, paged list of order records, with a mode flag choosing orders or order logs.
 * Filter changes end in the same two steps: emit filtersChanged so that bound properties are read
 * again, then call the base class load(), which empties the list and asks for page 1. The base
 * calls back into buildParams for the query and into rowsOf and hasMoreOf for the answer.
 * Construction sends nothing; start() does, and makeRoute calls it before handing out the route.
 * Coroutines hold a QPointer to the state, because the page can be destroyed while they wait.
 */
#include "back_office/order_list_state.h"

#include "back_office/back_office_format.h"
#include "back_office/date_picker_state.h"
#include "back_office/order_detail_lines.h"
#include "back_office/order_detail_state.h"
#include "core/detached_task.h"
#include "core/kiosk_config.h"
#include "printing/staff_prints.h"

#include <QJsonArray>
#include <QPointer>

namespace kelvo {

using namespace BackOffice;

OrderListState::OrderListState(bool isOrders, const QColor &brandColor, QObject *parent)
    : PagedListState(brandColor, parent),
      m_isOrders(isOrders),
      m_searchText(new TextController(this))
{
    if (m_isOrders) {
        // Orders opens on yesterday and today.
        const QDateTime now = QDateTime::currentDateTime();
        // Both values carry the time of day, but only their date parts reach the chips and the
        // query. At 15:00 on the 10th this gives the 9th and the 10th.
        m_fromDate = now.addSecs(-86400);
        m_toDate = now;
    }
}

Route OrderListState::makeRoute(bool isOrders, const QColor &brandColor)
{
    auto *state = new OrderListState(isOrders, brandColor);
    state->start();
    return Route::page(QString(), kView, state);
}

void OrderListState::start()
{
    if (m_isOrders)
        runDetached(loadKiosksThenList(), "order list: kiosks");
    else
        load();
}

// A failed call leaves data null, whose toObject() is empty, so the isArray test fails and
// m_kiosks stays as it was. load() stands after that test so that it runs either way.
QCoro::Task<void> OrderListState::loadKiosksThenList()
{
    QPointer<OrderListState> self(this);
    QJsonValue data;
    try {
        data = co_await KioskApi::getData(kKiosksPath);
    } catch (const std::exception &e) {
        // Without kiosks there is no kiosk filter; the list still loads.
        qWarning().noquote() << "[BackOffice] branch kiosks failed:" << loadFailureText(e);
    }
    // The page may have been closed while the call was out, so from here on members are reached
    // through self.
    if (!self)
        co_return;
    const QJsonValue kiosks = data.toObject().value(QStringLiteral("kiosks"));
    if (kiosks.isArray()) {
        self->m_kiosks = mapsOf(kiosks);
        emit self->kiosksChanged();
    }
    self->load();
}

QString OrderListState::title() const
{
    return m_isOrders ? QStringLiteral("Orders") : QStringLiteral("Order Logs");
}

QString OrderListState::fromText() const
{
    return m_fromDate ? formatChipDate(m_fromDate->date()) : QString();
}

QString OrderListState::toText() const
{
    return m_toDate ? formatChipDate(m_toDate->date()) : QString();
}

bool OrderListState::toEnabled() const
{
    // A To day must lie after From and not after today: a From of today leaves none to pick.
    return m_fromDate.has_value() && m_fromDate->date() < QDate::currentDate();
}

// For Orders this is true from the start, since the constructor sets both dates. An empty kiosk id
// counts as no kiosk, as it does in buildParams.
bool OrderListState::hasFilters() const
{
    return m_fromDate || m_toDate || !m_orderNumber.isEmpty() || (m_selectedKioskId && !m_selectedKioskId->isEmpty());
}

// The leading entry has an empty value and shifts the kiosks by one, so m_kiosks[0] is option 1.
// selectedKioskIndex and chooseKiosk depend on that shift.
QVariantList OrderListState::kioskOptions() const
{
    if (m_kiosks.isEmpty())
        return {};
    QVariantList options{QVariantMap{{QStringLiteral("value"), QString()}, {QStringLiteral("label"), QStringLiteral("All Kiosks")}}};
    for (const QVariantMap &kiosk : m_kiosks) {
        options.append(QVariantMap{{QStringLiteral("value"), textOf(kiosk.value(QStringLiteral("id")))},
                                   {QStringLiteral("label"), textOf(kiosk.value(QStringLiteral("name")))}});
    }
    return options;
}

int OrderListState::selectedKioskIndex() const
{
    if (!m_selectedKioskId)
        return 0;
    for (int i = 0; i < m_kiosks.size(); ++i) {
        if (textOf(m_kiosks.at(i).value(QStringLiteral("id"))) == *m_selectedKioskId)
            return i + 1;
    }
    return 0;
}

// Called for each page request, so it reads the filters in force at that moment. Text typed but
// not yet searched for sits in m_searchText and has no effect here. Unset filters are left out of
// the query rather than sent empty.
KioskApiQuery OrderListState::buildParams(int page) const
{
    KioskApiQuery q;
    q.insert(QStringLiteral("limit"), QString::number(kPageSize));
    q.insert(QStringLiteral("page"), QString::number(page));
    if (m_isOrders) {
        q.insert(QStringLiteral("all_kiosks"), QStringLiteral("1"));
        if (m_selectedKioskId && !m_selectedKioskId->isEmpty())
            q.insert(QStringLiteral("kiosk_id"), *m_selectedKioskId);
    }
    if (m_fromDate)
        q.insert(QStringLiteral("from_date"), formatParamDate(m_fromDate->date()));
    if (m_toDate)
        q.insert(QStringLiteral("to_date"), formatParamDate(m_toDate->date()));
    if (!m_orderNumber.isEmpty())
        q.insert(QStringLiteral("order_number"), m_orderNumber);
    return q;
}

QList<QVariantMap> OrderListState::rowsOf(const QJsonObject &data) const
{
    return mapsOf(data.value(QStringLiteral("orders")));
}

// A full page is taken as a sign of another. With 40 records page 2 still returns 20, so page 3 is
// requested, brings 0 rows and ends the paging.
bool OrderListState::hasMoreOf(const QJsonObject &, int rowCount) const
{
    return rowCount >= kPageSize;
}

// For To, askDate dereferences m_fromDate, so this check has to come first: toEnabled is false
// without a From.
void OrderListState::pickDate(bool isFrom)
{
    if (!isFrom && !toEnabled())
        return;
    runDetached(askDate(isFrom), "order list: date");
}

QCoro::Task<void> OrderListState::askDate(bool isFrom)
{
    QPointer<OrderListState> self(this);
    const QDate today = QDate::currentDate();
    QDate first, initial;
    if (isFrom) {
        first = QDate(kFirstYear, 1, 1);
        initial = m_fromDate ? m_fromDate->date() : today;
    } else {
        // With a From of the 8th and today the 10th, To can be the 9th or the 10th. A current To
        // on or after the first allowed day is preselected.
        first = m_fromDate->date().addDays(1);
        initial = m_toDate && m_toDate->date() >= first ? m_toDate->date() : first;
    }
    const std::optional<QDate> picked = co_await DatePickerState::ask(first, today, initial, brandColor());
    // Without a picked day the filters and the list stay as they were, and nothing is reloaded.
    if (!self || !picked)
        co_return;
    self->applyPickedDate(isFrom, *picked);
}

void OrderListState::applyPickedDate(bool isFrom, QDate day)
{
    setShowKeyboard(false);
    // A picked To is a midnight too, so a To of the 10th is dropped when From becomes the 10th:
    // the comparison below is strict.
    const QDateTime midnight(day, QTime(0, 0));
    if (isFrom) {
        m_fromDate = midnight;
        // A To kept only when it lies after the new From (so a default To of today survives a From of today).
        if (m_toDate && !(*m_toDate > midnight))
            m_toDate.reset();
    } else {
        m_toDate = midnight;
    }
    emit filtersChanged();
    load();
}

// Removes the dates altogether instead of going back to the two days Orders opens with, so the
// next query carries no dates.
void OrderListState::clearFilters()
{
    m_searchText->clear();
    m_fromDate.reset();
    m_toDate.reset();
    m_selectedKioskId.reset();
    m_orderNumber.clear();
    emit filtersChanged();
    load();
}

void OrderListState::setShowKeyboard(bool on)
{
    if (m_showKeyboard == on)
        return;
    m_showKeyboard = on;
    emit showKeyboardChanged();
}

void OrderListState::openKeyboard()
{
    setShowKeyboard(true);
}

void OrderListState::hideKeyboard()
{
    setShowKeyboard(false);
}

// Typed text becomes a filter only here. Text made of spaces trims to empty, which buildParams
// treats as no order number.
void OrderListState::search()
{
    m_orderNumber = m_searchText->text().trimmed();
    setShowKeyboard(false);
    emit filtersChanged();
    load();
}

void OrderListState::clearSearch()
{
    m_searchText->clear();
    m_orderNumber.clear();
    emit filtersChanged();
    load();
}

// Index 2 selects m_kiosks[1], because option 0 stands for all kiosks. An index outside the list
// clears the choice just as 0 does.
void OrderListState::chooseKiosk(int index)
{
    setShowKeyboard(false);
    if (index <= 0 || index > m_kiosks.size())
        m_selectedKioskId.reset();
    else
        m_selectedKioskId = textOf(m_kiosks.at(index - 1).value(QStringLiteral("id")));
    emit filtersChanged();
    load();
}

// The row is checked because load() empties the model at once, so an index the view still held can
// lie past the end.
void OrderListState::view(int row)
{
    if (row < 0 || row >= rows()->rowCount())
        return;
    if (Navigator *nav = Navigator::instance())
        nav->push(OrderDetailState::makeRoute(rows()->at(row), brandColor()));
}

void OrderListState::print(int row)
{
    if (row < 0 || row >= rows()->rowCount())
        return;
    // The lambda keeps its own copy of the record, so a reload of the list during printing does
    // not affect it.
    const QVariantMap order = rows()->at(row);
    runDetached(runWithPrintLoader(this, [order] { return StaffPrints::printOrderLog(order); }), "order list: print");
}

QVariantMap OrderListState::card(const QVariantMap &order) const
{
    return cardOf(order, KioskConfig::currencySymbol());
}

QVariantMap OrderListState::cardOf(const QVariantMap &order, const QString &currencySymbol)
{
    const QVariant paymentStatus = order.value(QStringLiteral("payment_status"));
    const QString status = isPresent(paymentStatus) ? textOf(paymentStatus) : QStringLiteral("Pending");
    // The comparison ignores case, so "Paid" and "SUCCESS" both set paymentOk. A missing payment
    // status shows as "Pending" and leaves it false.
    const QString lower = status.toLower();
    auto orDefault = [&](const char *key, const char *fallback) {
        const QVariant v = order.value(QLatin1String(key));
        return isPresent(v) ? textOf(v) : QString::fromLatin1(fallback);
    };
    return {
        {QStringLiteral("title"), orderCardTitle(order)},
        {QStringLiteral("type"), orderTypeLabel(order.value(QStringLiteral("order_type")))},
        {QStringLiteral("total"), moneyText(order.value(QStringLiteral("total")), currencySymbol)},
        {QStringLiteral("customer"), orDefault("customer_name", "Guest")},
        {QStringLiteral("date"), formatListDateTime(order.value(QStringLiteral("created_at")))},
        {QStringLiteral("paymentMethod"), paymentMethodLabel(order.value(QStringLiteral("payment_method")))},
        {QStringLiteral("paymentStatus"), status},
        {QStringLiteral("paymentOk"), lower == QLatin1String("success") || lower == QLatin1String("paid")},
        {QStringLiteral("orderStatus"), orDefault("order_status", "Pending")},
    };
}

} // namespace kelvo
