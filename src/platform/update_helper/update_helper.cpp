/*
 * Replaces the files of an installed kiosk with those of a staged build, and undoes the swap if a
 * copy or the new build's start fails. parseArguments checks and normalises the values that run
 * relies on. run waits for the old process, lists the staged files and has installFile back up and
 * write them one at a time. A Swap records what was changed, and rollBack reads it to restore the
 * old state. Writes in both directions go through copyInPlace and withRetries. The backup must
 * outlive the new build's start, the last step that can still be undone.
 */
#include "update_helper.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <system_error>
#include <thread>

namespace kelvo::updatehelper {

namespace {

// Writes each line to the log file and to stderr, so the messages still appear on stderr when the
// log file cannot be opened.
class Log
{
public:
    explicit Log(const fs::path &file)
    {
        m_out.open(file, std::ios::app | std::ios::binary);
    }
    void line(const std::string &text)
    {
        const std::time_t now = std::time(nullptr);
        std::tm parts{};
#ifdef _WIN32
        localtime_s(&parts, &now);
#else
        localtime_r(&now, &parts);
#endif
        char stamp[32];
        std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &parts);
        const std::string full = std::string("[") + stamp + "] " + text + "\n";
        if (m_out) {
            m_out << full;
            m_out.flush();
        }
        std::fputs(full.c_str(), stderr);
    }

private:
    std::ofstream m_out;
};

bool hasParentStep(const fs::path &path)
{
    for (const fs::path &part : path) {
        if (part == "..")
            return true;
    }
    return false;
}

void pause(int ms)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// One file operation with its retries for transient failures.
template<typename Step>
bool withRetries(Step step, std::string &error)
{
    // With 10 attempts and a 300 ms delay, a step that keeps failing transiently runs ten times
    // with nine pauses, about 2.7 s of waiting. Other failures end the loop at once. After a
    // success, error may still hold the text of an earlier try, so read it only when the result is
    // false.
    for (int attempt = 1;; ++attempt) {
        std::error_code code;
        if (step(code))
            return true;
        error = code.message();
        if (attempt >= kCopyAttempts || !isTransient(code))
            return false;
        pause(kCopyRetryDelayMs);
    }
}

// Copies from to a sibling of to, then renames it over to: the target holds either its old or its
// new complete content at every moment.
bool copyInPlace(const fs::path &from, const fs::path &to, std::string &error)
{
    fs::path partial = to;
    // "app.dll" becomes "app.dll.kelvo-new" in the same folder, because a rename cannot cross file
    // systems. rollBack builds the same name to clear leftovers, so both places must agree.
    partial += ".kelvo-new";
    return withRetries(
        [&](std::error_code &code) {
            if (!fs::copy_file(from, partial, fs::copy_options::overwrite_existing, code))
                return false;
            if (!replaceFile(partial, to, code)) {
                // A separate code keeps the cleanup from overwriting the rename's error, which
                // withRetries still passes to isTransient.
                std::error_code ignored;
                fs::remove(partial, ignored);
                return false;
            }
            return true;
        },
        error);
}

// The undo record of one run, filled by installFile and read by rollBack. replaced and created are
// relative to the install folder, while createdDirs holds full paths.
struct Swap
{
    std::vector<fs::path> replaced;    // relative paths whose old content is in the backup
    std::vector<fs::path> created;     // relative paths of files that did not exist before
    std::vector<fs::path> createdDirs; // folders made for new files, outermost first
};

bool installFile(const Arguments &args, const fs::path &backupDir, const fs::path &relative, Swap &swap,
                 std::string &error)
{
    const fs::path source = args.stagingDir / relative;
    const fs::path target = args.installDir / relative;

    // Folders on the way that do not exist yet.
    std::vector<fs::path> missing;
    // Climbs from the target's folder towards the install folder and collects missing folders,
    // innermost first: for "a/b/c.txt" with neither present, a/b and then a. They are created in
    // reverse, since create_directory makes one level and needs its parent.
    for (fs::path dir = target.parent_path(); dir != args.installDir && !dir.empty(); dir = dir.parent_path()) {
        std::error_code code;
        // symlink_status looks at the entry itself, so a link to a folder is refused here instead
        // of being written through.
        const fs::file_status status = fs::symlink_status(dir, code);
        if (fs::exists(status)) {
            if (!fs::is_directory(status)) {
                error = "not a folder in the install: " + utf8(dir);
                return false;
            }
            break;
        }
        missing.push_back(dir);
    }
    for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
        std::error_code code;
        // create_directory also returns false, without an error, when the folder already exists,
        // so only a set code counts as failure.
        if (!fs::create_directory(*it, code) && code) {
            error = "cannot create " + utf8(*it) + ": " + code.message();
            return false;
        }
        swap.createdDirs.push_back(*it);
    }

