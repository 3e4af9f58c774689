#pragma once

#include <QElapsedTimer>
#include <QList>
#include <QQuickItem>
#include <QRectF>
#include <QTest>
#include <QWindow>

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

// A sheet's dismiss gestures as a finger makes them: "backdrop" taps the dimmed area above the
// sheet, "short drag" and "long drag" pull the sheet down by 15 % and 70 % of its height, from
// grabY below its top edge.
inline void dragDown(QWindow &window, QQuickItem *item, qreal dy, qreal grabY)
{
    const QPoint start = item->mapToScene(QPointF(item->width() / 2, grabY)).toPoint();
    QTest::mousePress(&window, Qt::LeftButton, {}, start);
    const int steps = 12;
    for (int i = 1; i <= steps; ++i) {
        QTest::mouseMove(&window, start + QPoint(0, int(dy * i / steps)));
        QTest::qWait(10);
    }
    QTest::mouseRelease(&window, Qt::LeftButton, {}, start + QPoint(0, int(dy)));
    QTest::qWait(50);
}

inline void makeSheetGesture(QWindow &window, QQuickItem *panel, const QString &gesture, qreal grabY)
{
    if (gesture == QLatin1String("backdrop"))
        QTest::mouseClick(&window, Qt::LeftButton, {}, QPoint(10, 10));
    else
        dragDown(window, panel, panel->height() * (gesture == QLatin1String("long drag") ? 0.7 : 0.15), grabY);
}

} // namespace kelvo::test
