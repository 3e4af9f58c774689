// The Windows side of kelvo-update-helper (Win32 and the standard library; built by mingw-w64).
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include "update_helper.h"

#include <windows.h>

#include <cstdio>

namespace kelvo::updatehelper {

namespace {

std::string lastErrorText(DWORD code)
{
    return std::error_code(static_cast<int>(code), std::system_category()).message() + " (" + std::to_string(code) + ")";
}

} // namespace

bool waitForExit(long long processId, int timeoutMs)
{
    // By the process id, so that another process of the same image name holds nothing back.
    HANDLE process = ::OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(processId));
    // Any other failure, such as denied access, returns false at once without waiting, and run
    // treats that as a process still running.
    if (!process)
        return ::GetLastError() == ERROR_INVALID_PARAMETER; // no such process
    // A timeout and a failed wait both give false. The open handle keeps the id from being reused
    // during the wait.
    const DWORD result = ::WaitForSingleObject(process, static_cast<DWORD>(timeoutMs));
    ::CloseHandle(process);
    return result == WAIT_OBJECT_0;
}

bool startProgram(const fs::path &program, const fs::path &workingDir, std::string &error)
{
    // The command line holds only the quoted program path (a path cannot contain a quote).
    std::wstring commandLine = L"\"" + program.wstring() + L"\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    // CreateProcessW may write to the command line buffer, hence the mutable string. Passing the
    // program separately avoids a search that splits the path at blanks. Closing the two returned
    // handles afterwards does not end the program.
    if (!::CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, FALSE,
                          CREATE_NEW_PROCESS_GROUP | CREATE_UNICODE_ENVIRONMENT, nullptr,
                          workingDir.c_str(), &startup, &info)) {
        error = lastErrorText(::GetLastError());
        return false;
    }
    ::CloseHandle(info.hThread);
    ::CloseHandle(info.hProcess);
    return true;
}

bool replaceFile(const fs::path &source, const fs::path &target, std::error_code &error)
{
    // Without MOVEFILE_COPY_ALLOWED, a move to another volume fails instead of turning into a
    // copy, which would not be a single step.
    if (::MoveFileExW(source.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return true;
    error = std::error_code(static_cast<int>(::GetLastError()), std::system_category());
    return false;
}

bool isTransient(const std::error_code &error)
{
    if (error.category() == std::system_category()) {
        const int code = error.value();
        // Access denied is included because Windows can report it for a file that is still in use.
        // A lasting denial therefore costs all the tries before it fails.
        return code == ERROR_SHARING_VIOLATION || code == ERROR_LOCK_VIOLATION || code == ERROR_ACCESS_DENIED
            || code == ERROR_USER_MAPPED_FILE;
    }
    // Covers errors that arrive in another category, such as errno-style codes from the standard
    // library.
    return error == std::errc::permission_denied || error == std::errc::device_or_resource_busy;
}

} // namespace kelvo::updatehelper

// The wide entry point keeps folder names intact that the ANSI code page cannot represent.
int wmain(int argc, wchar_t *argv[])
{
    using namespace kelvo::updatehelper;
    std::vector<fs::path> arguments;
    for (int i = 1; i < argc; ++i)
        arguments.emplace_back(std::wstring(argv[i]));
    std::string error;
    const auto args = parseArguments(arguments, error);
    if (!args) {
        std::fprintf(stderr, "kelvo-update-helper: %s\n", error.c_str());
        return kExitUsage;
    }
    return run(*args);
}
