// Item management and the price editor against the fake backend: the list's parameters, the
// switch (one item changes, no reload; a failure leaves it), and the price editor's body (the
// id's JSON type kept, all seven prices, untouched ones as they opened), its refusals, the 0 confirmation and a failure
// that keeps the sheet open.

#include "back_office_fixture.h"

#include "back_office/item_management_state.h"
#include "back_office/price_editor_state.h"
#include "fakes/fake_back_office.h"

#include <QSignalSpy>
#include <QtTest>

using namespace kelvo;
using namespace kelvo::test;

namespace {

const QString kItems = QStringLiteral("control-panel/items");
const QString kToggle = QStringLiteral("control-panel/item-toggle");
const QString kPrice = QStringLiteral("control-panel/item-price");

QJsonObject itemsPage(const QJsonArray &items, bool more = false)
{
    return QJsonObject{{"items", items}, {"has_more", more}};
}

} // namespace

class TestItems : public QObject
{
    Q_OBJECT

    BackOfficeFixture f;

    ItemManagementState *open()
    {
        auto *state = f.push<ItemManagementState>(ItemManagementState::makeRoute(QColor(0xFF2563EB)));
        if (!QTest::qWaitFor([state] { return !state->isLoading(); }, 5000))
            qWarning("item management: still loading");
        return state;
    }

private slots:
    void initTestCase() { ScreenFixture::initTestCase(); }
    void init()
    {
        f.init();
        KioskConfig::setCurrencySymbol(QStringLiteral("£"));
    }
    void cleanup() { f.cleanup(); }

    void parameters()
    {
        FakeBackOffice office;
        office.install(*f.backend);
        ItemManagementState *items = open();
        QCOMPARE(queryText(f.backend->request(kItems)), QStringLiteral("limit=30&page=1"));
        QCOMPARE(items->rows()->rowCount(), 30);
        QVERIFY(items->hasMore());
        items->loadMore();
        QTRY_COMPARE(items->rows()->rowCount(), 45);
        QVERIFY(!items->hasMore());

        items->searchText()->setText(QStringLiteral("  Pizza "));
        items->chooseStatus(2); // the typed text counts only once submitted
        QTRY_COMPARE(f.backend->count(kItems), 3);
        QCOMPARE(queryText(f.backend->lastRequest(kItems)), QStringLiteral("limit=30&page=1&status=0"));
        items->submitSearch();
        QTRY_COMPARE(f.backend->count(kItems), 4);
        QCOMPARE(queryText(f.backend->lastRequest(kItems)), QStringLiteral("limit=30&page=1&search=Pizza&status=0"));
        items->chooseStatus(0);
        QTRY_COMPARE(f.backend->count(kItems), 5);
        QCOMPARE(queryText(f.backend->lastRequest(kItems)), QStringLiteral("limit=30&page=1&search=Pizza"));
        items->searchText()->setText(QStringLiteral("   "));
        items->submitSearch();
        QTRY_COMPARE(f.backend->count(kItems), 6);
        QCOMPARE(queryText(f.backend->lastRequest(kItems)), QStringLiteral("limit=30&page=1"));
    }

    // The switch sends the opposite of the item's status; on success that one item changes and
    // nothing is reloaded; a failure says why and leaves the item.
    void toggle()
    {
        f.backend->on("GET", kItems, FakeAnswer::ok(itemsPage({QJsonObject{{"id", 5}, {"name", "A"}, {"status", 1}},
                                                               QJsonObject{{"id", "6"}, {"name", "B"}, {"status", 0}}})));
        f.backend->on("POST", kToggle, QList<FakeAnswer>{FakeAnswer::ok(), FakeAnswer::failure("Locked", 423)});
        ItemManagementState *items = open();
        QSignalSpy resets(items->rows(), &QAbstractItemModel::modelReset);
        QSignalSpy changes(items->rows(), &QAbstractItemModel::dataChanged);
        items->toggleStatus(0);
        QCOMPARE(items->togglingId(), QStringLiteral("5"));
        QTRY_COMPARE(items->togglingId(), QString());
        QCOMPARE(f.backend->lastRequest(kToggle).body, QByteArray(R"({"item_id":5,"enabled":false})"));
        QCOMPARE(items->rows()->at(0).value("status").toInt(), 0);
        QCOMPARE(items->card(items->rows()->at(0)).value("active").toBool(), false);
        QCOMPARE(changes.size(), 1);
        QCOMPARE(resets.size(), 0);
        QCOMPARE(f.backend->count(kItems), 1);

        items->toggleStatus(1);
        QTRY_COMPARE(items->togglingId(), QString());
        QCOMPARE(f.backend->lastRequest(kToggle).body, QByteArray(R"({"item_id":"6","enabled":true})"));
        QCOMPARE(items->rows()->at(1).value("status").toInt(), 0);
        QCOMPARE(f.snackTexts().last(), QStringLiteral("Failed to update status: Exception: Locked"));
        QCOMPARE(Presenter::instance()->history().last().background, QColor::fromRgba(0xFFDC2626));
    }

