#pragma once

// Checkout of one cart screen: from "Pay Now" to a placed order or back to the cart. The allergy
// prompt and its warning, the pending order log, the payment offer (counter, and at most one card
// provider), the payment method sheet, and the counter order's placement behind the progress
// dialog. A card payment goes to the hand-off of the offered provider.
//
// The idle timer keeps running while checkout's prompts and sheets wait for the customer: one who
// walks away there gets the idle prompt, and then the first route with an empty cart. It is held
// only from the moment a placement or a card payment starts until its outcome is shown (the
// customer back on the cart, or the success screen): the idle prompt must never tear down a
// placement or a payment under way; the payment dialog's own countdown sees to a customer who
// leaves during the payment.
//
// A placed order is printed and confirmed whether or not the cart is still shown; only what the
// customer sees of a failure needs the cart.

#include "cart/order_placement.h"
#include "payments/card_payment_offer.h"

#include <QObject>
#include <QPointer>

#include <QCoroTask>

#include <optional>

namespace kelvo {

class CartScreenState;

class Checkout : public QObject
{
    Q_OBJECT

public:
    // Presenter tags of checkout's sheets and dialogs.
    static inline const QString kAllergyTag = QStringLiteral("allergy-prompt");
    static inline const QString kAllergyWarningTag = QStringLiteral("allergy-warning");
    static inline const QString kPaymentMethodsTag = QStringLiteral("payment-methods");
    static inline const QString kLogErrorTag = QStringLiteral("log-error");
    static inline const QString kProgressTag = QStringLiteral("order-progress");
    static inline const QString kOrderFailedTag = QStringLiteral("order-failed");
    static inline const QString kSheetView = QStringLiteral("CheckoutSheet");
    static inline const QString kProgressView = QStringLiteral("OrderProgressDialog");

    static inline const QString kAllergyTitle = QStringLiteral("Allergies?");
    static inline const QString kAllergyMessage = QStringLiteral(
        "If you have any allergies or dietary requirements, please tap cancel & place your order with a member of "
        "staff. Tap OK to proceed to payment.");
    static inline const QString kWarningTitle = QStringLiteral("Are you sure you want to cancel your order?");
    static inline const QString kWarningMessage =
        QStringLiteral("If you cancel your order, you'll need to place your order at the counter.");
    static inline const QString kPaymentMethodsTitle = QStringLiteral("Select Payment Method");
    static inline const QString kProgressText = QStringLiteral("Processing your order...");
    static inline const QString kOrderFailedTitle = QStringLiteral("Order Failed");
    static inline const QString kLogErrorTitle = QStringLiteral("Log Error");
    static inline const QString kCurrencyRefusedText =
        QStringLiteral("Card payment is not available for this currency. Please pay at the counter.");
    static inline const QString kCardUnavailableText =
        QStringLiteral("Card payment is not available. Please pay at the counter.");
    // Another card payment is still live at a terminal (its dialog may have closed already).
    static inline const QString kCardBusyText =
        QStringLiteral("The last card payment is still finishing at the terminal. Please try again in a moment.");
    static inline const QString kCardConnectionIssueText =
        QStringLiteral("Card Machine Connection Issue. Please try again or notify staff.");
    static constexpr int kSnackBarMs = 4000;
    // How long a card dialog may stay open before a "no_response" report (watched providers).
    static constexpr int kCardWatchdogMs = 30'000;

    // Answers of the allergy prompt ("Ok", "Cancel") and of the warning ("Continue", "Cancel").
    static constexpr int kOk = 0;
    static constexpr int kCancel = 1;

    explicit Checkout(CartScreenState *cart);
    ~Checkout() override;

    // "Pay Now": asks about allergies.
    void start();

    // The payment choice: offer, order log, then the one way on or the payment method sheet.
    QCoro::Task<> showPaymentMethodsSheet();

    // Places the order paid as given (a counter order, or a card order of total 0); true when the
    // order was placed and the success screen opened. The request carries an idempotency key that
    // stays the same while the cart's order is unchanged (the order log id of its first attempt,
    // else a random key): an answer lost after the backend stored the order, then "Pay Now" again,
    // gives that order back instead of a second one: the key goes again with the very request it
    // was first sent with. A placed or refused order ends the key.
    QCoro::Task<bool> placeOrder(OrderPayment payment, std::optional<int> orderLogId);

    // The cart's order as it stands, amounts rounded.
    OrderContent currentContent() const;

private:
    // The card hand-off of the offered provider, for a total above 0.
    void startCardPayment(CardProvider provider, std::optional<int> orderLogId);
    void showAllergiesModal();
    void showAllergyWarningModal();
    void showPaymentSheet(const PaymentOffer &offer, std::optional<int> orderLogId);
    void choose(bool counter, CardProvider provider, std::optional<int> orderLogId);
    void showLogError(const QString &text);
    // Back on the cart: "Pay Now" works again and the idle timer runs afresh.
    void backToCart();
    // The payment method sheet went without a choice: when the cart went with it (the idle
    // prompt ended the order), the checkout is over and its order log is closed.
    void closeLogIfAbandoned(std::optional<int> orderLogId);
    bool isProcessing() const;
    void setProcessing(bool processing);
    bool cartShown() const;

    QPointer<CartScreenState> m_cart;
};

} // namespace kelvo
