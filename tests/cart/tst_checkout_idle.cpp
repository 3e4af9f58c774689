// A customer who walks away in checkout, under the app shell: at each sheet that waits for an
// answer (the allergy question, its warning, the payment choice) the idle prompt comes, and then
// the first route with nothing placed, the order log closed and an empty cart for the next
// customer; during a card payment the idle prompt never comes, and the payment dialog's own
// countdown takes the kiosk back.

#include "support/screen_fixture.h"

#include "cart/cart_screen_state.h"
#include "cart/checkout.h"
#include "core/inactivity_service.h"
#include "entry/get_started_screen_state.h"
#include "fakes/fake_cart.h"
#include "fakes/fake_dojo_server.h"
#include "fakes/fake_menu.h"
#include "fakes/fake_orders.h"
#include "ordering/inactivity_prompt_state.h"
#include "ordering/product_sheet_state.h"
#include "ordering/takeaway_menu_screen_state.h"
#include "payments/dojo/dojo_payment.h"
#include "payments/dojo/dojo_payment_dialog_state.h"
#include "payments/dojo/dojo_service.h"

#include <QJsonArray>
#include <QSignalSpy>

using namespace kelvo;
using namespace kelvo::test;

namespace {

const FakeDojoServer::Phase kPresentCard{QStringLiteral("Initiated"), QStringLiteral("PresentCard")};
const FakeDojoServer::Phase kDeclined{QStringLiteral("Declined"), QStringLiteral("Declined")};

} // namespace

