#include "payments/card_payment_dialogs.h"

#include <QHash>

namespace kelvo {

namespace {

QHash<int, CardPaymentDialogs::Presenter> &presenters()
{
    static QHash<int, CardPaymentDialogs::Presenter> table;
    return table;
}

} // namespace

void CardPaymentDialogs::install(CardProvider provider, Presenter presenter)
{
    presenters().insert(int(provider), std::move(presenter));
}

bool CardPaymentDialogs::isInstalled(CardProvider provider)
{
    return presenters().contains(int(provider));
}

int CardPaymentDialogs::present(CardProvider provider, const CardPaymentStart &start)
{
    const auto it = presenters().constFind(int(provider));
    return it == presenters().constEnd() ? 0 : (*it)(start);
}

} // namespace kelvo
