#include "cart/checkout.h"

#include "cart/captured_payment_service.h"
#include "cart/cart_screen_state.h"
#include "core/crash_report_service.h"
#include "core/detached_task.h"
#include "core/inactivity_service.h"
#include "core/kiosk_api.h"
#include "core/kiosk_config.h"
#include "core/kiosk_storage.h"
#include "core/log_masking.h"
#include "core/navigator.h"
#include "core/network_errors.h"
#include "core/order_session.h"
#include "core/presenter.h"
#include "core/time_scale.h"
#include "payments/card_payment_dialogs.h"
#include "payments/payment_dialog_state.h"
#include "payments/payment_journal.h"
#include "shell/error_handler.h"
#include "shell/staff_door.h"

#include <QCoreApplication>
#include <QCoroSignal>
#include <QHash>
#include <QTimer>
#include <QUuid>

#include <exception>
#include <memory>

namespace kelvo {

namespace {

const QColor kNearBlack = QColor::fromRgb(0x1C1C1C);
const QColor kBlack = QColor::fromRgb(0x000000);
const QColor kCounterGreen = QColor::fromRgb(0x2E7D32);

QVariantMap button(const QString &label, const QColor &color, const QString &icon = {}, bool chevron = false)
{
    return {{QStringLiteral("label"), label},
            {QStringLiteral("color"), color},
            {QStringLiteral("icon"), icon},
            {QStringLiteral("chevron"), chevron}};
}

PresenterRequest checkoutRequest(PresenterRequest::Kind kind, const QString &tag, const QString &title,
                                 const QString &message, const QVariantList &buttons)
{
    PresenterRequest r;
    r.kind = kind;
    r.view = Checkout::kSheetView;
    r.tag = tag;
    r.title = title;
    r.message = message;
    for (const QVariant &b : buttons)
        r.buttons.append(b.toMap().value(QStringLiteral("label")).toString());
    r.properties = {{QStringLiteral("title"), title},
                    {QStringLiteral("message"), message},
                    {QStringLiteral("buttons"), buttons},
                    {QStringLiteral("centered"), kind == PresenterRequest::Kind::Dialog}};
    return r;
}

struct Failure
{
    QString text;
    FailureKind kind = FailureKind::Other;
    // The backend refused the request, so it stored nothing. A 5xx is not counted: a gateway that
    // gave up on the backend answers one while the backend may still have stored the order. Nor
    // is a 409: the backend is still working on an earlier request under the same key (a resend
    // after a time-out), which may yet become the order.
    bool refused = false;
};

// What a backend answers a request whose idempotency key belongs to one it is still working on.
constexpr int kKeyInUseStatus = 409;

Failure failureOf(const std::exception &error)
{
    if (const auto *e = dynamic_cast<const KioskApiError *>(&error)) {
        const bool refused = e->kind() == FailureKind::SessionExpired
            || (e->kind() == FailureKind::Server && e->httpStatus() < 500 && e->httpStatus() != kKeyInUseStatus);
        return {e->message(), e->kind(), refused};
    }
    // Not the backend's answer: it refused nothing.
    return {QString::fromUtf8(error.what()), failureKindOf(error)};
}

// The idempotency key of a counter (or zero-total) order, kept with the cart's lines so that it
// also outlives a cart screen closed and opened again. A placement whose answer was lost may
// have made the order: the same order tapped again must carry the same key, so that the backend
// answers with that order instead of making a second one. What the order is made of (lines,
// quantities, coupon, order type, guest, payment choice) decides whether it is the same order.
struct PendingPlacement
{
    QByteArray content;
    QString key;
    // The request the key was first sent with. The key stands for that request: a backend that
    // honours it refuses the key with another body (a later attempt's own order log id), so the
    // same order goes again exactly as it went.
    OrderedJson body;
};

struct Placement
{
    QString key;
    OrderedJson body;
};

QHash<const QObject *, PendingPlacement> &pendingPlacements()
{
    static QHash<const QObject *, PendingPlacement> table;
    return table;
}

QByteArray placementContent(const OrderContent &content, const OrderPayment &payment)
{
    return OrderItemsJson::orderBody(content, payment.methodCode(), std::nullopt).toJson() + '\n'
        + payment.paymentType.toUtf8();
}

// The key and body for this order of this cart: the ones it had while its content is unchanged,
// else a new key (the order log id when there is one, else a random key) with this body.
Placement placementFor(const QObject *lines, const OrderContent &content, const OrderPayment &payment,
                       std::optional<int> orderLogId, const OrderedJson &body)
{
    const QByteArray what = placementContent(content, payment);
    if (lines) {
        auto found = pendingPlacements().constFind(lines);
        if (found != pendingPlacements().constEnd() && found->content == what)
            return {found->key, found->body};
    }
    const QString key =
        orderLogId ? QString::number(*orderLogId) : QUuid::createUuid().toString(QUuid::WithoutBraces);
    if (lines) {
        if (!pendingPlacements().contains(lines))
            QObject::connect(lines, &QObject::destroyed, [lines] { pendingPlacements().remove(lines); });
        pendingPlacements().insert(lines, {what, key, body});
    }
    return {key, body};
}

// The order is settled (placed, or refused by the backend): the next placement is a new order.
void endPlacementKey(const QObject *lines, const QString &key)
{
    auto found = pendingPlacements().find(lines);
    if (found != pendingPlacements().end() && found->key == key)
        *found = PendingPlacement();
}

QString cardIcon(CardProvider provider)
{
    return provider == CardProvider::Teya ? QStringLiteral("contactless") : QStringLiteral("credit_card");
}

// The placement itself. It runs on when the cart goes: a placed order is still printed and
// confirmed; only the cart's own state (the processing flag, the failure sheet) needs the cart.
QCoro::Task<bool> placeOrderFlow(QPointer<Checkout> checkout, QPointer<CartScreenState> cart, OrderContent content,
                                 OrderPayment payment, std::optional<int> orderLogId)
{
    auto cartShown = [&cart] { return cart && cart->isShown(); };
    auto backToCart = [&cart, &cartShown] {
        if (cartShown())
            cart->setProcessing(false);
        InactivityService::current()->release();
    };

    // Until the outcome is shown: the idle prompt must not take the order's screens away.
    InactivityService::current()->hold();
    if (KioskConfig::internetOffline()) {
        backToCart();
        ErrorHandler::showOfflinePopup();
        co_return false;
    }

    auto finished = std::make_shared<bool>(false);
    const QString action = QStringLiteral("Place Order (") + payment.label + QStringLiteral(")");
    QTimer::singleShot(TimeScale::scaled(OrderPlacement::kWatchdogMs), QCoreApplication::instance(),
                       [finished, action] {
                           if (!*finished)
                               runDetached(CrashReportService::reportNoResponse(action), "placeOrder watchdog");
                       });

    PresenterRequest progress;
    progress.kind = PresenterRequest::Kind::Dialog;
    progress.view = Checkout::kProgressView;
    progress.tag = Checkout::kProgressTag;
    progress.message = Checkout::kProgressText;
    progress.dismissible = false;
    progress.properties = {{QStringLiteral("message"), Checkout::kProgressText}};
    const int progressId = Presenter::instance()->open(progress);

    const OrderedJson body = OrderItemsJson::orderBody(content, payment.methodCode(), orderLogId);
    if (orderLogId)
        OrderLog::send(*orderLogId, OrderLog::paymentInitiated(payment), QStringLiteral("payment_initiated"));

    const QPointer<QObject> lines = cart ? cart->cartList() : nullptr;
    // Paid again after a lost answer: the first attempt's request, its order log id included;
    // this attempt's own order log still records the outcome.
    const Placement placement = placementFor(lines, content, payment, orderLogId, body);
    const QString key = placement.key;
    PlacedOrder placed;
    std::optional<Failure> failure;
    try {
        placed = co_await OrderPlacement::send(placement.body, key);
    } catch (const std::exception &e) {
        failure = failureOf(e);
    }
    *finished = true;
    if (lines && (!failure || failure->refused))
        endPlacementKey(lines, key);

    if (!failure) {
        if (orderLogId)
            OrderLog::send(*orderLogId, OrderLog::orderPlaced(placed), QStringLiteral("success"));
        co_await OrderPlacement::completeOrder(content, payment, placed, progressId);
        co_return true;
    }

    Presenter::instance()->close(progressId);
    if (isNetworkFailure(failure->kind)) {
        backToCart();
        ErrorHandler::showOfflinePopup();
        co_return false;
    }
    const QString friendly = NetworkErrors::getFriendlyError(failure->kind, failure->text);
    if (orderLogId) {
        try {
            co_await OrderLog::update(*orderLogId, OrderLog::orderFailed(friendly));
        } catch (const std::exception &e) {
            // The order log is a record only; the customer's answer does not wait on it.
            qWarning().noquote() << "[Checkout] order_failed log not sent:" << maskSecrets(QString::fromUtf8(e.what()));
        }
    }
    backToCart();
    if (!cartShown())
        co_return false;
    PresenterRequest sheet = checkoutRequest(PresenterRequest::Kind::Sheet, Checkout::kOrderFailedTag,
                                             Checkout::kOrderFailedTitle, {},
                                             {button(QStringLiteral("Dismiss"), kNearBlack)});
    sheet.message = friendly;
    sheet.icon = QStringLiteral("error");
    sheet.properties.insert(QStringLiteral("errorText"), friendly);
    sheet.properties.insert(QStringLiteral("titleIcon"), QStringLiteral("error"));
    Presenter::instance()->open(sheet);
    co_return false;
}

} // namespace

Checkout::Checkout(CartScreenState *cart)
    : QObject(cart)
    , m_cart(cart)
{
}

Checkout::~Checkout() = default;

bool Checkout::isProcessing() const
{
    return m_cart && m_cart->isProcessing();
}

void Checkout::setProcessing(bool processing)
{
    if (m_cart)
        m_cart->setProcessing(processing);
}

bool Checkout::cartShown() const
{
    return m_cart && m_cart->isShown();
}

void Checkout::backToCart()
{
    // Nothing of checkout holds the idle timer here; a cart taken away (the idle prompt ended
    // the order) needs no timer any more.
    if (!cartShown())
        return;
    setProcessing(false);
    InactivityService::current()->resume();
}

void Checkout::closeLogIfAbandoned(std::optional<int> orderLogId)
{
    if (!orderLogId)
        return;
    // Judged once the navigator has settled: the sheet goes before the routes beneath it.
    const QPointer<CartScreenState> cart = m_cart;
    const int logId = *orderLogId;
    QTimer::singleShot(0, QCoreApplication::instance(), [cart, logId] {
        if (cart && cart->isShown())
            return; // still on the cart: the log stays pending for the next "Pay Now"
        OrderLog::send(logId, OrderLog::paymentFailed(QString()), QStringLiteral("payment_failed"));
    });
}

OrderContent Checkout::currentContent() const
{
    OrderContent content;
    if (!m_cart)
        return content;
    content.orderType = m_cart->orderType();
    content.lines = m_cart->items();
    content.amounts = OrderAmounts::from(m_cart->subTotal(), m_cart->discount());
    content.couponCode = m_cart->couponCode();
    content.guestRef = KioskStorage::loadGuestRef();
    return content;
}

void Checkout::start()
{
    // Paid already: the order is on its way, whatever the customer taps.
    if (m_cart && m_cart->paymentTaken())
        return;
    showAllergiesModal();
}

void Checkout::showAllergiesModal()
{
    const QVariantList buttons{button(QStringLiteral("Ok"), KioskConfig::brandColor()),
                               button(QStringLiteral("Cancel"), kNearBlack)};
    PresenterRequest r =
        checkoutRequest(PresenterRequest::Kind::Sheet, kAllergyTag, kAllergyTitle, kAllergyMessage, buttons);
    QPointer<Checkout> self(this);
    Presenter::instance()->open(r, [self](int answer) {
        if (!self)
            return;
        if (answer == kOk) {
            // A payment choice already under way goes on by itself.
            if (!self->isProcessing())
                runDetached(self->showPaymentMethodsSheet(), "Checkout::showPaymentMethodsSheet");
            return;
        }
        if (answer == kCancel) {
            self->showAllergyWarningModal();
            return;
        }
        if (!self->isProcessing())
            self->backToCart();
    });
}

void Checkout::showAllergyWarningModal()
{
    const QVariantList buttons{button(QStringLiteral("Continue"), KioskConfig::brandColor()),
                               button(QStringLiteral("Cancel"), kBlack)};
    PresenterRequest r =
        checkoutRequest(PresenterRequest::Kind::Dialog, kAllergyWarningTag, kWarningTitle, kWarningMessage, buttons);
    r.dismissible = false;
    r.properties.insert(QStringLiteral("dismissible"), false);
    QPointer<Checkout> self(this);
    Presenter::instance()->open(r, [self](int answer) {
        if (!self || self->isProcessing())
            return;
        if (answer == kOk) {
            runDetached(self->showPaymentMethodsSheet(), "Checkout::showPaymentMethodsSheet");
            return;
        }
        if (answer == kCancel) {
            // The customer orders at the counter instead: the order session ends here.
            if (self->m_cart)
                self->m_cart->clearLines();
            OrderSession::end();
            if (Navigator *nav = Navigator::instance())
                nav->popToFirst();
            return;
        }
        self->backToCart();
    });
}

QCoro::Task<> Checkout::showPaymentMethodsSheet()
{
    if (isProcessing() || !m_cart)
        co_return;
    setProcessing(true);

    PaymentOffer offer = currentPaymentOffer();
    if (m_cart)
        m_cart->setDojoTerminal(KioskStorage::loadDojoTerminal());
    const OrderContent content = currentContent();

    QPointer<Checkout> self(this);
    std::optional<int> orderLogId;
    std::optional<Failure> failure;
    try {
        orderLogId = co_await OrderLog::create(OrderItemsJson::orderLogBody(content));
    } catch (const std::exception &e) {
        failure = failureOf(e);
    }
    if (!self)
        co_return;
    if (failure) {
        if (isNetworkFailure(failure->kind) || KioskConfig::internetOffline()) {
            KioskConfig::setInternetOffline(true);
            backToCart();
            co_return;
        }
        if (cartShown())
            showLogError(NetworkErrors::getFriendlyError(failure->kind, failure->text));
    }
    if (!cartShown()) {
        // The customer walked away while the log was made: the checkout ends here.
        closeLogIfAbandoned(orderLogId);
        co_return;
    }

    // The one way on is taken for the customer only while they are here: an answer that came
    // after the idle prompt did waits on the sheet for a tap, and goes with the cart otherwise.
    if (offer.choiceCount() == 1 && !InactivityService::current()->hasTimedOut())
        choose(offer.counter, offer.card, orderLogId);
    else
        showPaymentSheet(offer, orderLogId);
}

void Checkout::showLogError(const QString &text)
{
    PresenterRequest r =
        checkoutRequest(PresenterRequest::Kind::Dialog, kLogErrorTag, kLogErrorTitle, text,
                        {button(QStringLiteral("OK"), kNearBlack)});
    Presenter::instance()->open(r);
}

void Checkout::showPaymentSheet(const PaymentOffer &offer, std::optional<int> orderLogId)
{
    QVariantList buttons;
    if (offer.card != CardProvider::None)
        buttons.append(button(OrderPayment::kCardLabel, KioskConfig::brandColor(), cardIcon(offer.card), true));
    if (offer.counter)
        buttons.append(button(OrderPayment::kCounterLabel, kCounterGreen, QStringLiteral("wallet"), true));
    PresenterRequest r =
        checkoutRequest(PresenterRequest::Kind::Sheet, kPaymentMethodsTag, kPaymentMethodsTitle, {}, buttons);
    r.properties.insert(QStringLiteral("showClose"), true);
    QPointer<Checkout> self(this);
    const CardProvider card = offer.card;
    const bool counterOnSheet = offer.counter;
    Presenter::instance()->open(r, [self, card, counterOnSheet, orderLogId](int answer) {
        if (!self)
            return;
        const bool hasCard = card != CardProvider::None;
        if (hasCard && answer == 0) {
            self->choose(false, card, orderLogId);
            return;
        }
        if (counterOnSheet && answer == (hasCard ? 1 : 0)) {
            self->choose(true, CardProvider::None, orderLogId);
            return;
        }
        // Closed without a choice: the pending order log stays pending, unless the cart went too.
        self->backToCart();
        self->closeLogIfAbandoned(orderLogId);
    });
}

void Checkout::choose(bool counter, CardProvider provider, std::optional<int> orderLogId)
{
    // A placement or a card payment starts: held until its outcome is shown.
    InactivityService::current()->hold();
    if (counter) {
        runDetached([](QCoro::Task<bool> t) -> QCoro::Task<> { co_await std::move(t); }(
                        placeOrder(OrderPayment::counter(), orderLogId)),
                    "Checkout::placeOrder");
        return;
    }
    const double total = currentContent().amounts.total;
    if (total > 0) {
        startCardPayment(provider, orderLogId);
        return;
    }
    // Nothing to charge: a card order placed without a terminal.
    runDetached([](QCoro::Task<bool> t) -> QCoro::Task<> { co_await std::move(t); }(
                    placeOrder(OrderPayment::card(QStringLiteral("card")), orderLogId)),
                "Checkout::placeOrder");
}

QCoro::Task<bool> Checkout::placeOrder(OrderPayment payment, std::optional<int> orderLogId)
{
    return placeOrderFlow(QPointer<Checkout>(this), m_cart, currentContent(), std::move(payment), orderLogId);
}

QCoro::Task<> cardHandOff(QPointer<Checkout> checkout, QPointer<CartScreenState> cart, CardProvider provider,
                          OrderContent content, std::optional<int> orderLogId);

void Checkout::startCardPayment(CardProvider provider, std::optional<int> orderLogId)
{
    runDetached(cardHandOff(QPointer<Checkout>(this), m_cart, provider, currentContent(), orderLogId),
                "Checkout::cardHandOff");
}

namespace {

// The route's result once it has left the navigator (nothing when it was removed without one).
QCoro::Task<QVariant> routeResult(int routeId)
{
    Navigator *nav = Navigator::instance();
    if (!nav)
        co_return QVariant();
    auto result = std::make_shared<QVariant>();
    // The close is passed on through the event loop, also when the route is gone already.
    QPointer<QTimer> relay = new QTimer;
    relay->setSingleShot(true);
    nav->whenClosed(routeId, [result, relay](const QVariant &value) {
        *result = value;
        if (relay)
            relay->start(0);
    });
    co_await qCoro(relay.data(), &QTimer::timeout);
    delete relay.data();
    co_return *result;
}

} // namespace

namespace {

// Why a card hand-off ended before money could be taken, and what the customer is told.
struct HandOffStop
{
    QString snackBar; // nothing: no snack bar
    int snackBarMs = Checkout::kSnackBarMs;
    bool offlinePopup = false;
};

// The card payment of one provider: amount, "payment_initiated", the dialog, then the result.
// Money taken goes to CapturedPaymentService the moment the provider reports it; from then on the
// order is the service's, and nothing here can give the cart back for a second payment.
//
// Every step either goes on or names its stop; stop() is the one way back to the cart before the
// dialog closed, settle() the one after it.
class CardHandOff
{
public:
    CardHandOff(QPointer<Checkout> checkout, QPointer<CartScreenState> cart, CardProvider provider,
                OrderContent content, std::optional<int> orderLogId)
        : m_checkout(std::move(checkout))
        , m_cart(std::move(cart))
        , m_provider(provider)
        , m_content(std::move(content))
        , m_orderLogId(orderLogId)
        , m_providerKey(cardProviderKey(provider))
    {
    }

