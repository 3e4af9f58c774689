// The operating-system services the kiosk needs, in plain C++ (standard library only) so that the
// Windows implementation compiles with mingw-w64 and is tested under Wine without Qt. Qt code uses
// them through platform.h; nothing else in the program knows which operating system it runs on.
//
// Implementations: native_win.cpp (Win32), native_linux.cpp (POSIX, libsodium), native_common.cpp
// (both). No function throws; failures come back as results with a description.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kelvo::native {

using Bytes = std::vector<std::uint8_t>;

// A result with a description of the failure when ok is false. Descriptions never carry data.
struct Status {
    bool ok = false;
    std::string error;
};

// ---- Data protection ------------------------------------------------------------------------
// Windows: CryptProtectData in the current user's scope (CRYPTPROTECT_UI_FORBIDDEN).
// Linux: authenticated encryption (libsodium secretbox) under a per-user key file created 0600.
// A protected blob starts with kProtectedMagic so that plain JSON (which starts with '{' or
// white space) is told apart from it.
inline constexpr char kProtectedMagic[] = "KVP1";

bool looksProtected(const Bytes &data);
Status protectData(const Bytes &plain, Bytes &blob);
Status unprotectData(const Bytes &blob, Bytes &plain); // tampered or foreign blobs fail

// ---- Processes --------------------------------------------------------------------------------
struct ProcessOutput {
    bool started = false; // false: the program could not be run at all (see error)
    int exitCode = -1;
    std::string standardOutput;
    std::string standardError;
    std::string error;
    bool timedOut = false; // the time limit ran out: the program was stopped
};

// Runs a program with arguments (no shell) and waits for it to exit; with timeoutMs >= 0 at most
// that long, after which the program is killed and timedOut is set.
ProcessOutput runProcess(const std::string &program, const std::vector<std::string> &arguments,
                         int timeoutMs = -1);
// Starts a program with arguments (no shell), not waiting and not tied to this process.
Status startDetached(const std::string &program, const std::vector<std::string> &arguments);

// ---- Registry-backed facts --------------------------------------------------------------------
// The full path of a tool of the system folder (Windows: <System32>\\<name>, so that a program of
// that name in the application's or the current folder is never started instead); Linux: name.
std::string systemToolPath(const std::string &name);

// Windows: runs "<System32>\\reg.exe" "add" "HKCU\Software\Microsoft\Windows\CurrentVersion\Run" "/v" <valueName>
// "/d" "\"<executablePath>\"" "/f" and reports its exit code and error output.
// Linux: writes an XDG autostart entry named after valueName that starts executablePath.
ProcessOutput registerAutostart(const std::string &valueName, const std::string &executablePath);
// The autostart command registered under valueName, or nothing (used by tests and diagnostics).
std::optional<std::string> readAutostart(const std::string &valueName);

// Windows: queryMachineGuid("<System32>\\reg.exe", {"query", "HKLM\\SOFTWARE\\Microsoft\\Cryptography",
// "/v", "MachineGuid"}, kMachineGuidTimeoutMs). Linux: the content of /etc/machine-id (else
// /var/lib/dbus/machine-id), trimmed.
inline constexpr int kMachineGuidTimeoutMs = 10'000;
std::optional<std::string> machineGuid();
// Runs the registry query (or a stand-in in tests) for at most timeoutMs; exit code 0 and a
// match of parseMachineGuidOutput give the GUID, anything else (not started, time limit, other
// exit code, no match) nothing.
std::optional<std::string> queryMachineGuid(const std::string &program, const std::vector<std::string> &arguments,
                                            int timeoutMs);
// The first group of "MachineGuid\s+REG_SZ\s+([a-fA-F0-9\-]+)" (case-sensitive) in the output.
std::optional<std::string> parseMachineGuidOutput(const std::string &output);
// Parses the output of "reg query ... /v MachineGuid" ("    MachineGuid    REG_SZ    <guid>").
std::optional<std::string> parseRegQueryValue(const std::string &output, const std::string &valueName);

// ---- Settings pages ---------------------------------------------------------------------------
// page "" is the settings home, "network-wifi" the Wi-Fi page.
// Windows: "<System32>\\cmd.exe" "/c" "start" "ms-settings:<page>". Linux: the desktop's settings program.
Status openSettings(const std::string &page);

