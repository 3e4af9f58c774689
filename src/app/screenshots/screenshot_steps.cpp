// The walk of the screenshot driver through the kiosk, against the demo backend
// (tools/demo-backend): its menu, its coupons, its back office and its Dojo, Teya and Worldpay
// stand-ins. The walk goes section by section (kioskSteps() at the end); a new screen is one more
// entry in its section: what leads there, and when it is there.

#include "app/screenshots/screenshot_driver.h"

#include "back_office/date_picker_state.h"
#include "back_office/item_management_state.h"
#include "back_office/order_detail_state.h"
#include "back_office/order_list_state.h"
#include "back_office/price_editor_state.h"
#include "back_office/report_chart_model.h"
#include "back_office/reports_state.h"
#include "cart/cart_screen_state.h"
#include "cart/checkout.h"
#include "cart/order_success_screen_state.h"
#include "components/sheet_requests.h"
#include "core/config_poller.h"
#include "core/kiosk_config.h"
#include "core/kiosk_storage.h"
#include "entry/activation_screen_state.h"
#include "payments/dojo/dojo_terminal_page_state.h"
#include "staff/kitchen_printer_sheet_state.h"
#include "staff/staff_permissions.h"
#include "staff/updater/updater.h"
#include "entry/get_started_screen_state.h"
#include "entry/home_screen_state.h"
#include "entry/loyalty_modal.h"
#include "entry/out_of_order_screen_state.h"
#include "entry/splash_screen_state.h"
#include "entry/store_closed_screen_state.h"
#include "ordering/inactivity_prompt_state.h"
#include "ordering/product_sheet_state.h"
#include "ordering/second_sheet_state.h"
#include "ordering/sheet_support.h"
#include "ordering/suggestions_sheet_state.h"
#include "ordering/takeaway_menu_screen_state.h"
#include "payments/card_amount.h"
#include "payments/dojo/dojo_payment_dialog_state.h"
#include "payments/dojo/dojo_service.h"
#include "payments/teya/teya_payment_dialog_state.h"
#include "payments/teya/teya_service.h"
#include "payments/teya/teya_setup_page_state.h"
#include "payments/teya/teya_store_list_page_state.h"
#include "payments/teya/teya_terminal_list_page_state.h"
#include "payments/teya/teya_tokens.h"
#include "payments/worldpay/worldpay_payment_dialog_state.h"
#include "payments/worldpay/worldpay_service.h"
#include "payments/worldpay/worldpay_setup.h"
#include "core/kiosk_storage.h"
#include "core/detached_task.h"
#include "shell/error_handler.h"
#include "staff/control_panel_pin_dialog.h"
#include "staff/control_panel_screen_state.h"

#include <QDateTime>
#include <QPointer>
#include <QTimeZone>
#include <QQuickWindow>

