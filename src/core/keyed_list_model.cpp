/*
 * Keeps a list of maps in step with the rows given to sync(), matched by the text of one key
 * field. Rows that stay keep their stored values and order, and new ones go at the end. Views read
 * the fields through data() by role number.
 */
#include "core/keyed_list_model.h"

namespace kelvo {

KeyedListModel::KeyedListModel(QString key, QStringList roles, QObject *parent)
    : QAbstractListModel(parent)
    , m_key(std::move(key))
    , m_roles(std::move(roles))
{
}

void KeyedListModel::sync(const QVariantList &rows)
{
    QSet<QString> keep;
    for (const QVariant &row : rows)
        keep.insert(row.toMap().value(m_key).toString());
    const int before = int(m_rows.size());
    // Backwards, because a removal shifts only the later rows, which are already checked.
    for (int i = int(m_rows.size()) - 1; i >= 0; --i) {
        if (keep.contains(m_rows[i].value(m_key).toString()))
            continue;
        beginRemoveRows({}, i, i);
        m_rows.removeAt(i);
        endRemoveRows();
    }
    QSet<QString> present;
    for (const QVariantMap &row : std::as_const(m_rows))
        present.insert(row.value(m_key).toString());
    for (const QVariant &row : rows) {
        const QVariantMap map = row.toMap();
        if (present.contains(map.value(m_key).toString()))
            continue;
        const int at = int(m_rows.size());
        beginInsertRows({}, at, at);
        m_rows.append(map);
        endInsertRows();
    }
    // Only the size counts: one row removed and one added gives no signal.
    if (before != m_rows.size())
        emit countChanged();
}

int KeyedListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant KeyedListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows.size())
        return {};
    // With roles "id" and "name", Qt::UserRole + 1 gives 1, so "name"; built-in roles such as
    // Qt::DisplayRole come out negative and yield an empty value.
    const int at = role - Qt::UserRole;
    if (at < 0 || at >= m_roles.size())
        return {};
    return m_rows[index.row()].value(m_roles[at]);
}

QHash<int, QByteArray> KeyedListModel::roleNames() const
{
    QHash<int, QByteArray> names;
    for (int i = 0; i < m_roles.size(); ++i)
        names.insert(Qt::UserRole + i, m_roles[i].toUtf8());
    return names;
}

QVariantMap KeyedListModel::get(int row) const
{
    return row >= 0 && row < m_rows.size() ? m_rows[row] : QVariantMap{};
}

} // namespace kelvo
