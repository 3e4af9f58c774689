#pragma once

#include "payments/teya/teya_setup.h"

#include <QColor>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <QCoroTask>

#include <memory>
#include <optional>

namespace kelvo {

// The last Teya setup page (view TeyaTerminalListPage.qml): the terminals of one store, the one in
// use marked. A tapped terminal goes, with "store_id" set to the store's id, to the control
// panel's callback; then the flow returns to the "Control Panel Screen" route. A failing callback
// frees the page again and shows its error.
class TeyaTerminalListPageState : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Created by the Teya setup")
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY changed)
    Q_PROPERTY(bool hasError READ hasError NOTIFY changed)
    Q_PROPERTY(QString errorMessage READ errorMessage NOTIFY changed)
    // One map per terminal: "name", "terminalId", "serial", "status", "statusActive",
    // "lastUpdated", "selected".
    Q_PROPERTY(QVariantList rows READ rows NOTIFY changed)
    Q_PROPERTY(QString countText READ countText NOTIFY changed)
    Q_PROPERTY(QString activeTerminalText READ activeTerminalText CONSTANT)
    Q_PROPERTY(QString storeName READ storeName CONSTANT)
    Q_PROPERTY(bool isSelecting READ isSelecting NOTIFY changed)
    Q_PROPERTY(QColor brandColor READ brandColor CONSTANT)

public:
    static constexpr const char *kView = "TeyaTerminalListPage";
    static constexpr int kSelectErrorSnackBarMs = 4000;

    TeyaTerminalListPageState(std::shared_ptr<TeyaSetupFlow> flow, const QString &accessToken, const QJsonObject &store,
                              QObject *parent = nullptr);

    bool isLoading() const { return m_isLoading; }
    bool hasError() const { return m_errorMessage.has_value(); }
    QString errorMessage() const { return m_errorMessage.value_or(QString()); }
    QList<QJsonObject> terminals() const { return m_terminals; }
    QVariantList rows() const;
    QString countText() const;
    // "Active terminal: " and the label of the terminal in use; empty without one.
    QString activeTerminalText() const;
    QString storeName() const;
    QString storeId() const { return m_storeId; }
    bool isSelecting() const { return m_isSelecting; }
    QColor brandColor() const;

    Q_INVOKABLE void fetchTerminals();
    Q_INVOKABLE void selectTerminal(int index);
    bool isSelected(const QJsonObject &terminal) const;

    // The first of the keys present and not null, as text (even when empty).
    static QString valueOf(const QJsonObject &terminal, std::initializer_list<const char *> keys);
    static QString terminalIdOf(const QJsonObject &terminal) { return valueOf(terminal, {"terminal_id", "id"}); }
    // "7 Mar 2025 · 09:05" in local time; an unparsable text unchanged; empty for none.
    static QString formatDate(const QString &value);

signals:
    void changed();

private:
    QCoro::Task<> runFetch();
    QCoro::Task<> runSelect(QJsonObject terminal);
    void returnToControlPanel();

    std::shared_ptr<TeyaSetupFlow> m_flow;
    QString m_accessToken;
    QJsonObject m_store;
    QString m_storeId;
    bool m_isLoading = true;
    std::optional<QString> m_errorMessage;
    QList<QJsonObject> m_terminals;
    std::optional<QJsonObject> m_selectedTerminal;
    bool m_isSelecting = false;
    int m_generation = 0;
};

} // namespace kelvo