    QCoro::Task<> run()
    {
        if (std::optional<HandOffStop> s = chooseTerminal()) {
            stop(*s);
            co_return;
        }
        startWatchdog();
        const std::optional<HandOffStop> prepared = co_await prepare();
        if (prepared) {
            stop(*prepared);
            co_return;
        }
        co_await logInitiated();
        if (!cartShown()) {
            stop({});
            co_return;
        }
        // Asked again: a payment may have started while the provider was being prepared.
        if (PaymentJournal::isLive()) {
            stop(HandOffStop{Checkout::kCardBusyText});
            co_return;
        }
        const std::optional<int> routeId = openDialog();
        if (!routeId)
            co_return;
        const QVariant closedWith = co_await routeResult(*routeId);
        *m_watchdogDone = true;
        co_await settle(closedWith);
    }

private:
    // What a taken payment reported while the dialog was up.
    struct Reported
    {
        bool taken = false;
    };

    bool cartShown() const { return m_cart && m_cart->isShown(); }

    void backToCart()
    {
        if (cartShown())
            m_cart->setProcessing(false);
        InactivityService::current()->release();
    }

    void stop(const HandOffStop &how)
    {
        *m_watchdogDone = true;
        if (!how.snackBar.isEmpty() && cartShown())
            Presenter::instance()->showSnackBar(how.snackBar, how.snackBarMs);
        backToCart();
        if (how.offlinePopup)
            ErrorHandler::showOfflinePopup();
    }

