#pragma once

#include <QString>
#include <QStringList>

#include <QCoroTask>

#include <optional>

namespace kelvo {

// The kiosk's device id, the same across restarts of the same installation. Worked out once per
// process, from the first source that gives one:
//   1. "device_id" of an older installation's "kiosk_session.json" (or its ".bak") in the user's
//      documents folder (plain JSON; only read);
//   2. the machine's installation GUID: "WINDOWS-" + "MachineGuid" as "reg query" prints it
//      (Windows; on Linux the systemd machine id takes its place);
//   3. a new "KIOSK-xxxx-xxxx-xxxx-xxxx" from a secure random source, saved as the session's
//      "device_id" (where re-login finds it; get() itself does not read the current session).
// Never fails and logs nothing.
class DeviceId
{
public:
    DeviceId() = delete;

    static constexpr int kRegistryTimeoutMs = 10'000;
    static constexpr const char *kSessionFileName = "kiosk_session.json";

    static QCoro::Task<QString> get();

    // The sources, each on its own (get() tries them in this order).
    static std::optional<QString> fromSessionFile(const QString &documentsDirectory);
    // Runs the registry tool, waiting at most kRegistryTimeoutMs (scaled by TimeScale).
    static QCoro::Task<std::optional<QString>> fromRegistry();
    // "WINDOWS-" + the first group of "MachineGuid\s+REG_SZ\s+([a-fA-F0-9\-]+)" in the tool's output.
    static std::optional<QString> parseRegistryOutput(const QString &output);
    // "KIOSK-" and four groups of four lower-case hex digits.
    static QString generate();

    // Tests: run this program instead of the registry tool (also on Linux, where the machine id
    // file is read otherwise); an empty program restores the default. resetForTests() forgets the
    // cached id and the override.
    static void setRegistryCommandForTests(const QString &program, const QStringList &arguments);
    static void resetForTests();
};

} // namespace kelvo
