/*
 * Works out from KioskConfig how a customer may pay, joining two independent answers: whether a
 * payment method is named COD, and which card provider is ready.
 */
#include "payments/card_payment_offer.h"

#include "core/kiosk_config.h"

namespace kelvo {

namespace {

// Only the configured name is converted, so upperName must already be in upper case: a configured
// "Cod" matches "COD", but passing "cod" would match nothing.
bool hasMethodNamed(const QString &upperName)
{
    for (const QVariant &entry : KioskConfig::paymentMethods()) {
        if (entry.toMap().value(QStringLiteral("name")).toString().toUpper() == upperName)
            return true;
    }
    return false;
}

} // namespace

QString cardProviderKey(CardProvider provider)
{
    // There is no default label, so a compiler can warn when a new provider is left out here.
    switch (provider) {
    case CardProvider::Dojo: return QStringLiteral("dojo");
    case CardProvider::Teya: return QStringLiteral("teya");
    case CardProvider::Worldpay: return QStringLiteral("worldpay");
    case CardProvider::None: break;
    }
    return {};
}

QString cardProviderName(CardProvider provider)
{
    switch (provider) {
    case CardProvider::Dojo: return QStringLiteral("Dojo");
    case CardProvider::Teya: return QStringLiteral("Teya");
    case CardProvider::Worldpay: return QStringLiteral("Worldpay");
    case CardProvider::None: break;
    }
    return {};
}

CardProvider offeredCardProvider()
{
    // The kiosk's one readiness rule, shared with the start-up screen and the control panel.
    if (!KioskConfig::isCardPaymentReady())
        return CardProvider::None;
    // Matched exactly, in lower case: "Dojo" or an unknown key ends as None, even though the
    // readiness test passed.
    const QString ready = KioskConfig::readyCardProvider();
    if (ready == QLatin1String("dojo"))
        return CardProvider::Dojo;
    if (ready == QLatin1String("teya"))
        return CardProvider::Teya;
    if (ready == QLatin1String("worldpay"))
        return CardProvider::Worldpay;
    return CardProvider::None;
}

PaymentOffer currentPaymentOffer()
{
    PaymentOffer offer;
    offer.counter = hasMethodNamed(QStringLiteral("COD"));
    offer.card = offeredCardProvider();
    return offer;
}

} // namespace kelvo
