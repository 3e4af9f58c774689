#pragma once

#include "core/ordered_json.h"

#include <QDateTime>
#include <QString>

#include <QCoroTask>

#include <functional>
#include <optional>

namespace kelvo {

// Short problem reports to the backend ("kiosk/report-error"): program errors nothing handled
// ("crash"), going offline ("network_error"), taps without a response ("no_response") and printer
// failures ("printer_error"). The same kind from the same screen is sent at most once every
// 300 s. Reports are fire-and-forget: report() never throws, and a report that cannot be sent is
// only logged ("[CrashReport] ...").
class CrashReportService
{
public:
    CrashReportService() = delete;

    static constexpr qint64 kCooldownMs = 300'000;
    static constexpr int kSendTimeoutMs = 15'000;
    static constexpr const char *kPath = "kiosk/report-error";

    static constexpr const char *kCrash = "crash";
    static constexpr const char *kNetworkError = "network_error";
    static constexpr const char *kNoResponse = "no_response";
    static constexpr const char *kPrinterError = "printer_error";

    // Reports message as kind `type` from `screen` (default: AppState::currentScreenName()).
    // Completes when the report is done (sent, skipped or failed); callers need not wait.
    // The cooldown key (type + "|" + screen) counts as reported from the moment of the call, before
    // anything is sent, whether or not the report reaches the backend.
    static QCoro::Task<> report(QString message, QString type, std::optional<QString> screen = std::nullopt,
                                QString stackTrace = {});
    // "User tapped \"<action>\" but received no response." as "no_response" from the current
    // screen.
    static QCoro::Task<> reportNoResponse(QString action);

    // Adapters for the hooks that take reporters: the shell's error hooks (message, kind, stack)
    // and ErrorHandler's offline report (message, kind, screen). Both start the report and return.
    static std::function<void(const QString &, const QString &, const QString &)> shellReporter();
    static std::function<void(const QString &, const QString &, const QString &)> screenReporter();

    // The report body with its keys in the order the backend receives them.
    static OrderedJson buildBody(const QString &type, const QString &message, const QString &stackTrace,
                                 const QString &screen, const QDateTime &localTime);
    // "Windows <major>.<minor> (build <build>)" from the platform's "Windows <major>.<minor>.<build>";
    // another platform's text unchanged; "" when the version could not be read.
    static QString osVersionText(const QString &platformVersion);

    // Tests: the clock used for the cooldown and the timestamp (none: the real local time), and
    // forgetting every cooldown.
    static void setClockForTests(std::function<QDateTime()> clock);
    static void resetForTests();
};

} // namespace kelvo