    // The amount in the terminal's terms and the provider that takes it.
    std::optional<HandOffStop> chooseTerminal()
    {
        if (KioskConfig::internetOffline())
            return HandOffStop{{}, Checkout::kSnackBarMs, true};
        try {
            m_amount = CardAmount::forTotal(m_content.amounts.total, KioskConfig::currencySymbol());
        } catch (const KioskError &) {
            // A sign without a currency code: no terminal may guess the currency. Nothing was
            // tried, so nothing is logged as failed.
            return HandOffStop{Checkout::kCurrencyRefusedText};
        }
        m_card = CardPaymentDialogs::find(m_provider);
        if (!m_card || !m_card->preparer)
            return HandOffStop{Checkout::kCardUnavailableText};
        // One payment at a time: a second request could charge the same cart twice.
        if (PaymentJournal::isLive())
            return HandOffStop{Checkout::kCardBusyText};
        return std::nullopt;
    }

    void startWatchdog()
    {
        if (!m_card->watched)
            return;
        const QString action = QStringLiteral("Pay by Card (%1)").arg(m_card->name);
        QTimer::singleShot(TimeScale::scaled(Checkout::kCardWatchdogMs), QCoreApplication::instance(),
                           [watchdogDone = m_watchdogDone, action] {
                               if (!*watchdogDone)
                                   runDetached(CrashReportService::reportNoResponse(action), "card watchdog");
                           });
    }

