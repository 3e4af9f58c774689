#pragma once

#include <QQuickImageProvider>

class QQmlEngine;

namespace kelvo {

// Serves "image://icons/<name>/<rrggbb>": the SVG components/icons/<name>.svg with its
// "currentColor" painted in that colour, at the requested size.
class IconProvider : public QQuickImageProvider
{
public:
    IconProvider();
    QImage requestImage(const QString &id, QSize *size, const QSize &requestedSize) override;

    static void install(QQmlEngine &engine);
    // The SVG text of an icon with its colour filled in; empty for an unknown name.
    static QByteArray svgFor(const QString &name, const QString &hexColor);
};

} // namespace kelvo
