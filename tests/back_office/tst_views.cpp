// The back office views load without QML warnings over real data from the fake back office, drive
// their states, and are grabbed offscreen (one picture per page, in the test's home folder).

#include "app/kiosk_app.h"
#include "back_office/date_picker_state.h"
#include "back_office/item_management_state.h"
#include "back_office/order_detail_state.h"
#include "back_office/order_list_state.h"
#include "back_office/price_editor_state.h"
#include "back_office/reports_state.h"
#include "components/image_providers.h"
#include "core/kiosk_api.h"
#include "core/kiosk_config.h"
#include "core/kiosk_storage.h"
#include "core/navigator.h"
#include "core/presenter.h"
#include "demo_backend.h"
#include "fakes/fake_back_office.h"
#include "fakes/fake_backend.h"
#include "shell/kiosk_shell.h"
#include "support/accessible_controls.h"
#include "support/quick_items.h"
#include "support/view_scene.h"

#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QtQml/qqmlextensionplugin.h>
#include <QtTest>

// Each page test puts a screen's state on the shared Navigator, loads the page's QML into its own
// Scene with that state as "screenState", then taps items by object name and checks the state, the
// items and the Navigator. Sheets work the same way, but also get the id of an open Presenter
// request. The shell, the fake backend and the fake back office are made once and serve all the
// tests, so cleanup() closes requests and pops routes between them. A test that swaps a backend
// answer installs the back office again at its end. The macro pulls in the statically linked QML
// plugin, which the linker could otherwise drop.
Q_IMPORT_QML_PLUGIN(KelvoPlugin)

using namespace kelvo;

namespace {

struct Scene : test::ViewScene
{
    // Saves the picture and tells whether it shows more than one colour.
    bool shoot(const QString &name)
    {
        // Runs the event loop for a while, so that bindings, images and animations can settle
        // before the grab.
        QTest::qWait(300);
        const QImage image = view.grabWindow();
        // The result of the save is not looked at: a picture that cannot be written does not fail
        // the test, only a null or single-coloured grab does.
        image.save(QDir::home().filePath(QStringLiteral("back_office_%1.png").arg(name)));
        if (image.isNull())
            return false;
        // The reference is the pixel at the left edge, halfway down; one sampled pixel that
        // differs from it is enough to pass.
        const QRgb first = image.pixel(0, image.height() / 2);
        // Every seventh pixel in both directions is enough to spot a blank page: a 600 x 960 grab
        // takes at most 86 x 138 = 11868 reads instead of 576000. A detail narrower than seven
        // pixels can slip between the samples.
        for (int y = 0; y < image.height(); y += 7) {
            for (int x = 0; x < image.width(); x += 7) {
                if (image.pixel(x, y) != first)
                    return true;
            }
        }
        return false;
    }
};

// Taking a plain QObject pointer makes the variant hold that type whatever the state's class is,
// the same type the sheet tests spell out with fromValue<QObject *>.
QVariantMap stateProperty(QObject *state)
{
    return {{QStringLiteral("screenState"), QVariant::fromValue(state)}};
}

} // namespace

class TestBackOfficeViews : public QObject
{
    Q_OBJECT

    std::unique_ptr<KioskShell> m_shell;
    std::unique_ptr<FakeBackend> m_backend;
    // Source of the usual answers. install() puts them on m_backend, and calling it again brings
    // them back after a test has replaced one.
    std::unique_ptr<FakeBackOffice> m_office;