class TestCheckoutIdle : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        ScreenFixture::initTestCase();
        qputenv("CUPS_SERVER", "/nonexistent/kelvo-test-cups.sock");
    }

    void init()
    {
        f.init();
        m_menu = std::make_unique<FakeMenu>();
        m_menu->categories = {{11, "Burgers", {}, QJsonArray{FakeMenu::product(5, "Classic Burger", 4.5)}, {}}};
        m_menu->install(*f.backend);
        installAvailability(*f.backend, {});
        m_book = std::make_unique<FakeOrderBook>();
        m_book->install(*f.backend);
        f.backend->on("POST", "kiosk/report-error", FakeAnswer::ok());
        m_dojo = std::make_unique<FakeDojoServer>();
        QVERIFY(m_dojo->start());
        DojoService::setBaseUrl(m_dojo->baseUrl());
        m_answers.clear();
        Presenter::instance()->setResponder([this](int id, const PresenterRequest &r) {
            if (r.tag == ProductSheetState::kTag) {
                QPointer<ProductSheetState> sheet = qobject_cast<ProductSheetState *>(r.state.data());
                QTimer::singleShot(0, Presenter::instance(), [sheet] {
                    if (sheet)
                        sheet->primary();
                });
            } else if (m_answers.contains(r.tag)) {
                const int answer = m_answers.value(r.tag);
                QTimer::singleShot(0, Presenter::instance(), [id, answer] { Presenter::instance()->answer(id, answer); });
            }
        });
    }

    void cleanup()
    {
        QTRY_COMPARE_WITH_TIMEOUT(DojoPayment::liveCount(), 0, 10000);
        f.cleanup();
        m_dojo.reset();
        m_book.reset();
        m_menu.reset();
        DojoService::resetForTests();
    }

    void walkAwayAtACheckoutSheet_data()
    {
        QTest::addColumn<QString>("waitingTag");      // the sheet nobody answers
        QTest::addColumn<QStringList>("methods");     // the kiosk's payment methods
        QTest::addColumn<QStringList>("logEvents");   // what the order log receives

        QTest::newRow("allergy question") << Checkout::kAllergyTag << QStringList{"COD"} << QStringList{};
        QTest::newRow("allergy warning") << Checkout::kAllergyWarningTag << QStringList{"COD"} << QStringList{};
        QTest::newRow("payment choice") << Checkout::kPaymentMethodsTag << QStringList{"COD", "Online"}
                                        << QStringList{"payment_failed"};
    }

    void walkAwayAtACheckoutSheet()
    {
        QFETCH(QString, waitingTag);
        QFETCH(QStringList, methods);
        QFETCH(QStringList, logEvents);

        configure(methods);
        if (waitingTag != Checkout::kAllergyTag)
            m_answers.insert(Checkout::kAllergyTag,
                             waitingTag == Checkout::kAllergyWarningTag ? Checkout::kCancel : Checkout::kOk);
        HomeScreenState *home = f.openHome();
        CartScreenState *cart = cartWithABurger(home);
        QVERIFY(cart);
        QSignalSpy timedOut(InactivityService::current(), &InactivityService::timedOut);
        cart->payNow();
        QTRY_VERIFY(isOpen(waitingTag));
        // The sheet waits, and so does nobody: the idle timer runs on.
        QVERIFY(!InactivityService::current()->isHeld());
        QTRY_VERIFY_WITH_TIMEOUT(isOpen(TakeawayMenuScreenState::kPromptTag), 5000);
        QCOMPARE(timedOut.count(), 1);
        // No answer to the prompt either: the first route, the order abandoned.
        QTRY_COMPARE_WITH_TIMEOUT(f.nav->depth(), 1, 5000);
        QCOMPARE(f.nav->topState(), home);
        QVERIFY(Presenter::instance()->openIds().isEmpty());
        QCOMPARE(f.backend->count(FakeOrderBook::kPlaceOrderPath), 0);
        QVERIFY(m_book->orders().isEmpty());
        QCOMPARE(f.backend->count(FakeOrderBook::kCreateLogPath), logEvents.isEmpty() ? 0 : 1);
        if (!logEvents.isEmpty())
            QTRY_COMPARE(m_book->events(1), logEvents);

        // The next customer starts with an empty cart.
        TakeawayMenuScreenState *menu = startOrder(home);
        QVERIFY(menu);
        QCOMPARE(menu->cart()->count(), 0);
        QTest::qWait(100);
        QCOMPARE(f.backend->count(FakeOrderBook::kPlaceOrderPath), 0);
    }

    // The order log answers only once the idle prompt is up: the kiosk's one way to pay is not
    // taken for a customer who may have gone. Nobody answers the prompt: the first route,
    // nothing placed, the log closed.
    void logAnsweredWhileTheIdlePromptIsUp()
    {
        configure({"COD"});
        m_answers.insert(Checkout::kAllergyTag, Checkout::kOk);
        const int delayMs = TimeScale::scaled(InactivityService::kTimeoutMs)
                            + TimeScale::scaled(InactivityPromptState::kCountdownSeconds * 1000) / 3;
        FakeOrderBook *book = m_book.get();
        f.backend->on("POST", QString::fromLatin1(FakeOrderBook::kCreateLogPath),
                      [book, delayMs](const FakeRequest &r) { return book->createOrderLog(r).delayed(delayMs); });
        HomeScreenState *home = f.openHome();
        CartScreenState *cart = cartWithABurger(home);
        QVERIFY(cart);
        cart->payNow();
        QTRY_VERIFY_WITH_TIMEOUT(isOpen(TakeawayMenuScreenState::kPromptTag), 5000);
        QTRY_COMPARE_WITH_TIMEOUT(f.nav->depth(), 1, 5000);
        QCOMPARE(f.nav->topState(), home);
        // The log's late answer has been taken up: the checkout closed it instead of placing.
        QTRY_COMPARE(m_book->events(1), QStringList{"payment_failed"});
        QCOMPARE(f.backend->count(FakeOrderBook::kPlaceOrderPath), 0);
        QVERIFY(m_book->orders().isEmpty());
    }

    // The idle timer is held while the card payment runs: the idle prompt never comes over the
    // dialog; the terminal declines after the customer left, and the dialog's own countdown
    // takes the kiosk back to the first route.
    void walkAwayDuringACardPayment()
    {
        configure({"Online"});
        KioskStorage::saveDojoTerminal({{"terminalId", "tm-1"}});
        FakeDojoServer::Lifecycle lifecycle(60, kPresentCard); // polls every 20 ms (scaled)
        lifecycle.append(kDeclined);
        m_dojo->setLifecycle(lifecycle);
        m_answers.insert(Checkout::kAllergyTag, Checkout::kOk);
        HomeScreenState *home = f.openHome();
        CartScreenState *cart = cartWithABurger(home);
        QVERIFY(cart);
        cart->payNow();
        QTRY_VERIFY_WITH_TIMEOUT(qobject_cast<DojoPaymentDialogState *>(f.nav->topState()), 5000);
        auto *dialog = qobject_cast<DojoPaymentDialogState *>(f.nav->topState());
        QVERIFY(InactivityService::current()->isHeld());
        // Longer than the idle time and the prompt's countdown together: the dialog stays. The
        // terminal's polls, at least one poll interval apart, show that this much time has passed.
        const int pollsPastThePrompt = (InactivityService::kTimeoutMs + InactivityPromptState::kCountdownSeconds * 1000)
                                           / DojoPayment::kPollIntervalMs
                                       + 2;
        QVERIFY(pollsPastThePrompt < lifecycle.size() - 1);
        QVERIFY(m_dojo->waitForRequests(QStringLiteral("terminal-sessions/*"), pollsPastThePrompt, 30000, "GET"));
        QCOMPARE(f.nav->topState(), dialog);
        QVERIFY(requestsTagged(TakeawayMenuScreenState::kPromptTag).isEmpty());

        QTRY_COMPARE_WITH_TIMEOUT(f.nav->depth(), 1, 10000);
        QCOMPARE(f.nav->topState(), home);
        QVERIFY(requestsTagged(TakeawayMenuScreenState::kPromptTag).isEmpty());
        QVERIFY(m_book->orders().isEmpty());
        QTRY_VERIFY(m_book->events(1).contains("payment_failed"));

        TakeawayMenuScreenState *menu = startOrder(home);
        QVERIFY(menu);
        QCOMPARE(menu->cart()->count(), 0);
    }

