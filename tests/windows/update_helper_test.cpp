// Checks of kelvo-update-helper's Windows side on Windows itself (under Wine in CI): it is run as
// the kiosk runs it, with an argument vector through the platform layer's process start, on
// folders whose names hold spaces, "'", "&", "%" and non-ASCII letters.
// Every check prints one line; the last line is "<passed> passed, <failed> failed".
//
// This executable is also the "app" that the helper starts: copied into an install folder as
// kelvo-kiosk.exe, it writes the content of build.txt of its current folder into
// started-by-helper and ends. With "--child-sleep <ms>" it plays the old process.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include "platform/native/native.h"

#include <windows.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
namespace native = kelvo::native;

namespace {

// Only check() changes the two counters; wmain prints them in the last line and returns 1 as soon
// as g_failed is not 0.
int g_passed = 0;
int g_failed = 0;

bool check(bool ok, const std::string &name, const std::string &detail = {})
{
    if (ok) {
        ++g_passed;
        std::printf("PASS  %s\n", name.c_str());
    } else {
        ++g_failed;
        std::printf("FAIL  %s%s%s\n", name.c_str(), detail.empty() ? "" : ": ", detail.c_str());
    }
    std::fflush(stdout);
    return ok;
}

std::string utf8(const fs::path &p)
{
    // u8string() gives UTF-8 whatever the active code page is; string() would convert to the
    // narrow native encoding, which may have no place for letters such as the Japanese ones in
    // awkwardNames.
    const std::u8string s = p.u8string();
    return std::string(s.begin(), s.end());
}

fs::path fromUtf8(const std::string &s)
{
    return fs::path(std::u8string(s.begin(), s.end()));
}

void writeFile(const fs::path &path, const std::string &content)
{
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
}

std::string readFile(const fs::path &path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return "<missing>";
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Maps every path below dir, relative to it, to its content. Folders are entered as "<dir>", so
// two snapshots also differ when only an empty folder was added or left behind.
std::map<std::string, std::string> snapshot(const fs::path &dir)
{
    std::map<std::string, std::string> files;
    for (const auto &entry : fs::recursive_directory_iterator(dir)) {
        const std::string relative = utf8(entry.path().lexically_relative(dir));
        files[relative] = entry.is_directory() ? "<dir>" : readFile(entry.path());
    }
    return files;
}

bool waitForFile(const fs::path &path, int timeoutMs = 10000)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < deadline) {
        std::error_code code;
        // Existing is not enough: the started build creates the file before its content is in it,
        // so an empty file counts as not there yet.
        if (fs::exists(path, code) && fs::file_size(path, code) > 0)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

fs::path selfPath()
{
    wchar_t buffer[MAX_PATH * 4];
    const DWORD n = GetModuleFileNameW(nullptr, buffer, MAX_PATH * 4);
    return fs::path(std::wstring(buffer, n));
}

// Starts this program as the old process; its id, and its handle to wait on.
DWORD startSleeper(int ms, HANDLE *handle)
{
    // The path is quoted because it may hold blanks, and the string is a variable because
    // CreateProcessW may write into the command line it is given.
    std::wstring commandLine = L"\"" + selfPath().wstring() + L"\" --child-sleep " + std::to_wstring(ms);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    if (!CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &info))
        return 0;
    // Only the thread handle is closed here; the process handle goes to the caller, who waits on
    // it and must close it.
    CloseHandle(info.hThread);
    *handle = info.hProcess;
    return info.dwProcessId;
}

struct Layout
{
    fs::path install;
    fs::path staging;
    fs::path log;
};

Layout makeLayout(const fs::path &root, const std::string &name)
{
    // The awkward name appears in every path the helper gets: "it's" gives "it's/install it's",
    // "it's/run/staging it's" and "it's/run/update it's.log". Staging and log lie outside the
    // install folder, so a snapshot of the install never contains them.
    const fs::path base = root / fromUtf8(name);
    Layout l{base / fromUtf8("install " + name), base / "run" / fromUtf8("staging " + name),
             base / "run" / fromUtf8("update " + name + ".log")};
    fs::create_directories(l.install);
    fs::create_directories(l.staging);
    return l;
}

// An app build in a folder: this program as kelvo-kiosk.exe, and build.txt saying which build.
void putBuild(const fs::path &dir, const std::string &build)
{
    // Both builds hold the same program; only build.txt tells them apart. The started copy repeats
    // that text in started-by-helper, which is how the checks know whether "old" or "new" ran.
    fs::copy_file(selfPath(), dir / "kelvo-kiosk.exe", fs::copy_options::overwrite_existing);
    writeFile(dir / "build.txt", build);
}

native::ProcessOutput runHelper(const fs::path &helper, DWORD pid, const Layout &l)
{
    return native::runProcess(utf8(helper), {std::to_string(pid), utf8(l.install), utf8(l.staging), "kelvo-kiosk.exe", utf8(l.log)},
                              90'000);
}

void awkwardNames(const fs::path &helper, const fs::path &root)
{
    // The last literal is split because a hex escape takes in every hex digit that follows:
    // without the break, "\xAF" and the letter "c" would be read as one number. "%TEMP% 100%"
    // would change if a shell expanded it on the way.
    const std::vector<std::string> names = {"Program Files", "it's", "a&b & c", "%TEMP% 100%",
                                            "Kassen \xC3\x9Cn\xC3\xAF" "c\xC3\xB8" "d\xC3\xA9 \xE6\x97\xA5\xE6\x9C\xAC"};
    for (const std::string &name : names) {
        const Layout l = makeLayout(root, name);
        putBuild(l.install, "old");
        writeFile(l.install / "data" / "menu.json", "old menu");
        writeFile(l.install / "kept.txt", "kept");
        putBuild(l.staging, "new");
        writeFile(l.staging / "data" / "menu.json", "new menu");
        writeFile(l.staging / "lib" / "new folder" / "plugin.dll", "plugin");
        HANDLE old = nullptr;
        // A sleeper of 0 ms that has already been waited for gives the helper the id of a process
        // that has ended, so these rounds check the swap and not the waiting.
        const DWORD pid = startSleeper(0, &old);
        WaitForSingleObject(old, 10000);
        CloseHandle(old);
        const native::ProcessOutput out = runHelper(helper, pid, l);
        const std::string what = "swap in \"" + name + "\"";
        check(out.started && out.exitCode == 0, what + ": helper succeeds",
              out.error + " exit " + std::to_string(out.exitCode) + " " + out.standardError);
        check(readFile(l.install / "data" / "menu.json") == "new menu", what + ": file replaced");
        check(readFile(l.install / "lib" / "new folder" / "plugin.dll") == "plugin", what + ": new file added");
        check(readFile(l.install / "kept.txt") == "kept", what + ": other files kept");
        check(waitForFile(l.install / "started-by-helper") && readFile(l.install / "started-by-helper") == "new",
              what + ": new build started from the install folder", readFile(l.install / "started-by-helper"));
        check(!fs::exists(l.staging), what + ": staging removed");
    }
}

void waitsForTheOldProcess(const fs::path &helper, const fs::path &root)
{
    const Layout l = makeLayout(root, "wait");
    putBuild(l.install, "old");
    putBuild(l.staging, "new");
    const auto before = snapshot(l.install);
    HANDLE old = nullptr;
    // The old process lives for 2500 ms and the checks look after 1200 ms, which leaves about 1300
    // ms for taking the second snapshot while it still runs.
    const DWORD pid = startSleeper(2500, &old);
    native::ProcessOutput out;
    std::atomic<bool> done = false;
    // runHelper blocks until the helper ends, so it needs a thread of its own. done is atomic
    // because it is read while that thread runs; out is plain and may be read only after join().
    std::thread runner([&] {
        out = runHelper(helper, pid, l);
        done = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(1200));
    check(!done, "wait: the helper waits while the old process lives");
    check(snapshot(l.install) == before, "wait: nothing touched while the old process lives");
    WaitForSingleObject(old, 20000);
    CloseHandle(old);
    runner.join();
    check(out.exitCode == 0, "wait: swapped once the old process ended", out.standardError);
    check(waitForFile(l.install / "started-by-helper") && readFile(l.install / "started-by-helper") == "new",
          "wait: new build started");
}

void rollsBack(const fs::path &helper, const fs::path &root)
{
    const Layout l = makeLayout(root, "roll back & 100%");
    putBuild(l.install, "old");
    writeFile(l.install / "a.txt", "old a");
    writeFile(l.install / "m" / "inside.txt", "a folder in the install");
    putBuild(l.staging, "new");
    writeFile(l.staging / "a.txt", "new a");
    writeFile(l.staging / "aa" / "new.txt", "new file in a new folder");
    // This entry makes the swap fail: a file cannot take the place of the folder "m". In name
    // order a.txt and aa come before it and z.txt after it, so a helper going in that order has
    // both a replaced file and a new folder to undo.
    writeFile(l.staging / "m", "a file where the install has a folder");
    writeFile(l.staging / "z.txt", "never reached");
    const auto before = snapshot(l.install);
    HANDLE old = nullptr;
    const DWORD pid = startSleeper(0, &old);
    WaitForSingleObject(old, 10000);
    CloseHandle(old);
    const native::ProcessOutput out = runHelper(helper, pid, l);
    check(out.exitCode == 5, "rollback: the helper reports the rolled back swap", std::to_string(out.exitCode));
    check(waitForFile(l.install / "started-by-helper") && readFile(l.install / "started-by-helper") == "old",
          "rollback: the previous build started");
    // started-by-helper comes from the restarted app, not from the swap, so it is taken out before
    // comparing. A leftover "aa" folder would still show as a difference.
    auto after = snapshot(l.install);
    after.erase("started-by-helper");
    check(after == before, "rollback: the install is byte-identical to before");
}

} // namespace

int wmain(int argc, wchar_t *argv[])
{
    if (argc == 3 && std::wstring(argv[1]) == L"--child-sleep") {
        Sleep(static_cast<DWORD>(std::stoi(argv[2])));
        return 0;
    }
    // Must come before the argument check below: a copy started under this name would otherwise
    // print the usage text or run the tests, and no check would find its started-by-helper file.
    if (selfPath().filename() == L"kelvo-kiosk.exe") {
        // Started by the helper: say which build ran, in the current folder.
        writeFile(fs::current_path() / "started-by-helper", readFile(fs::current_path() / "build.txt"));
        return 0;
    }
    if (argc != 2) {
        std::printf("usage: update_helper_test <kelvo-update-helper.exe>\n");
        return 2;
    }
    const fs::path helper = fs::path(std::wstring(argv[1]));
    wchar_t temp[MAX_PATH + 2];
    GetTempPathW(MAX_PATH + 2, temp);
    const fs::path root = fs::path(temp) / (L"kelvo-helper-test-" + std::to_wstring(GetCurrentProcessId()));
    fs::remove_all(root);
    fs::create_directories(root);

    awkwardNames(helper, root);
    waitsForTheOldProcess(helper, root);
    rollsBack(helper, root);

    std::error_code ignored;
    // The error code overload does not throw, so a file that is still in use cannot keep the
    // result line from being printed.
    fs::remove_all(root, ignored);
    std::printf("%d passed, %d failed\n", g_passed, g_failed);
    return g_failed == 0 ? 0 : 1;
}
