#pragma once

#include <QAbstractListModel>
#include <QVariantMap>

namespace kelvo {

// A list model of maps that are told apart by one key. `sync` removes the rows whose key is gone
// and appends the new ones, so views keep the delegates of the rows that stay (a sheet opened
// over a screen does not rebuild the screen). Roles are the keys of the first map given.
class KeyedListModel : public QAbstractListModel
{
    Q_OBJECT
    Q_PROPERTY(int count READ rowCount NOTIFY countChanged)

public:
    explicit KeyedListModel(QString key, QStringList roles, QObject *parent = nullptr);

    void sync(const QVariantList &rows);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;
    Q_INVOKABLE QVariantMap get(int row) const;

signals:
    void countChanged();

private:
    QString m_key;
    QStringList m_roles;
    QVector<QVariantMap> m_rows;
};

} // namespace kelvo
