/*
 * Turns loosely typed record fields and dates into the texts the back office shows. isPresent
 * settles absent and null first, textOf and numberOf build on it, and the amount and detail date
 * formatters build on those. Two date readers are in use: parseIsoDateTime serves
 * formatReportDate, while the list and detail formats go through OrderMapReader, which also
 * decides which orders are void and how they are numbered. No function keeps changing state, so
 * the order of calls does not matter.
 */
#include "back_office/back_office_format.h"

#include "core/money.h"
#include "printing/order_map_reader.h"

#include <QRegularExpression>

#include <cmath>

namespace kelvo::BackOffice {

QString monthAbbreviation(int month)
{
    static const char *const names[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    // Guards the array access below; QDate::month() gives 0 for an invalid date, which would
    // otherwise read before the array.
    if (month < 1 || month > 12)
        return {};
    return QString::fromLatin1(names[month - 1]);
}

bool isPresent(const QVariant &value)
{
    // A JSON null becomes a valid variant that holds null, so both checks count. An empty text
    // still passes as present.
    return value.isValid() && !value.isNull();
}

QString textOf(const QVariant &value)
{
    if (!isPresent(value))
        return {};
    switch (value.typeId()) {
    case QMetaType::Double:
    case QMetaType::Float: {
        const double d = value.toDouble();
        // Whole numbers go through qint64 so that an id of 12.0 reads "12". Below 1e15 the cast
        // cannot overflow; larger, fractional or non-finite values take the 15-digit form, where
        // 2.50 gives "2.5".
        if (std::isfinite(d) && d == std::floor(d) && std::fabs(d) < 1e15)
            return QString::number(qint64(d));
        return QString::number(d, 'g', 15);
    }
    case QMetaType::Bool:
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    default:
        return value.toString();
    }
}

std::optional<double> numberOf(const QVariant &value)
{
    if (!isPresent(value))
        return std::nullopt;
    switch (value.typeId()) {
    case QMetaType::Double:
    case QMetaType::Float:
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong: {
        const double d = value.toDouble();
        return std::isfinite(d) ? std::optional<double>(d) : std::nullopt;
    }
    case QMetaType::QString: {
        bool ok = false;
        const double d = value.toString().trimmed().toDouble(&ok);
        return ok && std::isfinite(d) ? std::optional<double>(d) : std::nullopt;
    }
    // Booleans land here too: true is not read as 1.
    default:
        return std::nullopt;
    }
}

std::optional<QDateTime> parseIsoDateTime(const QString &text)
{
    // Groups 1 to 3 are the date, 4 to 7 hour, minute, second and fraction, 8 the zone. Seconds
    // and fraction are optional, and a zone may follow a bare date. The pattern checks digit
    // counts only; ranges are left to QDate and QTime.
    static const QRegularExpression pattern(QStringLiteral(
        "^(\\d{4})-(\\d{2})-(\\d{2})"
        "(?:[T ](\\d{2}):(\\d{2})(?::(\\d{2})(?:[.,](\\d{1,9}))?)?)?"
        "\\s*(Z|z|[+-]\\d{2}(?::?\\d{2})?)?$"));
    const QRegularExpressionMatch m = pattern.match(text.trimmed());
    if (!m.hasMatch())
        return std::nullopt;
    const QDate date(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
    if (!date.isValid())
        return std::nullopt;
    int hour = 0, minute = 0, second = 0, ms = 0;
    if (m.capturedLength(4) > 0) {
        hour = m.captured(4).toInt();
        minute = m.captured(5).toInt();
        if (m.capturedLength(6) > 0)
            second = m.captured(6).toInt();
        // The fraction is cut or padded to milliseconds: ".5" becomes "500", ".123456" becomes
        // "123". Without the padding ".5" would count as 5 ms.
        if (m.capturedLength(7) > 0)
            ms = m.captured(7).left(3).leftJustified(3, QLatin1Char('0')).toInt();
    }
    const QTime time(hour, minute, second, ms);
    if (!time.isValid())
        return std::nullopt;
    // Kept as written: a plain date-time without a time zone attached.
    QDateTime result(date, time, Qt::UTC);
    const QString zone = m.captured(8);
    if (!zone.isEmpty() && zone.compare(QLatin1String("Z"), Qt::CaseInsensitive) != 0) {
        const int sign = zone.startsWith(QLatin1Char('-')) ? -1 : 1;
        QString digits = zone.mid(1);
        // Dropping the colon lets "+05:30" and "+0530" both read as 5 and 30; "+05" leaves the
        // minutes at 0.
        digits.remove(QLatin1Char(':'));
        const int offsetHours = digits.left(2).toInt();
        const int offsetMinutes = digits.size() > 2 ? digits.mid(2, 2).toInt() : 0;
        Q_UNUSED(sign);
        // An offset out of range, such as "+24:00", makes the whole text unreadable even though
        // its value does not shift the result.
        if (offsetHours > 23 || offsetMinutes > 59)
            return std::nullopt;
        // As stated, like the order dates (OrderMapReader): the offset is not applied.
    }
    return result;
}

namespace {

QString two(int n)
{
    return QStringLiteral("%1").arg(n, 2, 10, QLatin1Char('0'));
}

} // namespace

QString formatListDateTime(const QVariant &value)
{
    // The same text as the receipt reprint prints for the order.
    return OrderMapReader::formatDateTime(value);
}

QString formatDetailDateTime(const QVariant &value)
{
    if (!isPresent(value))
        return {};
    const QString text = textOf(value);
    const std::optional<OrderMapReader::StatedDateTime> dt = OrderMapReader::parseDateTime(text);
    if (!dt)
        return text;
    const QDate d = dt->date;
    const QTime t = dt->time;
    return two(d.day()) + QLatin1Char('-') + two(d.month()) + QLatin1Char('-') + QString::number(d.year())
        + QStringLiteral("    ") + two(t.hour()) + QLatin1Char(':') + two(t.minute()) + QLatin1Char(':')
        + two(t.second());
}

QString formatChipDate(const QDate &date)
{
    if (!date.isValid())
        return {};
    return two(date.day()) + QLatin1Char(' ') + monthAbbreviation(date.month()) + QLatin1Char(' ')
        + QString::number(date.year());
}

QString formatReportDate(const QString &text)
{
    const std::optional<QDateTime> dt = parseIsoDateTime(text);
    if (!dt)
        return text;
    return formatChipDate(dt->date());
}

QString formatParamDate(const QDate &date)
{
    if (!date.isValid())
        return {};
    // The year is padded to four digits, so 987 gives "0987" and the parameter keeps its fixed
    // width.
    return QStringLiteral("%1-%2-%3").arg(date.year(), 4, 10, QLatin1Char('0')).arg(two(date.month()), two(date.day()));
}

bool isFailedOrder(const QVariantMap &order)
{
    return OrderMapReader(order).isVoid();
}

QString orderNumberOrVoid(const QVariantMap &order)
{
    return OrderMapReader(order).orderNumberText();
}

QString orderCardTitle(const QVariantMap &order)
{
    const QString number = orderNumberOrVoid(order);
    // The void text is matched exactly, so it must stay equal to what OrderMapReader returns. "57"
    // becomes "#57", and "#57" is left alone.
    if (number == QLatin1String("Void Orders") || number.startsWith(QLatin1Char('#')))
        return number;
    return QLatin1Char('#') + number;
}

QString orderTypeLabel(const QVariant &type)
{
    // Wraps the bare type in a one-field order so that the label rule stays in OrderMapReader
    // alone.
    return OrderMapReader(QVariantMap{{QStringLiteral("order_type"), type}}).orderTypeLabel();
}

QString amountText(const QVariant &amount)
{
    return Money::toFixed2(numberOf(amount).value_or(0));
}

QString moneyText(const QVariant &amount, const QString &currencySymbol)
{
    return currencySymbol + amountText(amount);
}

} // namespace kelvo::BackOffice