    // What the provider settles first (Teya: its access token); a stop here was never initiated.
    QCoro::Task<std::optional<HandOffStop>> prepare()
    {
        try {
            m_presenter = co_await m_card->preparer(m_amount);
        } catch (const CardPaymentRefused &e) {
            co_return HandOffStop{e.text(), e.snackBarMs()};
        } catch (const KioskError &e) {
            co_return unreachable(e.isNetworkError());
        } catch (const std::exception &) {
            // Not a failure of a call: the provider is not reachable as it stands.
            co_return unreachable(false);
        }
        if (!m_presenter)
            co_return HandOffStop{Checkout::kCardUnavailableText};
        co_return std::nullopt;
    }

    // The provider could not be reached: the shell's offline overlay speaks for the kiosk.
    static HandOffStop unreachable(bool networkFailure)
    {
        if (KioskConfig::internetOffline() || networkFailure) {
            KioskConfig::setInternetOffline(true);
            return {};
        }
        return HandOffStop{Checkout::kCardConnectionIssueText};
    }

    QCoro::Task<> logInitiated()
    {
        if (!m_orderLogId)
            co_return;
        try {
            co_await OrderLog::update(*m_orderLogId, OrderLog::paymentInitiated(OrderPayment::card(m_providerKey)));
        } catch (const std::exception &e) {
            // A record only: the payment does not wait on it.
            qWarning().noquote() << "[Checkout] payment_initiated log not sent:" << maskSecrets(QString::fromUtf8(e.what()));
        }
    }

