/*
 * Holds a JSON value whose object members stay in the order they were inserted, which QJsonObject
 * does not offer. Values are built from Qt types or by object(), array(), insert() and append(),
 * and write() turns the tree into compact text by recursion. Reading goes through Reader, which
 * walks braces, brackets and commas itself to keep the member order and leaves strings, numbers
 * and literals to QJsonDocument. Parsed members go through insert() as well, so a repeated key is
 * treated alike in code and in text. Values converted from QJsonObject or QVariantMap arrive in
 * those containers' sorted key order.
 */
#include "core/ordered_json.h"

#include <QJsonDocument>

#include <QLocale>
#include <QMetaType>
#include <QStringList>

#include <cmath>
#include <limits>

namespace kelvo {

namespace {

// Escapes byte by byte over the UTF-8 form. Bytes of multi-byte characters are 0x80 or above, so
// they match no case and are copied as they are.
void writeString(QByteArray &out, const QString &text)
{
    out += '"';
    const QByteArray utf8 = text.toUtf8();
    for (const char ch : utf8) {
        // Where char is signed, bytes from 0x80 up would be negative and pass the "< 0x20" test
        // below; the cast prevents that.
        const auto c = static_cast<unsigned char>(ch);
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (c < 0x20) {
                static const char hex[] = "0123456789abcdef";
                out += "\\u00";
                out += hex[c >> 4];
                out += hex[c & 0xF];
            } else {
                out += ch;
            }
        }
    }
    out += '"';
}

// As QJsonDocument writes numbers: integral values within the exactly representable range
// without a fraction, others in the shortest form that reads back the same; JSON has no
// infinities or NaN, so those become null.
void writeDouble(QByteArray &out, double d)
{
    if (!std::isfinite(d)) {
        out += "null";
        return;
    }
    constexpr double kExact = 9007199254740992.0; // 2^53
    // The range test also keeps the cast to qint64 within its limits. 1000.0 is written as 1000
    // and -0.0 as 0, while 2.5 goes on to the shortest form.
    if (d == std::floor(d) && std::fabs(d) <= kExact) {
        out += QByteArray::number(qint64(d));
        return;
    }
    out += QByteArray::number(d, 'g', QLocale::FloatingPointShortest);
}

} // namespace

OrderedJson::OrderedJson(bool value) : m_type(Type::Bool), m_bool(value) {}
OrderedJson::OrderedJson(int value) : m_type(Type::Integer), m_integer(value) {}
OrderedJson::OrderedJson(qint64 value) : m_type(Type::Integer), m_integer(value) {}
OrderedJson::OrderedJson(double value) : m_type(Type::Double), m_double(value) {}
// A null pointer sets neither type nor text, which keeps it distinct from "", an empty string
// value.
OrderedJson::OrderedJson(const char *utf8)
{
    if (utf8) {
        m_type = Type::String;
        m_string = QString::fromUtf8(utf8);
    }
}
OrderedJson::OrderedJson(const QString &text) : m_type(Type::String), m_string(text) {}

OrderedJson::OrderedJson(const QJsonValue &value)
{
    switch (value.type()) {
    case QJsonValue::Bool:
        m_type = Type::Bool;
        m_bool = value.toBool();
        break;
    case QJsonValue::Double: {
        // QJsonValue keeps integers that fit in 64 bits as integers.
        const double d = value.toDouble();
        // The minimum serves as the "not an integer" answer: 2.5 returns it and stays a double,
        // while 5.0 returns 5 and becomes an integer. A genuine minimum takes the double branch
        // too, which loses nothing because -2^63 is exact as a double.
        const qint64 i = value.toInteger(std::numeric_limits<qint64>::min());
        if (i != std::numeric_limits<qint64>::min() && double(i) == d) {
            m_type = Type::Integer;
            m_integer = i;
        } else {
            m_type = Type::Double;
            m_double = d;
        }
        break;
    }
    case QJsonValue::String:
        m_type = Type::String;
        m_string = value.toString();
        break;
    case QJsonValue::Array:
        *this = OrderedJson(value.toArray());
        break;
    case QJsonValue::Object:
        *this = OrderedJson(value.toObject());
        break;
    case QJsonValue::Null:
    case QJsonValue::Undefined:
        break;
    }
}