namespace kelvo {

namespace {

using Step = ScreenshotDriver::Step;
using D = ScreenshotDriver;

// What the walk orders from the demo menu (tools/demo-backend/data/menu.json).
const QString kPizza = QStringLiteral("Margherita");          // sizes, crusts, toppings, suggestions
const QString kBurgerCategory = QStringLiteral("Burgers");
const QString kBurger = QStringLiteral("Classic Beef Burger"); // a meal: the second sheet
const QString kDealsCategory = QStringLiteral("Meal Deals");
const QString kCombo = QStringLiteral("Pizza & Drink Deal");
// The coupon every demo guest is given.
const QString kGuestCoupon = QStringLiteral("WELCOME10");
// The demo's Dojo stand-in: its first terminal, and an amount whose pence (.05) keep the terminal
// waiting for a card, so the dialog stays at "present your card" while its picture is taken.
const QString kDemoTerminal = QStringLiteral("tm_demo_counter");
// The stand-in wants an API key but takes any.
const QString kStandInApiKey = QStringLiteral("demo-stand-in");
constexpr double kCardAmount = 12.05;
// The demo's Teya store and its first terminal; an amount the stand-in takes through card
// presentation, then cancels on the terminal (so nothing is approved).
const QString kTeyaStore = QStringLiteral("st_demo_high_street");
const QString kTeyaTerminal = QStringLiteral("tt_demo_counter");
constexpr double kTeyaCardAmount = 12.03;
// The Teya stand-in approves the device after a few polls at the interval it asks for.
constexpr int kTeyaApprovalMs = 60'000;
// The Teya stand-in's terminal waits for the card over two of the dialog's polls (4 s).
constexpr int kTeyaPresentingMs = 1'000;
// Worldpay's registration fetches the configuration first, then registers over the gateway.
constexpr int kWorldpayRegistrationMs = 40'000;
// The Worldpay stand-in asks for a card for 2.5 s before it asks for the PIN.
constexpr int kWorldpayPresentingMs = 1'000;
// The price editor sheet's tag.
const QString kPriceEditorTag = QStringLiteral("price-editor");
// What the store-closed screen's clock shows: a Monday night in the demo branch's time zone.
const QDateTime kClosedAt(QDate(2026, 1, 5), QTime(23, 30), QTimeZone(QByteArrayLiteral("Europe/London")));
// The demo backend refuses orders above this total (tools/demo-backend/README.md), which shows
// the kiosk's "Order Failed".
constexpr double kDemoOrderLimit = 100.0;
// Taps on a quantity button before a step gives up.
constexpr int kMaxQuantitySteps = 30;
// The narrow layout of the menu: the demo window's size (categories across the top).
constexpr QSize kNarrowWindow(540, 960);

TakeawayMenuScreenState *menu(const D &d)
{
    return d.page<TakeawayMenuScreenState>();
}

// Taps the menu's category of that name; false when the menu does not list it.
bool tapCategory(D &d, const QString &name)
{
    TakeawayMenuScreenState *m = menu(d);
    if (!m)
        return false;
    const auto &rows = m->categories()->rows();
    for (int row = 0; row < rows.size(); ++row) {
        if (rows.at(row).name == name) {
            m->tapCategory(row);
            return true;
        }
    }
    return false;
}

bool categoryShown(const D &d, const QString &name)
{
    const TakeawayMenuScreenState *m = menu(d);
    return m && d.top<TakeawayMenuScreenState>() && m->selectedCategoryName() == name && !m->isCategoryLoading()
        && m->gridBody() == TakeawayMenuScreenState::GridBody::CategoryGrid;
}

// Taps the product card of that name in the grid; false when the grid does not show it.
bool tapProduct(D &d, const QString &name)
{
    TakeawayMenuScreenState *m = menu(d);
    if (!m)
        return false;
    const QList<MenuProduct> &products = m->products()->products();
    for (int row = 0; row < products.size(); ++row) {
        if (products.at(row).name() == name) {
            m->tapProduct(row);
            return true;
        }
    }
    return false;
}

void tapCategoryOrRefuse(D &d, const QString &name)
{
    if (!tapCategory(d, name))
        d.refuse(QStringLiteral("the menu lists no category \"%1\"").arg(name));
}

void tapProductOrRefuse(D &d, const QString &name)
{
    if (!tapProduct(d, name))
        d.refuse(QStringLiteral("the menu shows no product \"%1\"").arg(name));
}

ProductSheetState *productSheet(const D &d)
{
    return d.sheet<ProductSheetState>(ProductSheetState::kTag);
}

// Only that sheet is open over the screen (snack bars aside).
bool onlySheet(const QString &tag)
{
    Presenter *presenter = Presenter::instance();
    for (int id : presenter->openIds()) {
        const PresenterRequest *r = presenter->request(id);
        if (r && r->kind != PresenterRequest::Kind::SnackBar && r->tag != tag)
            return false;
    }
    return D::isOpen(tag);
}

// The newest sheet or dialog over the screen has that tag (sheets may open over sheets).
bool sheetOnTop(const QString &tag)
{
    Presenter *presenter = Presenter::instance();
    const QList<int> ids = presenter->openIds();
    for (auto it = ids.crbegin(); it != ids.crend(); ++it) {
        const PresenterRequest *r = presenter->request(*it);
        if (r && r->kind != PresenterRequest::Kind::SnackBar)
            return r->tag == tag;
    }
    return false;
}

// "Pay at Counter" on the payment method sheet (the last of its buttons).
void answerPayAtCounter()
{
    const int id = D::requestWithTag(Checkout::kPaymentMethodsTag);
    const PresenterRequest *r = Presenter::instance()->request(id);
    if (r) {
        const int counter = int(r->buttons.indexOf(OrderPayment::kCounterLabel));
        Presenter::instance()->answer(id, counter);
    }
}

bool noSheets()
{
    Presenter *presenter = Presenter::instance();
    for (int id : presenter->openIds()) {
        const PresenterRequest *r = presenter->request(id);
        if (r && r->kind != PresenterRequest::Kind::SnackBar)
            return false;
    }
    return true;
}

// ---- the walk, section by section ---------------------------------------------------------------

// Start-up and enrolment.
QList<Step> startSteps()
{
    return {
        // The first start: the splash, then activation (the splash's picture is taken at the end,
        // once everything has been drawn before: the first frames of a cold start are slow, and
        // the splash moves on by itself).
        {QString(), {}, [](D &d) { return d.top<SplashScreenState>() != nullptr; }},
        {QString(), {}, [](D &d) { return d.top<ActivationScreenState>() != nullptr; }},
        // The code typed, the keyboard up.
        {QStringLiteral("activation"),
         [](D &d) {
             const QString code = qEnvironmentVariable(D::kActivationCodeEnvironment).trimmed();
             auto *activation = d.top<ActivationScreenState>();
             if (code.isEmpty()) {
                 d.refuse(QStringLiteral("no activation code in %1").arg(QLatin1String(D::kActivationCodeEnvironment)));
             } else if (activation) {
                 activation->codeController()->setText(code);
                 activation->setCodeFieldFocused(true);
             }
         },
         [](D &d) {
             auto *activation = d.top<ActivationScreenState>();
             return activation && activation->codeFieldFocused() && !activation->codeController()->text().isEmpty();
         }},
        // Enrolled: Home with the control panel on top.
        {QStringLiteral("control-panel"),
         [](D &d) {
             if (auto *activation = d.top<ActivationScreenState>())
                 activation->activate();
         },
         [](D &d) { return d.top<ControlPanelScreenState>() && d.page<HomeScreenState>(); }},
    };
}

// The control panel's pages.
QList<Step> controlPanelSteps()
{
    return {
        // The kitchen printer card's switch drawn on (the walk's own view state; nothing stored).
        {QStringLiteral("control-panel-printer-on"),
         [](D &d) {
             if (auto *panel = d.top<ControlPanelScreenState>())
                 panel->setPrinterEnabled(true);
         },
         [](D &d) { return d.top<ControlPanelScreenState>() && d.top<ControlPanelScreenState>()->printerEnabled(); }},
        {QStringLiteral("printer-setup"),
         [](D &d) {
             if (auto *panel = d.top<ControlPanelScreenState>()) {
                 panel->setPrinterEnabled(false);
                 panel->activate(StaffPermissions::kPrinterSetup);
             }
         },
         [](D &) { return onlySheet(KitchenPrinterSheetState::kTag); }},
        // The sheet's switch on: green. Connect is not pressed, so nothing is stored.
        {QStringLiteral("printer-setup-on"),
         [](D &d) {
             if (auto *printer = d.sheet<KitchenPrinterSheetState>(KitchenPrinterSheetState::kTag))
                 printer->setSheetEnabled(true);
         },
         [](D &d) {
             auto *printer = d.sheet<KitchenPrinterSheetState>(KitchenPrinterSheetState::kTag);
             return printer && printer->sheetEnabled();
         }},
        // "Check for updates": what the demo backend says about the running version.
        {QStringLiteral("update-check"),
         [](D &d) {
             if (auto *printer = d.sheet<KitchenPrinterSheetState>(KitchenPrinterSheetState::kTag))
                 printer->close();
             if (auto *panel = d.page<ControlPanelScreenState>())
                 panel->activate(StaffPermissions::kUpdates);
         },
         [](D &) { return onlySheet(Updater::kResultTag); }},
        {QStringLiteral("deactivate-question"),
         [](D &d) {
             D::closeRequests(Updater::kResultTag);
             if (auto *panel = d.page<ControlPanelScreenState>())
                 panel->confirmDeactivate();
         },
         [](D &) { return onlySheet(ConfirmSheet::kTag); }},
        // "No"; then card payment: the Dojo terminals of the demo's account.
        {QString(),
         [](D &) {
             if (const int id = D::requestWithTag(ConfirmSheet::kTag))
                 Presenter::instance()->answer(id, ConfirmSheet::kNo);
         },
         [](D &d) { return d.top<ControlPanelScreenState>() && noSheets(); }},
        // Payments: a card payment whose outcome the terminal never confirmed, as staff find it;
        // taken away again before the walk goes on.
        {QStringLiteral("control-panel-payments"),
         [](D &) {
             KioskStorage::saveCapturedPayments({QVariantMap{
                 {QStringLiteral("id"), QStringLiteral("unknown:walk")}, {QStringLiteral("kind"), QStringLiteral("unknown")},
                 {QStringLiteral("provider"), QStringLiteral("Dojo")}, {QStringLiteral("reference"), QStringLiteral("ts_demo_0001")},
                 {QStringLiteral("amount_text"), QString::fromUtf8("£12.50")},
                 {QStringLiteral("captured_at"), QDateTime::currentDateTimeUtc().toString(Qt::ISODate)}}});
         },
         [](D &d) { return d.top<ControlPanelScreenState>() && d.top<ControlPanelScreenState>()->showPayments(); }},
        {QString(),
         [](D &) { KioskStorage::saveCapturedPayments({}); },
         [](D &d) { return d.top<ControlPanelScreenState>() && !d.top<ControlPanelScreenState>()->showPayments(); }},
        // The panel takes the tap once the question has let go of it.
        {QStringLiteral("dojo-terminals"),
         [](D &d) {
             if (auto *panel = d.top<ControlPanelScreenState>())
                 panel->openIntegration(ControlPanelScreenState::kDojo);
         },
         [](D &d) {
             auto *page = d.top<DojoTerminalPageState>();
             return page && !page->isLoading() && !page->terminals().isEmpty();
         },
         {}, ScreenshotDriver::Repeat::UntilReached},
        // The first terminal: card payment is ready, and the panel lets staff go.
        {QString(),
         [](D &d) {
             if (auto *page = d.top<DojoTerminalPageState>())
                 page->selectCard(0);
         },
         [](D &) { return !KioskConfig::readyCardProvider().isEmpty(); }},
        {QString(),
         [](D &d) {
             if (auto *page = d.top<DojoTerminalPageState>())
                 d.navigator()->close(d.navigator()->routeOf(page)->id);
         },
         [](D &d) { return d.top<ControlPanelScreenState>() && noSheets(); }},
    };
}

// The attract screen.
QList<Step> attractSteps()
{
    return {
        {QStringLiteral("home"),
         [](D &d) {
             if (auto *panel = d.top<ControlPanelScreenState>())
                 panel->handleBack();
         },
         [](D &d) { return d.top<HomeScreenState>() && d.navigator()->depth() == 1; }},
        {QStringLiteral("screensaver"),
         [](D &d) {
             // 30 s without a touch, on the screen's own idle clock.
             auto *home = d.top<HomeScreenState>();
             if (!home)
                 return;
             HomeScreenState::setClockForTests([] { return qint64(0); });
             home->resetInactivityTimer();
             HomeScreenState::setClockForTests([] { return qint64(HomeScreenState::kScreensaverIdleMs); });
             home->runIdleCheck();
             HomeScreenState::setClockForTests({});
         },
         [](D &d) {
             auto *home = d.top<HomeScreenState>();
             return home && home->screensaverActive()
                 && (home->screensaverIsImage() || (home->player() && home->player()->isPlaying()));
         }},
        // A touch ends it; the logo's long press opens the staff PIN sheet.
        {QString(),
         [](D &d) {
             if (auto *home = d.top<HomeScreenState>()) {
                 home->resetInactivityTimer();
                 home->showControlPanelPin();
             }
         },
         [](D &d) {
             const HomeScreenState *home = d.page<HomeScreenState>();
             return onlySheet(ControlPanelPinDialogState::kTag) && home && !home->screensaverActive();
         }},
        // Two digits typed.
        {QStringLiteral("pin-sheet"),
         [](D &d) {
             if (auto *pin = d.sheet<ControlPanelPinDialogState>(ControlPanelPinDialogState::kTag))
                 pin->pinController()->setText(QStringLiteral("12"));
         },
         [](D &d) {
             auto *pin = d.sheet<ControlPanelPinDialogState>(ControlPanelPinDialogState::kTag);
             return pin && pin->pin().size() == 2;
         }},
        {QStringLiteral("loyalty-question"),
         [](D &d) {
             if (auto *pin = d.sheet<ControlPanelPinDialogState>(ControlPanelPinDialogState::kTag))
                 pin->cancel();
             if (auto *home = d.page<HomeScreenState>())
                 showLoyaltyModal(home);
         },
         [](D &) { return onlySheet(LoyaltyModalState::kTag); }},
        // "No": a guest is registered (with the guest coupon), then the order types.
        {QStringLiteral("get-started"),
         [](D &d) {
             if (auto *loyalty = d.sheet<LoyaltyModalState>(LoyaltyModalState::kTag))
                 loyalty->no();
         },
         [](D &d) { return d.top<GetStartedScreenState>() && noSheets(); }},
    };
}

// Ordering.
QList<Step> orderingSteps()
{
    return {
        {QStringLiteral("menu"),
         [](D &d) {
             if (auto *start = d.top<GetStartedScreenState>())
                 start->goToMenu(1); // takeaway
         },
         [](D &d) {
             auto *m = d.top<TakeawayMenuScreenState>();
             return m && !m->isLoading() && m->gridBody() == TakeawayMenuScreenState::GridBody::CategoryGrid;
         }},
        {QStringLiteral("menu-narrow"), {},
         [](D &d) { return d.top<TakeawayMenuScreenState>() != nullptr; }, kNarrowWindow},
        {QStringLiteral("product-sheet"), [](D &d) { tapProductOrRefuse(d, kPizza); },
         [](D &d) { return onlySheet(ProductSheetState::kTag) && productSheet(d); }},
        // Added: "Recommended for you".
        {QStringLiteral("suggestions"),
         [](D &d) {
             if (auto *sheet = productSheet(d))
                 sheet->primary();
         },
         [](D &d) { return onlySheet(SuggestionsSheetState::kTag) && menu(d) && menu(d)->cartCount() == 1; }},
        {QString(),
         [](D &d) {
             if (auto *s = d.sheet<SuggestionsSheetState>(SuggestionsSheetState::kTag))
                 s->skip();
             tapCategoryOrRefuse(d, kBurgerCategory);
         },
         [](D &d) { return noSheets() && categoryShown(d, kBurgerCategory); }},
        {QStringLiteral("meal-question"), [](D &d) { tapProductOrRefuse(d, kBurger); },
         [](D &) { return onlySheet(sheets::kMealQuestionTag); }},
        // "Make a Meal", then "Next" on the burger's own sheet.
        {QString(),
         [](D &) {
             if (const int id = D::requestWithTag(sheets::kMealQuestionTag))
                 Presenter::instance()->answer(id, sheets::kMakeMealAnswer);
         },
         [](D &d) { return onlySheet(ProductSheetState::kTag) && productSheet(d); }},
        {QStringLiteral("second-sheet"),
         [](D &d) {
             if (auto *sheet = productSheet(d))
                 sheet->primary();
         },
         [](D &) { return sheetOnTop(SecondSheetState::kTag); }},
        // A side and a drink, into the cart; its suggestions are passed over.
        {QString(),
         [](D &d) {
             if (auto *second = d.sheet<SecondSheetState>(SecondSheetState::kTag)) {
                 second->tapSide(0);
                 second->tapDrink(0);
                 second->addToCart();
             }
         },
         [](D &d) { return menu(d) && menu(d)->cartCount() == 2 && !D::isOpen(SecondSheetState::kTag); }},
        {QString(),
         [](D &d) {
             D::closeRequests(SuggestionsSheetState::kTag);
             tapCategoryOrRefuse(d, kDealsCategory);
         },
         [](D &d) { return noSheets() && categoryShown(d, kDealsCategory); }},
        {QStringLiteral("combo"), [](D &d) { tapProductOrRefuse(d, kCombo); },
         [](D &d) {
             ProductSheetState *sheet = productSheet(d);
             return onlySheet(ProductSheetState::kTag) && sheet && sheet->isComboSheet();
         }},
        // The cart with the guest's coupon applied.
        {QString(),
         [](D &d) {
             if (auto *sheet = productSheet(d))
                 sheet->cancel();
             D::closeRequests(AddToCartFlow::kSnackBarTag);
             if (auto *m = menu(d))
                 m->openCart();
         },
         [](D &d) { return d.top<CartScreenState>() && noSheets(); }},
        {QStringLiteral("cart"),
         [](D &d) {
             auto *cart = d.top<CartScreenState>();
             if (!cart)
                 return;
             if (cart->couponText().isEmpty())
                 cart->setCouponText(kGuestCoupon);
             cart->applyCoupon();
         },
         [](D &d) {
             auto *cart = d.top<CartScreenState>();
             return cart && cart->couponApplied() && noSheets();
         }},
        // Card payment on the demo's Dojo terminal, opened by the walk itself: checkout's "Pay by
        // Card" only shows a notice so far. When it opens the dialog, this step goes through it.
        {QStringLiteral("payment-dojo"),
         [](D &d) {
             if (!ScreenshotDriver::isLoopbackAddress(DojoService::baseUrl())) {
                 d.refuse(QStringLiteral("the Dojo address is not on this machine (--dojo-url)"));
                 return;
             }
             // Never a configured key: the walk talks to the stand-in only.
             const DojoCredentials credentials{kStandInApiKey, {}, {}};
             const CardAmount amount = CardAmount::forTotal(kCardAmount, KioskConfig::currencySymbol());
             auto *dialog = new DojoPaymentDialogState(credentials, kDemoTerminal, amount,
                                                       [](CardCapture) -> QCoro::Task<> { co_return; });
             dialog->present(d.navigator());
         },
         [](D &d) {
             auto *dialog = d.top<DojoPaymentDialogState>();
             return dialog && dialog->step() == PaymentDialogState::Step::Presenting;
         }},
    };
}

// Leaving the order for a moment, then paying.
QList<Step> payingSteps()
{
    return {
        {QString(),
         [](D &d) {
             if (auto *dialog = d.top<DojoPaymentDialogState>())
                 d.navigator()->close(dialog->routeId());
             if (auto *cart = d.page<CartScreenState>())
                 cart->close();
         },
         [](D &d) { return d.top<TakeawayMenuScreenState>() && noSheets(); }},
        // What the idle timer asks after 30 s without a touch.
        {QStringLiteral("idle-prompt"),
         [](D &d) {
             if (auto *m = d.top<TakeawayMenuScreenState>())
                 m->showInactivityDialog();
         },
         [](D &) { return onlySheet(TakeawayMenuScreenState::kPromptTag); }},
        // "Yes", and back to the cart.
        {QString(),
         [](D &d) {
             if (auto *prompt = d.sheet<InactivityPromptState>(TakeawayMenuScreenState::kPromptTag))
                 prompt->continueOrder();
         },
         [](D &d) { return d.top<TakeawayMenuScreenState>() && noSheets(); }},
        {QString(),
         [](D &d) {
             if (auto *m = d.top<TakeawayMenuScreenState>())
                 m->openCart();
         },
         [](D &d) { return d.top<CartScreenState>() && noSheets(); }},
        // More pizzas than the demo kitchen takes in one order.
        {QString(),
         [](D &d) {
             auto *cart = d.top<CartScreenState>();
             for (int i = 0; cart && i < kMaxQuantitySteps && cart->total() <= kDemoOrderLimit; ++i)
                 cart->increment(0);
         },
         [](D &d) {
             auto *cart = d.top<CartScreenState>();
             return cart && cart->total() > kDemoOrderLimit;
         }},
        {QStringLiteral("allergy-prompt"),
         [](D &d) {
             if (auto *cart = d.top<CartScreenState>())
                 cart->payNow();
         },
         [](D &) { return onlySheet(Checkout::kAllergyTag); }},
        // "Ok": the order log, then the choice of card or counter.
        {QStringLiteral("payment-methods"),
         [](D &) {
             if (const int id = D::requestWithTag(Checkout::kAllergyTag))
                 Presenter::instance()->answer(id, Checkout::kOk);
         },
         [](D &) { return onlySheet(Checkout::kPaymentMethodsTag); }},
        // At the counter: the placement is refused.
        {QStringLiteral("order-failed"), [](D &) { answerPayAtCounter(); },
         [](D &) { return onlySheet(Checkout::kOrderFailedTag); }},
        // "Dismiss", fewer pizzas, and the order again.
        {QString(),
         [](D &d) {
             D::closeRequests(Checkout::kOrderFailedTag);
             auto *cart = d.top<CartScreenState>();
             for (int i = 0; cart && i < kMaxQuantitySteps && cart->total() > kDemoOrderLimit; ++i)
                 cart->decrement(0);
         },
         [](D &d) {
             auto *cart = d.top<CartScreenState>();
             return cart && noSheets() && !cart->isProcessing() && cart->total() <= kDemoOrderLimit;
         }},
        {QString(),
         [](D &d) {
             if (auto *cart = d.top<CartScreenState>())
                 cart->payNow();
         },
         [](D &) { return onlySheet(Checkout::kAllergyTag); }},
        {QString(),
         [](D &) {
             if (const int id = D::requestWithTag(Checkout::kAllergyTag))
                 Presenter::instance()->answer(id, Checkout::kOk);
         },
         [](D &) { return onlySheet(Checkout::kPaymentMethodsTag); }},
        {QString(), [](D &) { answerPayAtCounter(); },
         [](D &d) { return d.page<OrderSuccessScreenState>() != nullptr; }},
        // The order number. Warnings of receipts that did not print (the walk has no printers)
        // close by themselves; they are closed at once.
        {QStringLiteral("success"), [](D &) { D::closeRequests(PrinterWarning::kTag); },
         [](D &d) { return d.top<OrderSuccessScreenState>() && noSheets(); }, {}, ScreenshotDriver::Repeat::UntilReached},
        {QString(),
         [](D &d) {
             if (auto *success = d.top<OrderSuccessScreenState>())
                 success->complete();
         },
         [](D &d) { return d.top<HomeScreenState>() && noSheets(); }},
    };
}

// What the backend and the network say about the kiosk.
QList<Step> serviceStateSteps()
{
    return {
        // The configuration poll would undo these at its next tick: it stops for the rest of the walk.
        {QStringLiteral("offline"),
         [](D &) {
             ConfigPoller::stopBackgroundRefresh();
             KioskConfig::setInternetOffline(true);
         },
         [](D &d) { return d.top<HomeScreenState>() && ErrorHandler::offlineOverlayVisible(); }},
        {QStringLiteral("online-notice"), [](D &) { KioskConfig::setInternetOffline(false); },
         [](D &) { return !ErrorHandler::offlineOverlayVisible() && ErrorHandler::onlineNoticeRequestId() != 0; }},
        {QStringLiteral("store-closed"),
         [](D &) {
             D::closeRequests(QString::fromLatin1(ErrorHandler::kOnlineNoticeTag));
             // A fixed time after the demo branch's Monday hours, so the picture is the same at every run.
             StoreClosedScreenState::setClockForTests([] { return kClosedAt; });
             KioskConfig::setKioskClosed(true);
         },
         [](D &d) { return d.top<StoreClosedScreenState>() && Presenter::instance()->openIds().isEmpty(); }},
        {QStringLiteral("out-of-order"),
         [](D &) {
             StoreClosedScreenState::setClockForTests({});
             KioskConfig::setKioskInactive(true);
         },
         [](D &d) { return d.top<OutOfOrderScreenState>() != nullptr; }},
        // Back in service: the app shell starts over from the splash.
        {QStringLiteral("splash"),
         [](D &) {
             KioskConfig::setKioskClosed(false);
             KioskConfig::setKioskInactive(false);
         },
         [](D &d) { return d.top<SplashScreenState>() != nullptr; }},
    };
}

// The page of that type on top goes, as its back button does.
template <typename T>
void closePage(D &d)
{
    if (T *page = d.top<T>()) {
        if (const Route *route = d.navigator()->routeOf(page))
            d.navigator()->close(route->id);
    }
}

// Every page over the control panel goes (the Teya pages stack up as staff go on).
void closePagesOverPanel(D &d)
{
    Navigator *nav = d.navigator();
    QList<int> above;
    const QVector<Route> &stack = nav->stack();
    for (auto it = stack.crbegin(); it != stack.crend() && !qobject_cast<ControlPanelScreenState *>(it->state.data()); ++it)
        above << it->id;
    for (const int id : std::as_const(above))
        nav->close(id);
}

bool panelAlone(D &d)
{
    return d.top<ControlPanelScreenState>() && noSheets();
}

// The back office of the control panel, over the demo's six weeks of orders.
QList<Step> backOfficeSteps()
{
    return {
        {QStringLiteral("order-list"),
         [](D &d) {
             if (auto *panel = d.top<ControlPanelScreenState>())
                 panel->activate(StaffPermissions::kOrders);
         },
         [](D &d) {
             auto *list = d.top<OrderListState>();
             return list && !list->isLoading() && list->rows()->rowCount() > 0;
         }},
        {QStringLiteral("order-detail"),
         [](D &d) {
             if (auto *list = d.top<OrderListState>())
                 list->view(0);
         },
         [](D &d) { return d.top<OrderDetailState>() != nullptr; }},
        {QString(),
         [](D &d) {
             closePage<OrderDetailState>(d);
             closePage<OrderListState>(d);
         },
         [](D &d) { return panelAlone(d); }},
        // The day by day report and its chart.
        {QStringLiteral("reports"),
         [](D &d) {
             if (auto *panel = d.top<ControlPanelScreenState>())
                 panel->activate(StaffPermissions::kReports);
         },
         [](D &d) {
             auto *reports = d.top<ReportsState>();
             return reports && reports->hasSummary() && reports->rows()->rowCount() > 0
                 && reports->chart()->rowCount() > 0;
         }},
        // A From date picked: that chip in the accent look, the To chip usable and empty, the
        // summary of the new range over its rows.
        {QString(),
         [](D &d) {
             if (auto *reports = d.top<ReportsState>())
                 reports->pickDate(true);
         },
         [](D &) { return onlySheet(QStringLiteral("date-picker")); }},
        {QStringLiteral("reports-from-date"),
         [](D &d) {
             if (auto *picker = d.sheet<DatePickerState>(QStringLiteral("date-picker"))) {
                 picker->select(QDate::currentDate().addDays(-6));
                 Presenter::instance()->answer(D::requestWithTag(QStringLiteral("date-picker")), 0);
             }
         },
         [](D &d) {
             auto *reports = d.top<ReportsState>();
             return reports && noSheets() && reports->hasSummary() && !reports->isLoading();
         }},
        {QString(), [](D &d) { closePage<ReportsState>(d); }, [](D &d) { return panelAlone(d); }},
        {QStringLiteral("item-management"),
         [](D &d) {
             if (auto *panel = d.top<ControlPanelScreenState>())
                 panel->activate(StaffPermissions::kItemManagement);
         },
         [](D &d) {
             auto *items = d.top<ItemManagementState>();
             return items && !items->isLoading() && items->rows()->rowCount() > 0;
         }},
        // The first item's prices, nothing typed: the sheet is closed without a save.
        {QStringLiteral("price-editor"),
         [](D &d) {
             if (auto *items = d.top<ItemManagementState>())
                 items->editPrice(0);
         },
         [](D &) { return onlySheet(kPriceEditorTag); }},
        {QString(),
         [](D &d) {
             if (auto *editor = d.sheet<PriceEditorState>(kPriceEditorTag))
                 editor->cancel();
             else
                 D::closeRequests(kPriceEditorTag);
         },
         [](D &d) { return d.top<ItemManagementState>() && noSheets(); }},
        {QString(), [](D &d) { closePage<ItemManagementState>(d); }, [](D &d) { return panelAlone(d); }},
    };
}

// Teya: the set-up pages (device authorisation, stores, terminals) and the payment dialog, on the
// demo's Teya stand-in. No terminal is chosen: Dojo stays the card provider for the rest of the walk.
QList<Step> teyaSteps()
{
    return {
        // "Configure Teya?" over the Dojo set-up: "Yes".
        {QStringLiteral("configure-question"),
         [](D &d) {
             if (!ScreenshotDriver::isLoopbackAddress(TeyaService::identityBaseUrl())
                 || !ScreenshotDriver::isLoopbackAddress(TeyaService::apiBaseUrl())) {
                 d.refuse(QStringLiteral("the Teya addresses are not on this machine (--teya-identity-url, --teya-api-url)"));
                 return;
             }
             if (auto *panel = d.top<ControlPanelScreenState>())
                 panel->openIntegration(ControlPanelScreenState::kTeya);
         },
         [](D &) { return onlySheet(ConfirmSheet::kTag); }},
        // The stand-in refuses the client-credentials grant: a QR code and a user code to approve.
        {QStringLiteral("teya-setup"),
         [](D &) {
             if (const int id = D::requestWithTag(ConfirmSheet::kTag))
                 Presenter::instance()->answer(id, ConfirmSheet::kYes);
         },
         [](D &d) {
             auto *setup = d.top<TeyaSetupPageState>();
             return setup && noSheets() && setup->step() == QLatin1String(TeyaSetupPageState::kDeviceStep)
                 && !setup->qrImageSource().isEmpty() && !setup->userCode().isEmpty();
         }},
        // The stand-in approves after a few of the page's polls, which come at the pace it asks for.
        {QStringLiteral("teya-stores"), {},
         [](D &d) {
             auto *stores = d.top<TeyaStoreListPageState>();
             return stores && !stores->isLoading() && !stores->rows().isEmpty();
         },
         {}, ScreenshotDriver::Repeat::Once, kTeyaApprovalMs},
        {QStringLiteral("teya-terminals"),
         [](D &d) {
             if (auto *stores = d.top<TeyaStoreListPageState>())
                 stores->openStore(0);
         },
         [](D &d) {
             auto *terminals = d.top<TeyaTerminalListPageState>();
             return terminals && !terminals->isLoading() && !terminals->rows().isEmpty();
         }},
        {QString(), [](D &d) { closePagesOverPanel(d); }, [](D &d) { return panelAlone(d); }},
        // A payment on the demo's first terminal with the token the set-up stored, opened by the
        // walk itself (checkout opens it only when Teya is the card provider).
        {QStringLiteral("payment-teya"),
         [](D &d) {
             QPointer<Navigator> nav(d.navigator());
             runDetached([](QPointer<Navigator> nav) -> QCoro::Task<> {
                 const QString token = co_await TeyaTokens::resolveAccessToken();
                 if (!nav)
                     co_return;
                 const CardAmount amount = CardAmount::forTotal(kTeyaCardAmount, KioskConfig::currencySymbol());
                 auto *dialog = new TeyaPaymentDialogState(token, kTeyaStore, kTeyaTerminal, amount,
                                                           [](CardCapture) -> QCoro::Task<> { co_return; });
                 dialog->present(nav);
             }(nav), "screenshots: Teya payment");
         },
         [](D &d) {
             auto *dialog = d.top<TeyaPaymentDialogState>();
             return dialog && dialog->step() == PaymentDialogState::Step::Presenting;
         },
         {}, ScreenshotDriver::Repeat::Once, 0, kTeyaPresentingMs},
        {QString(),
         [](D &d) {
             if (auto *dialog = d.top<TeyaPaymentDialogState>())
                 d.navigator()->close(dialog->routeId());
         },
         [](D &d) { return panelAlone(d); }},
    };
}
// Worldpay: registration on the demo's stand-in gateway with the configuration's activation code,
// then a payment dialog on the credential it gave. Worldpay is the card provider from here on.
QList<Step> worldpaySteps()
{
    return {
        // "Replace the card provider?" over the Dojo set-up: "Yes".
        {QString(),
         [](D &d) {
             if (!ScreenshotDriver::isLoopbackAddress(WorldpayService::gatewayBaseUrl(false).toString())) {
                 d.refuse(QStringLiteral("the Worldpay gateway is not on this machine (--worldpay-url)"));
                 return;
             }
             if (auto *panel = d.top<ControlPanelScreenState>())
                 panel->openIntegration(ControlPanelScreenState::kWorldpay);
         },
         [](D &) { return onlySheet(ConfirmSheet::kTag); }},
        {QStringLiteral("worldpay-registration"),
         [](D &) {
             if (const int id = D::requestWithTag(ConfirmSheet::kTag))
                 Presenter::instance()->answer(id, ConfirmSheet::kYes);
         },
         [](D &) { return onlySheet(WorldpaySetup::kResultTag) && KioskStorage::loadWorldpayLicenseKey().has_value(); },
         {}, ScreenshotDriver::Repeat::Once, kWorldpayRegistrationMs},
        {QString(), [](D &) { D::closeRequests(WorldpaySetup::kResultTag); }, [](D &d) { return panelAlone(d); }},
        // The same sheet for a failure, as a renewal the gateway refuses shows it.
        {QStringLiteral("worldpay-result-failure"),
         [](D &) {
             WorldpaySetupContext context;
             context.isShown = [] { return true; };
             context.brandColor = KioskConfig::brandColor();
             WorldpaySetup::showResultSheet(context, QStringLiteral("The gateway did not answer in time."), false,
                                            QStringLiteral("Refresh Failed"));
         },
         [](D &) { return onlySheet(WorldpaySetup::kResultTag); }},
        {QString(), [](D &) { D::closeRequests(WorldpaySetup::kResultTag); }, [](D &d) { return panelAlone(d); }},
        // The stand-in's sale asks for a card for a couple of seconds, then for the PIN: the
        // picture is taken sooner than for other moving screens, and the dialog closed after it.
        {QStringLiteral("payment-worldpay"),
         [](D &d) {
             const QString credential = KioskStorage::loadWorldpayLicenseKey().value_or(QString());
             const CardAmount amount = CardAmount::forTotal(kCardAmount, KioskConfig::currencySymbol());
             auto *dialog = new WorldpayPaymentDialogState(WorldpayPaymentDialogState::Inputs::fromSettings(credential),
                                                           amount, [](CardCapture) -> QCoro::Task<> { co_return; });
             dialog->present(d.navigator());
         },
         [](D &d) {
             auto *dialog = d.top<WorldpayPaymentDialogState>();
             return dialog && dialog->step() == PaymentDialogState::Step::Presenting;
         },
         {}, ScreenshotDriver::Repeat::Once, 0, kWorldpayPresentingMs},
        {QString(),
         [](D &d) {
             if (auto *dialog = d.top<WorldpayPaymentDialogState>())
                 d.navigator()->close(dialog->routeId());
         },
         [](D &d) { return panelAlone(d); }},
    };
}

} // namespace

QList<ScreenshotDriver::Step> ScreenshotDriver::kioskSteps()
{
    QList<Step> steps;
    for (QList<Step> (*section)() : {startSteps, controlPanelSteps, backOfficeSteps, teyaSteps,
                                     worldpaySteps, attractSteps, orderingSteps, payingSteps, serviceStateSteps})
        steps += section();
    return steps;
}

} // namespace kelvo
