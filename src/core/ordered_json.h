#pragma once

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QPair>
#include <QString>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>

#include <initializer_list>
#include <memory>
#include <optional>

namespace kelvo {

// A JSON value whose objects keep their keys in the order they were inserted.
//
// QJsonObject (and QVariantMap) sort their keys, but some request bodies the backend receives have
// a fixed key order (crash reports, orders). Build those bodies with OrderedJson:
//
//     OrderedJson body = OrderedJson::object({
//         {"error_type", type},
//         {"error_message", message},
//     });
//     body.insert("stack_trace", stack);   // appended; an existing key keeps its place
//     QByteArray bytes = body.toJson();    // {"error_type":...,"error_message":...,"stack_trace":...}
//
// Values convert implicitly from the usual Qt and C++ types, so bodies without a fixed order can
// still be given as a QJsonObject or QVariantMap (their keys then come out sorted, as Qt keeps them).
// Numbers are written the way QJsonDocument writes them; texts as UTF-8 with JSON escapes.
class OrderedJson
{
public:
    enum class Type { Null, Bool, Integer, Double, String, Array, Object };
    using Member = QPair<QString, OrderedJson>;

    OrderedJson() = default; // null
    OrderedJson(std::nullptr_t) {}
    OrderedJson(bool value);
    OrderedJson(int value);
    OrderedJson(qint64 value);
    OrderedJson(double value);
    OrderedJson(const char *utf8);
    OrderedJson(const QString &text);
    OrderedJson(const QJsonValue &value);
    OrderedJson(const QJsonObject &object);
    OrderedJson(const QJsonArray &array);
    OrderedJson(const QVariant &value);
    OrderedJson(const QVariantMap &map);
    OrderedJson(const QVariantList &list);

    // An object with these members in this order (a repeated key keeps its first place and its
    // last value), and an array of these values.
    static OrderedJson object(std::initializer_list<Member> members = {});
    static OrderedJson array(std::initializer_list<OrderedJson> values = {});

    Type type() const { return m_type; }
    bool isNull() const { return m_type == Type::Null; }
    bool isObject() const { return m_type == Type::Object; }
    bool isArray() const { return m_type == Type::Array; }

    // Objects: sets key; a new key goes last, an existing key keeps its place. A null value
    // becomes an empty object first. Returns *this, for chaining.
    OrderedJson &insert(const QString &key, const OrderedJson &value);
    // Arrays: appends; a null value becomes an empty array first.
    OrderedJson &append(const OrderedJson &value);
    bool contains(const QString &key) const;
    // The member's value, or null when this is not an object or has no such key.
    OrderedJson value(const QString &key) const;
    QStringList keys() const; // in order
    qsizetype size() const;   // members or elements; 0 for scalars

    // Scalars.
    bool toBool() const { return m_bool; }
    double toDouble() const;
    qint64 toInteger() const;
    QString toString() const { return m_string; }

    // Compact JSON text, UTF-8.
    QByteArray toJson() const;
    // Reads JSON text back, keeping the key order of every object (a body that was stored as
    // text and must be sent again byte for byte). Nothing for text that is not one JSON value.
    static std::optional<OrderedJson> fromJson(const QByteArray &json);
    // The same value for Qt's own JSON classes (object keys then sorted).
    QJsonValue toJsonValue() const;

    bool operator==(const OrderedJson &other) const;
    bool operator!=(const OrderedJson &other) const { return !(*this == other); }

private:
    void write(QByteArray &out) const;

    Type m_type = Type::Null;
    bool m_bool = false;
    qint64 m_integer = 0;
    double m_double = 0;
    QString m_string;
    QList<OrderedJson> m_elements;
    QList<Member> m_members;
};

} // namespace kelvo
