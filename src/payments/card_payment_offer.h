#pragma once

// Which ways of paying the kiosk offers a customer at checkout: at the counter, and by card on at
// most one terminal provider. Every reader of "is a card provider ready" goes through
// offeredCardProvider(), so the rule lives in one place.

#include <QString>

namespace kelvo {

enum class CardProvider { None, Dojo, Teya, Worldpay };

// "dojo", "teya", "worldpay" (the order log's payment type); "" for None.
QString cardProviderKey(CardProvider provider);
// "Dojo", "Teya", "Worldpay" (as a capture names it); "" for None.
QString cardProviderName(CardProvider provider);

struct PaymentOffer
{
    bool counter = false;                      // a payment method named "COD" (any case)
    CardProvider card = CardProvider::None;    // the one provider offered, if any

    int choiceCount() const { return (counter ? 1 : 0) + (card != CardProvider::None ? 1 : 0); }
};

// The provider a customer may pay with now: KioskConfig::isCardPaymentReady's rule (card payment
// offered by the configuration and not withheld for this run, and a provider set up), naming
// KioskConfig::readyCardProvider's choice.
CardProvider offeredCardProvider();

// The whole offer, read afresh (configuration and storage) at each call.
PaymentOffer currentPaymentOffer();

} // namespace kelvo
