// The order-keeping JSON value: key order, replacement in place, conversions from Qt's types, and
// text that Qt's own JSON reader reads back to the same values.
#include "core/ordered_json.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

#include <cmath>
#include <limits>

using namespace kelvo;

// Bytes are compared wherever order matters. Comparing parsed objects would not do, since
// QJsonObject sorts its keys and hides a changed order.
class TestOrderedJson : public QObject
{
    Q_OBJECT

private slots:
    // A body stored as text reads back with its key order and sends the same bytes.
    void readsBackKeepingTheOrder_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::newRow("order body") << QByteArray(
            "{\"order_type\":1,\"payment_method\":2,\"total\":12.5,\"subtotal\":12.5,\"guest_ref\":\"G \\\"7\\\" \u00e9 \u00d7\","
            R"("items":[{"item_type":1,"item_id":5,"item_name":"Burger","quantity":2,"item_price":6.25,)"
            R"("item_total_price":12.5,"size":{"name":"L","price":0}}],"order_log_id":41})");
        QTest::newRow("empty and nested") << QByteArray(R"({"z":{},"a":[],"m":[[1,2],{"y":null,"b":true}]})");
        QTest::newRow("scalar") << QByteArray("-0.125");
    }

    void readsBackKeepingTheOrder()
    {
        QFETCH(QByteArray, json);
        const std::optional<OrderedJson> read = OrderedJson::fromJson(json);
        // Reading gives an empty optional on failure, so this check has to come before the
        // dereference below.
        QVERIFY(read);
        QCOMPARE(read->toJson(), json);
    }

    void refusesWhatIsNotOneValue_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("unclosed") << QByteArray(R"({"a":1)");
        // A complete value followed by anything more is refused as a whole; the valid beginning is
        // not returned.
        QTest::newRow("trailing") << QByteArray(R"({"a":1} x)");
        QTest::newRow("bare word") << QByteArray("{\"a\":nope}");
        QTest::newRow("key not text") << QByteArray("{1:2}");
    }

    void refusesWhatIsNotOneValue()
    {
        QFETCH(QByteArray, json);
        QVERIFY(!OrderedJson::fromJson(json));
    }

    void keepsInsertionOrder()
    {
        OrderedJson o = OrderedJson::object({{"zulu", 1}, {"alpha", "a"}, {"mike", true}});
        // A default-constructed value is JSON null, and inserting it still creates the key.
        o.insert("bravo", OrderedJson());
        o.insert("zulu", 2); // an existing key keeps its place
        QCOMPARE(o.keys(), (QStringList{"zulu", "alpha", "mike", "bravo"}));
        QCOMPARE(o.toJson(), QByteArray(R"({"zulu":2,"alpha":"a","mike":true,"bravo":null})"));

        // Starts as null and turns into an object with the first insert.
        OrderedJson nested;
        nested.insert("items", OrderedJson::array({OrderedJson::object({{"qty", 2}, {"id", 9}}), 1.5}));
        // An empty object and an empty list are written as {} and [], and neither collapses to
        // null.
        nested.insert("empty", OrderedJson::object());
        nested.insert("none", OrderedJson::array());
        QCOMPARE(nested.toJson(), QByteArray(R"({"items":[{"qty":2,"id":9},1.5],"empty":{},"none":[]})"));
    }

    void scalarsReadBackAsWritten_data()
    {
        QTest::addColumn<QVariant>("value");
        QTest::newRow("int") << QVariant(42);
        QTest::newRow("negative") << QVariant(-7);
        // This is 2^53 + 1, the first whole number a double cannot hold. Passing through a double
        // would turn the final 3 into a 2.
        QTest::newRow("big int") << QVariant(qint64(9007199254740993LL));
        QTest::newRow("price") << QVariant(12.99);
        QTest::newRow("tenth") << QVariant(0.1);
        // The sum is 0.30000000000000004, not 0.3, so the writer must print enough digits to get
        // the same double back.
        QTest::newRow("sum") << QVariant(0.1 + 0.2);
        QTest::newRow("whole double") << QVariant(3.0);
        QTest::newRow("huge") << QVariant(1e300);
        // The smallest positive double; a writer with a fixed number of decimals would make it
        // zero.
        QTest::newRow("tiny") << QVariant(5e-324);
        QTest::newRow("text") << QVariant(QStringLiteral("Crème brûlée £4 \"quoted\" back\\slash"));
        QTest::newRow("controls") << QVariant(QStringLiteral("line\nnext\ttab\x01\x1f"));
        // This character takes two UTF-16 units in a QString and must come out as one UTF-8
        // sequence, not as two halves.
        QTest::newRow("emoji") << QVariant(QStringLiteral("hot 🌶"));
        QTest::newRow("bool") << QVariant(false);
    }
    void scalarsReadBackAsWritten()
    {
        QFETCH(QVariant, value);
        const OrderedJson o = OrderedJson::object({{"v", OrderedJson(value)}});
        const QByteArray text = o.toJson();
        QJsonParseError error;
        const QJsonDocument doc = QJsonDocument::fromJson(text, &error);
        QVERIFY2(error.error == QJsonParseError::NoError, text.constData());
        QCOMPARE(doc.object().value("v"), QJsonValue::fromVariant(value));
        // Written as Qt writes the same value, so bodies look alike whichever writer made them.
        QCOMPARE(text, QJsonDocument(QJsonObject{{"v", QJsonValue::fromVariant(value)}}).toJson(QJsonDocument::Compact));
    }

    void notANumberBecomesNull()
    {
        // JSON has no notation for these values, and writing them as they are would make the whole
        // body unreadable.
        QCOMPARE(OrderedJson(std::nan("")).toJson(), QByteArray("null"));
        QCOMPARE(OrderedJson(std::numeric_limits<double>::infinity()).toJson(), QByteArray("null"));
    }

    void fromQtTypes()
    {
        const QJsonObject json{{"b", QJsonArray{1, "x", QJsonValue::Null}}, {"a", QJsonObject{{"k", 1.25}}}};
        const OrderedJson fromJson(json);
        // This comparison ignores key order, as QJsonObject sorts its keys; it checks the values
        // only.
        QCOMPARE(fromJson.toJsonValue(), QJsonValue(json));
        QCOMPARE(QJsonDocument::fromJson(fromJson.toJson()).object(), json);

        const QVariantMap map{{"n", 5}, {"list", QVariantList{true, QStringLiteral("s")}}, {"null", QVariant()}};
        const OrderedJson fromMap(map);
        // QVariantMap sorts its keys, so "list" comes before "n" although it was given second. The
        // order kept is that of the source container.
        QCOMPARE(fromMap.toJson(), QByteArray(R"({"list":[true,"s"],"n":5,"null":null})"));

        // A value already ordered keeps its order inside a variant.
        const OrderedJson inner = OrderedJson::object({{"y", 1}, {"x", 2}});
        // Going through a QJsonObject would put "x" before "y"; the value has to be recognized
        // inside the variant and taken over as it is.
        const OrderedJson outer(QVariantList{QVariant::fromValue(inner)});
        QCOMPARE(outer.toJson(), QByteArray(R"([{"y":1,"x":2}])"));

        // Numbers compare by value, whether they were given as int or double.
        QVERIFY(OrderedJson(1) == OrderedJson(1.0));
        QVERIFY(OrderedJson("a") != OrderedJson(QStringLiteral("b")));
        // A null pointer becomes JSON null, not an empty string. The cast selects the constructor
        // for C strings.
        QCOMPARE(OrderedJson(static_cast<const char *>(nullptr)).toJson(), QByteArray("null"));
    }
};

QTEST_GUILESS_MAIN(TestOrderedJson)
#include "tst_ordered_json.moc"
