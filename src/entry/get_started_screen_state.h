#pragma once

#include "core/menu/order_type.h"
#include "entry/get_started_layout.h"
#include "core/navigator.h"

#include <QObject>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

namespace kelvo {

// The order-type choice (view GetStartedScreen.qml, route "Get Started Screen"): one card per
// order type the configuration enables, always in the order eat in (2), takeaway (1), delivery
// (3); a card opens the menu screen with its code while the branch and the vendor are active
// (both statuses 1), otherwise the out-of-order screen. With exactly one type enabled (and an
// active branch and vendor) the screen replaces itself with that type's menu once, right after it
// appears. "BACK" returns to the home screen.
class GetStartedScreenState : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Created by the navigator")
    // The cards, in order: {"key", "code", "title", "subtitle", "icon", "image"}.
    Q_PROPERTY(QVariantList cards READ cards NOTIFY cardsChanged)
    Q_PROPERTY(bool canOpenMenu READ canOpenMenu NOTIFY cardsChanged)

public:
    static inline const QString kRouteName = QStringLiteral("Get Started Screen");
    static inline const QString kView = QStringLiteral("GetStartedScreen");
    static inline const QString kMenuRouteName = QStringLiteral("Menu Screen");
    static inline const QString kOutOfOrderRouteName = QStringLiteral("Out of Order Screen");
    static inline const QString kNoOrderTypesText = QStringLiteral("No order types are currently available.");
    static constexpr int kFadeMs = 350;

    struct OrderTypeCard
    {
        const char *key;
        int code;
        const char *title;
        const char *subtitle;
        const char *icon; // fallback icon name: "restaurant", "shopping_bag", "delivery"
    };
    // The order of the cards.
    static const OrderTypeCard kOrderTypes[3];

    explicit GetStartedScreenState(QObject *parent = nullptr);

    static Route makeRoute(int fadeMs = kFadeMs);
    // The menu screen's route for an order type; its state carries "orderType".
    static Route makeMenuRoute(int orderType);
    static QString orderTypeTitle(int code);

    // The enabled order types' codes in card order: an entry is enabled when it is a map whose
    // "enabled" is the boolean true.
    static QList<int> enabledCodes(const QVariantMap &orderTypes);

    QVariantList cards() const;
    // The view's sizes for its window size.
    Q_INVOKABLE kelvo::GetStartedLayout layoutFor(double width, double height) const
    {
        return GetStartedLayout::forSize(width, height);
    }
    // Branch and vendor both active.
    bool canOpenMenu() const;

    // A card: the menu for code above this screen, or the out-of-order screen.
    Q_INVOKABLE void goToMenu(int code);
    // "BACK": closes this screen.
    Q_INVOKABLE void back();
    // Runs once, right after the screen appears (scheduled by the constructor); later calls do
    // nothing.
    Q_INVOKABLE void autoSkipIfSingle();
    // The long press on the logo: the staff door.
    Q_INVOKABLE void showControlPanelPin();

    bool autoSkipDone() const { return m_autoSkipDone; }

signals:
    void cardsChanged();

private:
    // This screen's route on the navigator, 0 when it is not on it.
    int routeId() const;

    bool m_autoSkipDone = false;
};

} // namespace kelvo