    CardPaymentStart paymentStart()
    {
        CardPaymentStart start;
        start.amount = m_amount;
        start.journal = JournalTicket{m_providerKey, CapturedPaymentService::journalOrder(m_content, m_orderLogId)};
        // Once money is (or may be) taken, the lines belong to that payment: the service holds
        // them, and the cart lets them go, so that no cart screen opened later can charge them
        // again.
        auto takeLines = [cart = m_cart] {
            if (!cart)
                return;
            cart->setPaymentTaken();
            cart->clearLines();
        };
        start.onCapture = [reported = m_reported, takeLines, content = m_content, orderLogId = m_orderLogId,
                           providerKey = m_providerKey,
                           captureReceipt = m_card->captureReceipt](CardCapture capture) -> QCoro::Task<> {
            reported->taken = true;
            // A terminal's customer receipt goes on the printed receipt with the order.
            const std::optional<QString> cardReceipt = captureReceipt ? captureReceipt(capture) : std::nullopt;
            CapturedPaymentService::current()->handOver({capture, providerKey, content, orderLogId, cardReceipt});
            takeLines();
            co_return;
        };
        start.onOutcomeUnknown = [reported = m_reported, takeLines, content = m_content, orderLogId = m_orderLogId,
                                  providerKey = m_providerKey](CardCapture capture) {
            reported->taken = true;
            CapturedPaymentService::current()->reportUnknownOutcomeOf(
                CapturedPaymentService::Capture{capture, providerKey, content, orderLogId, std::nullopt});
            takeLines();
        };
        return start;
    }

