#pragma once

#include <QAccessible>
#include <QQuickItem>
#include <QStringList>
#include <QTest>

namespace kelvo::test {

// The Accessible attached object QML made for an item, if the view set any of its properties.
inline QObject *accessibleAttached(QObject *item)
{
    for (QObject *child : item->children()) {
        if (qstrcmp(child->metaObject()->className(), "QQuickAccessibleAttached") == 0)
            return child;
    }
    return nullptr;
}

namespace detail {
// A button, a choice or a field: what a touch area may say it is.
inline bool isControlRole(int role)
{
    return role == QAccessible::Button || role == QAccessible::RadioButton || role == QAccessible::EditableText;
}

inline void collectUnnamed(QQuickItem *item, qreal viewWidth, QStringList &unnamed)
{
    if (!item || !item->isVisible() || !item->isEnabled())
        return;
    // A logo answers a long press only (the staff door): not a control, and kept out of reach of
    // assistive technology on purpose.
    if (item->objectName().endsWith(QLatin1String("Logo")))
        return;
    QQuickItem *parent = item->parentItem();
    // A backdrop or a surface that only closes the keyboard spans the whole width; a sheet's
    // panel is its drag surface; an area marked ignored is a hidden gesture, not a control.
    if (qstrcmp(item->metaObject()->className(), "QQuickMouseArea") == 0 && item->width() < viewWidth
        && !(parent && parent->objectName() == QLatin1String("sheetPanel"))) {
        QObject *accessible = accessibleAttached(item);
        const bool ignored = accessible && accessible->property("ignored").toBool();
        if (!accessible || !isControlRole(accessible->property("role").toInt()))
            accessible = parent ? accessibleAttached(parent) : nullptr;
        const bool named = accessible && isControlRole(accessible->property("role").toInt())
                           && !accessible->property("name").toString().isEmpty();
        if (!ignored && !named) {
            const QQuickItem *owner = parent ? parent : item;
            unnamed << QStringLiteral("%1 \"%2\" at %3,%4")
                           .arg(QString::fromLatin1(owner->metaObject()->className()), owner->objectName())
                           .arg(owner->mapToScene(QPointF()).x())
                           .arg(owner->mapToScene(QPointF()).y());
        }
    }
    for (QQuickItem *child : item->childItems())
        collectUnnamed(child, viewWidth, unnamed);
}
} // namespace detail

// The controls shown under root that take a tap but do not tell assistive technology that they
// are a button, a choice or a field and what they are called (on themselves or on the item they fill).
inline QStringList unnamedControls(QQuickItem *root)
{
    QStringList unnamed;
    detail::collectUnnamed(root, root ? root->width() : 0, unnamed);
    return unnamed;
}

} // namespace kelvo::test

// Every control on show under root tells assistive technology what it is and what it is
// called; the failure lists those that do not.
#define VERIFY_CONTROLS_NAMED(root) \
    do { \
        const QStringList unnamed = ::kelvo::test::unnamedControls(root); \
        QVERIFY2(unnamed.isEmpty(), qPrintable(unnamed.join(QStringLiteral("; ")))); \
    } while (false)
