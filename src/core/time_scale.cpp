/*
 * Holds one process-wide factor and applies it to waits.
 */
#include "core/time_scale.h"

#include <cmath>

namespace kelvo::TimeScale {

namespace {
double g_factor = 1.0;
}

double factor()
{
    return g_factor;
}

void setFactorForTests(double factor)
{
    g_factor = factor > 0 ? factor : 1.0;
}

int scaled(int milliseconds)
{
    if (milliseconds <= 0)
        return milliseconds;
    // Rounding 20 ms at 0.01 gives 0, lifted to 1.
    return std::max(1, int(std::lround(milliseconds * g_factor)));
}

} // namespace kelvo::TimeScale