    // Two switches flipped one after the other: the first answer does not free the second switch,
    // so a tap on it while its request is on its way sends nothing more.
    void overlappingToggles()
    {
        f.backend->on("GET", kItems, FakeAnswer::ok(itemsPage({QJsonObject{{"id", 5}, {"name", "A"}, {"status", 1}},
                                                               QJsonObject{{"id", 6}, {"name", "B"}, {"status", 1}}})));
        f.backend->on("POST", kToggle, FakeAnswer::hang());
        ItemManagementState *items = open();
        items->toggleStatus(0);
        QTRY_COMPARE(f.backend->heldCount(kToggle), 1);
        items->toggleStatus(1);
        QTRY_COMPARE(f.backend->heldCount(kToggle), 2);
        QVERIFY(f.backend->releaseHeld(kToggle, FakeAnswer::ok()));
        QTRY_COMPARE(items->rows()->at(0).value("status").toInt(), 0);
        QVERIFY(items->isToggling(QStringLiteral("6")));
        QVERIFY(!items->isToggling(QStringLiteral("5")));
        items->toggleStatus(1);
        QTest::qWait(100);
        QCOMPARE(f.backend->count(kToggle), 2);
        QVERIFY(f.backend->releaseHeld(kToggle, FakeAnswer::ok()));
        QTRY_COMPARE(items->rows()->at(1).value("status").toInt(), 0);
        QVERIFY(!items->isToggling(QStringLiteral("6")));
    }

    // Every save sends "item_id" with its JSON type and then all seven prices in order; a field
    // staff left alone goes with the value it opened with (none, null, 0 or below as 0). The
    // answer's values win over those sent; the list item and its card follow.
    void priceBody_data()
    {
        QTest::addColumn<QJsonValue>("id");
        QTest::addColumn<QStringList>("edits"); // "#n" makes field n active, anything else is a key
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<double>("takeaway");
        const auto body = [](const char *id, const char *prices) {
            return QByteArray("{\"item_id\":") + id + "," + prices + "}";
        };
        const char *opened = "\"kiosk_takeaway_price\":4.5,\"kiosk_dine_in_price\":0,\"kiosk_delivery_price\":0,"
                             "\"kiosk_strike_price\":0,\"tavo_price\":0,\"meal_takeaway_price\":7,\"meal_dine_in_price\":0";
        QTest::newRow("nothing edited") << QJsonValue(12) << QStringList() << body("12", opened) << 4.5;
        QTest::newRow("touched and put back") << QJsonValue(12) << QStringList{"#5", "1", "BACKSPACE", "#0", ".", "BACKSPACE", "0"}
                                              << body("12", opened) << 4.5;
        QTest::newRow("one field edited")
            << QJsonValue(12) << QStringList{"#4", "2", ".", "5"}
            << body("12", "\"kiosk_takeaway_price\":4.5,\"kiosk_dine_in_price\":0,\"kiosk_delivery_price\":0,"
                          "\"kiosk_strike_price\":0,\"tavo_price\":2.5,\"meal_takeaway_price\":7,\"meal_dine_in_price\":0")
            << 4.5;
        QTest::newRow("several edited, text id")
            << QJsonValue("A7") << QStringList{"BACKSPACE", "BACKSPACE", "9", "9", "#1", "5", ".", "2", "5", "9", "#2", "6"}
            << body("\"A7\"", "\"kiosk_takeaway_price\":4.99,\"kiosk_dine_in_price\":5.25,\"kiosk_delivery_price\":6,"
                              "\"kiosk_strike_price\":0,\"tavo_price\":0,\"meal_takeaway_price\":7,\"meal_dine_in_price\":0")
            << 4.99;
    }
    void priceBody()
    {
        QFETCH(QJsonValue, id);
        QFETCH(QStringList, edits);
        QFETCH(QByteArray, body);
        QFETCH(double, takeaway);
        f.backend->on("GET", kItems, FakeAnswer::ok(itemsPage({QJsonObject{{"id", id}, {"name", "Pizza"}, {"status", 1},
                                                               {"kiosk_takeaway_price", 4.5}, {"kiosk_dine_in_price", QJsonValue()},
                                                               {"kiosk_strike_price", -1}, {"tavo_price", 0},
                                                               {"meal_takeaway_price", 7}}})));
        // The backend stores a delivery price of its own choosing and says nothing of the others.
        f.backend->on("POST", kPrice, FakeAnswer::ok(QJsonObject{{"kiosk_delivery_price", 6.25}}));
        ItemManagementState *items = open();
        PriceEditorState *editor = items->editPrice(0);
        QVERIFY(editor->isOpen());
        QCOMPARE(editor->texts(), (QStringList{"4.50", "", "", "", "", "7.00", ""}));
        QCOMPARE(editor->fields().at(0).toMap().value("label").toString(), QStringLiteral("Kiosk Takeaway (£) *"));
        QCOMPARE(editor->fields().at(2).toMap().value("label").toString(), QStringLiteral("Kiosk Delivery (£)"));
        for (const QString &edit : edits) {
            if (edit.startsWith(QLatin1Char('#')))
                editor->setActiveField(edit.mid(1).toInt());
            else
                editor->press(edit);
        }
        QPointer<PriceEditorState> guard(editor);
        editor->save();
        QTRY_COMPARE(f.backend->count(kPrice), 1);
        QCOMPARE(f.backend->lastRequest(kPrice).body, body);
        QTRY_VERIFY(!guard); // closed and gone
        const QVariantMap item = items->rows()->at(0);
        QCOMPARE(item.value("kiosk_takeaway_price").toDouble(), takeaway);
        QCOMPARE(item.value("kiosk_delivery_price").toDouble(), 6.25);
        QCOMPARE(item.value("meal_takeaway_price").toDouble(), 7.0);
        QCOMPARE(f.snackTexts().last(), QStringLiteral("Price updated successfully."));
        QCOMPARE(Presenter::instance()->history().last().background, QColor::fromRgba(0xFF16A34A));
        QCOMPARE(Presenter::instance()->history().last().durationMs, 3000);
    }

