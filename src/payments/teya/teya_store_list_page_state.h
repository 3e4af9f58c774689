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

// The second Teya setup page (view TeyaStoreListPage.qml): the stores of the Teya account; a
// tapped store opens its terminal list. Loads when created and on "Retry" / "Refresh"; a failed
// load keeps the last list.
class TeyaStoreListPageState : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Created by the Teya setup")
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY changed)
    Q_PROPERTY(bool hasError READ hasError NOTIFY changed)
    Q_PROPERTY(QString errorMessage READ errorMessage NOTIFY changed)
    // One map per store: "name", "storeId", "address", "status", "statusActive".
    Q_PROPERTY(QVariantList rows READ rows NOTIFY changed)
    Q_PROPERTY(QString countText READ countText NOTIFY changed)
    Q_PROPERTY(QColor brandColor READ brandColor CONSTANT)

public:
    static constexpr const char *kView = "TeyaStoreListPage";

    TeyaStoreListPageState(std::shared_ptr<TeyaSetupFlow> flow, const QString &accessToken, QObject *parent = nullptr);

    bool isLoading() const { return m_isLoading; }
    bool hasError() const { return m_errorMessage.has_value(); }
    QString errorMessage() const { return m_errorMessage.value_or(QString()); }
    QList<QJsonObject> stores() const { return m_stores; }
    QVariantList rows() const;
    QString countText() const;
    QColor brandColor() const;

    Q_INVOKABLE void fetchStores();
    // Pushes the terminal list of the store at this index.
    Q_INVOKABLE void openStore(int index);

    // The store's "store_id", else its "id", as text; else empty.
    static QString storeIdOf(const QJsonObject &store);
    static QString formatStoreAddress(const QJsonObject &store);
    // "active" or "available", in any case.
    static bool isActiveStatus(const QString &status);

signals:
    void changed();

private:
    QCoro::Task<> runFetch();

    std::shared_ptr<TeyaSetupFlow> m_flow;
    QString m_accessToken;
    bool m_isLoading = true;
    std::optional<QString> m_errorMessage;
    QList<QJsonObject> m_stores;
    int m_generation = 0;
};

} // namespace kelvo
