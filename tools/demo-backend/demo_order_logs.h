#pragma once

#include <QDate>
#include <QJsonArray>

// The demo's order logs for the staff prints (the daily report lists a day's orders of all
// kiosks): a few orders on each of the last seven days, in both order shapes the back office
// receives (the back office's "options" maps and the kiosk's own order items), with counter and
// card payments, a discount, a delivery fee and a void order.
namespace kelvo::demo {

QJsonArray demoOrderLogs(const QDate &today);

} // namespace kelvo::demo
