#pragma once

#include <QMetaType>
#include <QRectF>
#include <QtQml/qqmlregistration.h>

namespace kelvo {

// Where the parts of the drawn card terminal of the Worldpay "present your card" view sit, for a
// drawing a wide and b high: from the top a dark card slot, the screen, a row of three function
// keys and a keypad of four rows of three keys. A plain value the drawing binds to
// (WorldpayTerminalDrawing.qml).
class WorldpayTerminalShape
{
    Q_GADGET
    QML_VALUE_TYPE(worldpayTerminalShape)
    Q_PROPERTY(qreal width MEMBER width CONSTANT)
    Q_PROPERTY(qreal height MEMBER height CONSTANT)
    Q_PROPERTY(qreal radius MEMBER radius CONSTANT)
    Q_PROPERTY(QRectF slot MEMBER slot CONSTANT)
    Q_PROPERTY(QRectF screen MEMBER screen CONSTANT)
    Q_PROPERTY(QRectF functionKeys MEMBER functionKeys CONSTANT)
    Q_PROPERTY(QRectF keypad MEMBER keypad CONSTANT)
    Q_PROPERTY(qreal key MEMBER key CONSTANT)
    Q_PROPERTY(qreal keyHeight MEMBER keyHeight CONSTANT)
    Q_PROPERTY(qreal keyColumnGap MEMBER keyColumnGap CONSTANT)
    Q_PROPERTY(qreal keyRowGap MEMBER keyRowGap CONSTANT)
    Q_PROPERTY(qreal keyRadius MEMBER keyRadius CONSTANT)

public:
    static constexpr int kKeypadRows = 4;
    static constexpr int kKeysPerRow = 3;
    static constexpr qreal kKeyRadius = 3;

    qreal width = 0;
    qreal height = 0;
    qreal radius = 0;       // 0.1 a
    QRectF slot;            // 0.1 b high, 0.22 a in from each side
    QRectF screen;          // 0.22 b high, 0.1 a in from each side
    QRectF functionKeys;    // the green, orange and red keys
    QRectF keypad;          // four rows of three, 0.1 a in from each side
    qreal key = 0;          // k = 0.18 a, 10 to 16
    qreal keyHeight = 0;    // 0.7 k
    qreal keyColumnGap = 0; // the keys of a row spread over its width
    qreal keyRowGap = 0;
    qreal keyRadius = kKeyRadius;

    static WorldpayTerminalShape forSize(qreal a, qreal b);
    bool operator==(const WorldpayTerminalShape &) const = default;
};

// The drawn payment card beside the terminal, a wide and b high: a gold chip at the top left and
// a translucent stripe along the bottom, both 0.1 a in from the edges.
class WorldpayCardShape
{
    Q_GADGET
    QML_VALUE_TYPE(worldpayCardShape)
    Q_PROPERTY(qreal width MEMBER width CONSTANT)
    Q_PROPERTY(qreal height MEMBER height CONSTANT)
    Q_PROPERTY(qreal radius MEMBER radius CONSTANT)
    Q_PROPERTY(QRectF chip MEMBER chip CONSTANT)
    Q_PROPERTY(QRectF stripe MEMBER stripe CONSTANT)

public:
    qreal width = 0;
    qreal height = 0;
    qreal radius = 0; // 0.08 a
    QRectF chip;      // 0.3 a by 0.22 b
    QRectF stripe;    // 0.75 a by 0.12 b

    static WorldpayCardShape forSize(qreal a, qreal b);
    bool operator==(const WorldpayCardShape &) const = default;
};

} // namespace kelvo

Q_DECLARE_METATYPE(kelvo::WorldpayTerminalShape)
Q_DECLARE_METATYPE(kelvo::WorldpayCardShape)
