/*
 * Turns an error into one JSON POST to the backend and holds back repeats of the same kind from
 * the same screen. report() works in a fixed order: it picks the screen, checks and records the
 * cooldown key, builds the body, fetches the token, sends once and logs the outcome. The reporter
 * adapters start it through reportQuietly(), which ends any exception in the log. Cooldown times
 * and the test clock share one static State.
 */
#include "core/crash_report_service.h"
#include "core/detached_task.h"

#include "core/app_state.h"
#include "core/kiosk_config.h"
#include "platform/platform.h"
#include "core/kiosk_api.h"
#include "core/log_masking.h"

#include <QDebug>
#include <QHash>
#include <QNetworkRequest>
#include <QRegularExpression>

namespace kelvo {

namespace {

struct State {
    QHash<QString, QDateTime> lastReportTimes; // kept for the life of the process
    std::function<QDateTime()> clock;
};

State &state()
{
    static State s;
    return s;
}

QDateTime now()
{
    const State &s = state();
    return s.clock ? s.clock() : QDateTime::currentDateTime();
}

void logInfo(const QString &line)
{
    qInfo().noquote() << line;
}

void logWarning(const QString &line)
{
    qWarning().noquote() << line;
}

} // namespace

QString CrashReportService::osVersionText(const QString &platformVersion)
{
    // Anchored at both ends, so only the full three-number form is rewritten: "Windows 10.0.19045"
    // becomes "Windows 10.0 (build 19045)". "Windows 10.0" does not match and ends as an empty
    // text below.
    static const QRegularExpression windows(QStringLiteral(R"(^Windows (\d+)\.(\d+)\.(\d+)$)"));
    const QString text = platformVersion.trimmed();
    const QRegularExpressionMatch m = windows.match(text);
    if (m.hasMatch())
        return QStringLiteral("Windows %1.%2 (build %3)").arg(m.captured(1), m.captured(2), m.captured(3));
    // "Windows" alone is what the platform answers when it could not read the version.
    if (text.isEmpty() || text.startsWith(QLatin1String("Windows")))
        return {};
    return text;
}

OrderedJson CrashReportService::buildBody(const QString &type, const QString &message, const QString &stackTrace,
                                          const QString &screen, const QDateTime &localTime)
{
    QString deviceModel = platform::computerName().trimmed();
    QString osVersion = osVersionText(platform::osVersion());
    // Model and version go out together or not at all: a readable computer name with an unreadable
    // version sends both as empty strings.
    if (deviceModel.isEmpty() || osVersion.isEmpty())
        deviceModel = osVersion = QString();

    return OrderedJson::object({
        {"error_type", type},
        {"error_message", message},
        {"stack_trace", stackTrace},
        {"current_screen", screen},
        {"device_model", deviceModel},
        {"os_version", osVersion},
        {"app_version", AppState::appVersion()},
        {"kiosk_name", KioskConfig::kioskName()},
        {"timestamp", AppState::reportTimestamp(localTime)},
    });
}

QCoro::Task<> CrashReportService::report(QString message, QString type, std::optional<QString> screen,
                                         QString stackTrace)
{
    static const QString kLog = QStringLiteral("[CrashReport] ");
    const QString screenName = screen ? *screen : AppState::currentScreenName();
    // For example "printer_error|Menu". The message is not part of the key, so two different
    // printer errors on one screen share a cooldown.
    const QString key = type + QLatin1Char('|') + screenName;
    const QDateTime time = now();

    State &s = state();
    const auto last = s.lastReportTimes.constFind(key);
    // Exactly 300000 ms after the last report the next one passes; at 299999 ms it is skipped. A
    // skip leaves the stored time alone, so an error that keeps repeating is still reported about
    // every five minutes.
    if (last != s.lastReportTimes.constEnd() && last.value().msecsTo(time) < kCooldownMs) {
        logInfo(kLog + QStringLiteral("Skipping duplicate: %1 (cooldown %2m)").arg(key).arg(kCooldownMs / 60'000));
        co_return;
    }
    // Recorded before the first wait: two reports of the same key started together send once.
    s.lastReportTimes.insert(key, time);

    const OrderedJson body = buildBody(type, message, stackTrace, screenName, time);

    // Without a token the report ends here silently, and its key stays recorded.
    const std::optional<QString> token = KioskApi::token();
    if (!token)
        co_return;

    QNetworkRequest request(QUrl(KioskApi::apiRoot() + QLatin1String(kPath)));
    request.setRawHeader("Authorization", "Bearer " + token->toUtf8());
    request.setRawHeader("Accept", "application/json");
    request.setRawHeader("Content-Type", "application/json");

    const KioskApiReply reply = co_await KioskApi::sendOnce(request, "POST", body.toJson(), kSendTimeoutMs);
    if (reply.answered)
        logInfo(kLog + QStringLiteral("Sent: ") + key);
    else
        logWarning(kLog + QStringLiteral("Failed to send report: ") + maskSecrets(reply.errorText));
}

QCoro::Task<> CrashReportService::reportNoResponse(QString action)
{
    // The action appears only in the message, so taps on two different buttons of one screen count
    // as the same report during the cooldown.
    co_await report(QStringLiteral("User tapped \"%1\" but received no response.").arg(action),
                    QString::fromLatin1(kNoResponse));
}

namespace {

// The reporters run from the error hook itself: a report that failed must not go back to the hook
// (it would report itself again), so its error is only logged.
QCoro::Task<> reportQuietly(QCoro::Task<> report)
{
    try {
        // The task keeps its exception until it is awaited, so the await has to sit inside the try
        // block.
        co_await report;
    } catch (...) {
        logWarning(QStringLiteral("[CrashReport] Failed to send report: ") + maskSecrets(currentExceptionText()));
    }
}

} // namespace

std::function<void(const QString &, const QString &, const QString &)> CrashReportService::shellReporter()
{
    return [](const QString &message, const QString &kind, const QString &stack) {
        // The returned task is dropped on purpose: the coroutine has already started and owns
        // copies of the hook's arguments.
        reportQuietly(report(message, kind, std::nullopt, stack));
    };
}

std::function<void(const QString &, const QString &, const QString &)> CrashReportService::screenReporter()
{
    return [](const QString &message, const QString &kind, const QString &screen) {
        // An empty name must become nullopt, because report() uses an engaged but empty screen as
        // it stands instead of asking for the current one.
        reportQuietly(report(message, kind, screen.isEmpty() ? std::nullopt : std::optional<QString>(screen)));
    };
}

void CrashReportService::setClockForTests(std::function<QDateTime()> clock)
{
    state().clock = std::move(clock);
}

void CrashReportService::resetForTests()
{
    // Drops the test clock along with the cooldowns, so a test that needs both must reset first
    // and set its clock afterwards.
    state() = State{};
}

} // namespace kelvo
