/*
 * Filters a fixed list of orders by day, cuts one page out of the matches and serves the result
 * behind a bearer token check. The token is checked in the route handler, so calling the answer
 * function directly skips it.
 */
#include "fakes/fake_order_logs.h"

#include <QJsonObject>

#include <algorithm>

namespace kelvo {

FakeAnswer orderLogsAnswer(const QJsonArray &orders, const FakeRequest &request)
{
    const QString from = request.query.queryItemValue(QStringLiteral("from_date"));
    const QString to = request.query.queryItemValue(QStringLiteral("to_date"));
    bool ok = false;
    int limit = request.query.queryItemValue(QStringLiteral("limit")).toInt(&ok);
    if (!ok || limit < 1)
        limit = 20;
    limit = std::min(limit, 100);
    int page = request.query.queryItemValue(QStringLiteral("page")).toInt(&ok);
    if (!ok || page < 1)
        page = 1;

    QJsonArray matching;
    for (const QJsonValue &order : orders) {
        const QString day = order.toObject().value(QStringLiteral("created_at")).toString().left(10);
        // Days in yyyy-MM-dd form sort as text, so string comparison is enough, and both ends are
        // included. An order without created_at has an empty day, which any from_date excludes.
        if ((!from.isEmpty() && day < from) || (!to.isEmpty() && day > to))
            continue;
        matching.append(order);
    }
    QJsonArray pageOrders;
    for (qsizetype i = qsizetype(page - 1) * limit; i < matching.size() && pageOrders.size() < limit; ++i)
        pageOrders.append(matching.at(i));
    // Rounds up: 45 matches at 20 per page give 64 / 20 = 3 pages. No matches still count as one
    // page.
    const int lastPage = std::max(1, int((matching.size() + limit - 1) / limit));
    return FakeAnswer::ok(QJsonObject{{QStringLiteral("orders"), pageOrders},
                                      {QStringLiteral("total"), int(matching.size())},
                                      {QStringLiteral("current_page"), page},
                                      {QStringLiteral("last_page"), lastPage},
                                      {QStringLiteral("per_page"), limit}});
}

void installOrderLogs(FakeBackend &backend, const QString &token, const QJsonArray &orders)
{
    backend.on("GET", QString::fromLatin1(kFakeOrderLogsPath), [token, orders](const FakeRequest &request) {
        // A request without the header yields an empty token, so an empty configured token must be
        // refused explicitly or it would match.
        if (token.isEmpty() || request.bearerToken() != token)
            return FakeAnswer::failure(QStringLiteral("Unauthenticated."), 401);
        return orderLogsAnswer(orders, request);
    });
}

} // namespace kelvo