// Keys are already unique in the source, so the members are appended directly, without the search
// insert() makes.
OrderedJson::OrderedJson(const QJsonObject &object) : m_type(Type::Object)
{
    for (auto it = object.begin(); it != object.end(); ++it)
        m_members.append({it.key(), OrderedJson(it.value())});
}

OrderedJson::OrderedJson(const QJsonArray &array) : m_type(Type::Array)
{
    for (const QJsonValue &v : array)
        m_elements.append(OrderedJson(v));
}

// Sorts the variant by its stored type and hands it to the matching constructor; maps and lists
// come back here for each of their entries, so nested variants are converted to any depth.
OrderedJson::OrderedJson(const QVariant &value)
{
    if (!value.isValid() || value.isNull())
        return;
    switch (value.typeId()) {
    case QMetaType::Bool:
        *this = OrderedJson(value.toBool());
        return;
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::LongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::UChar:
        *this = OrderedJson(value.toLongLong());
        return;
    // These can exceed the qint64 range, so they are held as doubles; beyond 2^53 that rounds to
    // the nearest double.
    case QMetaType::ULong:
    case QMetaType::ULongLong:
        *this = OrderedJson(value.toDouble());
        return;
    case QMetaType::Double:
    case QMetaType::Float:
        *this = OrderedJson(value.toDouble());
        return;
    case QMetaType::QString:
        *this = OrderedJson(value.toString());
        return;
    case QMetaType::QVariantMap:
        *this = OrderedJson(value.toMap());
        return;
    case QMetaType::QVariantList:
    case QMetaType::QStringList:
        *this = OrderedJson(value.toList());
        return;
    default:
        break;
    }
    // OrderedJson has no built-in type id to use as a case label, so it is recognised by its meta
    // type. Without this, a value already in order would go to Qt's generic conversion below.
    if (value.metaType() == QMetaType::fromType<OrderedJson>()) {
        *this = value.value<OrderedJson>();
        return;
    }
    // Whatever Qt's own JSON conversion makes of the rest (QJsonValue, QJsonObject, QByteArray...).
    *this = OrderedJson(QJsonValue::fromVariant(value));
}

OrderedJson::OrderedJson(const QVariantMap &map) : m_type(Type::Object)
{
    for (auto it = map.begin(); it != map.end(); ++it)
        m_members.append({it.key(), OrderedJson(it.value())});
}

OrderedJson::OrderedJson(const QVariantList &list) : m_type(Type::Array)
{
    for (const QVariant &v : list)
        m_elements.append(OrderedJson(v));
}

// Goes through insert(), so a key listed twice ends up as one member. An empty list still gives an
// object, written as {}, not null.
OrderedJson OrderedJson::object(std::initializer_list<Member> members)
{
    OrderedJson o;
    o.m_type = Type::Object;
    for (const Member &m : members)
        o.insert(m.first, m.second);
    return o;
}

OrderedJson OrderedJson::array(std::initializer_list<OrderedJson> values)
{
    OrderedJson a;
    a.m_type = Type::Array;
    for (const OrderedJson &v : values)
        a.m_elements.append(v);
    return a;
}

// Keys stay unique: inserting a, b and then a again leaves a first, with its new value. A null
// value turns into an object on the first insert, and any other non-object is left unchanged
// without a report. The search is linear, so building an object of n members takes on the order of
// n * n comparisons.
OrderedJson &OrderedJson::insert(const QString &key, const OrderedJson &value)
{
    if (m_type == Type::Null)
        m_type = Type::Object;
    if (m_type != Type::Object)
        return *this;
    for (Member &m : m_members) {
        if (m.first == key) {
            m.second = value;
            return *this;
        }
    }
    m_members.append({key, value});
    return *this;
}

// A null value becomes an array on the first append; on an object or a scalar the call does
// nothing.
OrderedJson &OrderedJson::append(const OrderedJson &value)
{
    if (m_type == Type::Null)
        m_type = Type::Array;
    if (m_type == Type::Array)
        m_elements.append(value);
    return *this;
}

bool OrderedJson::contains(const QString &key) const
{
    for (const Member &m : m_members) {
        if (m.first == key)
            return true;
    }
    return false;
}