private:
    void configure(const QStringList &methods)
    {
        QJsonArray list;
        for (const QString &m : methods)
            list.append(m == QLatin1String("COD")
                            ? QJsonObject{{"id", 1}, {"name", "COD"}}
                            : QJsonObject{{"id", 2}, {"name", "Online"}, {"methods", QJsonArray{"dojo"}}});
        KioskConfig::initialize(QJsonObject{
            {"data", QJsonObject{{"kiosk", QJsonObject{{"name", "Front Kiosk"}, {"currency_symbol", "£"},
                                                       {"dojo_api_key", "sk_test"}, {"payment_methods", list}}},
                                 {"branch", QJsonObject{{"name", "High Street"}}}}}});
        KioskConfig::setOrderTypes({{"dine_in", QVariantMap{{"enabled", true}}},
                                    {"takeaway", QVariantMap{{"enabled", true}}}});
        if (methods.contains(QStringLiteral("Online")))
            KioskStorage::saveDojoTerminal({{"terminalId", "tm-1"}});
    }

    TakeawayMenuScreenState *startOrder(HomeScreenState *home)
    {
        if (!QTest::qWaitFor([] { return MenuCacheService::instance()->isReady(); }, 5000))
            return nullptr;
        home->orderNow();
        if (!QTest::qWaitFor([this] { return f.nav->currentScreenName() == GetStartedScreenState::kRouteName; }, 5000))
            return nullptr;
        qobject_cast<GetStartedScreenState *>(f.nav->topState())->goToMenu(OrderType::Takeaway);
        auto *menu = qobject_cast<TakeawayMenuScreenState *>(f.nav->topState());
        if (!menu || !QTest::qWaitFor([menu] { return menu->products()->rowCount() == 1; }, 5000))
            return nullptr;
        return menu;
    }

    CartScreenState *cartWithABurger(HomeScreenState *home)
    {
        TakeawayMenuScreenState *menu = startOrder(home);
        if (!menu)
            return nullptr;
        menu->tapProduct(0);
        if (!QTest::qWaitFor([menu] { return menu->cart()->count() == 1; }, 5000))
            return nullptr;
        menu->openCart();
        return qobject_cast<CartScreenState *>(f.nav->topState());
    }

    static bool isOpen(const QString &tag)
    {
        for (int id : Presenter::instance()->openIds()) {
            if (Presenter::instance()->request(id)->tag == tag)
                return true;
        }
        return false;
    }

    static QList<PresenterRequest> requestsTagged(const QString &tag)
    {
        QList<PresenterRequest> found;
        for (const PresenterRequest &r : Presenter::instance()->history()) {
            if (r.tag == tag)
                found << r;
        }
        return found;
    }

    ScreenFixture f;
    std::unique_ptr<FakeMenu> m_menu;
    std::unique_ptr<FakeOrderBook> m_book;
    std::unique_ptr<FakeDojoServer> m_dojo;
    QHash<QString, int> m_answers;
};

QTEST_MAIN(TestCheckoutIdle)
#include "tst_checkout_idle.moc"
