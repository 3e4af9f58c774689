#pragma once

#include "core/navigator.h"

#include <QColor>
#include <QObject>
#include <QtQml/qqmlregistration.h>
#include <QVariantList>
#include <QVariantMap>

namespace kelvo {

// One order in full, read only (view OrderDetailPage.qml): the amount paid, the facts, the items
// with their options, the totals and the transaction history, all from the order map the list
// handed over. It makes no request.
class OrderDetailState : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Created with its route")
    Q_PROPERTY(QColor brandColor READ brandColor CONSTANT)
    Q_PROPERTY(QString totalText READ totalText CONSTANT)
    // {"icon", "label", "value"} per fact row, in order.
    Q_PROPERTY(QVariantList facts READ facts CONSTANT)
    // {"name", "lines" (texts), "quantity" ("x2"), "price"} per item.
    Q_PROPERTY(QVariantList items READ items CONSTANT)
    // {"label", "value", "bold", "green"} per totals row.
    Q_PROPERTY(QVariantList summary READ summary CONSTANT)
    // {"title", "detail", "time"} per transaction history entry.
    Q_PROPERTY(QVariantList history READ history CONSTANT)

public:
    static inline const QString kView = QStringLiteral("OrderDetailPage");

    OrderDetailState(const QVariantMap &order, const QColor &brandColor, QObject *parent = nullptr);
    static Route makeRoute(const QVariantMap &order, const QColor &brandColor);

    QColor brandColor() const { return m_brandColor; }
    QString totalText() const;
    QVariantList facts() const;
    QVariantList items() const;
    QVariantList summary() const;
    QVariantList history() const;

private:
    QVariantMap m_order;
    QColor m_brandColor;
    QString m_symbol;
};

} // namespace kelvo