    // The provider's dialog as a route; nothing when it could not be opened (stopped already).
    std::optional<int> openDialog()
    {
        int routeId = 0;
        try {
            routeId = m_presenter(paymentStart());
        } catch (const KioskError &e) {
            stop(HandOffStop{e.text()});
            return std::nullopt;
        }
        if (!routeId) {
            stop(HandOffStop{Checkout::kCardUnavailableText});
            return std::nullopt;
        }
        return routeId;
    }

    // What the dialog closed with.
    QCoro::Task<> settle(const QVariant &closedWith)
    {
        // Money taken (or maybe taken): the service places the order or sends the customer to staff.
        if (m_reported->taken)
            co_return;

        const PaymentResult result = PaymentResult::fromVariant(closedWith);
        if (m_card->opensControlPanel && m_card->opensControlPanel(result.extras)) {
            backToCart();
            if (cartShown())
                StaffDoor::openFor(m_cart);
            co_return;
        }
        if (result.success)
            co_return;
        if (result.tryAgain) {
            if (cartShown() && m_checkout)
                co_await cardHandOff(m_checkout, m_cart, m_provider, m_content, m_orderLogId);
            co_return;
        }
        if (result.networkError) {
            backToCart();
            co_return;
        }
        // Not completed: no money was taken.
        co_await logFailed(result);
        backToCart();
        if (result.autoHome && cartShown()) {
            m_cart->clearLines();
            if (Navigator *nav = Navigator::instance())
                nav->popToFirst();
        }
    }