// A missing key gives a default-constructed value and no error; use contains() where absence
// matters. Only objects have members, so asking any other type finds nothing.
OrderedJson OrderedJson::value(const QString &key) const
{
    for (const Member &m : m_members) {
        if (m.first == key)
            return m.second;
    }
    return {};
}

QStringList OrderedJson::keys() const
{
    QStringList result;
    for (const Member &m : m_members)
        result << m.first;
    return result;
}

// Counts members or elements; scalars give 0, and so does a string whatever its length.
qsizetype OrderedJson::size() const
{
    if (m_type == Type::Object)
        return m_members.size();
    if (m_type == Type::Array)
        return m_elements.size();
    return 0;
}

double OrderedJson::toDouble() const
{
    return m_type == Type::Integer ? double(m_integer) : m_double;
}

qint64 OrderedJson::toInteger() const
{
    // A double loses its fraction towards zero: 2.9 gives 2 and -2.9 gives -2.
    return m_type == Type::Double ? qint64(m_double) : m_integer;
}

QByteArray OrderedJson::toJson() const
{
    QByteArray out;
    write(out);
    return out;
}

// The whole tree appends to one buffer, so nested values need no strings of their own. No spaces
// or line breaks are added: b = 1 followed by a = [true, null] gives {"b":1,"a":[true,null]}.
void OrderedJson::write(QByteArray &out) const
{
    switch (m_type) {
    case Type::Null:
        out += "null";
        break;
    case Type::Bool:
        out += m_bool ? "true" : "false";
        break;
    case Type::Integer:
        out += QByteArray::number(m_integer);
        break;
    case Type::Double:
        writeDouble(out, m_double);
        break;
    case Type::String:
        writeString(out, m_string);
        break;
    case Type::Array:
        out += '[';
        for (qsizetype i = 0; i < m_elements.size(); ++i) {
            if (i)
                out += ',';
            m_elements[i].write(out);
        }
        out += ']';
        break;
    case Type::Object:
        out += '{';
        for (qsizetype i = 0; i < m_members.size(); ++i) {
            if (i)
                out += ',';
            writeString(out, m_members[i].first);
            out += ':';
            m_members[i].second.write(out);
        }
        out += '}';
        break;
    }
}

// The member order is lost here, since QJsonObject sorts by key; use toJson() where the order has
// to survive.
QJsonValue OrderedJson::toJsonValue() const
{
    switch (m_type) {
    case Type::Null:
        return QJsonValue(QJsonValue::Null);
    case Type::Bool:
        return m_bool;
    case Type::Integer:
        return m_integer;
    case Type::Double:
        return m_double;
    case Type::String:
        return m_string;
    case Type::Array: {
        QJsonArray a;
        for (const OrderedJson &v : m_elements)
            a.append(v.toJsonValue());
        return a;
    }
    case Type::Object: {
        QJsonObject o;
        for (const Member &m : m_members)
            o.insert(m.first, m.second.toJsonValue());
        return o;
    }
    }
    return {};
}

// Integer and double compare by value, so 1 equals 1.0 although the types differ. Objects compare
// member by member in sequence: the same members in another order are not equal.
bool OrderedJson::operator==(const OrderedJson &other) const
{
    const bool numbers = (m_type == Type::Integer || m_type == Type::Double)
        && (other.m_type == Type::Integer || other.m_type == Type::Double);
    if (numbers)
        return toDouble() == other.toDouble();
    if (m_type != other.m_type)
        return false;
    switch (m_type) {
    case Type::Null: return true;
    case Type::Bool: return m_bool == other.m_bool;
    case Type::String: return m_string == other.m_string;
    case Type::Array: return m_elements == other.m_elements;
    case Type::Object: return m_members == other.m_members;
    default: return false;
    }
}

// ---- reading --------------------------------------------------------------------------------

namespace {

// A cursor over the text: value() starts at pos and, on success, leaves it just behind what it
// read. After a failure pos may stand anywhere, so the whole parse has to be given up. The text is
// held by reference and must outlive the reader.
struct Reader
{
    const QByteArray &text;
    qsizetype pos = 0;

    void skipSpace()
    {
        while (pos < text.size() && (text[pos] == ' ' || text[pos] == '\n' || text[pos] == '\r' || text[pos] == '\t'))
            ++pos;
    }

