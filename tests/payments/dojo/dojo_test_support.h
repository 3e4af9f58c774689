// What the Dojo tests share: running a client call to its end and keeping its value or its error.
#pragma once

#include "payments/dojo/dojo_service.h"

#include <QString>

#include <QCoroTask>

#include <optional>

namespace kelvo::test {

template <typename T>
struct CallOutcome
{
    std::optional<T> value;
    bool failed = false;
    QString error;
    int httpStatus = -1;
    bool lost = false;
    FailureKind kind = FailureKind::Other;
};

// Runs the call in a nested event loop until it has ended.
template <typename T>
CallOutcome<T> runCall(QCoro::Task<T> task)
{
    CallOutcome<T> out;
    QCoro::waitFor([&]() -> QCoro::Task<> {
        try {
            out.value = co_await std::move(task);
        } catch (const DojoError &e) {
            out.failed = true;
            out.error = e.text();
            out.httpStatus = e.httpStatus();
            out.lost = e.isLost();
            out.kind = e.kind();
        } catch (const std::exception &e) {
            out.failed = true;
            out.error = QString::fromUtf8(e.what());
        }
    }());
    return out;
}

inline DojoCredentials credentials(const QString &reseller = QStringLiteral("res-1"),
                                   const QString &softwareHouse = QStringLiteral("sh-1"))
{
    return DojoCredentials{QStringLiteral("sk_sandbox_secret_key"), reseller, softwareHouse};
}

} // namespace kelvo::test