    QCoro::Task<> logFailed(const PaymentResult &result)
    {
        if (!m_orderLogId)
            co_return;
        // Worked out before the co_await: a conditional inside its operand is not safe with GCC 12.
        std::optional<QString> failureReceipt;
        if (m_card->failureReceipt)
            failureReceipt = m_card->failureReceipt(result.extras);
        std::optional<QString> failureText;
        if (result.hasError)
            failureText = result.error;
        try {
            co_await OrderLog::update(*m_orderLogId, OrderLog::paymentFailed(m_providerKey, failureText, failureReceipt));
        } catch (const std::exception &e) {
            // A record only: the customer is back at the cart either way.
            qWarning().noquote() << "[Checkout] payment_failed log not sent:" << maskSecrets(QString::fromUtf8(e.what()));
        }
    }

    QPointer<Checkout> m_checkout;
    QPointer<CartScreenState> m_cart;
    CardProvider m_provider;
    OrderContent m_content;
    std::optional<int> m_orderLogId;
    QString m_providerKey;
    CardAmount m_amount;
    std::optional<CardProviderDescriptor> m_card;
    CardProviderDescriptor::Presenter m_presenter;
    std::shared_ptr<bool> m_watchdogDone = std::make_shared<bool>(false);
    std::shared_ptr<Reported> m_reported = std::make_shared<Reported>();
};

} // namespace

QCoro::Task<> cardHandOff(QPointer<Checkout> checkout, QPointer<CartScreenState> cart, CardProvider provider,
                          OrderContent content, std::optional<int> orderLogId)
{
    CardHandOff handOff(std::move(checkout), std::move(cart), provider, std::move(content), orderLogId);
    co_await handOff.run();
}

} // namespace kelvo
