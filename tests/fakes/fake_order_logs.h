#pragma once

#include "fakes/fake_backend.h"

#include <QJsonArray>

namespace kelvo {

// The backend's order logs, "control-panel/order-logs", as a fake: GET with the kiosk's bearer
// token and the query "from_date" and "to_date" (days "yyyy-MM-dd", both optional), "limit"
// (default 20, at most 100), "page" (from 1) and "all_kiosks". It answers the orders whose
// "created_at" falls on those days, in the order given, one page of them:
// {"orders": [...], "total": n, "current_page": p, "last_page": k, "per_page": limit}.
// A missing or wrong token answers 401 "Unauthenticated.".
inline constexpr const char *kFakeOrderLogsPath = "control-panel/order-logs";

FakeAnswer orderLogsAnswer(const QJsonArray &orders, const FakeRequest &request);
void installOrderLogs(FakeBackend &backend, const QString &token, const QJsonArray &orders);

} // namespace kelvo
