/*
 * Runs the suggestions sheet: a banner that leaves in two timed steps, and a selection that waits
 * for the caller's add callback. The first timer's end starts the slide, and the slide's end hides
 * the banner. A busy flag lets one selection run at a time, and a callback result of true closes
 * the sheet. Closing is final: it stops both timers, and later triggers and selections are
 * ignored.
 */
#include "ordering/suggestions_sheet_state.h"

#include "core/kiosk_config.h"
#include "core/presenter.h"
#include "core/time_scale.h"
#include "ordering/sheet_support.h"

#include <QPointer>

namespace kelvo {

SuggestionsSheetState::SuggestionsSheetState(QList<MenuProduct> products, QString addedName, OnSelect onSelect,
                                             QObject *parent)
    : QObject(parent)
    , m_products(std::move(products))
    , m_addedName(std::move(addedName))
    , m_onSelect(std::move(onSelect))
{
    m_bannerTimer.setSingleShot(true);
    m_slideTimer.setSingleShot(true);
    connect(&m_bannerTimer, &QTimer::timeout, this, [this] {
        // The banner must stay shown while it slides: before time scaling, it leaves its place at
        // 3000 ms and is hidden at 3400 ms.
        m_bannerInPlace = false;
        emit bannerChanged();
        m_slideTimer.start(TimeScale::scaled(kBannerSlideMs));
    });
    connect(&m_slideTimer, &QTimer::timeout, this, [this] {
        m_bannerShown = false;
        emit bannerChanged();
    });
}

QVariantList SuggestionsSheetState::tiles() const
{
    QVariantList list;
    for (const MenuProduct &p : m_products) {
        list.append(QVariantMap{
            {QStringLiteral("name"), p.name()},
            {QStringLiteral("description"), p.description()},
            {QStringLiteral("image"), KioskConfig::resolveImageUrl(p.image())},
            {QStringLiteral("priceText"), sheets::gbp(p.price())},
            {QStringLiteral("strikePriceText"), p.strikePriceOrZero() > 0 ? sheets::gbp(p.strikePriceOrZero()) : QString()}});
    }
    return list;
}

void SuggestionsSheetState::triggerBanner()
{
    if (m_closed)
        return;
    // A slide still running from an earlier trigger would otherwise hide the new banner too soon.
    m_slideTimer.stop();
    m_bannerShown = true;
    m_bannerInPlace = true;
    emit bannerChanged();
    m_bannerTimer.start(TimeScale::scaled(kBannerMs));
}

void SuggestionsSheetState::select(int index)
{
    selected(index);
}

QCoro::Task<void> SuggestionsSheetState::selected(int index)
{
    if (m_busy || m_closed || index < 0 || index >= m_products.size() || !m_onSelect)
        co_return;
    // The sheet may be destroyed during the wait, so this is checked before members are touched
    // again.
    QPointer<SuggestionsSheetState> self(this);
    m_busy = true;
    const bool added = co_await m_onSelect(m_products.at(index));
    if (!self)
        co_return;
    m_busy = false;
    if (added)
        close();
}

void SuggestionsSheetState::skip()
{
    close();
}

void SuggestionsSheetState::close()
{
    if (m_closed)
        return;
    m_closed = true;
    m_bannerTimer.stop();
    m_slideTimer.stop();
    if (m_requestId > 0)
        Presenter::instance()->close(m_requestId);
}

} // namespace kelvo