    // A backend that refuses a body without all seven prices takes the editor's save.
    void strictBackendTakesTheSave()
    {
        FakeBackOffice office;
        office.install(*f.backend);
        ItemManagementState *items = open();
        const QVariantMap before = items->rows()->at(0);
        PriceEditorState *editor = items->editPrice(0);
        editor->setActiveField(4);
        editor->press("3");
        QPointer<PriceEditorState> guard(editor);
        editor->save();
        QTRY_VERIFY(!guard);
        QCOMPARE(f.snackTexts().last(), QStringLiteral("Price updated successfully."));
        const QVariantMap after = items->rows()->at(0);
        QCOMPARE(after.value("tavo_price").toDouble(), 3.0);
        QCOMPARE(after.value("kiosk_takeaway_price").toDouble(), before.value("kiosk_takeaway_price").toDouble());
        QCOMPARE(after.value("meal_takeaway_price").toDouble(), before.value("meal_takeaway_price").toDouble());
    }

    // A changed field left empty is refused by name; a 0 goes only after a confirmation; a
    // failure keeps the sheet open with the values as typed.
    void priceRefusals()
    {
        f.backend->on("GET", kItems, FakeAnswer::ok(itemsPage({QJsonObject{{"id", 3}, {"name", "Cola"}, {"status", 1},
                                                               {"kiosk_takeaway_price", 2}}})));
        f.backend->on("POST", kPrice, QList<FakeAnswer>{FakeAnswer::failure("The price is too high.", 422), FakeAnswer::ok()});
        ItemManagementState *items = open();
        PriceEditorState *editor = items->editPrice(0);
        for (int i = 0; i < 4; ++i)
            editor->press("BACKSPACE");
        editor->setActiveField(3);
        editor->save();
        QTest::qWait(50);
        QCOMPARE(f.snackTexts().last(), QStringLiteral("Enter a price for Kiosk Takeaway (£), or 0."));
        QCOMPARE(editor->activeField(), 0);
        QCOMPARE(f.backend->count(kPrice), 0);

        editor->press("0");
        f.dialogAnswers = {0}; // "Cancel"
        editor->save();
        QTRY_VERIFY(!editor->isSaving());
        QCOMPARE(Presenter::instance()->history().last().tag, PriceEditorState::kZeroConfirmTag);
        QCOMPARE(f.backend->count(kPrice), 0);

        f.dialogAnswers = {1}; // "Save 0"
        editor->save();
        QTRY_COMPARE(f.backend->count(kPrice), 1);
        QCOMPARE(f.backend->lastRequest(kPrice).body, QByteArray(R"({"item_id":3,"kiosk_takeaway_price":0,"kiosk_dine_in_price":0,"kiosk_delivery_price":0,)"
                            R"("kiosk_strike_price":0,"tavo_price":0,"meal_takeaway_price":0,"meal_dine_in_price":0})"));
        QTRY_VERIFY(!editor->isSaving());
        QVERIFY(editor->isOpen());
        QCOMPARE(editor->texts().at(0), QStringLiteral("0"));
        QCOMPARE(f.snackTexts().last(), QStringLiteral("Failed to save price: Exception: The price is too high."));
        QCOMPARE(items->rows()->at(0).value("kiosk_takeaway_price").toDouble(), 2.0);

        // Closed while the save runs: the list still follows, and the sheet is not closed twice.
        f.dialogAnswers = {1};
        editor->save();
        QTRY_COMPARE(f.backend->count(kPrice), 2);
        editor->cancel();
        QTRY_COMPARE(items->rows()->at(0).value("kiosk_takeaway_price").toDouble(), 0.0);
        QCOMPARE(f.snackTexts().last(), QStringLiteral("Price updated successfully."));
    }

};

QTEST_MAIN(TestItems)
#include "tst_items.moc"
