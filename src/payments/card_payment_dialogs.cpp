/*
 * Keeps the card provider descriptors by provider and answers lookups through the one installed
 * table. CardPaymentDialogs::find goes through g_installed, so it finds nothing until install has
 * been called.
 */
#include "payments/card_payment_dialogs.h"

namespace kelvo {

namespace {
// Not owned: the table must outlive its use here, which its destructor ensures by clearing this.
const CardProviderTable *g_installed = nullptr;
} // namespace

CardProviderDescriptor::Preparer CardProviderDescriptor::presentAtOnce(Presenter presenter)
{
    return [presenter](CardAmount) -> QCoro::Task<Presenter> { co_return presenter; };
}

CardProviderTable::~CardProviderTable()
{
    if (g_installed == this)
        g_installed = nullptr;
}

void CardProviderTable::add(CardProviderDescriptor descriptor)
{
    // Read before descriptor is handed over with std::move below.
    const int key = int(descriptor.provider);
    m_descriptors.insert(key, std::move(descriptor));
}

std::optional<CardProviderDescriptor> CardProviderTable::find(CardProvider provider) const
{
    const auto it = m_descriptors.constFind(int(provider));
    if (it == m_descriptors.constEnd())
        return std::nullopt;
    return *it;
}

void CardProviderTable::install(const CardProviderTable *table)
{
    g_installed = table;
}

std::optional<CardProviderDescriptor> CardPaymentDialogs::find(CardProvider provider)
{
    return g_installed ? g_installed->find(provider) : std::nullopt;
}

} // namespace kelvo
