// kelvo-update-helper: swaps a staged build of the kiosk into its install folder once the old
// process has ended, and starts the app again. Standard library only (and the operating system's
// own API on each side), so that it runs without Qt from a copy outside the install folder.
//
//   kelvo-update-helper <process id> <install folder> <staging folder> <executable file name> <log file>
//
// Every value arrives as its own argument: nothing is pasted into a script or a command line, so a
// quote, "&" or "%" in a folder name is just a character of that name.
#pragma once

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace kelvo::updatehelper {

namespace fs = std::filesystem;

// How long the helper waits for the old process before giving up without touching anything.
inline constexpr int kWaitForExitMs = 60'000;
// A file that the system still holds (a virus scanner, a closing handle) gets a few more tries.
inline constexpr int kCopyAttempts = 10;
inline constexpr int kCopyRetryDelayMs = 300;

// Exit codes.
inline constexpr int kExitOk = 0;
inline constexpr int kExitUsage = 2;
inline constexpr int kExitStillRunning = 3; // the old process outlived the wait: nothing changed
inline constexpr int kExitBadStaging = 4;   // nothing to install: the previous build was started
inline constexpr int kExitRolledBack = 5;   // the swap, or the new build's start, failed and was undone:
                                            // previous build started
inline constexpr int kExitNotStarted = 6;   // the new build could not be started nor the swap undone

struct Arguments
{
    long long processId = 0;
    fs::path installDir;
    fs::path stagingDir;
    fs::path executableName; // a plain file name inside the install folder
    fs::path logFile;
};

// Checks the argument vector (without the program's own name); nothing on a malformed one, with
// the reason in error.
std::optional<Arguments> parseArguments(const std::vector<fs::path> &arguments, std::string &error);

// The helper's work; returns the exit code.
int run(const Arguments &arguments);

// UTF-8 text of a path, for the log.
std::string utf8(const fs::path &path);

// ---- Operating-system side (update_helper_posix.cpp, update_helper_win.cpp) --------------------
// True once the process has ended (or never existed); false when it still runs after timeoutMs.
bool waitForExit(long long processId, int timeoutMs);
// Starts the program with no arguments in the folder, detached from the helper.
bool startProgram(const fs::path &program, const fs::path &workingDir, std::string &error);
// Replaces target by source in one step (the rename of a finished file over the old one).
bool replaceFile(const fs::path &source, const fs::path &target, std::error_code &error);
// True for failures that may pass (a file still in use), which earn another try.
bool isTransient(const std::error_code &error);

} // namespace kelvo::updatehelper
