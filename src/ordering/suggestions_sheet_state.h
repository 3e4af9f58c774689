#pragma once

#include "core/menu/menu_data.h"

#include <QObject>
#include <QTimer>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <QCoroTask>

#include <functional>

namespace kelvo {

// The suggestions sheet (view SuggestionsSheet.qml) offered after an addition: "Recommended for
// you" with the added product's suggestions, under a banner that confirms the addition for a few
// seconds. A tapped suggestion is handed to onSelect (the product sheet, then the cart); when that
// added a line, the sheet closes.
class SuggestionsSheetState : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Opened by the add-to-cart flow")
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(QString bannerText READ bannerText CONSTANT)
    Q_PROPERTY(bool bannerShown READ bannerShown NOTIFY bannerChanged)
    // The banner's slide target: in place while true, one banner height above while false.
    Q_PROPERTY(bool bannerInPlace READ bannerInPlace NOTIFY bannerChanged)
    Q_PROPERTY(int bannerSlideMs READ bannerSlideMs CONSTANT)
    // [{name, description, image, priceText, strikePriceText}]
    Q_PROPERTY(QVariantList tiles READ tiles CONSTANT)
    Q_PROPERTY(QString imageFallback READ imageFallback CONSTANT)

public:
    using OnSelect = std::function<QCoro::Task<bool>(MenuProduct)>;
    static constexpr int kBannerMs = 3000;
    static constexpr int kBannerSlideMs = 400;
    static constexpr int kColumns = 3;
    static inline const QString kView = QStringLiteral("SuggestionsSheet");
    static inline const QString kTag = QStringLiteral("suggestions");
    static inline const QString kTitle = QStringLiteral("Recommended for you");

    SuggestionsSheetState(QList<MenuProduct> products, QString addedName, OnSelect onSelect, QObject *parent = nullptr);

    QString title() const { return kTitle; }
    QString bannerText() const { return m_addedName + QStringLiteral(" added to cart"); }
    bool bannerShown() const { return m_bannerShown; }
    bool bannerInPlace() const { return m_bannerInPlace; }
    int bannerSlideMs() const { return kBannerSlideMs; }
    QVariantList tiles() const;
    QString imageFallback() const { return QStringLiteral("\U0001F37D\uFE0F"); }
    const QList<MenuProduct> &products() const { return m_products; }

    // Shows the banner for 3 s, then slides it away (the view calls it after its first frame).
    Q_INVOKABLE void triggerBanner();
    Q_INVOKABLE void select(int index);
    Q_INVOKABLE void skip();
    QCoro::Task<void> selected(int index);

    void attachToRequest(int requestId) { m_requestId = requestId; }
    bool isClosed() const { return m_closed; }

signals:
    void bannerChanged();

private:
    void close();

    QList<MenuProduct> m_products;
    QString m_addedName;
    OnSelect m_onSelect;
    bool m_bannerShown = false;
    bool m_bannerInPlace = false;
    QTimer m_bannerTimer;
    QTimer m_slideTimer;
    bool m_busy = false;
    bool m_closed = false;
    int m_requestId = 0;
};

} // namespace kelvo
