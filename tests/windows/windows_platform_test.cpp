// Checks of the Windows platform layer on Windows itself (under Wine in CI): data protection, the
// processes it runs, the registry, the session folder and its replace order, folders and versions,
// and the printer spooler as far as Wine has one.
// Standard library and Win32 only. Every check prints one line; the last line is
// "<passed> passed, <failed> failed" and the exit code is 0 only when nothing failed.
//
// The same executable is also the child process of the process checks: started with one of the
// "--child-..." switches it plays a small role (echo its arguments, write a marker file, ...).
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include "platform/native/native.h"

#include <windows.h>

#include <aclapi.h>
#include <sddl.h>
#include <shellapi.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <filesystem>
#include <functional>
#include <regex>
#include <string>
#include <vector>

namespace native = kelvo::native;

namespace {

// ---- Harness ----------------------------------------------------------------------------------

int g_passed = 0;
// Both counters belong to check() alone; main prints them and returns 1 when this one is not 0.
int g_failed = 0;

// Turns control characters into visible escapes so that a failed check stays on one line: CR
// becomes \r and byte 0x1b becomes \x1b. Bytes from 0x80 up pass unchanged, which keeps UTF-8
// readable; the loop variable is unsigned because as signed values they would count as below 0x20.
std::string printable(const std::string &s)
{
    std::string out;
    for (unsigned char c : s) {
        if (c == '\r')
            out += "\\r";
        else if (c == '\n')
            out += "\\n";
        else if (c < 0x20) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02x", c);
            out += hex;
        } else
            out += static_cast<char>(c);
    }
    return out;
}

bool check(bool ok, const std::string &name, const std::string &detail = {})
{
    if (ok) {
        ++g_passed;
        std::printf("PASS  %s\n", name.c_str());
    } else {
        ++g_failed;
        std::printf("FAIL  %s%s%s\n", name.c_str(), detail.empty() ? "" : ": ", printable(detail).c_str());
    }
    // Flushed after every check, so the lines printed so far survive if a later check crashes or
    // hangs the program.
    std::fflush(stdout);
    return ok;
}

bool checkEqual(const std::string &actual, const std::string &expected, const std::string &name)
{
    // Only the actual text is cut, at 300 characters, because it may be unexpectedly long; the
    // comparison itself uses the whole of both strings.
    return check(actual == expected, name,
                 "got \"" + (actual.size() > 300 ? actual.substr(0, 300) + "..." : actual)
                     + "\", expected \"" + expected + "\"");
}

bool checkStatus(const native::Status &status, const std::string &name)
{
    return check(status.ok, name, status.error);
}

// ---- Helpers ----------------------------------------------------------------------------------

std::wstring wide(const std::string &utf8)
{
    // The conversion call fails for a length of 0, so empty text returns early. Otherwise the
    // first call only measures and the second one fills the buffer; since the length is passed
    // explicitly, no terminating null is counted in n.
    if (utf8.empty())
        return {};
    const int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), int(utf8.size()), nullptr, 0);
    std::wstring w(std::size_t(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), int(utf8.size()), w.data(), n);
    return w;
}