    // Pushes the route and returns its state once the first load has ended. State has to be the
    // class the route carries, because the cast's result is what the wait reads.
    template <typename State>
    State *push(Route route)
    {
        Navigator::instance()->push(route);
        auto *state = qobject_cast<State *>(Navigator::instance()->top()->state.data());
        // Waiting here lets the page load over filled lists. A time-out only warns: the test goes
        // on and its own checks decide.
        if (!QTest::qWaitFor([state] { return !state->isLoading(); }, 5000))
            qWarning("still loading");
        return state;
    }

private slots:
    void initTestCase()
    {
        m_shell = std::make_unique<KioskShell>();
        // This placeholder stays at the bottom of the stack; it is what popToFirst() in cleanup()
        // returns to.
        m_shell->createNavigator(placeholderRoute(QStringLiteral("Test Start")));
        registerQmlSingletons(m_shell.get());
        m_backend = std::make_unique<FakeBackend>();
        // Comes before the API root and site address are read from the fake below. A failure here
        // makes Qt Test skip all the test functions.
        QVERIFY(m_backend->start());
        m_office = std::make_unique<FakeBackOffice>(QDate::currentDate());
        m_office->install(*m_backend);
        // The pictures of the demo, for the item cards.
        m_backend->serveDirectory(QString::fromLatin1(FakeBackend::kStaticRoot), demo::DemoBackend::defaultAssetsDir());
        KioskApi::setApiRootForTests(m_backend->apiRoot().toString());
        KioskConfig::setSiteAddress(m_backend->siteAddress());
        // Emptied first, so that nothing stored by an earlier run is left beside the token saved
        // next.
        KioskStorage::clear();
        KioskStorage::save({{QStringLiteral("data"), QVariantMap{{QStringLiteral("token"), QStringLiteral("t")}}}});
        KioskConfig::setCurrencySymbol(QStringLiteral("£"));
        KioskConfig::setBranchName(QStringLiteral("High Street"));
        ReportsState::resetCacheForTests();
    }

