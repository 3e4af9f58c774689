// A screen's stated looks as a table: which item, which of its properties, and the value the screen
// must show. Read from the live items, so a drifted colour, size, radius or icon fails with the
// row that names it.
#pragma once

#include <QColor>
#include <QFont>
#include <QQuickItem>
#include <QTest>
#include <QUrl>
#include <QVariant>

#include <cmath>
#include <functional>
#include <initializer_list>

namespace kelvo::test {

struct Drawn
{
    const char *item;
    const char *property;
    QVariant expected; // a QColor compares as ARGB, a number to 0.01, anything else as text
};

// An icon's source as the Icon component builds it: the SVG's name and the colour it is drawn in.
inline QString iconSource(const QString &name, const QColor &color)
{
    return QStringLiteral("image://icons/%1/%2").arg(name, color.name(QColor::HexRgb).mid(1));
}

inline QColor argb(const char *hex) { return QColor(QString::fromLatin1(hex)); }

// A property by its path: "color", "border.color", "font.pixelSize", "font.weight".
inline QVariant drawnProperty(QObject *object, const QString &path)
{
    const QStringList steps = path.split(QLatin1Char('.'));
    QVariant value = object->property(qPrintable(steps.first()));
    for (qsizetype i = 1; i < steps.size() && value.isValid(); ++i) {
        if (value.typeId() == QMetaType::QFont) {
            const QFont font = value.value<QFont>();
            value = steps[i] == QLatin1String("pixelSize") ? QVariant(font.pixelSize())
                  : steps[i] == QLatin1String("weight")    ? QVariant(int(font.weight()))
                                                           : QVariant();
        } else if (QObject *inner = value.value<QObject *>()) {
            value = inner->property(qPrintable(steps[i]));
        } else {
            value = QVariant();
        }
    }
    return value;
}

// Checks every row; find(name) gives the live item of that name or nullptr.
inline void checkDrawn(const std::function<QQuickItem *(const char *)> &find, std::initializer_list<Drawn> rows)
{
    for (const Drawn &row : rows) {
        const QString where = QStringLiteral("%1.%2").arg(QLatin1String(row.item), QLatin1String(row.property));
        QQuickItem *item = find(row.item);
        QVERIFY2(item, qPrintable(where + QStringLiteral(": no such item")));
        const QVariant actual = drawnProperty(item, QLatin1String(row.property));
        QVERIFY2(actual.isValid(), qPrintable(where + QStringLiteral(": no such property")));
        if (row.expected.typeId() == QMetaType::QColor) {
            const QColor want = row.expected.value<QColor>();
            const QColor got = actual.value<QColor>();
            QVERIFY2(got.rgba() == want.rgba(),
                     qPrintable(QStringLiteral("%1 is %2, not %3").arg(where, got.name(QColor::HexArgb), want.name(QColor::HexArgb))));
        } else if (row.expected.typeId() == QMetaType::Int || row.expected.typeId() == QMetaType::Double) {
            const double want = row.expected.toDouble();
            const double got = actual.toDouble();
            QVERIFY2(std::abs(got - want) < 0.01, qPrintable(QStringLiteral("%1 is %2, not %3").arg(where).arg(got).arg(want)));
        } else {
            const QString got = actual.typeId() == QMetaType::QUrl ? actual.toUrl().toString() : actual.toString();
            QVERIFY2(got == row.expected.toString(),
                     qPrintable(QStringLiteral("%1 is \"%2\", not \"%3\"").arg(where, got, row.expected.toString())));
        }
    }
}

} // namespace kelvo::test
