#pragma once

#include <QList>

#include <initializer_list>
#include <utility>

namespace kelvo {

// A small map that keeps its keys in the order in which they were first inserted.
//
// Cart selections are read back in the order the customer made them (summary texts, the order
// JSON, receipts), so a sorted map would reorder them. Equality ignores that order: two
// selections are the same when they hold the same keys with equal values. The maps are tiny (a
// handful of option positions), so a linear search beats any hashing.
template <typename K, typename V>
class OrderedMap
{
public:
    using Entry = std::pair<K, V>;
    using const_iterator = typename QList<Entry>::const_iterator;

    OrderedMap() = default;
    OrderedMap(std::initializer_list<Entry> entries)
    {
        for (const Entry &e : entries)
            insert(e.first, e.second);
    }

    // Replaces the value of a known key where it stands; a new key goes last.
    void insert(const K &key, const V &value)
    {
        if (V *existing = findMutable(key))
            *existing = value;
        else
            m_entries.append(Entry(key, value));
    }

    bool remove(const K &key)
    {
        for (qsizetype i = 0; i < m_entries.size(); ++i) {
            if (m_entries.at(i).first == key) {
                m_entries.removeAt(i);
                return true;
            }
        }
        return false;
    }

    const V *find(const K &key) const
    {
        for (const Entry &e : m_entries) {
            if (e.first == key)
                return &e.second;
        }
        return nullptr;
    }

    bool contains(const K &key) const { return find(key) != nullptr; }

    V value(const K &key, const V &fallback = V()) const
    {
        const V *v = find(key);
        return v ? *v : fallback;
    }

    QList<K> keys() const
    {
        QList<K> result;
        result.reserve(m_entries.size());
        for (const Entry &e : m_entries)
            result.append(e.first);
        return result;
    }

    qsizetype size() const { return m_entries.size(); }
    bool isEmpty() const { return m_entries.isEmpty(); }
    const_iterator begin() const { return m_entries.cbegin(); }
    const_iterator end() const { return m_entries.cend(); }

    friend bool operator==(const OrderedMap &a, const OrderedMap &b)
    {
        if (a.size() != b.size())
            return false;
        for (const Entry &e : a.m_entries) {
            const V *other = b.find(e.first);
            if (!other || !(*other == e.second))
                return false;
        }
        return true;
    }

private:
    V *findMutable(const K &key)
    {
        for (Entry &e : m_entries) {
            if (e.first == key)
                return &e.second;
        }
        return nullptr;
    }

    QList<Entry> m_entries;
};

} // namespace kelvo
