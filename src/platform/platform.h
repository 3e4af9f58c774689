// The operating-system services as the rest of the kiosk uses them: the plain-C++ platform layer
// (native/native.h) with Qt types. Nothing outside src/platform includes native.h.
//
// Conventions: texts and paths are QString (UTF-8 on the native side); file contents and protected
// data are QByteArray; no function throws, failures come back as a Status or an empty optional
// with a description that never carries data.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace kelvo::platform {

struct Status {
    bool ok = false;
    QString error; // what failed, when ok is false
    explicit operator bool() const { return ok; }
};

// ---- Data protection (per user; plain JSON is told apart by looksProtected) ---------------------
bool looksProtected(const QByteArray &data);
Status protectData(const QByteArray &plain, QByteArray *blob);
Status unprotectData(const QByteArray &blob, QByteArray *plain); // tampered or foreign blobs fail

// ---- Processes (no shell is involved; arguments reach the program as they are) ------------------
struct ProcessOutput {
    bool started = false; // false: the program could not be run at all (see error)
    int exitCode = -1;
    QString standardOutput; // decoded from UTF-8, as the native layer hands it over
    QString standardError;
    QString error;
    bool timedOut = false;
};

// timeoutMs < 0: no time limit; otherwise the program is killed when it runs out (timedOut).
ProcessOutput runProcess(const QString &program, const QStringList &arguments, int timeoutMs = -1);
// Windows: the tool's full path in the system folder; Linux: the name.
QString systemToolPath(const QString &name);
Status startDetached(const QString &program, const QStringList &arguments);

// ---- Autostart, machine id, settings pages -----------------------------------------------------
// Registers the executable to start when the user logs on (the Run key on Windows, an XDG autostart
// entry on Linux). exitCode 0 means success; otherwise standardError says why.
ProcessOutput registerAutostart(const QString &valueName, const QString &executablePath);
std::optional<QString> readAutostart(const QString &valueName);
std::optional<QString> machineGuid();
// See native.h: the registry query with a time limit, and the parse of its output.
std::optional<QString> queryMachineGuid(const QString &program, const QStringList &arguments, int timeoutMs);
std::optional<QString> parseMachineGuidOutput(const QString &output);
Status requestPortraitOrientation();
// See native.h: freed heap memory back to the system.
void releaseFreedMemory();
// See native.h: what is freed later stays trimmable.
void keepFreedMemoryTrimmable();
std::optional<QString> parseRegQueryValue(const QString &output, const QString &valueName);
// page "" is the settings home, "network-wifi" the Wi-Fi page.
Status openSettings(const QString &page);

// ---- Folders and facts ---------------------------------------------------------------------------
std::optional<QString> environmentVariable(const QString &name);
QString publicDirectory();
QString documentsDirectory();
QString temporaryDirectory();
QString executablePath();
// The file name of a program of this system: base + ".exe" on Windows, base elsewhere.
QString executableFileName(const QString &base);
QString osVersion();
QString computerName();
// The version resource of the executable at path; where there is none (always on Linux), the
// application's own version (QCoreApplication::applicationVersion()).
QString executableVersion(const QString &path);

// ---- Files ---------------------------------------------------------------------------------------
QChar pathSeparator();
QString joinPath(const QString &a, const QString &b);
Status createDirectories(const QString &path);
bool fileExists(const QString &path);
Status readFile(const QString &path, QByteArray *content);
Status writeFileFlushed(const QString &path, const QByteArray &content);
Status removeFile(const QString &path); // ok when the file does not exist
Status copyFile(const QString &from, const QString &to);
Status renameFile(const QString &from, const QString &to);
// Writes content to path through path.tmp, keeping the previous version as path.bak; the new file
// takes the old one's place in one step, so the primary is never missing (see native.h).
Status replaceFileWithBackup(const QString &primary, const QByteArray &content);
// `from` takes the place of `to` in one step, durably (see native.h).
Status replaceFileAtomically(const QString &from, const QString &to);
// The steps of replaceFileWithBackup, as native::ReplaceStep; tests may watch them (or stop the
// process at one). An empty hook removes it.
enum class ReplaceStep { BackupMade, TemporaryWritten, Replaced };
void setReplaceStepHookForTests(std::function<void(ReplaceStep)> hook);

// See native.h: the session folder private to the kiosk's user, and the marker that a protected
// session was ever written by this user.
Status createSessionFolder(const QString &path);
Status markProtectedSessionWritten();
bool protectedSessionWritten();

// ---- Digest and the session folder ---------------------------------------------------------------
QString md5Hex(const QByteArray &bytes); // 32 lower-case hex digits
// md5Hex of the UTF-8 bytes of the lower-cased absolute executable path (Unicode lower case), or
// "default_fallback_kiosk_app" when the path is empty.
QString applicationId(const QString &executablePath);
QString applicationId(); // of the running executable
// publicDirectory()/KioskApp/<appId>, joined with the system's separator.
QString sessionFolder(const QString &appId);

// ---- Printers (see native.h) ----------------------------------------------------------------------
// The printers installed on this machine (Windows spooler; CUPS destinations on Linux).
Status listPrinters(QStringList *names);
// One raw job to the printer of exactly that name, or to the default printer for an empty name.
// Blocks until the spooler has taken the job: never call it on the UI thread.
Status printRaw(const QString &printerName, const QByteArray &data, const QString &documentName);

} // namespace kelvo::platform
