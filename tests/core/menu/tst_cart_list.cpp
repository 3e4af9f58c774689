/*
 * Checks how the cart keeps its lines: when an added item joins an existing line, what an edit
 * leaves alone, and when a line goes away. Each test fills its own CartList with products parsed
 * from small JSON objects, then reads back return values, totals and model data, so no test
 * depends on another.
 */
#include "core/menu/cart_list.h"

#include <QJsonObject>
#include <QSignalSpy>
#include <QTest>

using namespace kelvo;

namespace {

MenuProduct product(qint64 id, const QString &name, double price)
{
    return MenuProduct::fromApiJson(QJsonObject{{"id", id}, {"name", name}, {"price", price}});
}

} // namespace

class TestCartList : public QObject
{
    Q_OBJECT
private slots:
    void addMergesIntoFirstEqualLine()
    {
        CartList cart;
        QSignalSpy changed(&cart, &CartList::changed);
        QCOMPARE(cart.add(CartItem(product(1, "Fries", 2.5), 1, {}, 2.5)), 0);
        QCOMPARE(cart.add(CartItem(product(2, "Cola", 1.5), 2, {}, 1.5)), 1);
        // Same product and choices: quantities add up on the first line.
        QCOMPARE(cart.add(CartItem(product(1, "Fries", 2.5), 3, {}, 2.5)), 0);
        // Other choices: a line of its own.
        QCOMPARE(cart.add(CartItem(product(1, "Fries", 2.5), 1, {}, 3.0, {.selectedSize = 1})), 2);
        QCOMPARE(cart.count(), 3);
        QCOMPARE(cart.at(0).quantity(), 4);
        // 4 Fries after the merge (1 + 3), 2 Cola and 1 Fries in the other size make 7.
        QCOMPARE(cart.totalQuantity(), 7);
        QCOMPARE(cart.subtotal(), 4 * 2.5 + 2 * 1.5 + 3.0);
        // A merge signals once, just as a new line does.
        QCOMPARE(changed.count(), 4);
        // Quantity 0 is refused with -1 instead of a line index, and the cart stays as it was.
        QCOMPARE(cart.add(CartItem(product(3, "Water", 1), 0, {}, 1)), -1);
        QCOMPARE(cart.count(), 3);
    }

    void editKeepsTwoEqualLinesApart()
    {
        CartList cart;
        cart.add(CartItem(product(1, "Fries", 2.5), 1, {}, 2.5));
        cart.add(CartItem(product(1, "Fries", 2.5), 1, {}, 3.0, {.selectedSize = 1}));
        QVERIFY(cart.replaceAt(1, CartItem(product(1, "Fries", 2.5), 2, {}, 2.5)));
        QCOMPARE(cart.count(), 2);
        QCOMPARE(cart.at(1).quantity(), 2);
        // With two lines, index 2 is just past the end.
        QVERIFY(!cart.replaceAt(2, CartItem(product(1, "Fries", 2.5), 1, {}, 2.5)));
    }

    void quantityZeroRemovesTheLine()
    {
        CartList cart;
        cart.add(CartItem(product(1, "Fries", 2.5), 1, {}, 2.5));
        cart.add(CartItem(product(2, "Cola", 1.5), 1, {}, 1.5));
        QVERIFY(cart.setQuantity(0, 5));
        QCOMPARE(cart.data(cart.index(0), CartList::QuantityRole).toInt(), 5);
        QVERIFY(cart.setQuantity(0, 0));
        QCOMPARE(cart.count(), 1);
        // Cola has moved up from index 1 to 0.
        QCOMPARE(cart.at(0).product().name(), QStringLiteral("Cola"));
        QVERIFY(!cart.setQuantity(3, 1));
        cart.clear();
        QVERIFY(cart.isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestCartList)
#include "tst_cart_list.moc"
