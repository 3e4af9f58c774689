#pragma once

// One QML view in its own window over an engine shared by the whole test program, with the QML
// warnings it gave: the view tests' scene.

#include "components/image_providers.h"
#include "support/quick_items.h"

#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QStringList>
#include <QTest>

namespace kelvo::test {

inline QQmlEngine *sharedViewEngine()
{
    static QQmlEngine *engine = [] {
        auto *e = new QQmlEngine;
        installImageProviders(*e);
        return e;
    }();
    return engine;
}

struct ViewScene
{
    QQuickView view{sharedViewEngine(), nullptr};
    QList<QQmlError> warnings;
    QMetaObject::Connection connection;

    ViewScene() = default;
    ViewScene(const ViewScene &) = delete;
    ViewScene &operator=(const ViewScene &) = delete;
    ~ViewScene() { QObject::disconnect(connection); }

    // Loads qrc:/Kelvo/<file> with its initial properties and shows it.
    bool load(const QString &file, const QVariantMap &properties, QSize size = {540, 960})
    {
        connection = QObject::connect(view.engine(), &QQmlEngine::warnings,
                                      [this](const QList<QQmlError> &w) { warnings << w; });
        view.setResizeMode(QQuickView::SizeRootObjectToView);
        view.resize(size);
        view.setInitialProperties(properties);
        view.setSource(QUrl(QStringLiteral("qrc:/Kelvo/") + file));
        if (view.status() != QQuickView::Ready) {
            for (const QQmlError &e : view.errors())
                qWarning() << e.toString();
            return false;
        }
        view.show();
        return QTest::qWaitForWindowExposed(&view);
    }

    // A view whose only property is its state object.
    bool loadState(const QString &file, QObject *state)
    {
        return load(file, {{QStringLiteral("screenState"), QVariant::fromValue<QObject *>(state)}});
    }

    QQuickItem *item(const QString &name) { return findItem(view.rootObject(), name); }
    QList<QQuickItem *> items(const QString &name) { return findItems(view.rootObject(), name); }
    // The item with that name inside the named item (the view shown among several).
    QQuickItem *shownItem(const QString &viewName, const QString &name) { return findItem(item(viewName), name); }

    // A click in the middle of a visible item; rebuilt items are given a moment to be laid out.
    bool tap(QQuickItem *target, bool settle = true)
    {
        QTest::qWait(30);
        if (!target || !target->isVisible())
            return false;
        const QPointF centre = target->mapToScene(QPointF(target->width() / 2, target->height() / 2));
        QTest::mouseClick(&view, Qt::LeftButton, {}, centre.toPoint());
        if (settle)
            QTest::qWait(30);
        return true;
    }
    bool tap(const QString &name)
    {
        QTest::qWait(30);
        return tap(item(name));
    }

    QString text(const QString &name)
    {
        QQuickItem *found = item(name);
        return found ? found->property("text").toString() : QString();
    }
    // The text of an item that may be missing, which then reads "<none>".
    static QString textOf(QQuickItem *item) { return item ? item->property("text").toString() : QStringLiteral("<none>"); }

    QString warningText() const
    {
        QStringList lines;
        for (const QQmlError &e : warnings)
            lines.append(e.toString());
        return lines.join(QLatin1Char('\n'));
    }
};

} // namespace kelvo::test
