// A counter order from end to end under the app shell: home, guest sign-in, Get Started, the
// menu, a product, the cart, "Pay Now", the allergy prompt, the order placed on the fake backend,
// the receipt on a real (private) CUPS queue and the ticket on a fake kitchen printer, "Order
// Confirmed", and the return to the first route with the guest's data forgotten.

#include "support/screen_fixture.h"

#include "cart/cart_screen_state.h"
#include "cart/checkout.h"
#include "cart/order_success_screen_state.h"
#include "entry/get_started_screen_state.h"
#include "entry/loyalty_modal.h"
#include "fakes/fake_cart.h"
#include "fakes/fake_menu.h"
#include "fakes/fake_orders.h"
#include "fakes/fake_tcp_printer.h"
#include "ordering/product_sheet_state.h"
#include "ordering/takeaway_menu_screen_state.h"

#include <QElapsedTimer>
#include <QProcess>

using namespace kelvo;
using namespace kelvo::test;

namespace {

// KELVO_TEST_DATA_DIR must be a plain string literal from the build, because it is joined to the
// rest of the path at compile time.
const QString kScript = QStringLiteral(KELVO_TEST_DATA_DIR "/../../scripts/cups/private-cups.sh");

// Blocks until the script ends, for up to 60 seconds, and passes on its exit code, which
// initTestCase() uses to tell "not installed" from a real failure. A script that crashed gives -1,
// since exitCode() means nothing without a normal exit.
int runScript(const QStringList &arguments, QString *output = nullptr)
{
    QProcess p;
    // Error output has to land in the same buffer, or the failure messages built from output would
    // lack it.
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(QStringLiteral("bash"), QStringList{kScript} + arguments);
    if (!p.waitForFinished(60000))
        p.kill();
    if (output)
        *output = QString::fromLocal8Bit(p.readAll());
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

// Looks every 50 ms for up to 15 seconds and returns the content once the file is not empty. On a
// timeout the result is empty, so the caller's contains() checks fail instead of the test hanging.
QByteArray waitForFile(const QString &path)
{
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < 15000) {
        QFile f(path);
        if (f.open(QIODevice::ReadOnly) && f.size() > 0)
            return f.readAll();
        // qWait() keeps the event loop running, so the app's timers and sockets go on working
        // while the test waits.
        QTest::qWait(50);
    }
    return {};
}

} // namespace

