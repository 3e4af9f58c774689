#pragma once

#include "back_office/paged_list_state.h"
#include "components/text_controller.h"
#include "core/navigator.h"

#include <QDateTime>
#include <QVariantList>

namespace kelvo {

// One page for the two order lists (view OrderListPage.qml): "Orders" (the branch's kiosks, with
// a kiosk filter, opening on yesterday and today) and "Order Logs" (checkout's logs). Filters by
// From and To dates, order number (numeric on-screen keyboard) and, for Orders, kiosk; pages of
// 20; each record a card with View (the order detail) and Print (the receipt reprint).
class OrderListState : public PagedListState
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Created with its route")
    Q_PROPERTY(bool isOrders READ isOrders CONSTANT)
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(QString fromText READ fromText NOTIFY filtersChanged)
    Q_PROPERTY(QString toText READ toText NOTIFY filtersChanged)
    Q_PROPERTY(bool toEnabled READ toEnabled NOTIFY filtersChanged)
    Q_PROPERTY(QString orderNumber READ orderNumber NOTIFY filtersChanged)
    Q_PROPERTY(bool hasFilters READ hasFilters NOTIFY filtersChanged)
    Q_PROPERTY(kelvo::TextController *searchText READ searchText CONSTANT)
    Q_PROPERTY(bool showKeyboard READ showKeyboard NOTIFY showKeyboardChanged)
    // "All Kiosks" then one entry per kiosk: {"value", "label"}; empty while there are no kiosks.
    Q_PROPERTY(QVariantList kioskOptions READ kioskOptions NOTIFY kiosksChanged)
    Q_PROPERTY(int selectedKioskIndex READ selectedKioskIndex NOTIFY filtersChanged)

public:
    static constexpr int kPageSize = 20;
    static inline const QString kOrdersPath = QStringLiteral("control-panel/orders");
    static inline const QString kOrderLogsPath = QStringLiteral("control-panel/order-logs");
    static inline const QString kKiosksPath = QStringLiteral("control-panel/branch-kiosks");
    static inline const QString kView = QStringLiteral("OrderListPage");
    static constexpr int kFirstYear = 2020;

    OrderListState(bool isOrders, const QColor &brandColor, QObject *parent = nullptr);

    static Route makeRoute(bool isOrders, const QColor &brandColor);
    // Starts the page: Orders loads its kiosks first, then the list.
    void start();

    bool isOrders() const { return m_isOrders; }
    QString title() const;
    std::optional<QDateTime> fromDate() const { return m_fromDate; }
    std::optional<QDateTime> toDate() const { return m_toDate; }
    QString fromText() const;
    QString toText() const;
    bool toEnabled() const;
    QString orderNumber() const { return m_orderNumber; }
    bool hasFilters() const;
    TextController *searchText() const { return m_searchText; }
    bool showKeyboard() const { return m_showKeyboard; }
    QVariantList kioskOptions() const;
    int selectedKioskIndex() const;
    std::optional<QString> selectedKioskId() const { return m_selectedKioskId; }

    KioskApiQuery buildParams(int page) const override;

    Q_INVOKABLE void pickDate(bool isFrom);
    // Applies a picked day (local midnight) as the From or the To filter and reloads.
    void applyPickedDate(bool isFrom, QDate day);
    Q_INVOKABLE void clearFilters();
    Q_INVOKABLE void openKeyboard();
    Q_INVOKABLE void hideKeyboard();
    Q_INVOKABLE void search();
    Q_INVOKABLE void clearSearch();
    // index into kioskOptions; 0 is "All Kiosks".
    Q_INVOKABLE void chooseKiosk(int index);
    Q_INVOKABLE void view(int row);
    Q_INVOKABLE void print(int row);

    // What a card shows of one record: "title", "type", "total", "customer", "date",
    // "paymentMethod", "paymentStatus", "paymentOk", "orderStatus".
    Q_INVOKABLE QVariantMap card(const QVariantMap &order) const;
    static QVariantMap cardOf(const QVariantMap &order, const QString &currencySymbol);

signals:
    void filtersChanged();
    void showKeyboardChanged();
    void kiosksChanged();

protected:
    QString path() const override { return m_isOrders ? kOrdersPath : kOrderLogsPath; }
    QList<QVariantMap> rowsOf(const QJsonObject &data) const override;
    bool hasMoreOf(const QJsonObject &data, int rowCount) const override;
    QString logPrefix() const override { return QStringLiteral("[BackOffice] ORDERS API RESPONSE"); }

private:
    QCoro::Task<void> loadKiosksThenList();
    QCoro::Task<void> askDate(bool isFrom);
    void setShowKeyboard(bool on);

    bool m_isOrders;
    std::optional<QDateTime> m_fromDate;
    std::optional<QDateTime> m_toDate;
    QString m_orderNumber;
    TextController *m_searchText;
    bool m_showKeyboard = false;
    QList<QVariantMap> m_kiosks;
    std::optional<QString> m_selectedKioskId;
};

} // namespace kelvo