// ---- Folders and facts about the machine ------------------------------------------------------
std::optional<std::string> environmentVariable(const std::string &name);
// Windows: %PUBLIC%, else "C:\Users\Public". Linux: $PUBLIC, else $XDG_DATA_HOME (or
// ~/.local/share) + "/kelvo-kiosk/public".
std::string publicDirectory();
std::string documentsDirectory();
std::string temporaryDirectory();
std::string executablePath(); // absolute path of the running executable
std::string osVersion();      // e.g. "Windows 10.0.19045" or "Linux 6.1.0"
std::string computerName();
// The version from the executable's version resource (Windows) or "" when there is none.
std::string executableVersion(const std::string &path);
// Asks the system to keep the display in portrait (Windows: SetDisplayAutoRotationPreferences
// with portrait; a system without auto-rotation refuses). Linux: nothing to do.
Status requestPortraitOrientation();
// Hands memory the process has freed back to the system (Linux: glibc keeps freed heap pages of
// every thread's arena resident until trimmed; Windows: HeapCompact on the process heap). Cheap
// enough for a pause in the app, not for every frame; safe from any thread.
void releaseFreedMemory();
// Keeps what threads free trimmable from now on (Linux: glibc otherwise raises its trim and mmap
// thresholds as large blocks come and go, up to tens of MB, and never trims the top of another
// thread's arena on request, so each thread that once held video frames keeps megabytes resident
// after it ended; the thresholds are fixed at glibc's starting values instead). Windows: nothing.
void keepFreedMemoryTrimmable();

// ---- Files ------------------------------------------------------------------------------------
char pathSeparator();
std::string joinPath(const std::string &a, const std::string &b);
Status createDirectories(const std::string &path);
bool fileExists(const std::string &path);
Status readFile(const std::string &path, Bytes &content);
Status writeFileFlushed(const std::string &path, const Bytes &content);
Status removeFile(const std::string &path); // ok when the file does not exist
Status copyFile(const std::string &from, const std::string &to);
Status renameFile(const std::string &from, const std::string &to);

// Puts `from` in the place of `to` in one step: at every moment `to` names a complete file, the
// old one or the new one, never nothing. The change is on disk when this returns (Linux: rename(2),
// then an fsync of the folder; Windows: MoveFileExW with MOVEFILE_REPLACE_EXISTING and
// MOVEFILE_WRITE_THROUGH).
Status replaceFileAtomically(const std::string &from, const std::string &to);

// The session file's replace order: when <primary> exists, its content is copied to <primary>.bak
// (flushed); <primary>.tmp is written and flushed; then <primary>.tmp takes <primary>'s place in
// one step (replaceFileAtomically). At every moment the primary holds the old or the new complete
// content, so a reader never has to fall back to the backup because of a save in progress.
Status replaceFileWithBackup(const std::string &primary, const Bytes &content);

// The steps of replaceFileWithBackup, each reported once done to the hook tests can set (a
// process stopped there leaves the files as they are at that moment). Null: no hook.
enum class ReplaceStep { BackupMade, TemporaryWritten, Replaced };
using ReplaceStepHook = void (*)(ReplaceStep step, void *context);
void setReplaceStepHookForTests(ReplaceStepHook hook, void *context = nullptr);

// The session folder, private to the kiosk's user: missing parents are made as usual, the folder
// itself (also when it exists) gets an access list that grants the current user and the
// administrators and nobody else, not inherited from its parent (Windows); mode 0700 (Linux).
Status createSessionFolder(const std::string &path);

// A marker in the user's own protected area (Windows: the user's local application data; Linux:
// beside the protection key) saying that this user has written a protected session. Plain JSON
// session content is trusted only where no protected session was ever written (a one-time
// migration), so a planted plain file cannot bring its own PINs and token.
Status markProtectedSessionWritten();
bool protectedSessionWritten();

// ---- Digest -----------------------------------------------------------------------------------
std::string md5Hex(const std::string &bytes); // 32 lower-case hex digits

// The folder of the session files: publicDirectory()/KioskApp/<application id>, where the id is
// md5Hex of the lower-cased absolute executable path ("default_fallback_kiosk_app" on failure).
std::string applicationId(const std::string &executablePath);
std::string sessionFolder();

// ---- Printers ---------------------------------------------------------------------------------
// The printers installed on this machine. Windows: the spooler's local printers and printer
// connections. Linux: the CUPS destinations of the server that libcups is configured for
// (CUPS_SERVER, client.conf, else the local scheduler).
Status listPrinters(std::vector<std::string> &names);

// Sends data unchanged (raw, no driver rendering) as one print job to the printer of that exact
// name, or to the default printer when the name is empty (Linux: the only destination when no
// default is set). Windows: the spooler with the "RAW" data type; Linux: a CUPS job in the
// application/vnd.cups-raw format. Returns once the spooler has taken the whole job, not when it
// is printed. Blocks; callers that must stay responsive run it away from their event loop.
Status printRaw(const std::string &printerName, const Bytes &data, const std::string &documentName);

} // namespace kelvo::native
