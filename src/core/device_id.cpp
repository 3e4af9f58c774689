#include "core/device_id.h"

#include "core/kiosk_storage.h"
#include "core/time_scale.h"
#include "platform/platform.h"

#include <QDeadlineTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QFuture>
#include <QPromise>
#include <QThreadPool>
#include <QRandomGenerator>
#include <QRegularExpression>

#include <QCoroFuture>

#include <chrono>

namespace kelvo {

namespace {

struct State {
    QString cachedId;
    QString registryProgram; // test override
    QStringList registryArguments;
};

State &state()
{
    static State s;
    return s;
}

const QString kWindowsPrefix = QStringLiteral("WINDOWS-");

// The text of a JSON value as the id takes it: texts as they are, numbers in decimal.
QString textOf(const QJsonValue &value)
{
    switch (value.type()) {
    case QJsonValue::String:
        return value.toString();
    case QJsonValue::Double: {
        const double d = value.toDouble();
        const qint64 i = value.toInteger();
        return double(i) == d ? QString::number(i) : QString::number(d, 'g', QLocale::FloatingPointShortest);
    }
    case QJsonValue::Bool:
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case QJsonValue::Array:
    case QJsonValue::Object:
        return QString::fromUtf8(QJsonDocument::fromVariant(value.toVariant()).toJson(QJsonDocument::Compact));
    default:
        return {};
    }
}

// The registry query runs on a pool thread: it may take up to its time limit, and the UI thread
// must not wait that long. The query, its time limit and its parse are the platform layer's, the
// same code on every system (and the one the Windows checks run under Wine).
QCoro::Task<std::optional<QString>> queryOffTheUiThread(QString program, QStringList arguments, int timeoutMs)
{
    auto promise = std::make_shared<QPromise<std::optional<QString>>>();
    QFuture<std::optional<QString>> future = promise->future();
    promise->start();
    QThreadPool::globalInstance()->start([promise, program, arguments, timeoutMs] {
        promise->addResult(platform::queryMachineGuid(program, arguments, timeoutMs));
        promise->finish();
    });
    const std::optional<QString> guid = co_await future;
    if (!guid || guid->trimmed().isEmpty())
        co_return std::nullopt;
    co_return kWindowsPrefix + guid->trimmed();
}

} // namespace

std::optional<QString> DeviceId::fromSessionFile(const QString &documentsDirectory)
{
    if (documentsDirectory.isEmpty())
        return std::nullopt;
    const QString primary = platform::joinPath(documentsDirectory, QString::fromLatin1(kSessionFileName));
    for (const QString &path : {primary, primary + QStringLiteral(".bak")}) {
        if (!platform::fileExists(path))
            continue;
        QByteArray content;
        if (!platform::readFile(path, &content))
            continue;
        const QString text = QString::fromUtf8(content);
        if (text.trimmed().isEmpty())
            continue;
        const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8());
        if (!doc.isObject())
            continue;
        const QString id = textOf(doc.object().value(QLatin1String("device_id"))).trimmed();
        if (!id.isEmpty())
            return id;
    }
    return std::nullopt;
}

std::optional<QString> DeviceId::parseRegistryOutput(const QString &output)
{
    const std::optional<QString> guid = platform::parseMachineGuidOutput(output);
    if (!guid)
        return std::nullopt;
    return kWindowsPrefix + *guid;
}

QCoro::Task<std::optional<QString>> DeviceId::fromRegistry()
{
    const State &s = state();
    const int timeoutMs = TimeScale::scaled(kRegistryTimeoutMs);
    if (!s.registryProgram.isEmpty())
        co_return co_await queryOffTheUiThread(s.registryProgram, s.registryArguments, timeoutMs);
#ifdef Q_OS_WIN
    co_return co_await queryOffTheUiThread(
        platform::systemToolPath(QStringLiteral("reg.exe")),
        {QStringLiteral("query"), QStringLiteral("HKLM\\SOFTWARE\\Microsoft\\Cryptography"), QStringLiteral("/v"),
         QStringLiteral("MachineGuid")},
        timeoutMs);
#else
    // No registry here: the machine id file is read directly, which cannot hang.
    const std::optional<QString> id = platform::machineGuid();
    if (!id || id->trimmed().isEmpty())
        co_return std::nullopt;
    co_return kWindowsPrefix + id->trimmed();
#endif
}

QString DeviceId::generate()
{
    QRandomGenerator *random = QRandomGenerator::system(); // the operating system's secure source
    QStringList groups;
    for (int i = 0; i < 4; ++i)
        groups << QStringLiteral("%1").arg(random->bounded(65536u), 4, 16, QLatin1Char('0'));
    return QStringLiteral("KIOSK-") + groups.join(QLatin1Char('-'));
}

QCoro::Task<QString> DeviceId::get()
{
    if (!state().cachedId.isEmpty())
        co_return state().cachedId;

    std::optional<QString> id = fromSessionFile(platform::documentsDirectory());
    if (!id)
        id = co_await fromRegistry();
    // A call that overlapped this one may have settled the id meanwhile: keep one id per process.
    if (!state().cachedId.isEmpty())
        co_return state().cachedId;
    if (!id) {
        id = generate();
        // Never throws; a failed save is logged by the storage.
        KioskStorage::update([&id](QVariantMap &now) { now.insert(QStringLiteral("device_id"), *id); });
    }
    state().cachedId = *id;
    co_return *id;
}

void DeviceId::setRegistryCommandForTests(const QString &program, const QStringList &arguments)
{
    state().registryProgram = program;
    state().registryArguments = arguments;
}

void DeviceId::resetForTests()
{
    state() = State{};
}

} // namespace kelvo
