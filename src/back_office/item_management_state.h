#pragma once

#include "back_office/paged_list_state.h"
#include "back_office/price_editor_state.h"
#include "components/text_controller.h"
#include "core/navigator.h"

#include <QStringList>
#include <QVariantList>

namespace kelvo {

// Item management (view ItemManagementPage.qml): the branch's menu items, 30 to a page, searched
// by name (letter keyboard) and filtered by status; each item switched on or off on the backend
// (not optimistically) and its prices edited in the price editor sheet.
class ItemManagementState : public PagedListState
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Created with its route")
    Q_PROPERTY(QString branchName READ branchName CONSTANT)
    Q_PROPERTY(kelvo::TextController *searchText READ searchText CONSTANT)
    Q_PROPERTY(bool showKeyboard READ showKeyboard NOTIFY showKeyboardChanged)
    Q_PROPERTY(QString statusFilter READ statusFilter NOTIFY filtersChanged)
    // 0 "All Status", 1 "Active", 2 "Inactive".
    Q_PROPERTY(int statusIndex READ statusIndex NOTIFY filtersChanged)
    // The last switch flipped whose request is still on its way, and all of them (text ids).
    Q_PROPERTY(QString togglingId READ togglingId NOTIFY togglingIdChanged)
    Q_PROPERTY(QStringList togglingIds READ togglingIds NOTIFY togglingIdChanged)

public:
    static constexpr int kPageSize = 30;
    static constexpr int kToastMs = 3000;
    static constexpr QRgb kSuccessColor = 0xFF16A34A;
    static constexpr QRgb kErrorColor = 0xFFDC2626;
    static inline const QString kPath = QStringLiteral("control-panel/items");
    static inline const QString kTogglePath = QStringLiteral("control-panel/item-toggle");
    static inline const QString kView = QStringLiteral("ItemManagementPage");

    explicit ItemManagementState(const QColor &brandColor, QObject *parent = nullptr);
    static Route makeRoute(const QColor &brandColor);

    QString branchName() const;
    TextController *searchText() const { return m_searchText; }
    bool showKeyboard() const { return m_showKeyboard; }
    QString search() const { return m_search; }
    QString statusFilter() const { return m_statusFilter; }
    int statusIndex() const;
    QString togglingId() const { return m_togglingIds.isEmpty() ? QString() : m_togglingIds.last(); }
    QStringList togglingIds() const { return m_togglingIds; }
    bool isToggling(const QString &idText) const { return m_togglingIds.contains(idText); }

    KioskApiQuery buildParams(int page) const override;

    Q_INVOKABLE void openKeyboard();
    Q_INVOKABLE void dismissKeyboard();
    Q_INVOKABLE void submitSearch();
    Q_INVOKABLE void clearSearch();
    Q_INVOKABLE void chooseStatus(int index);
    Q_INVOKABLE void toggleStatus(int row);
    // Opens the price editor for the item; the editor is returned for tests (owned by this page).
    Q_INVOKABLE kelvo::PriceEditorState *editPrice(int row);

    // The first loaded item whose "id" as text is idText, or -1.
    int indexOfId(const QString &idText) const;
    // Puts the item's new values in place (one row changes; the list is not reloaded).
    void updateItem(int index, const QVariantMap &item);
    void showToast(const QString &message, bool isError = false);

    // What a card shows: "idText", "name", "category", "priceLine", "active", "imageUrl".
    Q_INVOKABLE QVariantMap card(const QVariantMap &item) const;
    static QVariantMap cardOf(const QVariantMap &item, const QString &currencySymbol, const QString &siteAddress);
    static QString priceLineOf(const QVariantMap &item, const QString &currencySymbol);
    static OrderedJson toggleBody(const QVariant &id, bool enable);
    static QString imageAddressOf(const QVariantMap &item, const QString &siteAddress);

signals:
    void showKeyboardChanged();
    void filtersChanged();
    void togglingIdChanged();

protected:
    QString path() const override { return kPath; }
    QList<QVariantMap> rowsOf(const QJsonObject &data) const override;
    bool hasMoreOf(const QJsonObject &data, int rowCount) const override;

private:
    QCoro::Task<void> sendToggle(QVariant id, QString idText, bool enable);
    void setToggling(const QString &id, bool on);

    TextController *m_searchText;
    bool m_showKeyboard = false;
    QString m_search;
    QString m_statusFilter;
    // Each switch is busy until its own answer: one answer must not free another's switch.
    QStringList m_togglingIds;
};

} // namespace kelvo
