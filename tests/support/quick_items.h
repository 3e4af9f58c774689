#pragma once

#include <QElapsedTimer>
#include <QList>
#include <QQuickItem>
#include <QRectF>
#include <QTest>

namespace kelvo::test {

// The first item with that object name below root, searched through the visual tree: items made
// by a Repeater or a Loader are not children in the object tree.
inline QQuickItem *findItem(QQuickItem *root, const QString &name)
{
    if (!root)
        return nullptr;
    if (root->objectName() == name)
        return root;
    for (QQuickItem *child : root->childItems()) {
        if (QQuickItem *found = findItem(child, name))
            return found;
    }
    return nullptr;
}

// Every item with that object name below root, in paint order (the last one is drawn on top).
inline void collectItems(QQuickItem *root, const QString &name, QList<QQuickItem *> &found)
{
    if (!root)
        return;
    if (root->objectName() == name)
        found << root;
    for (QQuickItem *child : root->childItems())
        collectItems(child, name, found);
}

inline QList<QQuickItem *> findItems(QQuickItem *root, const QString &name)
{
    QList<QQuickItem *> found;
    collectItems(root, name, found);
    return found;
}

// The item's opacity as drawn: its own times that of every item it sits in.
inline qreal effectiveOpacity(const QQuickItem *item)
{
    qreal opacity = 1;
    for (; item; item = item->parentItem())
        opacity *= item->opacity();
    return opacity;
}

// Waits until find() gives a visible item that is drawn fully opaque and has kept the same place
// and size in the scene for stillMs: whatever moved or faded it (a sheet's entrance, a section
// opening, a scroll) has ended, so a tap lands where the item is. nullptr after timeoutMs.
template <typename Find>
QQuickItem *waitSettled(Find find, int stillMs = 100, int timeoutMs = 5000)
{
    QQuickItem *item = nullptr;
    QRectF rect;
    QElapsedTimer still;
    const bool settled = QTest::qWaitFor(
        [&] {
            QQuickItem *now = find();
            if (!now || !now->isVisible() || now->width() <= 0 || effectiveOpacity(now) < 1) {
                item = nullptr;
                return false;
            }
            const QRectF nowRect = now->mapRectToScene(QRectF(0, 0, now->width(), now->height()));
            if (now != item || nowRect != rect) {
                item = now;
                rect = nowRect;
                still.start();
                return false;
            }
            return still.elapsed() >= stillMs;
        },
        timeoutMs);
    return settled ? item : nullptr;
}

} // namespace kelvo::test
