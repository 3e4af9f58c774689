/*
 * Turns an icon id into a picture: the id is split into name and colour, the SVG resource is read
 * and recoloured as text, and the result is drawn into a transparent image.
 */
#include "components/icon_provider.h"

#include <QFile>
#include <QPainter>
#include <QQmlEngine>
#include <QRegularExpression>
#include <QSvgRenderer>

namespace kelvo {

namespace {
constexpr int kDefaultSize = 48;
}

IconProvider::IconProvider()
    : QQuickImageProvider(QQuickImageProvider::Image)
{
}

QByteArray IconProvider::svgFor(const QString &name, const QString &hexColor)
{
    // Names and colours come from the views; anything else is refused rather than used in a path.
    static const QRegularExpression nameRule(QStringLiteral("^[a-z0-9_-]{1,64}$"));
    // Six digits are rrggbb; eight are aarrggbb, alpha first.
    static const QRegularExpression colorRule(QStringLiteral("^[0-9a-fA-F]{6}([0-9a-fA-F]{2})?$"));
    if (!nameRule.match(name).hasMatch() || !colorRule.match(hexColor).hasMatch())
        return {};
    QFile file(QStringLiteral(":/kelvo/icons/%1.svg").arg(name));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QByteArray svg = file.readAll();
    // QML writes #aarrggbb for colours with alpha; SVG wants the colour and the opacity apart.
    QByteArray colour = '#' + hexColor.right(6).toLatin1();
    if (hexColor.size() == 8) {
        // For "80ff0000" the alpha is 128 / 255, written as opacity 0.502, and the colour is
        // #ff0000.
        const double alpha = hexColor.left(2).toInt(nullptr, 16) / 255.0;
        svg.replace("<svg ", QByteArray("<svg opacity=\"") + QByteArray::number(alpha, 'f', 3) + "\" ");
    }
    svg.replace("currentColor", colour);
    return svg;
}

QImage IconProvider::requestImage(const QString &id, QSize *size, const QSize &requestedSize)
{
    // Split at the last slash: "cart/ff0000" gives "cart" and "ff0000". No slash, or nothing
    // before it, gives an empty SVG.
    const int slash = id.lastIndexOf(QLatin1Char('/'));
    const QByteArray svg = slash > 0 ? svgFor(id.left(slash), id.mid(slash + 1)) : QByteArray();
    // Width and height fall back separately, so a request of 100 x 0 gives 100 x 48.
    QSize target(requestedSize.width() > 0 ? requestedSize.width() : kDefaultSize,
                 requestedSize.height() > 0 ? requestedSize.height() : kDefaultSize);
    QImage image(target, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds undefined pixels. A refused or missing icon stays a fully transparent
    // picture of the requested size.
    image.fill(Qt::transparent);
    if (!svg.isEmpty()) {
        QSvgRenderer renderer(svg);
        QPainter painter(&image);
        renderer.setAspectRatioMode(Qt::KeepAspectRatio);
        renderer.render(&painter);
    }
    if (size)
        *size = target;
    return image;
}

void IconProvider::install(QQmlEngine &engine)
{
    // The engine takes ownership of the provider.
    engine.addImageProvider(QStringLiteral("icons"), new IconProvider);
}

} // namespace kelvo