    // The extent of a string token starting at pos (at its opening quote).
    std::optional<qsizetype> stringEnd() const
    {
        // A backslash skips the character after it too, so an escaped quote does not end the
        // token. For "a\"b" the steps are 1, 2, 4, 5, and the closing quote at 5 gives 6, one past
        // the end.
        qsizetype i = pos + 1;
        while (i < text.size()) {
            if (text[i] == '\\')
                i += 2;
            else if (text[i] == '"')
                return i + 1;
            else
                ++i;
        }
        return std::nullopt;
    }

    // A scalar token decoded by Qt's own reader, wrapped in an array.
    std::optional<QJsonValue> scalar(qsizetype end)
    {
        // The array wrapper is needed because a JSON document has an array or object at its top.
        // An empty token yields [] with size 0 and is refused, which is how the missing value in
        // [1,] is caught; a misspelt literal fails to parse.
        const QJsonDocument doc = QJsonDocument::fromJson("[" + text.mid(pos, end - pos) + "]");
        if (!doc.isArray() || doc.array().size() != 1)
            return std::nullopt;
        pos = end;
        return doc.array().first();
    }

    std::optional<OrderedJson> value(int depth)
    {
        // Bounds the recursion on deeply nested text: the outermost value has depth 0, depth 64 is
        // still read and 65 fails the whole parse.
        if (depth > 64)
            return std::nullopt;
        skipSpace();
        if (pos >= text.size())
            return std::nullopt;
        const char c = text[pos];
        if (c == '{') {
            ++pos;
            OrderedJson object = OrderedJson::object();
            skipSpace();
            if (pos < text.size() && text[pos] == '}') {
                ++pos;
                return object;
            }
            for (;;) {
                skipSpace();
                // Checked on every round, so a comma must be followed by another key: {"a":1,}
                // fails here.
                if (pos >= text.size() || text[pos] != '"')
                    return std::nullopt;
                const auto end = stringEnd();
                if (!end)
                    return std::nullopt;
                const auto key = scalar(*end);
                if (!key)
                    return std::nullopt;
                skipSpace();
                if (pos >= text.size() || text[pos] != ':')
                    return std::nullopt;
                ++pos;
                const auto member = value(depth + 1);
                if (!member)
                    return std::nullopt;
                // A repeated key keeps its first place and takes the last value:
                // {"a":1,"b":2,"a":3} reads as {"a":3,"b":2}.
                object.insert(key->toString(), *member);
                skipSpace();
                if (pos < text.size() && text[pos] == ',') {
                    ++pos;
                    continue;
                }
                if (pos < text.size() && text[pos] == '}') {
                    ++pos;
                    return object;
                }
                return std::nullopt;
            }
        }
        if (c == '[') {
            ++pos;
            OrderedJson array = OrderedJson::array();
            skipSpace();
            if (pos < text.size() && text[pos] == ']') {
                ++pos;
                return array;
            }
            for (;;) {
                const auto element = value(depth + 1);
                if (!element)
                    return std::nullopt;
                array.append(*element);
                skipSpace();
                if (pos < text.size() && text[pos] == ',') {
                    ++pos;
                    continue;
                }
                if (pos < text.size() && text[pos] == ']') {
                    ++pos;
                    return array;
                }
                return std::nullopt;
            }
        }
        qsizetype end = pos;
        if (c == '"') {
            const auto e = stringEnd();
            if (!e)
                return std::nullopt;
            end = *e;
        } else {
            // A bare token runs up to the next separator, closing bracket or white space; whether
            // it is a valid number or literal is left to scalar().
            while (end < text.size() && !QByteArrayView(",]} \n\r\t").contains(text[end]))
                ++end;
        }
        const auto v = scalar(end);
        if (!v)
            return std::nullopt;
        return OrderedJson(*v);
    }
};

} // namespace

// Accepts any JSON value at the top, a bare 42 included, and returns nullopt for text that is
// empty or malformed.
std::optional<OrderedJson> OrderedJson::fromJson(const QByteArray &json)
{
    Reader reader{json};
    auto v = reader.value(0);
    reader.skipSpace();
    // White space may follow the value, but anything else left over, as in {} x, makes the text
    // invalid.
    if (!v || reader.pos != json.size())
        return std::nullopt;
    return v;
}

} // namespace kelvo