    void cleanup()
    {
        for (int id : Presenter::instance()->openIds())
            Presenter::instance()->close(id);
        Navigator::instance()->popToFirst();
        // deleteLater() normally waits for an event loop to come round. Sending the deferred
        // deletes now, for all objects, ends the popped states before the next test begins.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    void cleanupTestCase()
    {
        // The shell goes first, while the server its screens talk to is still there.
        m_shell.reset();
        m_backend.reset();
    }

    void orderList()
    {
        // With true the page shows the kiosk filter, checked below; emptyAndFailed() passes false,
        // and its list is fetched from the order-logs path.
        auto *state = push<OrderListState>(OrderListState::makeRoute(true, QColor(0xFF2563EB)));
        Scene scene;
        QVERIFY(scene.load(QStringLiteral("OrderListPage.qml"), stateProperty(state)));
        QVERIFY(scene.item(QStringLiteral("kioskFilter"))->isVisible());
        QVERIFY(!test::findItems(scene.view.rootObject(), QStringLiteral("orderCard")).isEmpty());
        QVERIFY(scene.shoot(QStringLiteral("orders")));
        VERIFY_CONTROLS_NAMED(scene.view.rootObject());
        // The keyboard opens from the search box and types into it; Search applies it.
        QVERIFY(scene.tap(QStringLiteral("searchBox")));
        QVERIFY(state->showKeyboard());
        QVERIFY(scene.tap(QStringLiteral("key_1")));
        QCOMPARE(state->searchText()->text(), QStringLiteral("1"));
        QVERIFY(scene.shoot(QStringLiteral("orders_keyboard")));
        VERIFY_CONTROLS_NAMED(scene.view.rootObject());
        // The typed text and the applied filter are separate values: key_1 makes searchText() "1",
        // and only this tap carries it into orderNumber() and closes the keyboard.
        QVERIFY(scene.tap(QStringLiteral("searchButton")));
        QCOMPARE(state->orderNumber(), QStringLiteral("1"));
        QVERIFY(!state->showKeyboard());
        // View opens the detail.
        QTRY_VERIFY(!state->isLoading());
        // The list is loaded again after the search, and its delegates may be built a little after
        // loading ends, so the button is waited for before it is tapped.
        QTRY_VERIFY(scene.item(QStringLiteral("viewButton_0")));
        QVERIFY(scene.tap(QStringLiteral("viewButton_0")));
        // Only the Navigator is checked. The scene shows the one QML file it loaded and does not
        // follow the route, so the detail page itself is left to orderDetail().
        QCOMPARE(Navigator::instance()->top()->view, OrderDetailState::kView);
        QVERIFY2(scene.warnings.isEmpty(), qPrintable(scene.warningText()));
    }

    void emptyAndFailed()
    {
        auto *state = push<OrderListState>(OrderListState::makeRoute(false, QColor(0xFF2563EB)));
        Scene scene;
        QVERIFY(scene.load(QStringLiteral("OrderListPage.qml"), stateProperty(state)));
        // The To chip ignores taps while From is empty.
        QVERIFY(scene.tap(QStringLiteral("toChip")));
        // Gives a picker time to open if the tap did have an effect; without the wait, the check
        // for no open request could pass too early.
        QTest::qWait(50);
        QVERIFY(Presenter::instance()->openIds().isEmpty());
        // push() has already loaded the list once with the usual answers, so this failure meets a
        // page that was working, through the explicit load() below.
        m_backend->on("GET", QStringLiteral("control-panel/order-logs"), FakeAnswer::failure(QStringLiteral("Server is down"), 500));
        state->load();
        QTRY_VERIFY(scene.item(QStringLiteral("loadFailed"))->isVisible());
        QCOMPARE(scene.item(QStringLiteral("loadFailedReason"))->property("text").toString(), QStringLiteral("Server is down"));
        QVERIFY(!scene.item(QStringLiteral("emptyState"))->isVisible());
        QVERIFY(scene.shoot(QStringLiteral("order_logs_failed")));
        VERIFY_CONTROLS_NAMED(scene.view.rootObject());
        // An empty object is a successful answer without any logs, so the retry has to swap the
        // failure view for the empty one.
        m_backend->on("GET", QStringLiteral("control-panel/order-logs"), FakeAnswer::ok(QJsonObject{}));
        QVERIFY(scene.tap(QStringLiteral("retryButton")));
        QTRY_VERIFY(scene.item(QStringLiteral("emptyState"))->isVisible());
        QVERIFY(!scene.item(QStringLiteral("loadFailed"))->isVisible());
        m_office->install(*m_backend);
        QVERIFY2(scene.warnings.isEmpty(), qPrintable(scene.warningText()));
    }

    void orderDetail()
    {
        // One order of each shape.
        const QList<QJsonObject> logs = m_office->logs();
        for (int i = 0; i < 2; ++i) {
            QJsonObject order = logs.at(i);
            // keys() returns a list of its own, so removing entries from the object inside the
            // loop does not disturb the iteration.
            for (const QString &key : order.keys()) {
                if (key.startsWith(QLatin1Char('$')))
                    order.remove(key);
            }
            auto *state = new OrderDetailState(order.toVariantMap(), QColor(0xFF2563EB));
            // The state is built by hand from a log instead of through push(), but still needs a
            // route: the back button tapped below must have something to take off the Navigator.
            Navigator::instance()->push(Route::page(QString(), OrderDetailState::kView, state));
            Scene scene;
            QVERIFY(scene.load(QStringLiteral("OrderDetailPage.qml"), stateProperty(state)));
            QVERIFY(!test::findItems(scene.view.rootObject(), QStringLiteral("itemName")).isEmpty());
            QVERIFY(scene.shoot(QStringLiteral("order_detail_%1").arg(i)));
            VERIFY_CONTROLS_NAMED(scene.view.rootObject());
            QVERIFY(scene.tap(QStringLiteral("headerBack")));
            QVERIFY(!Navigator::instance()->routeOf(state));
            QVERIFY2(scene.warnings.isEmpty(), qPrintable(scene.warningText()));
        }
    }

    void reports()
    {
        // Shown while the first page loads: the summary appears once it has arrived.
        Navigator::instance()->push(ReportsState::makeRoute(QColor(0xFF2563EB)));
        auto *state = qobject_cast<ReportsState *>(Navigator::instance()->top()->state.data());
        Scene scene;
        QVERIFY(scene.load(QStringLiteral("ReportsPage.qml"), stateProperty(state)));
        // The item may not exist yet, so each retry tests the pointer before asking whether it is
        // visible.
        QTRY_VERIFY(scene.item(QStringLiteral("summaryBoxes")) && scene.item(QStringLiteral("summaryBoxes"))->isVisible());
        QVERIFY(scene.item(QStringLiteral("salesChart")));
        QVERIFY(state->chart()->rowCount() >= 20);
        QVERIFY(!scene.item(QStringLiteral("chartSpan"))->property("text").toString().isEmpty());
        QVERIFY(scene.shoot(QStringLiteral("reports")));
        VERIFY_CONTROLS_NAMED(scene.view.rootObject());
        QVERIFY2(scene.warnings.isEmpty(), qPrintable(scene.warningText()));
    }

    void datePicker()
    {
        // Declared before the scene, so it is destroyed after it and the QML never outlives its
        // state. The range ends on 20 March: the 21st is refused, the 12th accepted, and there is
        // no next month to offer.
        DatePickerState picker(QDate(2024, 3, 3), QDate(2024, 3, 20), QDate(2024, 3, 10), QColor(0xFF2563EB));
        PresenterRequest request;
        request.kind = PresenterRequest::Kind::Sheet;
        // Starts at a value other than the expected 0, so an OK that never answers the request
        // cannot pass.
        int answered = -2;
        const int id = Presenter::instance()->open(request, [&answered](int a) { answered = a; });
        Scene scene;
        QVERIFY(scene.load(QStringLiteral("DatePickerSheet.qml"), {{"screenState", QVariant::fromValue<QObject *>(&picker)}, {"requestId", id}}));
        QVERIFY(!picker.select(QDate(2024, 3, 21)));
        QVERIFY(picker.select(QDate(2024, 3, 12)));
        QVERIFY(!scene.item(QStringLiteral("nextMonth"))->isVisible());
        QVERIFY(scene.shoot(QStringLiteral("date_picker")));
        VERIFY_CONTROLS_NAMED(scene.view.rootObject());
        QVERIFY(scene.tap(QStringLiteral("datePickerOk")));
        QCOMPARE(answered, 0);
        QCOMPARE(picker.selectedDay(), QDate(2024, 3, 12));
        QVERIFY2(scene.warnings.isEmpty(), qPrintable(scene.warningText()));
    }

    void itemsAndPriceEditor()
    {
        auto *state = push<ItemManagementState>(ItemManagementState::makeRoute(QColor(0xFF2563EB)));
        Scene scene;
        QVERIFY(scene.load(QStringLiteral("ItemManagementPage.qml"), stateProperty(state), {600, 960}));
        QVERIFY(!test::findItems(scene.view.rootObject(), QStringLiteral("itemCard")).isEmpty());
        QVERIFY(scene.shoot(QStringLiteral("items")));
        VERIFY_CONTROLS_NAMED(scene.view.rootObject());
        QVERIFY(scene.tap(QStringLiteral("itemSwitch_0")));
        QTRY_COMPARE(state->rows()->at(0).value("status").toInt(), 0);
        QVERIFY2(scene.warnings.isEmpty(), qPrintable(scene.warningText()));

        // Editing opens a Presenter request, whose id is the last in openIds(); the sheet needs
        // that id.
        PriceEditorState *editor = state->editPrice(0);
        Scene sheet;
        QVERIFY(sheet.load(QStringLiteral("PriceEditorSheet.qml"), {{"screenState", QVariant::fromValue<QObject *>(editor)},
                                                                     {"requestId", Presenter::instance()->openIds().last()}}));
        QVERIFY(sheet.tap(QStringLiteral("priceField_2")));
        QCOMPARE(editor->activeField(), 2);
        // The point typed first gets a leading zero, so "." and then "5" read "0.5". Field 3 is
        // not touched and keeps its prompt.
        QVERIFY(sheet.tap(QStringLiteral("priceKey_.")));
        QVERIFY(sheet.tap(QStringLiteral("priceKey_5")));
        QCOMPARE(editor->texts().at(2), QStringLiteral("0.5"));
        QCOMPARE(sheet.item(QStringLiteral("priceText_3"))->property("text").toString(), QStringLiteral("Tap to enter"));
        QVERIFY(sheet.shoot(QStringLiteral("price_editor")));
        VERIFY_CONTROLS_NAMED(sheet.view.rootObject());
        // Becomes null when the editor is destroyed, which shows that Cancel ends the state as
        // well as the sheet. The raw pointer must not be used after the tap.
        QPointer<PriceEditorState> guard(editor);
        QVERIFY(sheet.tap(QStringLiteral("priceCancel")));
        QTRY_VERIFY(!guard);
        QVERIFY2(sheet.warnings.isEmpty(), qPrintable(sheet.warningText()));
    }

    // Saving through the sheet's own keys: the typed price goes out once, however fast Save is
    // tapped, the others as they opened; the sheet closes when the back office has it.
    void priceEditorSavesTypedPrice()
    {
        auto *state = push<ItemManagementState>(ItemManagementState::makeRoute(QColor(0xFF2563EB)));
        // A copy of the row as it was before editing, to prove later that the dine-in price goes
        // out unchanged.
        const QVariantMap before = state->rows()->at(1);
        PriceEditorState *editor = state->editPrice(1);
        const int requestId = Presenter::instance()->openIds().last();
        Scene sheet;
        QVERIFY(sheet.load(QStringLiteral("PriceEditorSheet.qml"), {{"screenState", QVariant::fromValue<QObject *>(editor)},
                                                                     {"requestId", requestId}}));
        QVERIFY(sheet.tap(QStringLiteral("priceField_0")));
        // The keys add to the text already there, so the old price is removed first. Eight presses
        // are more than a short price needs: "6.25" would take four, and the rest find an empty
        // field.
        for (int i = 0; i < 8; ++i)
            QVERIFY(sheet.tap(QStringLiteral("priceKey_BACKSPACE")));
        for (const char *key : {"1", "2", ".", "7", "5"})
            QVERIFY(sheet.tap(QStringLiteral("priceKey_") + QLatin1String(key)));
        QCOMPARE(editor->texts().at(0), QStringLiteral("12.75"));
        const QString path = QStringLiteral("control-panel/item-price");
        // Counted from here, so requests sent earlier to the same path do not matter.
        const int sent = m_backend->count(path);
        // The back office holds its answer while Save is tapped again.
        m_backend->on("POST", path, FakeAnswer::hang());
        QPointer<PriceEditorState> guard(editor);
        QVERIFY(sheet.tap(QStringLiteral("priceSave")));
        QVERIFY(m_backend->waitForRequests(path, sent + 1));
        QVERIFY(editor->isSaving());
        QVERIFY(!sheet.item(QStringLiteral("priceSave"))->isEnabled());
        // The result is ignored on purpose, as the button is disabled by now. The wait after it
        // gives a second request time to reach the backend, and the count must still be one above
        // the start.
        sheet.tap(QStringLiteral("priceSave"));
        QTest::qWait(100);
        QCOMPARE(m_backend->count(path), sent + 1);
        const QJsonObject body = QJsonDocument::fromJson(m_backend->lastRequest(path).body).object();
        QCOMPARE(body.value("kiosk_takeaway_price").toDouble(), 12.75);
        QCOMPARE(body.value("kiosk_dine_in_price").toDouble(), before.value("kiosk_dine_in_price").toDouble());
        // Only now does the held request get its answer; the editor goes, the request closes and
        // the row takes the price of 12.75.
        QVERIFY(m_backend->releaseHeld(path, FakeAnswer::ok(QJsonObject{{"kiosk_takeaway_price", 12.75}})));
        QTRY_VERIFY(!guard);
        QVERIFY(!Presenter::instance()->isOpen(requestId));
        QCOMPARE(state->rows()->at(1).value("kiosk_takeaway_price").toDouble(), 12.75);
        // Replaces the hanging answer set above with the usual one.
        m_office->install(*m_backend);
        QVERIFY2(sheet.warnings.isEmpty(), qPrintable(sheet.warningText()));
    }
};

// Supplies main() with the application object the views need. The moc output is included after it
// because the Q_OBJECT class is declared in a .cpp file.
QTEST_MAIN(TestBackOfficeViews)
#include "tst_views.moc"
