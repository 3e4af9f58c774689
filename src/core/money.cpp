#include "core/money.h"


#include <charconv>
#include <cmath>
#include <limits>
#include <string>

namespace kelvo {

namespace {

// All significant digits a double carries reliably (DBL_DIG).
constexpr int kSignificantDigits = 15;

// |amount| x 10^places rounded half away from zero, as decimal digits without leading zeros.
struct Scaled
{
    bool negative = false;
    std::string digits; // "0" for zero
};

Scaled scaleAndRound(double amount, int places)
{
    Scaled result;
    if (!std::isfinite(amount))
        amount = 0;

    // "-d.dddddddddddddde+XX": one digit before the point, 14 after, then the exponent.
    char buf[64];
    const auto written = std::to_chars(buf, buf + sizeof buf, amount, std::chars_format::scientific,
                                       kSignificantDigits - 1);
    const std::string_view text(buf, size_t(written.ptr - buf));

    size_t pos = 0;
    if (text[pos] == '-') {
        result.negative = true;
        ++pos;
    }
    std::string mantissa;
    mantissa.reserve(kSignificantDigits);
    for (; pos < text.size() && text[pos] != 'e'; ++pos) {
        if (text[pos] != '.')
            mantissa.push_back(text[pos]);
    }
    int exponent = 0;
    std::from_chars(text.data() + pos + 1 + (text[pos + 1] == '+' ? 1 : 0), text.data() + text.size(), exponent);

    // mantissa is d1 d2 ... d15 and |amount| = d1.d2...d15 x 10^exponent, so the wanted number
    // |amount| x 10^places is the mantissa read as an integer times 10^shift.
    const int shift = exponent + places - (kSignificantDigits - 1);
    std::string digits;
    if (shift >= 0) {
        digits = mantissa + std::string(size_t(shift), '0');
    } else {
        const int dropped = -shift;
        const int kept = int(mantissa.size()) - dropped;
        // The first dropped digit decides; beyond the mantissa it is a leading zero.
        const char firstDropped = kept >= 0 ? mantissa[size_t(kept)] : '0';
        digits = kept > 0 ? mantissa.substr(0, size_t(kept)) : std::string("0");
        if (firstDropped >= '5') {
            // Add one to the magnitude: away from zero for either sign.
            int i = int(digits.size()) - 1;
            while (i >= 0 && digits[size_t(i)] == '9') {
                digits[size_t(i)] = '0';
                --i;
            }
            if (i >= 0)
                ++digits[size_t(i)];
            else
                digits.insert(digits.begin(), '1');
        }
    }

    const size_t firstNonZero = digits.find_first_not_of('0');
    result.digits = firstNonZero == std::string::npos ? std::string("0") : digits.substr(firstNonZero);
    if (result.digits == "0")
        result.negative = false;
    return result;
}

std::string fixedText(double amount, int places)
{
    const Scaled s = scaleAndRound(amount, places);
    std::string digits = s.digits;
    if (digits.size() <= size_t(places))
        digits.insert(0, size_t(places) + 1 - digits.size(), '0');
    std::string text = s.negative ? "-" : "";
    text += digits.substr(0, digits.size() - size_t(places));
    if (places > 0) {
        text += '.';
        text += digits.substr(digits.size() - size_t(places));
    }
    return text;
}

} // namespace

double Money::round2(double amount)
{
    const std::string text = fixedText(amount, 2);
    double value = 0;
    // The shortest double nearest to the decimal text, e.g. 2.68 for "2.68".
    std::from_chars(text.data(), text.data() + text.size(), value);
    return value;
}

QString Money::toFixed2(double amount)
{
    return QString::fromStdString(fixedText(amount, 2));
}

QString Money::format(double amount, const QString &currencySymbol)
{
    const QString fixed = toFixed2(amount);
    if (fixed.startsWith(QLatin1Char('-')))
        return QLatin1Char('-') + currencySymbol + fixed.mid(1);
    return currencySymbol + fixed;
}

bool Money::hasNoMinorUnits(const QString &currencyCode)
{
    const QString code = currencyCode.toUpper();
    return code == QLatin1String("JPY") || code == QLatin1String("KRW")
        || code == QLatin1String("VND") || code == QLatin1String("IDR");
}

qint64 Money::toMinorUnits(double amount, const QString &currencyCode)
{
    const Scaled s = scaleAndRound(amount, hasNoMinorUnits(currencyCode) ? 0 : 2);
    constexpr qint64 max = std::numeric_limits<qint64>::max();
    qint64 value = 0;
    for (const char c : s.digits) {
        const int digit = c - '0';
        if (value > (max - digit) / 10)
            return s.negative ? std::numeric_limits<qint64>::min() : max;
        value = value * 10 + digit;
    }
    return s.negative ? -value : value;
}

std::optional<QString> Money::currencyCodeFromSymbol(const QString &currencySymbol)
{
    if (currencySymbol == QStringLiteral("£"))
        return QStringLiteral("GBP");
    if (currencySymbol == QStringLiteral("€"))
        return QStringLiteral("EUR");
    if (currencySymbol == QStringLiteral("$"))
        return QStringLiteral("USD");
    if (currencySymbol == QStringLiteral("¥"))
        return QStringLiteral("JPY");
    if (currencySymbol == QStringLiteral("₹"))
        return QStringLiteral("INR");
    if (currencySymbol == QStringLiteral("₩"))
        return QStringLiteral("KRW");
    return std::nullopt;
}

} // namespace kelvo
