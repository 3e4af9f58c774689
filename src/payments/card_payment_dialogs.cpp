#include "payments/card_payment_dialogs.h"

#include <QHash>

namespace kelvo {

namespace {

QHash<int, CardPaymentDialogs::Preparer> &preparers()
{
    static QHash<int, CardPaymentDialogs::Preparer> table;
    return table;
}

} // namespace

void CardPaymentDialogs::install(CardProvider provider, Presenter presenter)
{
    installPrepared(provider, Preparer([presenter](CardAmount) -> QCoro::Task<Presenter> { co_return presenter; }));
}

void CardPaymentDialogs::installPrepared(CardProvider provider, Preparer preparer)
{
    preparers().insert(int(provider), std::move(preparer));
}

bool CardPaymentDialogs::isInstalled(CardProvider provider)
{
    return preparers().contains(int(provider));
}

QCoro::Task<CardPaymentDialogs::Presenter> CardPaymentDialogs::prepare(CardProvider provider, CardAmount amount)
{
    const Preparer preparer = preparers().value(int(provider));
    if (!preparer)
        co_return Presenter();
    co_return co_await preparer(std::move(amount));
}

} // namespace kelvo
