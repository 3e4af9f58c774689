// What the Teya tests share: running a client call to its end and keeping its value or its error.
#pragma once

#include "payments/teya/teya_service.h"

#include <QString>

#include <QCoroTask>

#include <optional>

namespace kelvo::test {

// Runs a Teya client call to its end and turns its value or its exception into plain fields that a
// test can compare. Fields that don't apply keep their defaults: httpStatus stays -1 when the
// exception carries none, and lost and neverSent are filled from a TeyaError alone.
template <typename T>
struct TeyaOutcome
{
    std::optional<T> value;
    bool failed = false;
    bool unauthorizedClient = false;
    bool reAuthRequired = false;
    QString error;
    int httpStatus = -1;
    bool lost = false;
    bool neverSent = false;
    FailureKind kind = FailureKind::Other;
};

template <typename T>
TeyaOutcome<T> runTeya(QCoro::Task<T> task)
{
    TeyaOutcome<T> out;
    // The lambda holds the task and the outcome by reference. That works because waitFor returns
    // only when the coroutine has ended, so both outlive it.
    QCoro::waitFor([&]() -> QCoro::Task<> {
        // The first handler that matches wins, so std::exception has to stay last.
        try {
            out.value = co_await std::move(task);
        } catch (const TeyaUnauthorizedClientException &e) {
            out.failed = true;
            out.unauthorizedClient = true;
            out.error = e.message();
            out.httpStatus = e.httpStatus();
            out.kind = e.kind();
        } catch (const TeyaError &e) {
            out.failed = true;
            out.error = e.text();
            out.httpStatus = e.httpStatus();
            out.lost = e.isLost();
            out.neverSent = e.neverSent();
            out.kind = e.kind();
        } catch (const TeyaReAuthRequiredException &e) {
            out.failed = true;
            out.reAuthRequired = true;
            out.error = e.text();
        } catch (const std::exception &e) {
            out.failed = true;
            out.error = QString::fromUtf8(e.what());
        }
    }());
    return out;
}

inline const QString kClientId = QStringLiteral("teya-client");
// A "+", an "&" and a "=" in the secret must arrive as they are.
inline const QString kClientSecret = QStringLiteral("s3cr+et&key=1");

inline TeyaClient client()
{
    return TeyaClient{kClientId, kClientSecret};
}

} // namespace kelvo::test
