#include "payments/worldpay/worldpay_drawings.h"

#include <algorithm>

namespace kelvo {

WorldpayTerminalShape WorldpayTerminalShape::forSize(qreal a, qreal b)
{
    WorldpayTerminalShape s;
    s.width = a;
    s.height = b;
    s.radius = 0.1 * a;
    s.key = std::clamp(0.18 * a, 10.0, 16.0);
    s.keyHeight = 0.7 * s.key;
    // The parts stand one under the other, after a gap of 0.04 b from the top and gaps of 0.02,
    // 0.03 and 0.025 b between them; the keypad's rows keep the last of those gaps.
    const qreal side = 0.1 * a;
    const qreal inner = a - 2 * side;
    s.slot = QRectF(0.22 * a, 0.04 * b, a - 2 * 0.22 * a, 0.1 * b);
    s.screen = QRectF(side, s.slot.bottom() + 0.02 * b, inner, 0.22 * b);
    s.functionKeys = QRectF(side, s.screen.bottom() + 0.03 * b, inner, s.keyHeight);
    s.keyRowGap = 0.025 * b;
    s.keypad = QRectF(side, s.functionKeys.bottom() + 0.025 * b, inner,
                      kKeypadRows * s.keyHeight + (kKeypadRows - 1) * s.keyRowGap);
    s.keyColumnGap = std::max(0.0, (inner - kKeysPerRow * s.key) / (kKeysPerRow - 1));
    return s;
}

WorldpayCardShape WorldpayCardShape::forSize(qreal a, qreal b)
{
    WorldpayCardShape s;
    s.width = a;
    s.height = b;
    s.radius = 0.08 * a;
    const qreal inset = 0.1 * a;
    s.chip = QRectF(inset, inset, 0.3 * a, 0.22 * b);
    const qreal stripeHeight = 0.12 * b;
    s.stripe = QRectF(inset, b - inset - stripeHeight, 0.75 * a, stripeHeight);
    return s;
}

} // namespace kelvo
