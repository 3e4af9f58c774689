#include "payments/card_payment_dialogs.h"

#include <QHash>

namespace kelvo {

namespace {

QHash<int, CardProviderDescriptor> &registered()
{
    static QHash<int, CardProviderDescriptor> table;
    return table;
}

} // namespace

CardProviderDescriptor::Preparer CardProviderDescriptor::presentAtOnce(Presenter presenter)
{
    return [presenter](CardAmount) -> QCoro::Task<Presenter> { co_return presenter; };
}

void CardPaymentDialogs::add(CardProviderDescriptor descriptor)
{
    const int key = int(descriptor.provider);
    registered().insert(key, std::move(descriptor));
}

std::optional<CardProviderDescriptor> CardPaymentDialogs::find(CardProvider provider)
{
    const auto it = registered().constFind(int(provider));
    if (it == registered().constEnd())
        return std::nullopt;
    return *it;
}

void CardPaymentDialogs::clearForTests()
{
    registered().clear();
}

} // namespace kelvo
