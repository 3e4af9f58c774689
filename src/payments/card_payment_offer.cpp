#include "payments/card_payment_offer.h"

#include "core/kiosk_config.h"
#include "core/kiosk_storage.h"

namespace kelvo {

namespace {

bool hasMethodNamed(const QString &upperName)
{
    for (const QVariant &entry : KioskConfig::paymentMethods()) {
        if (entry.toMap().value(QStringLiteral("name")).toString().toUpper() == upperName)
            return true;
    }
    return false;
}

bool cardEnabled()
{
    if (!KioskConfig::onlinePaymentMethods().isEmpty())
        return true;
    return !KioskConfig::cardPaymentWithheld() && hasMethodNamed(QStringLiteral("ONLINE"));
}

} // namespace

QString cardProviderKey(CardProvider provider)
{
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
    if (!cardEnabled())
        return CardProvider::None;
    if (KioskStorage::loadDojoTerminal() && !KioskConfig::dojoApiKey().isEmpty())
        return CardProvider::Dojo;
    if (KioskStorage::loadTeyaActive())
        return CardProvider::Teya;
    if (KioskStorage::loadWorldpayActive()
        && KioskConfig::onlinePaymentMethods().contains(QStringLiteral("worldpay"))
        && !KioskStorage::loadWorldpayLicenseKey().value_or(QString()).isEmpty())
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