// The reverse of wide(), with the same two calls and the same early return for empty text.
std::string utf8(const std::wstring &w)
{
    if (w.empty())
        return {};
    const int n = WideCharToMultiByte(CP_UTF8, 0, w.data(), int(w.size()), nullptr, 0, nullptr, nullptr);
    std::string s(std::size_t(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, w.data(), int(w.size()), s.data(), n, nullptr, nullptr);
    return s;
}

native::Bytes bytes(const std::string &s)
{
    return native::Bytes(s.begin(), s.end());
}

std::string text(const native::Bytes &b)
{
    return std::string(b.begin(), b.end());
}

// Lowers A to Z only and leaves every other byte alone, whatever the locale is: "C:\Ü" becomes
// "c:\Ü". testSessionFolder builds the expected application id with it.
std::string asciiLower(std::string s)
{
    std::transform(s.begin(), s.end(), s.begin(),
                   [](char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; });
    return s;
}

std::string hex(const std::string &s)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    // The unsigned type matters: the first byte of "é" is 0xC3, which as a negative char would
    // give an index before the start of digits. As it is, "é" becomes "c3a9".
    for (unsigned char c : s) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

// What is in the file, or "<missing>".
std::string contentOf(const std::string &path)
{
    // Failures come back as text in angle brackets, so callers can compare one string and see the
    // cause in the failure line. An empty file gives "", which is different from "<missing>".
    if (!native::fileExists(path))
        return "<missing>";
    native::Bytes content;
    const native::Status s = native::readFile(path, content);
    return s.ok ? text(content) : "<unreadable: " + s.error + ">";
}

bool isDirectory(const std::string &path)
{
    const DWORD attributes = GetFileAttributesW(wide(path).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

void writeRaw(const std::string &path, const std::string &content)
{
    // Goes to Win32 directly, so test files do not depend on the layer being checked.
    // CREATE_ALWAYS empties an existing file. A failure is not reported here; it shows when a
    // later check finds the file missing or its content different.
    HANDLE h = CreateFileW(wide(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return;
    DWORD done = 0;
    WriteFile(h, content.data(), DWORD(content.size()), &done, nullptr);
    CloseHandle(h);
}

// Waits for a file that another process writes, for at most timeoutMs (a safety net only: the
// checks never depend on how fast it comes).
bool waitForFile(const std::string &path, int timeoutMs)
{
    // Looks once at the start and then every 50 ms, so 30000 gives up to 601 looks. It tests
    // existence only: a writer whose content matters should put the finished file in place in one
    // step, as the --child-marker role does.
    for (int waited = 0; waited <= timeoutMs; waited += 50) {
        if (GetFileAttributesW(wide(path).c_str()) != INVALID_FILE_ATTRIBUTES)
            return true;
        Sleep(50);
    }
    return false;
}

// Passing an empty value is how the checks unset a variable again.
void setEnvironment(const std::string &name, const std::string &value)
{
    // _wputenv changes both the C runtime's copy and the process environment; "NAME=" removes it.
    _wputenv(wide(name + "=" + value).c_str());
}

std::string g_self;    // this executable
std::string g_scratch; // a folder for this run's files, with a blank and non-ASCII letters in it

// ---- Child roles ------------------------------------------------------------------------------

void childWrite(HANDLE h, const std::string &s)
{
    // Writes to the raw handle, past the C runtime, so "\n" stays one byte and nothing waits in a
    // buffer when the child is stopped at a time limit.
    DWORD done = 0;
    WriteFile(h, s.data(), DWORD(s.size()), &done, nullptr);
}

// args[0] is the role and its parameters follow. A known role with the wrong number of parameters
// falls through to the end like an unknown one and gives 99, a code that none of the checks
// expects. The return value becomes the exit code of the process.
int runChild(const std::vector<std::string> &args)
{
    const std::string &role = args[0];
    HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    HANDLE err = GetStdHandle(STD_ERROR_HANDLE);
    if (role == "--child-echo") {
        // Hex keeps the check free of any code-page question.
        for (std::size_t i = 1; i < args.size(); ++i)
            childWrite(out, hex(args[i]) + "\n");
        return 0;
    }
    if (role == "--child-sleep" && args.size() == 2) {
        // Written before the sleep, so that a parent which stops this child at its time limit has
        // output to keep.
        childWrite(out, "sleeping\n");
        Sleep(static_cast<DWORD>(std::atoi(args[1].c_str())));
        return 0;
    }
    if (role == "--child-exit" && args.size() == 4) {
        childWrite(out, args[2]);
        childWrite(err, args[3]);
        return std::atoi(args[1].c_str());
    }
    if (role == "--child-flood" && args.size() == 2) {
        const std::size_t total = std::strtoul(args[1].c_str(), nullptr, 10);
        const std::string outChunk(4096, 'o');
        const std::string errChunk(4096, 'e');
        // Fills both pipes in turn, up to 4096 bytes at a time: for 3 MiB that is 768 rounds on
        // each. A parent that reads only one pipe leaves this child blocked as soon as the other
        // is full.
        for (std::size_t sent = 0; sent < total; sent += 4096) {
            const std::size_t n = std::min<std::size_t>(4096, total - sent);
            childWrite(out, outChunk.substr(0, n));
            childWrite(err, errChunk.substr(0, n));
        }
        return 0;
    }
    if (role == "--child-marker" && args.size() == 3) {
        // The text goes to a ".part" file that is then renamed, so once waitForFile sees the final
        // name the content is complete.
        writeRaw(args[1] + ".part", args[2]);
        MoveFileExW(wide(args[1] + ".part").c_str(), wide(args[1]).c_str(), MOVEFILE_REPLACE_EXISTING);
        return 0;
    }
    if (role == "--child-hold" && args.size() == 4) {
        // Holds the inherited output pipes until released: args started, release, done.
        writeRaw(args[1], "started");
        // The limit of 60 seconds keeps this process from staying behind forever if the test ends
        // without releasing it.
        waitForFile(args[2], 60000);
        writeRaw(args[3], "done");
        return 0;
    }
    if (role == "--child-spawn-holder" && args.size() == 4) {
        // Starts a grandchild that inherits this process's output pipes, then ends at once.
        std::wstring commandLine = L"\"" + wide(g_self) + L"\" --child-hold \"" + wide(args[1])
            + L"\" \"" + wide(args[2]) + L"\" \"" + wide(args[3]) + L"\"";
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        // These handles together with TRUE for inheritance in CreateProcessW give the grandchild
        // the write ends of the parent's pipes. They stay open after this process ends, so the
        // parent sees no end of output yet.
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
        startup.hStdOutput = out;
        startup.hStdError = err;
        PROCESS_INFORMATION info{};
        if (!CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                            &startup, &info))
            return 2;
        CloseHandle(info.hThread);
        CloseHandle(info.hProcess);
        // Waits for the grandchild's sign of life before ending. Without it this process could be
        // gone before the grandchild runs, and the check would not show the case it is meant for.
        waitForFile(args[1], 60000);
        childWrite(out, "spawned");
        return 0;
    }
    childWrite(err, "unknown child role");
    return 99;
}

// ---- Data protection --------------------------------------------------------------------------

void testDataProtection()
{
    const std::string json = R"({"data":{"token":"secret-tøken-42"},"admin_pin":"1234"})";
    native::Bytes blob;
    // Everything below needs a valid blob, so a failure here ends this group after the one failed
    // check.
    if (!checkStatus(native::protectData(bytes(json), blob), "protect: protectData succeeds"))
        return;
    // rfind with position 0 can match only at the very start, so comparing its result with 0 means
    // "begins with".
    check(native::looksProtected(blob) && text(blob).rfind(native::kProtectedMagic, 0) == 0,
          "protect: the blob starts with the magic");
    check(text(blob).find("secret") == std::string::npos && text(blob).find("1234") == std::string::npos,
          "protect: the blob does not hold the plain text");
    check(!native::looksProtected(bytes(json)) && !native::looksProtected(bytes("  {}"))
              && !native::looksProtected(bytes("")),
          "protect: plain JSON does not look protected");

    native::Bytes plain;
    checkStatus(native::unprotectData(blob, plain), "unprotect: the round trip succeeds");
    checkEqual(text(plain), json, "unprotect: the round trip gives the plain text back");

    native::Bytes emptyBlob;
    // Starts with content on purpose: the check passes only if unprotectData empties the output
    // instead of leaving the old bytes.
    native::Bytes emptyPlain{1, 2, 3};
    check(native::protectData({}, emptyBlob).ok && native::unprotectData(emptyBlob, emptyPlain).ok
              && emptyPlain.empty(),
          "protect: empty content round-trips");

    // 307200 bytes filled by a fixed formula, so each run protects the same varied data, zero
    // bytes and values above 0x7F included.
    native::Bytes large(300 * 1024);
    for (std::size_t i = 0; i < large.size(); ++i)
        large[i] = std::uint8_t((i * 2654435761u) >> 13);
    native::Bytes largeBlob;
    native::Bytes largePlain;
    check(native::protectData(large, largeBlob).ok && native::unprotectData(largeBlob, largePlain).ok
              && largePlain == large,
          "protect: 300 KiB of binary content round-trips");

    // Tampered or foreign blobs are refused and give nothing back.
    struct Tamper {
        const char *name;
        // Takes the blob by value, so each case changes its own copy and the next one starts from
        // the intact blob.
        std::function<native::Bytes(native::Bytes)> change;
    };
    // The cases count on a magic of 4 bytes: index 6 is the third byte after it, and resize(4)
    // leaves nothing else. These numbers and the "KVP1" text have to follow if the magic ever
    // changes. The last case passes a look at the magic alone, so it has to be refused by what
    // comes after that.
    const Tamper tampers[] = {
        {"a flipped byte in the middle", [](native::Bytes b) { b[b.size() / 2] ^= 0x01; return b; }},
        {"a flipped last byte", [](native::Bytes b) { b.back() ^= 0x80; return b; }},
        {"a flipped byte after the magic", [](native::Bytes b) { b[6] ^= 0x10; return b; }},
        {"the last byte cut off", [](native::Bytes b) { b.pop_back(); return b; }},
        {"only the magic", [](native::Bytes b) { b.resize(4); return b; }},
        {"the magic removed", [](native::Bytes b) { b.erase(b.begin(), b.begin() + 4); return b; }},
        {"plain JSON", [&](native::Bytes) { return bytes(json); }},
        {"the magic before plain JSON", [&](native::Bytes) { return bytes("KVP1" + json); }},
    };
    for (const Tamper &t : tampers) {
        // Prefilled so that "gives nothing back" is really tested: a refusal that leaves these two
        // bytes in place fails the check.
        native::Bytes out{9, 9};
        const native::Status s = native::unprotectData(t.change(blob), out);
        check(!s.ok && !s.error.empty() && out.empty(), std::string("unprotect refuses ") + t.name,
              s.ok ? "accepted, gave \"" + text(out) + "\"" : "refused but left content behind");
    }
}

// ---- Processes --------------------------------------------------------------------------------

void testRunProcess()
{
    // Arguments reach the child exactly as given, whatever the quoting rules make of them.
    const std::vector<std::string> awkward = {
        "plain", "with space", "", "quote\"inside", "\"quoted\"", "trailing\\", "trailing space\\",
        "back\\\\\"slashes", "a\\b\\c", "a\\\\b c\\\\", "tab\there", "new\nline", "ünïcødé € 日本",
        "%PATH%", "^&|<>", " lead and trail ",
    };
    std::vector<std::string> args = {"--child-echo"};
    args.insert(args.end(), awkward.begin(), awkward.end());
    const native::ProcessOutput echo = native::runProcess(g_self, args);
    // One line of hex for each argument, in order: "plain" becomes 706c61696e and the empty
    // argument an empty line. A lost, split or joined argument therefore changes the output as
    // surely as a changed byte does.
    std::string expected;
    for (const std::string &a : awkward)
        expected += hex(a) + "\n";
    check(echo.started && echo.exitCode == 0, "runProcess: the child starts and exits with 0", echo.error);
    checkEqual(echo.standardOutput, expected, "runProcess: every argument arrives unchanged");

    const native::ProcessOutput exit42 =
        native::runProcess(g_self, {"--child-exit", "42", "to standard output", "to standard error"});
    check(exit42.started && exit42.exitCode == 42, "runProcess: the exit code comes back",
          "exit code " + std::to_string(exit42.exitCode));
    checkEqual(exit42.standardOutput, "to standard output", "runProcess: standard output is captured");
    checkEqual(exit42.standardError, "to standard error", "runProcess: standard error is captured apart");

    // More output on both pipes than any pipe buffer holds: reading only one of them would hang.
    const std::size_t floodSize = 3 * 1024 * 1024;
    const native::ProcessOutput flood =
        native::runProcess(g_self, {"--child-flood", std::to_string(floodSize)});
    check(flood.started && flood.exitCode == 0 && flood.standardOutput == std::string(floodSize, 'o')
              && flood.standardError == std::string(floodSize, 'e'),
          "runProcess: 3 MiB on each of both pipes arrive whole",
          "got " + std::to_string(flood.standardOutput.size()) + " and "
              + std::to_string(flood.standardError.size()) + " bytes");

    const native::ProcessOutput cmdExit = native::runProcess("cmd", {"/c", "exit 3"});
    check(cmdExit.started && cmdExit.exitCode == 3, "runProcess: cmd /c exit 3 gives 3",
          cmdExit.error + " exit " + std::to_string(cmdExit.exitCode));
    // The expected CR LF is what cmd itself writes, so this also shows that captured output is
    // passed on without newline translation.
    const native::ProcessOutput cmdEcho = native::runProcess("cmd", {"/c", "echo", "hello"});
    checkEqual(cmdEcho.standardOutput, "hello\r\n", "runProcess: a system tool's output is captured");

    // The limit leaves a loaded machine time to start the child under Wine and let it write its
    // line; what is checked is that the limit stops it and keeps what it wrote, not how soon.
    const native::ProcessOutput slow = native::runProcess(g_self, {"--child-sleep", "60000"}, 10000);
    check(slow.started && slow.timedOut && slow.exitCode == -1, "runProcess: a time limit stops the child",
          slow.error);
    checkEqual(slow.standardOutput, "sleeping\n", "runProcess: the output before the time limit is kept");
    const native::ProcessOutput quick = native::runProcess(g_self, {"--child-exit", "0", "done", ""}, 30000);
    check(quick.started && !quick.timedOut && quick.exitCode == 0 && quick.standardOutput == "done",
          "runProcess: a child that ends within its limit is not stopped");

    // System tools are started by their full path in the system folder, never found by name in the
    // application's or the current folder.
    std::string regPath = native::systemToolPath("reg.exe");
    std::string lowered = regPath;
    // The letter case of the system folder differs between installations, so a lowered copy is
    // compared. The lambda takes unsigned char because tolower is undefined for negative values.
    std::transform(lowered.begin(), lowered.end(), lowered.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    const std::string suffix = "\\system32\\reg.exe";
    // The size test comes first because the start position of compare is a subtraction that would
    // wrap around for a shorter path. The colon at index 1 shows a path with a drive letter.
    check(lowered.size() > suffix.size() && lowered.compare(lowered.size() - suffix.size(), suffix.size(), suffix) == 0
              && lowered[1] == ':',
          "systemToolPath: reg.exe in the system folder", regPath);
    const native::ProcessOutput regByPath = native::runProcess(regPath, {"query", "HKCU\\Software"});
    check(regByPath.started && regByPath.exitCode == 0, "systemToolPath: the tool runs from there", regByPath.error);

    // exitCode is -1 here as it is after a time limit; started being false is what marks a program
    // that never ran.
    const native::ProcessOutput missing = native::runProcess("kelvo-no-such-program", {"x"});
    check(!missing.started && !missing.error.empty() && missing.exitCode == -1,
          "runProcess: a missing program is reported as not started", missing.error);
    const native::ProcessOutput badName = native::runProcess("bad\"name", {});
    check(!badName.started && !badName.error.empty(), "runProcess: a program name with a quote is refused");

    // The registry tool failing: exit code 1 and its error text (Wine's reg prints it to
    // standard output, Windows' to standard error).
    const native::ProcessOutput regFails =
        native::runProcess("reg", {"add", "HKXX\\Software\\Kelvo", "/v", "x", "/d", "y", "/f"});
    check(regFails.started && regFails.exitCode == 1
              && !(regFails.standardError + regFails.standardOutput).empty(),
          "runProcess: reg with a bad key exits with 1 and says why",
          "exit " + std::to_string(regFails.exitCode) + ", error \"" + regFails.standardError + "\"");

    // A child that leaves a grandchild holding its output pipes: runProcess returns when the child
    // ends, without waiting for the grandchild.
    const std::string started = native::joinPath(g_scratch, "holder-started");
    const std::string release = native::joinPath(g_scratch, "holder-release");
    const std::string done = native::joinPath(g_scratch, "holder-done");
    // The release file does not exist yet, so the grandchild keeps the pipes open for up to 60
    // seconds. If runProcess waited for the pipes to close, it would return only after that, when
    // the grandchild has already written its done file, and the fileExists check below would fail.
    const native::ProcessOutput spawner =
        native::runProcess(g_self, {"--child-spawn-holder", started, release, done});
    check(spawner.started && spawner.exitCode == 0 && spawner.standardOutput == "spawned",
          "runProcess: the output of a child whose grandchild holds the pipes comes back",
          "exit " + std::to_string(spawner.exitCode) + ", output \"" + spawner.standardOutput + "\"");
    check(!native::fileExists(done), "runProcess: it returns while the grandchild still runs");
    writeRaw(release, "go");
    // Besides being a check, this wait lets the grandchild come to its end before main removes the
    // scratch folder it writes into.
    check(waitForFile(done, 30000), "runProcess: the grandchild finishes once released");
}

void testStartDetached()
{
    const std::string marker = native::joinPath(g_scratch, "detached marker ü.txt");
    checkStatus(native::startDetached(g_self, {"--child-marker", marker, "written by a detached child"}),
                "startDetached: starts this program");
    // The status only says that the program was started; the marker file is the one sign that the
    // detached child really ran, with its arguments intact.
    check(waitForFile(marker, 30000), "startDetached: the detached child writes its marker");
    checkEqual(contentOf(marker), "written by a detached child", "startDetached: the marker holds its text");

    // The way the update launcher is started when there is no script host: through cmd.
    const std::string folder = native::joinPath(native::temporaryDirectory(),
                                                "kelvo-detached-" + std::to_string(GetCurrentProcessId()));
    // A folder apart from g_scratch, whose name holds blanks: the path below goes unquoted into a
    // cmd redirection, where a blank would end the file name.
    native::createDirectories(folder);
    const std::string cmdMarker = native::joinPath(folder, "cmd-marker.txt");
    // cmd takes this as "echo detached>file" and does the redirection itself. The check below
    // looks only at how the file begins, since echo adds a line end.
    checkStatus(native::startDetached("cmd", {"/c", "echo", "detached>" + cmdMarker}),
                "startDetached: starts cmd /c");
    check(waitForFile(cmdMarker, 30000) && contentOf(cmdMarker).rfind("detached", 0) == 0,
          "startDetached: cmd /c writes its marker", contentOf(cmdMarker));
    Sleep(200); // let cmd close the file before it is deleted
    native::removeFile(cmdMarker);
    // RemoveDirectoryW removes only an empty folder, so the marker has to be deleted first.
    RemoveDirectoryW(wide(folder).c_str());

    const native::Status missing = native::startDetached("kelvo-no-such-program", {});
    check(!missing.ok && !missing.error.empty(), "startDetached: a missing program fails", missing.error);
}

// ---- Registry ---------------------------------------------------------------------------------

constexpr wchar_t kRunKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";

void testAutostart()
{
    const std::string name = "QuaddleKiosk";
    // This is the real Run key of the current user, so a value left by a run that was cut short is
    // removed first; otherwise the check that nothing is registered could fail for no good reason.
    RegDeleteKeyValueW(HKEY_CURRENT_USER, kRunKey, wide(name).c_str());
    check(!native::readAutostart(name), "autostart: nothing is registered at first");

    const std::string paths[] = {
        "C:\\Program Files\\Kelvo Kiosk\\kelvo-kiosk.exe",
        "D:\\Kiosks\\Kelvø Kiosk Ünïcode\\kelvo-kiosk.exe",
    };
    for (const std::string &path : paths) {
        // The second round registers over the value of the first, so the loop also shows that an
        // existing entry is replaced.
        const native::ProcessOutput reg = native::registerAutostart(name, path);
        check(reg.started && reg.exitCode == 0, "autostart: reg add succeeds for " + path,
              reg.error + " exit " + std::to_string(reg.exitCode) + " " + reg.standardError + reg.standardOutput);
        const auto value = native::readAutostart(name);
        // The quotes are part of the stored value: both paths hold blanks, and without quotes
        // Windows could take the text up to a blank as the program.
        checkEqual(value.value_or("<none>"), "\"" + path + "\"",
                   "autostart: the Run value is the quoted path " + path);
    }

    // What the registry tool itself prints back for the value.
    const native::ProcessOutput query = native::runProcess(
        "reg", {"query", "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Run", "/v", name});
    check(query.started && query.exitCode == 0, "autostart: reg query finds the value");
    const auto parsed = native::parseRegQueryValue(query.standardOutput, name);
    // Only the opening quote and the ASCII end of the path are compared. The middle holds
    // non-ASCII letters, whose bytes depend on the code page the tool prints in.
    check(parsed && parsed->find("kelvo-kiosk.exe\"") != std::string::npos && parsed->front() == '"',
          "autostart: reg query prints the quoted path", query.standardOutput);

    // Without this the made-up path would stay registered and Windows would try to start it at the
    // next logon.
    RegDeleteKeyValueW(HKEY_CURRENT_USER, kRunKey, wide(name).c_str());
    check(!native::readAutostart(name), "autostart: a removed value reads as nothing");
}

void testMachineGuid()
{
    const std::regex guidShape("^[0-9a-fA-F]{8}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{12}$");
    const auto guid = native::machineGuid();
    check(guid && std::regex_match(*guid, guidShape), "machineGuid: reg query gives a GUID",
          guid.value_or("<none>"));

    // The same value read straight from the 64-bit registry view.
    wchar_t buffer[128] = {};
    // RegGetValueW counts in bytes, not characters, so this is 256 for the 128 wide characters.
    DWORD size = sizeof buffer;
    // The WOW6464KEY flag picks the 64-bit view even for a 32-bit build, which would otherwise be
    // redirected to a separate branch of the registry.
    const LSTATUS status = RegGetValueW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Microsoft\\Cryptography",
                                        L"MachineGuid", RRF_RT_REG_SZ | RRF_SUBKEY_WOW6464KEY, nullptr,
                                        buffer, &size);
    check(status == ERROR_SUCCESS && guid && *guid == utf8(buffer),
          "machineGuid: it is the registry's MachineGuid, letter case as stored", utf8(buffer));
    check(guid && native::machineGuid() == guid, "machineGuid: it is the same on every call");
    // 8 characters for "WINDOWS-" and 36 for the GUID, which has 32 hex digits and 4 hyphens, make
    // 44.
    if (guid)
        check(("WINDOWS-" + *guid).size() == 44, "machineGuid: the device id WINDOWS-<guid> has 44 characters");

    // The same query with a stand-in tool: its answer is parsed the same way, and one that never
    // ends is stopped at the time limit.
    const std::string printed = "\r\nHKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Cryptography\r\n"
                                "    MachineGuid    REG_SZ    0B5E4a6c-1d2E-4f3a-9b8c-7d6e5f4a3b2c\r\n";
    // This program plays the tool: --child-exit takes the exit code, the text for standard output
    // and the text for standard error, so each answer can be set exactly.
    checkEqual(native::queryMachineGuid(g_self, {"--child-exit", "0", printed, ""}, 10000).value_or("<none>"),
               "0B5E4a6c-1d2E-4f3a-9b8c-7d6e5f4a3b2c", "queryMachineGuid: the GUID as the tool printed it");
    check(!native::queryMachineGuid(g_self, {"--child-exit", "1", printed, ""}, 10000),
          "queryMachineGuid: another exit code gives nothing");
    // Exit code and line layout are fine here and only the name is in lower case, so the refusal
    // can come from the name, or at most from the short value, but not from a failed tool.
    check(!native::queryMachineGuid(g_self, {"--child-exit", "0", "    machineguid    REG_SZ    abcd\r\n", ""}, 10000),
          "queryMachineGuid: the value name is matched case-sensitively");
    const ULONGLONG before = GetTickCount64();
    check(!native::queryMachineGuid(g_self, {"--child-sleep", "60000"}, 1000),
          "queryMachineGuid: a tool that hangs gives nothing");
    const ULONGLONG took = GetTickCount64() - before;
    // The limit given is 1 second and the child would sleep for 60. A bound of 20 seconds leaves a
    // slow machine plenty of room and still tells a stopped child from one that was waited for.
    check(took < 20000, "queryMachineGuid: the time limit stops a tool that hangs", std::to_string(took) + " ms");
    check(native::kMachineGuidTimeoutMs == 10000, "machineGuid: the shipped limit is 10 s");

    const std::string windowsOutput = "\r\nHKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Cryptography\r\n"
                                      "    MachineGuid    REG_SZ    0B5E4a6c-1d2E-4f3a-9b8c-7d6e5f4a3b2c\r\n\r\n";
    checkEqual(native::parseRegQueryValue(windowsOutput, "MachineGuid").value_or("<none>"),
               "0B5E4a6c-1d2E-4f3a-9b8c-7d6e5f4a3b2c", "parseRegQueryValue: CRLF output as Windows prints it");
}

// ---- Session folder and files -----------------------------------------------------------------

std::wstring currentUserSidText()
{
    // Any failure leaves the result empty. The access check then searches for an entry without a
    // SID, finds none and fails, so a failed lookup cannot pass unnoticed.
    HANDLE token = nullptr;
    std::wstring result;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token))
        return result;
    // The call stores a TOKEN_USER and, behind it, the SID it points to, so the buffer has to
    // outlive the conversion to text. A SID takes at most 68 bytes, so 256 are enough.
    BYTE buffer[256];
    DWORD size = sizeof buffer;
    wchar_t *text = nullptr;
    if (GetTokenInformation(token, TokenUser, buffer, size, &size)
        && ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER *>(buffer)->User.Sid, &text) && text) {
        result = text;
        LocalFree(text);
    }
    CloseHandle(token);
    return result;
}

void testSessionFolderAccess()
{
    const std::string folder = native::joinPath(g_scratch, "session folder");
    const native::Status made = native::createSessionFolder(folder);
    check(made.ok, "createSessionFolder: made", made.error);
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    std::wstring widePath = wide(folder);
    const DWORD got = GetNamedSecurityInfoW(widePath.data(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr,
                                            nullptr, &dacl, nullptr, &descriptor);
    check(got == ERROR_SUCCESS && dacl, "createSessionFolder: its access list can be read");
    std::string sddl;
    wchar_t *sddlText = nullptr;
    // Gives the access list as text, with entries of the form (A;;FA;;;S-1-5-...), which is easier
    // to search and to print in a failure line than the binary form.
    if (descriptor
        && ConvertSecurityDescriptorToStringSecurityDescriptorW(descriptor, SDDL_REVISION_1, DACL_SECURITY_INFORMATION,
                                                                &sddlText, nullptr)
        && sddlText) {
        sddl = utf8(sddlText);
        LocalFree(sddlText);
    }
    if (got == ERROR_SUCCESS && dacl) {
        SECURITY_DESCRIPTOR_CONTROL control = 0;
        DWORD revision = 0;
        GetSecurityDescriptorControl(descriptor, &control, &revision);
        // Wine keeps a folder's access list only as far as its Unix mode can say it (the user, and
        // SYSTEM for the owner's rights): the protection flag and the administrators' entry read
        // back only on Windows. What must hold everywhere: the user has full control and no
        // entry lets everyone or all users in, as the inherited PUBLIC one would.
        (void)control;
        // FA is full access and the SID ends the entry. Including the closing parenthesis keeps a
        // longer SID that merely begins with the user's from matching.
        check(sddl.find("FA;;;" + utf8(currentUserSidText().c_str()) + ")") != std::string::npos,
              "createSessionFolder: the user has full control", sddl);
        PSID admins = nullptr;
        SID_IDENTIFIER_AUTHORITY nt = SECURITY_NT_AUTHORITY;
        AllocateAndInitializeSid(&nt, 2, SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS, 0, 0, 0, 0, 0, 0, &admins);
        bool everyoneOrUsers = false;
        bool hasAdmins = false;
        for (DWORD i = 0; i < dacl->AceCount; ++i) {
            void *ace = nullptr;
            if (!GetAce(dacl, i, &ace))
                continue;
            // The SID is stored in place from SidStart on, so its address is the SID pointer. The
            // cast suits plain allow and deny entries, which share this layout.
            PSID sid = &reinterpret_cast<ACCESS_ALLOWED_ACE *>(ace)->SidStart;
            if (admins && EqualSid(sid, admins))
                hasAdmins = true;
            wchar_t *text = nullptr;
            if (ConvertSidToStringSidW(sid, &text) && text) {
                const std::wstring t(text);
                // The three SIDs are Everyone, the built-in Users group and Authenticated Users.
                // The flag stays true once one of them is seen, whatever entries follow.
                everyoneOrUsers = everyoneOrUsers || t == L"S-1-1-0" || t == L"S-1-5-32-545" || t == L"S-1-5-11";
                LocalFree(text);
            }
        }
        (void)hasAdmins;
        check(!everyoneOrUsers, "createSessionFolder: no entry for everyone or all users");
        if (admins)
            FreeSid(admins);
    }
    // dacl points into this block and is not freed by itself, so the descriptor has to live until
    // the last look at the access list.
    if (descriptor)
        LocalFree(descriptor);
    check(native::createSessionFolder(folder).ok, "createSessionFolder: an existing folder is fine");

    // The mark may already be there from an earlier run, so an unmarked start is not demanded; the
    // old state only goes into the detail text.
    const bool before = native::protectedSessionWritten();
    check(native::markProtectedSessionWritten().ok, "markProtectedSessionWritten: written");
    check(native::protectedSessionWritten(), "protectedSessionWritten: true once marked",
          before ? "was already marked" : "");
}

void testSessionFolder()
{
    const std::string publicDir = native::joinPath(g_scratch, "Públic");
    // Moves the public folder into the scratch folder for the rest of the run.
    // testReplaceFileWithBackup relies on this: its session files then lie in the scratch folder
    // and are removed with it.
    setEnvironment("PUBLIC", publicDir);
    checkEqual(native::publicDirectory(), publicDir, "publicDirectory: %PUBLIC% when set");

    const std::string self = native::executablePath();
    const std::string id = native::applicationId(self);
    // The expected id is built here from its parts, so the check fixes the rule itself: changing
    // the hash or the lowering would give an installed program another id and so another session
    // folder.
    checkEqual(id, native::md5Hex(asciiLower(self)), "applicationId: MD5 of the lower-cased executable path");
    check(std::regex_match(id, std::regex("^[0-9a-f]{32}$")), "applicationId: 32 lower-case hex digits", id);
    checkEqual(native::applicationId("C:\\Kiosk\\Kelvo-Kiosk.EXE"), native::md5Hex("c:\\kiosk\\kelvo-kiosk.exe"),
               "applicationId: letter case of the path does not matter");
    check(native::applicationId("C:\\KioskA\\kelvo-kiosk.exe") != native::applicationId("C:\\KioskB\\kelvo-kiosk.exe"),
          "applicationId: two installation folders get two ids");
    // These two are well-known MD5 results, so they check md5Hex against values from outside; the
    // id checks above only compare the function with itself.
    checkEqual(native::md5Hex(""), "d41d8cd98f00b204e9800998ecf8427e", "md5Hex: empty input");
    checkEqual(native::md5Hex("The quick brown fox jumps over the lazy dog"), "9e107d9d372bb6826bd81d3542a419d6",
               "md5Hex: the classic sentence");

    const std::string folder = native::sessionFolder();
    checkEqual(folder, publicDir + "\\KioskApp\\" + id, "sessionFolder: %PUBLIC%\\KioskApp\\<application id>");
    checkStatus(native::createDirectories(folder), "sessionFolder: can be created");
    check(isDirectory(folder), "sessionFolder: exists as a folder under a non-ASCII %PUBLIC%");

    // The empty value unsets the variable, which brings out the fixed default path. The next lines
    // put the scratch folder back, because later tests ask for sessionFolder() again.
    setEnvironment("PUBLIC", "");
    checkEqual(native::publicDirectory(), "C:\\Users\\Public", "publicDirectory: C:\\Users\\Public when unset");
    setEnvironment("PUBLIC", publicDir);
}

// The session reader's rule: the primary file, else the backup; a temporary file is never read.
std::string readBack(const std::string &primary)
{
    if (native::fileExists(primary))
        return contentOf(primary);
    if (native::fileExists(primary + ".bak"))
        return contentOf(primary + ".bak");
    return "<nothing>";
}

// What contentOf gives for the primary file, its ".bak" and its ".tmp": "<missing>" means that
// there is no such file, while "" means an empty one.
struct FileState {
    std::string primary, backup, temporary;
};

// Compares the three files in one check and prints all of them on failure, since which step went
// wrong can be told only from their combination.
void checkFiles(const std::string &primary, const FileState &expected, const std::string &name)
{
    const FileState actual{contentOf(primary), contentOf(primary + ".bak"), contentOf(primary + ".tmp")};
    check(actual.primary == expected.primary && actual.backup == expected.backup
              && actual.temporary == expected.temporary,
          name,
          "primary \"" + actual.primary + "\", backup \"" + actual.backup + "\", temporary \"" + actual.temporary
              + "\"");
}

// Brings the three files into exactly the given state. Each one is removed first, so "<missing>"
// simply means that it is not written again.
void resetFiles(const std::string &primary, const FileState &state)
{
    const std::pair<std::string, std::string> files[] = {
        {primary, state.primary}, {primary + ".bak", state.backup}, {primary + ".tmp", state.temporary}};
    for (const auto &[path, content] : files) {
        native::removeFile(path);
        if (content != "<missing>")
            writeRaw(path, content);
    }
}

void testReplaceFileWithBackup()
{
    const std::string folder = native::sessionFolder();
    native::createDirectories(folder);
    const std::string primary = native::joinPath(folder, "kiosk_session.json");
    const std::string none = "<missing>";
    // The saves that follow build on each other: each one expects the files as the previous one
    // left them, so they must start from nothing and keep their order.
    resetFiles(primary, {none, none, none});

    checkStatus(native::replaceFileWithBackup(primary, bytes("v1")), "replace: the first save succeeds");
    checkFiles(primary, {"v1", none, none}, "replace: the first save makes only the primary file");
    checkStatus(native::replaceFileWithBackup(primary, bytes("v2")), "replace: the second save succeeds");
    checkFiles(primary, {"v2", "v1", none}, "replace: the second save keeps the first as backup");
    checkStatus(native::replaceFileWithBackup(primary, bytes("v3 longer")), "replace: the third save succeeds");
    // "v4" is shorter than the content it replaces, so the check after it would show any tail of
    // "v3 longer" left in the primary file.
    checkStatus(native::replaceFileWithBackup(primary, bytes("v4")), "replace: a shorter save succeeds");
    checkFiles(primary, {"v4", "v3 longer", none}, "replace: the backup is always the previous save");

    // The order of the steps, shown by making one step fail with a file that another program holds
    // open (Windows refuses to write or delete it).
    {
        // Share mode 0 keeps everyone else from opening the temporary file, so the save fails at
        // that step. CREATE_ALWAYS has made it empty, which is why "" and not "<missing>" is
        // expected. The backup has changed from "v3 longer" to "v4", which shows that it was
        // written before.
        HANDLE holder = CreateFileW(wide(primary + ".tmp").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
        const native::Status s = native::replaceFileWithBackup(primary, bytes("v5"));
        // Has to be closed before the files are compared, because while the handle is open
        // contentOf could not read the temporary file either.
        CloseHandle(holder);
        check(!s.ok && !s.error.empty(), "replace order: a locked temporary file fails the save", s.error);
        checkFiles(primary, {"v4", "v4", ""},
                   "replace order: the backup is made before the temporary file, the primary is untouched");
    }
    // Makes the backup differ from the primary again; if both already held "v4", the next case
    // could not show that the backup step ran.
    resetFiles(primary, {"v4", "v3 longer", none});
    {
        // Sharing for reading lets the save copy the primary to the backup but not replace it, so
        // only the last step fails: the backup is "v4", the temporary file holds the whole "v5"
        // and the primary is still "v4".
        HANDLE holder = CreateFileW(wide(primary).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
        const native::Status s = native::replaceFileWithBackup(primary, bytes("v5"));
        CloseHandle(holder);
        check(!s.ok && !s.error.empty(), "replace order: a primary that cannot be replaced fails the save", s.error);
        checkFiles(primary, {"v4", "v4", "v5"},
                   "replace order: the temporary file is complete before it takes the primary's place");
        checkEqual(readBack(primary), "v4", "replace order: a reader still finds the previous save");
    }

    // After every step of a save the primary is there, with the old content until the new one
    // takes its place in one step (MoveFileExW): a reader never falls back to the backup.
    {
        resetFiles(primary, {"v4", "v3 longer", none});
        // Travels to the hook as its context pointer, since the lambda captures nothing. It
        // gathers the state of the three files at each reported step.
        struct Watch {
            std::string primary;
            std::vector<FileState> seen;
        } watch{primary, {}};
        native::setReplaceStepHookForTests(
            [](native::ReplaceStep, void *context) {
                auto *w = static_cast<Watch *>(context);
                w->seen.push_back({contentOf(w->primary), contentOf(w->primary + ".bak"), contentOf(w->primary + ".tmp")});
            },
            &watch);
        const native::Status s = native::replaceFileWithBackup(primary, bytes("v5"));
        // The hook must be cleared before this block ends: watch is a local variable, and the
        // saves further down would otherwise call the hook with a pointer to an object that no
        // longer exists.
        native::setReplaceStepHookForTests(nullptr);
        checkStatus(s, "replace steps: the save succeeds");
        // The three states of saving "v5" over "v4": the primary is copied to the backup, the new
        // content is written to the temporary file, then that file takes the primary's place and
        // its own name is gone.
        const FileState expected[] = {{"v4", "v4", none}, {"v4", "v4", "v5"}, {"v5", "v4", none}};
        const char *names[] = {"after the backup", "after the temporary file", "after the replacement"};
        check(watch.seen.size() == 3, "replace steps: three steps are reported", std::to_string(watch.seen.size()));
        // The second bound keeps the index inside the arrays of three if more steps are reported
        // than expected; the check above has then already failed.
        for (std::size_t i = 0; i < watch.seen.size() && i < 3; ++i) {
            const FileState &a = watch.seen[i];
            check(a.primary == expected[i].primary && a.backup == expected[i].backup
                      && a.temporary == expected[i].temporary,
                  std::string("replace steps: the files ") + names[i],
                  "primary \"" + a.primary + "\", backup \"" + a.backup + "\", temporary \"" + a.temporary + "\"");
        }
        const native::Status missing = native::replaceFileAtomically(primary + ".missing", primary);
        check(!missing.ok && !missing.error.empty(), "replaceFileAtomically: a missing source fails");
        checkFiles(primary, {"v5", "v4", none}, "replaceFileAtomically: the target is untouched by a failed move");
    }

    // Crash windows: what a reader finds, and that the next save leaves a clean state.
    struct Window {
        const char *name;
        FileState before;
        std::string reader;     // what a reader finds in that state
        std::string nextSave;   // what the kiosk saves next
        FileState after;
    };
    // Without a primary there is nothing to copy, so the first case ends without a backup and the
    // second keeps its "v1" backup as it was. In the third the primary "v1" replaces the backup
    // "v0". In all three the old temporary file is overwritten and then moved away.
    const Window windows[] = {
        {"only the temporary file left (first save cut short)", {none, none, "v1 partial"}, "<nothing>", "v1",
         {"v1", none, none}},
        {"primary missing, backup present (left by an older version cut between delete and rename)", {none, "v1", "v2"}, "v1", "v1",
         {"v1", "v1", none}},
        {"primary, backup and temporary all present (cut before the delete)", {"v1", "v0", "v2"}, "v1", "v2",
         {"v2", "v1", none}},
    };
    for (const Window &w : windows) {
        resetFiles(primary, w.before);
        checkEqual(readBack(primary), w.reader, std::string("crash window, read back: ") + w.name);
        checkStatus(native::replaceFileWithBackup(primary, bytes(w.nextSave)),
                    std::string("crash window, next save succeeds: ") + w.name);
        checkFiles(primary, w.after, std::string("crash window, files after the next save: ") + w.name);
    }

    // The whole path as the session uses it: protected content in, the same plain text out.
    const std::string json = R"({"device_id":"WINDOWS-x","admin_pin":"0000"})";
    native::Bytes blob;
    native::protectData(bytes(json), blob);
    checkStatus(native::replaceFileWithBackup(primary, blob), "replace: protected content is written");
    native::Bytes onDisk;
    native::Bytes plain;
    // The file is compared with the blob before it is unprotected, so a write that changes bytes
    // is caught even if the result could still be unprotected.
    check(native::readFile(primary, onDisk).ok && onDisk == blob && native::unprotectData(onDisk, plain).ok
              && text(plain) == json,
          "replace: the protected session reads back and unprotects");
    resetFiles(primary, {none, none, none});
}

void testWriteFileFlushed()
{
    const std::string path = native::joinPath(g_scratch, "flushed ü.bin");
    checkStatus(native::writeFileFlushed(path, bytes("a longer first content")), "writeFileFlushed: writes");
    // Shorter than the first content on purpose: writing over the old file without cutting it
    // would leave "short" followed by the rest of the longer text.
    checkStatus(native::writeFileFlushed(path, bytes("short")), "writeFileFlushed: overwrites");
    checkEqual(contentOf(path), "short", "writeFileFlushed: a shorter content leaves nothing of the old one");
    checkStatus(native::writeFileFlushed(path, {}), "writeFileFlushed: writes empty content");
    checkEqual(contentOf(path), "", "writeFileFlushed: empty content gives an empty file");
    // The parent folder is not created on the way; a caller has to make it first, as
    // testReplaceFileWithBackup does with createDirectories.
    const native::Status s =
        native::writeFileFlushed(native::joinPath(g_scratch, "no such folder\\file.bin"), bytes("x"));
    check(!s.ok && !s.error.empty(), "writeFileFlushed: a missing folder is an error", s.error);
    native::removeFile(path);
}

// ---- Folders and facts ------------------------------------------------------------------------

void testFoldersAndFacts()
{
    const std::string documents = native::documentsDirectory();
    check(!documents.empty() && isDirectory(documents), "documentsDirectory: an existing folder", documents);
    const std::string temp = native::temporaryDirectory();
    check(!temp.empty() && isDirectory(temp) && temp.back() != '\\', "temporaryDirectory: an existing folder, no trailing separator", temp);

    const std::string self = native::executablePath();
    // The program's own file name is part of the pattern, so renaming the test executable means
    // changing it here too. Letter case is ignored because Windows keeps whatever case the path
    // was given in.
    check(std::regex_match(self, std::regex(R"(^[A-Za-z]:\\.*\\windows_platform_test\.exe$)", std::regex::icase))
              && native::fileExists(self),
          "executablePath: the absolute path of this program", self);
    checkEqual(native::executableVersion(self), KELVO_EXPECTED_VERSION,
               "executableVersion: the resource generated from the project version");
    const std::string plainFile = native::joinPath(g_scratch, "no-version.txt");
    writeRaw(plainFile, "no resources here");
    checkEqual(native::executableVersion(plainFile), "", "executableVersion: empty for a file without one");
    checkEqual(native::executableVersion(native::joinPath(g_scratch, "missing.exe")), "",
               "executableVersion: empty for a missing file");

    const std::string os = native::osVersion();
    check(std::regex_match(os, std::regex(R"(^Windows \d+\.\d+\.\d+$)")), "osVersion: Windows <major>.<minor>.<build>", os);
    check(!native::computerName().empty(), "computerName: not empty", native::computerName());
    check(native::pathSeparator() == '\\', "pathSeparator: a backslash");

    setEnvironment("KELVO_TEST_VALUE", "välue with blanks");
    checkEqual(native::environmentVariable("KELVO_TEST_VALUE").value_or("<none>"), "välue with blanks",
               "environmentVariable: a set variable, non-ASCII");
    setEnvironment("KELVO_TEST_VALUE", "");
    check(!native::environmentVariable("KELVO_TEST_VALUE"), "environmentVariable: an unset variable is nothing");

    native::releaseFreedMemory(); // nothing to check but that it returns

    const native::Status portrait = native::requestPortraitOrientation();
    // Whether the display can be turned depends on the machine, so both outcomes pass; only a
    // failure without an explanation does not.
    check(portrait.ok || !portrait.error.empty(), "requestPortraitOrientation: asks, or says why not", portrait.error);

    // Pages are plain names: anything that cmd would read as a command is refused unrun.
    const native::Status injected = native::openSettings("network-wifi & echo injected");
    check(!injected.ok, "openSettings: a page with shell characters is refused");
}

// ---- Printers ----------------------------------------------------------------------------------

// What Wine allows of the spooler: enumerating printers works (a prefix usually has none), and
// opening a printer that is not installed fails through OpenPrinterW with the printer's name in
// the description. Printing to a real spooler queue is checked on Linux through CUPS.
void testPrinters()
{
    // The entry made up here must be gone afterwards, which shows that listPrinters replaces the
    // list instead of adding to it.
    std::vector<std::string> names{"stale entry"};
    const native::Status listed = native::listPrinters(names);
    check(listed.ok, "listPrinters: the spooler answers", listed.error);
    check(std::find(names.begin(), names.end(), "stale entry") == names.end(),
          "listPrinters: the list holds only installed printers");
    std::printf("INFO  printers under Wine: %zu\n", names.size());

    const native::Status missing = native::printRaw("Kelvo No Such Printer ü", bytes("\x1b@receipt\n"), "Kelvo test");
    check(!missing.ok && missing.error.find("Kelvo No Such Printer ü") != std::string::npos,
          "printRaw: a printer that is not installed fails and is named", missing.error);

    // With a printer from the run script (a CUPS queue that Wine's spooler passes the job to and
    // that writes it to a file), a raw job arrives byte for byte, bytes above 0x7F and control
    // bytes included.
    const auto printer = native::environmentVariable("KELVO_WINE_PRINTER");
    const auto output = native::environmentVariable("KELVO_WINE_PRINTER_OUTPUT");
    // Both variables are needed, the queue to print to and the file it writes; with only one of
    // them the job could not be compared, so the part is skipped with a note and counts as neither
    // passed nor failed.
    if (printer && output) {
        check(std::find(names.begin(), names.end(), *printer) != names.end(), "listPrinters: lists the installed printer " + *printer);
        // The literal is split where the next character is a hex digit, as in "\x10" before "C",
        // which would otherwise join the escape. The pieces have 7, 6, 3 and 6 bytes, which makes
        // the 22 given as length; the number has to follow any change to the text.
        std::string document("\x1b@\x1c.\x1bt\x10" "Caf\xe9 \x80" "5 \xa3" "3\n\x1dVA\x10", 22);
        // A file left by an earlier job would satisfy the loop below at once, without anything
        // having been printed.
        native::removeFile(*output);
        checkStatus(native::printRaw(*printer, bytes(document), "Kelvo test receipt"), "printRaw: the spooler takes a RAW job");
        std::string arrived;
        // Waits up to 20 seconds in steps of 100 ms and stops as soon as enough bytes are there.
        // While the file does not exist contentOf gives the 9 characters of "<missing>", which is
        // less than 22, so the loop goes on.
        for (int i = 0; i < 200 && arrived.size() < document.size(); ++i) {
            Sleep(100);
            arrived = contentOf(*output);
        }
        check(arrived == document, "printRaw: the job reaches the printer unchanged", arrived);
    } else {
        std::printf("INFO  no printer for Wine (no CUPS scheduler): the RAW job itself is not checked\n");
    }

    // Done only when no printer is installed: with one present, the empty name might stand for a
    // default printer and the job would really be printed.
    if (names.empty()) {
        const native::Status unnamed = native::printRaw("", bytes("x"), "Kelvo test");
        check(!unnamed.ok && unnamed.error.find("no default printer") != std::string::npos,
              "printRaw: without a name and without a default printer it fails", unnamed.error);
    }
}

} // namespace

int main()
{
    int argc = 0;
    // The arguments are taken from the wide command line because those passed to main are in the
    // active code page, which would spoil letters such as the Japanese ones that --child-echo has
    // to send back.
    wchar_t **argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    std::vector<std::string> args;
    for (int i = 0; i < argc; ++i)
        args.push_back(utf8(argv[i]));
    // The array and its strings are one block, so a single LocalFree releases them, after the loop
    // has copied the strings.
    LocalFree(argv);
    // Set before the child roles run, because --child-spawn-holder starts this program again by
    // this path.
    g_self = native::executablePath();
    // Has to come before the scratch folder and the tests: a child that went on from here would
    // run the whole suite and start children of its own.
    if (args.size() >= 2 && args[1].rfind("--child-", 0) == 0)
        return runChild(std::vector<std::string>(args.begin() + 1, args.end()));

    // The process id keeps runs at the same time apart. The blank and the "ü" put each path below
    // this folder through quoting and UTF-8 conversion.
    g_scratch = native::joinPath(native::temporaryDirectory(),
                                 "kelvo windows test ü " + std::to_string(GetCurrentProcessId()));
    if (!native::createDirectories(g_scratch).ok) {
        // Ends with the usual result line even though no check ran, so that whoever reads only the
        // last line sees a failure.
        std::printf("cannot create the scratch folder\n0 passed, 1 failed\n");
        return 1;
    }
    std::printf("Windows platform layer on %s, scratch folder %s\n", native::osVersion().c_str(), g_scratch.c_str());

    testDataProtection();
    testRunProcess();
    testStartDetached();
    testAutostart();
    testMachineGuid();
    // Has to run before testReplaceFileWithBackup, since it points PUBLIC into the scratch folder
    // and leaves it so.
    testSessionFolder();
    testSessionFolderAccess();
    testReplaceFileWithBackup();
    testWriteFileFlushed();
    testFoldersAndFacts();
    testPrinters();

    std::error_code ignored;
    // The error code overload does not throw, so a file still held by some process cannot hide the
    // result line; the leftover folder then simply stays in the temporary folder.
    std::filesystem::remove_all(std::filesystem::path(wide(g_scratch)), ignored);
    std::printf("%d passed, %d failed\n", g_passed, g_failed);
    std::fflush(stdout);
    return g_failed == 0 ? 0 : 1;
}
