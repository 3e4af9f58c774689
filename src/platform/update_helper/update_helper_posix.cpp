// The POSIX side of kelvo-update-helper.
#include "update_helper.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace kelvo::updatehelper {

namespace {

// waitpid works only on a process's own children, so the old process has to be polled. Its end is
// noticed up to about 200 ms late.
constexpr int kPollMs = 200;

bool alive(pid_t pid)
{
    // Signal 0 sends nothing and only checks that the process exists. Other errors, such as a lack
    // of permission, still mean that it exists.
    if (::kill(pid, 0) != 0 && errno == ESRCH)
        return false;
#ifdef __linux__
    // A process that has ended but was not yet reaped by its parent is gone for our purpose.
    const std::string statPath = "/proc/" + std::to_string(pid) + "/stat";
    if (FILE *f = std::fopen(statPath.c_str(), "r")) {
        char buffer[512] = {};
        const size_t n = std::fread(buffer, 1, sizeof buffer - 1, f);
        std::fclose(f);
        const std::string stat(buffer, n);
        // The name in parentheses may itself hold blanks or ")", so the search runs from the end.
        // In "1234 (my app) S" the last ")" is at index 12 and the state letter at 14.
        const size_t close = stat.rfind(')');
        if (close != std::string::npos && close + 2 < stat.size() && (stat[close + 2] == 'Z' || stat[close + 2] == 'X'))
            return false;
    }
#endif
    return true;
}

} // namespace

bool waitForExit(long long processId, int timeoutMs)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    const auto pid = static_cast<pid_t>(processId);
    while (alive(pid)) {
        // Tested after alive, so even a timeout of 0 looks at the process once.
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(kPollMs));
    }
    return true;
}

bool startProgram(const fs::path &program, const fs::path &workingDir, std::string &error)
{
    // The exec's failure comes back through a pipe that closes on a successful exec.
    int report[2];
    // O_CLOEXEC makes a successful exec close the write end, and also keeps the pipe out of the
    // started app.
    if (::pipe2(report, O_CLOEXEC) != 0) {
        error = "pipe failed";
        return false;
    }
    const pid_t child = ::fork();
    if (child < 0) {
        ::close(report[0]);
        ::close(report[1]);
        error = "fork failed";
        return false;
    }
    if (child == 0) {
        // A session of its own and a second fork, so the app outlives the helper and is nobody's
        // zombie.
        ::close(report[0]);
        ::setsid();
        // The middle process exits at once and is reaped below; the grandchild is then adopted by
        // the system and goes on to become the app.
        const pid_t grandchild = ::fork();
        if (grandchild != 0)
            ::_exit(grandchild < 0 ? 1 : 0);
        int code = 0;
        if (::chdir(workingDir.c_str()) != 0) {
            code = errno;
        } else {
            const std::string path = program.string();
            char *const argv[] = {const_cast<char *>(path.c_str()), nullptr};
            ::execv(path.c_str(), argv);
            code = errno;
        }
        [[maybe_unused]] ssize_t written = ::write(report[1], &code, sizeof code);
        ::_exit(127);
    }
    ::close(report[1]);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    int code = 0;
    ssize_t n;
    do {
        // Blocks until the exec has succeeded or failed. The parent's own write end must be closed
        // before this, or the read would not see the end of the pipe.
        n = ::read(report[0], &code, sizeof code);
    } while (n < 0 && errno == EINTR);
    ::close(report[0]);
    // A whole int is the errno of a failed chdir or exec, for example ENOENT for a missing
    // program. A successful exec gives 0 bytes.
    if (n == static_cast<ssize_t>(sizeof code)) {
        error = std::error_code(code, std::generic_category()).message();
        return false;
    }
    // A failed second fork writes nothing to the pipe, so only the middle process's exit status of
    // 1 reveals it.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        error = "fork failed";
        return false;
    }
    return true;
}

bool replaceFile(const fs::path &source, const fs::path &target, std::error_code &error)
{
    if (::rename(source.c_str(), target.c_str()) == 0)
        return true;
    error = std::error_code(errno, std::generic_category());
    return false;
}

bool isTransient(const std::error_code &error)
{
    // Permission errors are not retried here, unlike on Windows, where they can come from a file
    // in use.
    return error == std::errc::text_file_busy || error == std::errc::device_or_resource_busy
        || error == std::errc::interrupted;
}

} // namespace kelvo::updatehelper

int main(int argc, char *argv[])
{
    using namespace kelvo::updatehelper;
    std::vector<fs::path> arguments;
    for (int i = 1; i < argc; ++i)
        arguments.emplace_back(argv[i]);
    std::string error;
    // A malformed call is reported on stderr only, because the log is not opened until run has
    // checked arguments.
    const auto args = parseArguments(arguments, error);
    if (!args) {
        std::fprintf(stderr, "kelvo-update-helper: %s\n", error.c_str());
        return kExitUsage;
    }
    return run(*args);
}