    std::error_code code;
    const fs::file_status status = fs::symlink_status(target, code);
    if (fs::exists(status)) {
        if (!fs::is_regular_file(status)) {
            error = "not a file in the install: " + utf8(target);
            return false;
        }
        const fs::path backup = backupDir / relative;
        fs::create_directories(backup.parent_path(), code);
        if (!withRetries(
                [&](std::error_code &c) {
                    return fs::copy_file(target, backup, fs::copy_options::overwrite_existing, c);
                },
                error)) {
            error = "cannot back up " + utf8(target) + ": " + error;
            return false;
        }
        // Recorded after the backup is complete but before the target is written: rollBack then
        // has a full backup for each entry, and a failed write is undone too. New files are
        // likewise recorded before their write.
        swap.replaced.push_back(relative);
    } else {
        swap.created.push_back(relative);
    }
    if (!copyInPlace(source, target, error)) {
        error = "cannot write " + utf8(target) + ": " + error;
        return false;
    }
    return true;
}

// Puts back every replaced file and removes what the swap added. True when all of it worked.
bool rollBack(const Arguments &args, const fs::path &backupDir, const Swap &swap, Log &log)
{
    // A failure does not stop the loops, so as much as possible is restored. One failed restore or
    // removal of a file makes the result false, and run then keeps the backup folder.
    bool complete = true;
    for (auto it = swap.replaced.rbegin(); it != swap.replaced.rend(); ++it) {
        std::string error;
        if (!copyInPlace(backupDir / *it, args.installDir / *it, error)) {
            complete = false;
            log.line("ERROR: could not restore " + utf8(*it) + ": " + error);
        }
    }
    for (auto it = swap.created.rbegin(); it != swap.created.rend(); ++it) {
        std::error_code code;
        fs::path partial = args.installDir / *it;
        partial += ".kelvo-new";
        fs::remove(partial, code);
        fs::remove(args.installDir / *it, code);
        if (code) {
            complete = false;
            log.line("ERROR: could not remove " + utf8(*it) + ": " + code.message());
        }
    }
    for (auto it = swap.createdDirs.rbegin(); it != swap.createdDirs.rend(); ++it) {
        std::error_code code;
        // Innermost first, because fs::remove takes only empty folders. One that has gained other
        // content stays, which does not count as a failed rollback.
        fs::remove(*it, code);
    }
    return complete;
}

// The outcome goes to the log only, so it does not affect the exit code. run starts the new build
// through startProgram directly, because a failure there must trigger the rollback.
void startApp(const Arguments &args, Log &log, const char *what)
{
    const fs::path program = args.installDir / args.executableName;
    std::error_code code;
    if (!fs::is_regular_file(program, code)) {
        log.line(std::string("ERROR: cannot start the ") + what + " build: " + utf8(program) + " is missing");
        return;
    }
    std::string error;
    if (startProgram(program, args.installDir, error))
        log.line(std::string("Started the ") + what + " build: " + utf8(program));
    else
        log.line(std::string("ERROR: cannot start the ") + what + " build: " + error);
}

} // namespace