// The print queue is set up once for the whole class and lives in m_dir, while the screen fixture
// f is renewed around each test function.
class TestCheckoutFlow : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        ScreenFixture::initTestCase();
        QVERIFY(m_dir.isValid());
        QString output;
        const int started = runScript({QStringLiteral("start"), m_dir.path()}, &output);
        // Exit code 3 skips instead of failing, and a skip here in initTestCase() skips the test
        // functions too.
        if (started == 3)
            QSKIP(qPrintable("cupsd is not installed (Debian package cups): " + output));
        QVERIFY2(started == 0, qPrintable(output));
        // Set before the queue is added, so that cleanupTestCase() still stops the daemon if
        // add-queue fails, and leaves it alone if it never started.
        m_cups = true;
        QVERIFY2(runScript({QStringLiteral("add-queue"), m_dir.path(), QStringLiteral("Kelvo_Receipt"),
                            m_dir.filePath(QStringLiteral("out/receipt.bin"))},
                           &output) == 0,
                 qPrintable(output));
        // The CUPS client library reads this variable to find its server, so printing goes to the
        // private socket and not to the machine's own queues.
        qputenv("CUPS_SERVER", QFile::encodeName(m_dir.filePath(QStringLiteral("sock/cups.sock"))));
    }

    void cleanupTestCase()
    {
        if (m_cups)
            runScript({QStringLiteral("stop"), m_dir.path()});
    }

    void init() { f.init(); }
    void cleanup() { f.cleanup(); }

    void counterOrderFromHomeToHome()
    {
        FakeMenu menu;
        // One category with one product at 4.50: this is why the menu has one row, tapProduct(0)
        // hits the burger and the cart shows £4.50.
        menu.categories = {{11, "Burgers", {}, QJsonArray{FakeMenu::product(5, "Classic Burger", 4.5)}, {}}};
        menu.install(*f.backend);
        installAvailability(*f.backend, {});
        FakeOrderBook book;
        // With this prefix the first order is "K-1", the number looked for on the receipt, the
        // ticket and the success screen.
        book.setNumberPrefix(QStringLiteral("K-"));
        book.install(*f.backend);
        f.backend->on("POST", "kiosk/report-error", FakeAnswer::ok());
        // G-77 is followed through the whole test: into storage, into the order body, and out of
        // storage at the end.
        f.backend->on("POST", "guest/register",
                      FakeAnswer::ok(QJsonObject{{"guest_ref", "G-77"},
                                                 {"coupons", QJsonArray{QJsonObject{{"coupon_code", "WELCOME10"}}}}}));
        // COD is the one payment method. The responder below answers no payment choice, so a
        // second method could leave the checkout waiting at that sheet.
        KioskConfig::initialize(QJsonObject{
            {"data", QJsonObject{{"kiosk", QJsonObject{{"name", "Front Kiosk"}, {"currency_symbol", "£"},
                                                       {"payment_methods", QJsonArray{QJsonObject{{"id", 1}, {"name", "COD"}}}}}},
                                 {"branch", QJsonObject{{"name", "High Street"}}}}}});
        KioskConfig::setGuestUserEnabled(true);
        KioskConfig::setOrderTypes({{"dine_in", QVariantMap{{"enabled", true}}},
                                    {"takeaway", QVariantMap{{"enabled", true}}}});

        FakeTcpPrinter kitchen;
        // Must run before the settings are saved, as they take their address and port from the
        // running printer.
        QVERIFY(kitchen.start());
        KioskStorage::savePrinterSettings(true, kitchen.address(), QString::number(kitchen.port()));
        // Adds the receipt queue to the session that savePrinterSettings() has just stored.
        // toMap() returns a copy, so the changed printer map has to be put back into the session
        // before saving, and the kitchen settings in it survive.
        QVariantMap session = KioskStorage::load().value_or(QVariantMap());
        QVariantMap printer = session.value(QStringLiteral("printer")).toMap();
        printer.insert(QStringLiteral("windows_printer_name"), QStringLiteral("Kelvo_Receipt"));
        session.insert(QStringLiteral("printer"), printer);
        KioskStorage::save(session);

        // The customer's answers: the product sheet's primary button, the allergy prompt's "Ok".
        Presenter::instance()->setResponder([](int id, const PresenterRequest &r) {
            // The zero timers let the presenter finish opening the request before the answer
            // arrives from the event loop. The QPointer covers a sheet that is gone by then.
            if (r.tag == ProductSheetState::kTag) {
                QPointer<ProductSheetState> sheet = qobject_cast<ProductSheetState *>(r.state.data());
                QTimer::singleShot(0, Presenter::instance(), [sheet] {
                    if (sheet)
                        sheet->primary();
                });
            } else if (r.tag == Checkout::kAllergyTag) {
                QTimer::singleShot(0, Presenter::instance(), [id] { Presenter::instance()->answer(id, Checkout::kOk); });
            }
        });

        HomeScreenState *home = f.openHome();
        // The order starts only once the menu cache is filled.
        QTRY_VERIFY(MenuCacheService::instance()->isReady());
        home->orderNow();
        QTRY_COMPARE(f.nav->currentScreenName(), GetStartedScreenState::kRouteName);
        QCOMPARE(KioskStorage::loadGuestRef(), std::optional<QString>("G-77"));
        qobject_cast<GetStartedScreenState *>(f.nav->topState())->goToMenu(OrderType::Takeaway);
        auto *menuScreen = qobject_cast<TakeawayMenuScreenState *>(f.nav->topState());
        QVERIFY(menuScreen);
        QTRY_COMPARE(menuScreen->products()->rowCount(), 1);
        menuScreen->tapProduct(0);
        // The item arrives late: the tap opens the product sheet, and the responder presses its
        // button from the event loop.
        QTRY_COMPARE(menuScreen->cart()->count(), 1);
        menuScreen->openCart();
        auto *cart = qobject_cast<CartScreenState *>(f.nav->topState());
        QVERIFY(cart);
        QCOMPARE(cart->totalText(), "£4.50");

        cart->payNow();
        QTRY_COMPARE(book.orders().size(), 1);
        const QJsonObject order = book.orders().first().body;
        QCOMPARE(order.value("guest_ref").toString(), "G-77");
        QCOMPARE(order.value("items").toArray().first().toObject().value("item_name").toString(), "Classic Burger");
        QCOMPARE(order.value("total").toDouble(), 4.5);

        // The receipt on the queue, the ticket at the kitchen, then the success screen.
        const QByteArray receipt = waitForFile(m_dir.filePath(QStringLiteral("out/receipt.bin")));
        // An empty result after waitForFile()'s timeout fails here.
        QVERIFY(receipt.contains("K-1"));
        QVERIFY(receipt.contains("Pay at Counter"));
        QTRY_COMPARE(kitchen.jobs().size(), 1);
        QVERIFY(kitchen.jobs().first().contains("K-1"));
        QTRY_COMPARE(f.nav->currentScreenName(), OrderSuccessScreenState::kRouteName);
        // Home and the success screen are all that remain: the menu and cart are off the stack,
        // and the bottom entry is the same home object as at the start.
        QCOMPARE(f.nav->depth(), 2);
        QCOMPARE(f.nav->stack().first().state.data(), home);
        QCOMPARE(qobject_cast<OrderSuccessScreenState *>(f.nav->topState())->orderNumber(), "K-1");
        QCOMPARE(book.events(1).contains("order_placed"), true);

        // Ten seconds later (scaled), home again and nothing of this guest left.
        QTRY_COMPARE(f.nav->depth(), 1);
        QCOMPARE(f.nav->topState(), home);
        QCOMPARE(KioskStorage::loadGuestRef(), std::nullopt);
        QVERIFY(KioskStorage::loadCoupons().isEmpty());
        // Counts requests, so an order sent twice would show up even after the screens have moved
        // on.
        QCOMPARE(f.backend->count(FakeOrderBook::kPlaceOrderPath), 1);
    }

private:
    ScreenFixture f;
    // The daemon's socket lies in this directory, and Unix socket paths are limited to roughly 100
    // bytes, so the path must stay short. The directory is deleted with the test object, after
    // cleanupTestCase() has stopped the daemon.
    QTemporaryDir m_dir{QStringLiteral("/tmp/kvcups-XXXXXX")};
    bool m_cups = false;
};

QTEST_MAIN(TestCheckoutFlow)
#include "tst_checkout_flow.moc"