std::string utf8(const fs::path &path)
{
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

std::optional<Arguments> parseArguments(const std::vector<fs::path> &arguments, std::string &error)
{
    if (arguments.size() != 5) {
        error = "usage: kelvo-update-helper <process id> <install folder> <staging folder> "
                "<executable file name> <log file>";
        return std::nullopt;
    }
    Arguments args;
    const std::string pid = utf8(arguments[0]);
    // At most 18 digits keeps the value below the long long limit of about 9.2e18, so std::stoll
    // cannot throw. Allowing digits only also rules out the signs and blanks that stoll accepts.
    if (pid.empty() || pid.size() > 18 || !std::all_of(pid.begin(), pid.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        error = "the process id must be a number";
        return std::nullopt;
    }
    args.processId = std::stoll(pid);
    // Catches "0" and "000". On POSIX, kill with id 0 addresses the caller's own process group, so
    // the wait would not see it end.
    if (args.processId <= 0) {
        error = "the process id must be a number above 0";
        return std::nullopt;
    }
    args.installDir = arguments[1];
    args.stagingDir = arguments[2];
    args.executableName = arguments[3];
    args.logFile = arguments[4];
    if (!args.installDir.is_absolute() || !args.stagingDir.is_absolute() || !args.logFile.is_absolute()) {
        error = "the folders and the log file must be absolute paths";
        return std::nullopt;
    }
    // Must come before lexically_normal, which would fold "/a/link/../b" into "/a/b" and hide the
    // step, although link may lead elsewhere.
    if (hasParentStep(args.installDir) || hasParentStep(args.stagingDir)) {
        error = "the folders must not contain \"..\"";
        return std::nullopt;
    }
    const std::string name = utf8(args.executableName);
    // The name is joined to a folder with "/", where an absolute right-hand side would replace
    // that folder.
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos
        || name.find('\\') != std::string::npos || name.find(':') != std::string::npos) {
        error = "the executable must be a plain file name";
        return std::nullopt;
    }
    args.installDir = args.installDir.lexically_normal();
    args.stagingDir = args.stagingDir.lexically_normal();
    // Without this, "/tmp/s/" plus "-backup" in run would give "/tmp/s/-backup", inside the
    // staging folder, instead of its sibling "/tmp/s-backup".
    if (!args.installDir.has_filename())
        args.installDir = args.installDir.parent_path();
    if (!args.stagingDir.has_filename())
        args.stagingDir = args.stagingDir.parent_path();
    return args;
}

int run(const Arguments &args)
{
    Log log(args.logFile);
    log.line("Kiosk updater started");
    log.line("Install : " + utf8(args.installDir));
    log.line("Staging : " + utf8(args.stagingDir));
    log.line("Program : " + utf8(args.executableName));

    // Nothing is touched while the old process lives: its files may still be open.
    const auto waitStart = std::chrono::steady_clock::now();
    if (!waitForExit(args.processId, kWaitForExitMs)) {
        log.line("ERROR: process " + std::to_string(args.processId)
                 + " still runs after 60 s; nothing was changed");
        return kExitStillRunning;
    }
    const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - waitStart);
    log.line("Old process gone (waited " + std::to_string(waited.count()) + " ms)");

    std::error_code code;
    // Requiring the executable refuses an empty or mistaken staging folder before any file
    // changes. The old process has ended by now, so these failures start the previous build again.
    if (!fs::is_directory(args.installDir, code) || !fs::is_directory(args.stagingDir, code)
        || !fs::is_regular_file(args.stagingDir / args.executableName, code)) {
        log.line("ERROR: the staged build or the install folder is missing; nothing was changed");
        startApp(args, log, "previous");
        return kExitBadStaging;
    }

    // What to install: every regular file of the staging folder, in a fixed order.
    std::vector<fs::path> files;
    // A failed construction or increment also yields the end iterator, so the check of code after
    // the loop tells an error from a finished walk. Folders are not listed, so an empty staged
    // folder is not installed.
    for (fs::recursive_directory_iterator it(args.stagingDir, code), end; !code && it != end; it.increment(code)) {
        const fs::file_status status = it->symlink_status(code);
        if (code)
            break;
        if (fs::is_directory(status))
            continue;
        if (!fs::is_regular_file(status)) {
            log.line("ERROR: the staged build holds something other than files and folders; nothing was changed");
            startApp(args, log, "previous");
            return kExitBadStaging;
        }
        files.push_back(it->path().lexically_relative(args.stagingDir));
    }
    if (code) {
        log.line("ERROR: cannot read the staged build: " + code.message() + "; nothing was changed");
        startApp(args, log, "previous");
        return kExitBadStaging;
    }
    std::sort(files.begin(), files.end());

    fs::path backupDir = args.stagingDir;
    backupDir += "-backup";
    fs::remove_all(backupDir, code);
    fs::create_directories(backupDir, code);
    if (code) {
        log.line("ERROR: cannot create the backup folder: " + code.message() + "; nothing was changed");
        startApp(args, log, "previous");
        return kExitBadStaging;
    }

    log.line("Installing " + std::to_string(files.size()) + " files");
    Swap swap;
    // Installed files without a staged counterpart are left alone. The first failure ends the
    // loop, with swap covering the changes recorded so far.
    for (const fs::path &relative : files) {
        std::string error;
        if (!installFile(args, backupDir, relative, swap, error)) {
            log.line("ERROR: " + error);
            log.line("Rolling back " + std::to_string(swap.replaced.size()) + " replaced and "
                     + std::to_string(swap.created.size()) + " new files");
            if (rollBack(args, backupDir, swap, log)) {
                log.line("Rolled back: the previous build is in place");
                fs::remove_all(backupDir, code);
            } else {
                log.line("ERROR: the rollback was incomplete; the backup stays in " + utf8(backupDir));
            }
            startApp(args, log, "previous");
            return kExitRolledBack;
        }
    }
    log.line("Copy succeeded");

    // The backup stays until the new build runs: one that cannot start is swapped back out, so the
    // kiosk is never left with nothing running.
    const fs::path program = args.installDir / args.executableName;
    std::string error;
    // Success means that the operating system started the program, not that it keeps running: a
    // crash after that is not rolled back.
    if (!startProgram(program, args.installDir, error)) {
        log.line("ERROR: cannot start the new build: " + error);
        log.line("Rolling back " + std::to_string(swap.replaced.size()) + " replaced and "
                 + std::to_string(swap.created.size()) + " new files");
        if (!rollBack(args, backupDir, swap, log)) {
            log.line("ERROR: the rollback was incomplete; the backup stays in " + utf8(backupDir));
            return kExitNotStarted;
        }
        log.line("Rolled back: the previous build is in place");
        fs::remove_all(backupDir, code);
        startApp(args, log, "previous");
        return kExitRolledBack;
    }
    // Errors are ignored here: a leftover folder does not turn a finished update into a failure.
    fs::remove_all(backupDir, code);
    fs::remove_all(args.stagingDir, code);
    log.line("Started the new build: " + utf8(program));
    log.line("Done");
    return kExitOk;
}

} // namespace kelvo::updatehelper
