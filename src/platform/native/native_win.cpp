// The Windows side of the platform layer: Win32 and the standard library only, so that it builds
// with MSVC or mingw-w64 and is tested under Wine without Qt.
//
// Every std::string that crosses this file's boundary is UTF-8; Win32 is always called through its
// wide-character (UTF-16) functions, so paths and arguments outside the ANSI code page survive.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif

#include "native.h"

#include <windows.h>

#include <aclapi.h>
#include <dpapi.h>
#include <sddl.h>
#include <knownfolders.h>
#include <shlobj.h>
#include <winspool.h>
#include <winver.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <cwchar>
#include <memory>

#ifdef _MSC_VER
#pragma comment(lib, "crypt32.lib")
#pragma comment(lib, "advapi32.lib")
#pragma comment(lib, "shell32.lib")
#pragma comment(lib, "ole32.lib")
#pragma comment(lib, "uuid.lib")
#pragma comment(lib, "version.lib")
#pragma comment(lib, "winspool.lib")
#endif

namespace kelvo::native {

namespace {

// ---- Text at the boundary ---------------------------------------------------------------------

std::wstring toWide(const std::string &utf8)
{
    // MultiByteToWideChar fails on a length of 0, so empty text is answered before the call.
    if (utf8.empty())
        return {};
    // The first call has no buffer and only measures; the second one fills. Passing the length
    // instead of -1 means that no terminator is counted and that a NUL inside the text is carried
    // over. "é" is two bytes in UTF-8 and gives a size of 1. Malformed bytes do not fail here,
    // because MB_ERR_INVALID_CHARS is not set.
    const int size = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()),
                                         nullptr, 0);
    if (size <= 0)
        return {};
    std::wstring wide(static_cast<std::size_t>(size), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(), size);
    return wide;
}

// The length is in wchar_t units without a terminator, so the text need not end in a NUL. This
// suits the Win32 calls below that return a buffer and a count.
std::string fromWide(const wchar_t *wide, std::size_t length)
{
    if (length == 0)
        return {};
    // For CP_UTF8 the last two arguments, the default character and its flag, have to be null or
    // the call fails.
    const int size = WideCharToMultiByte(CP_UTF8, 0, wide, static_cast<int>(length), nullptr, 0,
                                         nullptr, nullptr);
    if (size <= 0)
        return {};
    std::string utf8(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide, static_cast<int>(length), utf8.data(), size, nullptr,
                        nullptr);
    return utf8;
}

std::string fromWide(const std::wstring &wide)
{
    return fromWide(wide.data(), wide.size());
}

bool isValidUtf8(const std::string &s)
{
    // A strict check: with MB_ERR_INVALID_CHARS the call returns 0 at the first bad sequence.
    // Empty text counts as valid and is tested first, since a zero length would also return 0.
    return s.empty()
        || MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, s.data(), static_cast<int>(s.size()),
                               nullptr, 0) > 0;
}

// Console tools such as reg.exe write to a pipe in the OEM code page. Output that is already
// UTF-8 (ASCII included) is kept as it is; anything else is read as OEM text.
std::string consoleOutputToUtf8(const std::string &bytes)
{
    // In code page 850 "é" is the single byte 0x82, which cannot start a UTF-8 character, so such
    // output goes on to the OEM path. OEM bytes that happen to form valid UTF-8 are kept as UTF-8.
    if (isValidUtf8(bytes))
        return bytes;
    const UINT codePage = GetOEMCP();
    const int size = MultiByteToWideChar(codePage, 0, bytes.data(), static_cast<int>(bytes.size()),
                                         nullptr, 0);
    if (size <= 0)
        return bytes;
    std::wstring wide(static_cast<std::size_t>(size), L'\0');
    MultiByteToWideChar(codePage, 0, bytes.data(), static_cast<int>(bytes.size()), wide.data(), size);
    return fromWide(wide);
}

// "Access is denied. (5)": the system's own text for an error code, without the trailing dot and
// line break that FormatMessage adds.
std::string describeError(DWORD code)
{
    // With FORMAT_MESSAGE_ALLOCATE_BUFFER the system allocates the text and stores its address
    // here, hence the cast of a pointer to a pointer and the LocalFree below.
    // FORMAT_MESSAGE_IGNORE_INSERTS leaves placeholders such as %1 alone, as no arguments are
    // passed for them.
    wchar_t *buffer = nullptr;
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, code, 0, reinterpret_cast<wchar_t *>(&buffer), 0, nullptr);
    std::string text;
    if (length > 0 && buffer) {
        text = fromWide(buffer, length);
        // On an English system, code 5 arrives as "Access is denied." plus a line break and leaves
        // this function as "Access is denied (5)".
        while (!text.empty() && (text.back() == '\r' || text.back() == '\n' || text.back() == ' '
                                 || text.back() == '.'))
            text.pop_back();
    }
    if (buffer)
        LocalFree(buffer);
    // A code without a system message still gives a usable text, as the number is appended in
    // either case.
    if (text.empty())
        text = "system error";
    return text + " (" + std::to_string(code) + ")";
}

Status failure(const std::string &what, DWORD code)
{
    return Status{false, what + ": " + describeError(code)};
}

// The last error is read before anything else can overwrite it.
Status failure(const char *what)
{
    // A string literal picks this overload. Callers that build a message or close a handle first
    // must save the code themselves and use the two-argument form, since such steps can change the
    // last error.
    const DWORD code = GetLastError();
    return failure(std::string(what), code);
}

// Closes a kernel handle when it goes out of scope.
class Handle {
public:
    Handle() = default;
    // CreateFileW and CreateNamedPipeW report failure as INVALID_HANDLE_VALUE, CreateEventW as
    // null. Folding both into null lets one bool test cover them all.
    explicit Handle(HANDLE h) : m_handle(h == INVALID_HANDLE_VALUE ? nullptr : h) {}
    Handle(const Handle &) = delete;
    Handle &operator=(const Handle &) = delete;
    // The source is left null, so the handle has one owner and is closed once.
    Handle(Handle &&other) noexcept : m_handle(other.release()) {}
    Handle &operator=(Handle &&other) noexcept
    {
        // release() runs before reset(), so moving an object onto itself empties it first and then
        // puts the same handle back without closing it.
        reset(other.release());
        return *this;
    }
    ~Handle() { reset(); }

    HANDLE get() const { return m_handle; }
    explicit operator bool() const { return m_handle != nullptr; }
    // Gives the handle up without closing it; from here on the caller must close it.
    // writeFileFlushed uses this to see the result of CloseHandle.
    HANDLE release()
    {
        HANDLE h = m_handle;
        m_handle = nullptr;
        return h;
    }
    // Closes the handle held so far before taking the new one, so the argument must not be the
    // handle this object already owns.
    void reset(HANDLE h = nullptr)
    {
        if (m_handle)
            CloseHandle(m_handle);
        m_handle = h;
    }

private:
    HANDLE m_handle = nullptr;
};

// ---- Command lines ----------------------------------------------------------------------------

// Appends one argument so that the C runtime's argument parser (and CommandLineToArgvW) gives it
// back unchanged: quotes around anything with blanks or quotes, a backslash before every quote,
// and backslashes doubled where they come before a quote, including the closing one.
void appendArgument(std::wstring &commandLine, const std::wstring &argument)
{
    // A backslash is only special before a quote, so an argument without blanks or quotes goes in
    // as it is, backslashes included. An empty argument takes the quoted path and becomes "", or
    // it would vanish from the child's list.
    if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
        commandLine += argument;
        return;
    }
    commandLine += L'"';
    // Each pass takes a run of backslashes, possibly empty, and the character after it, because
    // what follows the run decides how it is written.
    for (auto it = argument.begin();; ++it) {
        std::size_t backslashes = 0;
        while (it != argument.end() && *it == L'\\') {
            ++it;
            ++backslashes;
        }
        if (it == argument.end()) {
            commandLine.append(backslashes * 2, L'\\');
            break;
        }
        if (*it == L'"') {
            // A run of n backslashes before a quote becomes 2n + 1: n doubled ones and one that
            // escapes the quote. One backslash and a quote are thus written as three backslashes
            // and a quote.
            commandLine.append(backslashes * 2 + 1, L'\\');
            commandLine += L'"';
        } else {
            // Before any other character the backslashes stand for themselves and are copied
            // unchanged.
            commandLine.append(backslashes, L'\\');
            commandLine += *it;
        }
    }
    commandLine += L'"';
}

// The program is the command line's first word, which the runtime reads up to the next quote or
// blank without any escapes: it is quoted when it has blanks and cannot contain a quote at all.
bool buildCommandLine(const std::string &program, const std::vector<std::string> &arguments,
                      std::wstring &commandLine, std::string &error)
{
    // Without a program the first argument would become the command line's first word and be run
    // instead.
    if (program.empty()) {
        error = "no program given";
        return false;
    }
    if (program.find('"') != std::string::npos) {
        error = "the program name contains a quote";
        return false;
    }
    for (const std::string &argument : arguments) {
        // CreateProcessW reads the command line up to the first NUL, so the rest of this argument
        // and all later ones would be lost without an error.
        if (argument.find('\0') != std::string::npos) {
            error = "an argument contains a NUL character";
            return false;
        }
    }
    // Both callers pass a null application name to CreateProcessW, so the system finds the program
    // from this first word. Unquoted, C:\Program Files\x.exe would first be tried as C:\Program.
    const std::wstring wideProgram = toWide(program);
    commandLine.clear();
    if (wideProgram.find_first_of(L" \t") != std::wstring::npos)
        commandLine += L'"' + wideProgram + L'"';
    else
        commandLine += wideProgram;
    for (const std::string &argument : arguments) {
        commandLine += L' ';
        appendArgument(commandLine, toWide(argument));
    }
    return true;
}

// ---- Reading a child's output -----------------------------------------------------------------

// The parent's end of one output pipe, read with overlapped I/O so that standard output and
// standard error are drained together without a thread: a child that fills one pipe while the
// parent waits on the other would otherwise block for ever.
class PipeReader {
public:
    PipeReader() = default;
    PipeReader(const PipeReader &) = delete;
    PipeReader &operator=(const PipeReader &) = delete;
    ~PipeReader()
    {
        // While a read is pending the system may still write to m_buffer and m_overlapped.
        // Cancelling only asks for an end, so the destructor waits for it before that memory goes
        // away. After drain() nothing is pending and this does nothing.
        if (m_pending) {
            CancelIoEx(m_pipe.get(), &m_overlapped);
            DWORD ignored = 0;
            GetOverlappedResult(m_pipe.get(), &m_overlapped, &ignored, TRUE);
        }
    }

    // Creates the pipe; childEnd receives the inheritable write end for the child.
    Status create(Handle &childEnd)
    {
        // Anonymous pipes have no overlapped I/O, so a named pipe is used. Process id, counter and
        // tick count keep the name unique, as in kelvo-output-1234-0-567890, and the counter is
        // atomic so that calls from several threads get different names.
        static std::atomic<unsigned> serial{0};
        const std::wstring name = L"\\\\.\\pipe\\kelvo-output-" + std::to_wstring(GetCurrentProcessId())
            + L"-" + std::to_wstring(serial.fetch_add(1)) + L"-" + std::to_wstring(GetTickCount64());
        // FILE_FLAG_FIRST_PIPE_INSTANCE makes the call fail when a pipe of this name exists,
        // instead of joining it. The null security attributes keep this read end from being
        // inherited by the child.
        m_pipe = Handle(CreateNamedPipeW(name.c_str(),
                                         PIPE_ACCESS_INBOUND | FILE_FLAG_OVERLAPPED
                                             | FILE_FLAG_FIRST_PIPE_INSTANCE,
                                         PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT, 1, 0,
                                         65536, 0, nullptr));
        if (!m_pipe)
            return failure("cannot create an output pipe");
        // The TRUE makes the write end inheritable. It is opened without FILE_FLAG_OVERLAPPED, so
        // the child gets an ordinary blocking handle, as console programs expect for their output.
        SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
        childEnd = Handle(CreateFileW(name.c_str(), GENERIC_WRITE, 0, &inheritable, OPEN_EXISTING,
                                      FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!childEnd)
            return failure("cannot open an output pipe");
        // Manual-reset and not signalled at first: it stays set once a read has finished, until
        // readAvailable() resets it for the next one.
        m_event = Handle(CreateEventW(nullptr, TRUE, FALSE, nullptr));
        if (!m_event)
            return failure("cannot create an event");
        return Status{true, {}};
    }

    bool isOpen() const { return m_open; }
    bool isPending() const { return m_pending; }
    HANDLE event() const { return m_event.get(); }
    // The raw bytes collected so far, in the child's own encoding. The reference is good only
    // while the reader lives.
    const std::string &data() const { return m_data; }

    // Reads what is there until a read has to wait or the pipe is closed.
    void readAvailable()
    {
        // At most one read is in progress at a time, as there is one buffer and one OVERLAPPED.
        // While one is pending this method does nothing, so it may be called again freely.
        while (m_open && !m_pending) {
            m_overlapped = OVERLAPPED{};
            m_overlapped.hEvent = m_event.get();
            ResetEvent(m_event.get());
            // Even an overlapped read can finish at once when data is waiting. The byte count is
            // then taken from GetOverlappedResult, which is why ReadFile gets a null count
            // pointer.
            if (ReadFile(m_pipe.get(), m_buffer, sizeof m_buffer, nullptr, &m_overlapped)) {
                DWORD count = 0;
                if (GetOverlappedResult(m_pipe.get(), &m_overlapped, &count, FALSE))
                    m_data.append(m_buffer, count);
                continue;
            }
            // The read goes on in the background and sets the event when it ends. collect() has to
            // take its result before another read can start.
            if (GetLastError() == ERROR_IO_PENDING)
                m_pending = true;
            else
                m_open = false; // ERROR_BROKEN_PIPE: every writer has closed its end
        }
    }

    // Takes the result of the read in progress; wait says whether to wait for it.
    void collect(bool wait)
    {
        if (!m_pending)
            return;
        DWORD count = 0;
        // Only takes the finished block; the caller starts the next read with readAvailable().
        if (GetOverlappedResult(m_pipe.get(), &m_overlapped, &count, wait ? TRUE : FALSE)) {
            m_pending = false;
            m_data.append(m_buffer, count);
            return;
        }
        // Possible only without waiting: the read is still running, so m_pending stays true and
        // the buffer must be left alone.
        if (GetLastError() == ERROR_IO_INCOMPLETE)
            return;
        // Any other error, be it a closed pipe or a cancelled read, ends this reader.
        m_pending = false;
        m_open = false;
    }

    // After the child has ended: take what it left in the pipe and stop. A process that the child
    // started may still hold the pipe's write end, so waiting for the end of the pipe could wait
    // for that process too.
    void drain()
    {
        // Each round takes a finished read and starts new ones until one has to wait. The loop
        // ends when the pipe is closed or has no more bytes in it, so a child's last output is
        // kept even if it is longer than one buffer.
        for (;;) {
            collect(false);
            readAvailable();
            if (!m_open)
                return;
            DWORD available = 0;
            if (!PeekNamedPipe(m_pipe.get(), nullptr, 0, nullptr, &available, nullptr) || available == 0)
                break;
        }
        // If the read finishes before the cancel reaches it, collect(true) still appends its data.
        // If it was cancelled, collect(true) returns once the system has let go of the buffer.
        if (m_pending) {
            CancelIoEx(m_pipe.get(), &m_overlapped);
            collect(true);
        }
        m_pending = false;
        m_open = false;
    }

private:
    Handle m_pipe;
    Handle m_event;
    // Used by the system, together with m_buffer, for as long as m_pending is true. Both must stay
    // at the same address, which is one reason the class cannot be copied.
    OVERLAPPED m_overlapped{};
    char m_buffer[16384];
    std::string m_data;
    bool m_pending = false;
    // True until the pipe ends, a read fails or drain() is done; no read is started after that.
    bool m_open = true;
};

// ---- Registry -----------------------------------------------------------------------------------

constexpr wchar_t kRunKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";

// Gives no value when the entry is missing or is not text. RRF_NOEXPAND returns a REG_EXPAND_SZ
// value as stored, with names such as %PATH% left in place.
std::optional<std::wstring> registryString(HKEY root, const wchar_t *subKey, const wchar_t *value)
{
    DWORD size = 0;
    LSTATUS status = RegGetValueW(root, subKey, value, RRF_RT_REG_SZ | RRF_RT_REG_EXPAND_SZ | RRF_NOEXPAND,
                                  nullptr, nullptr, &size);
    // The value can grow between asking for its size and reading it, so ERROR_MORE_DATA leads to
    // another try with the size just reported, four tries at most.
    for (int attempt = 0; attempt < 4 && (status == ERROR_SUCCESS || status == ERROR_MORE_DATA); ++attempt) {
        // The size is in bytes and one character is added as room: 20 bytes give 11 characters,
        // and so a buffer of 22 bytes.
        std::wstring text(size / sizeof(wchar_t) + 1, L'\0');
        DWORD bytes = static_cast<DWORD>(text.size() * sizeof(wchar_t));
        status = RegGetValueW(root, subKey, value, RRF_RT_REG_SZ | RRF_RT_REG_EXPAND_SZ | RRF_NOEXPAND,
                              nullptr, text.data(), &bytes);
        if (status == ERROR_SUCCESS) {
            // The byte count includes the terminator: "abc" comes back as 8 bytes, which is 4
            // characters, and wcsnlen cuts it to 3.
            text.resize(wcsnlen(text.c_str(), bytes / sizeof(wchar_t)));
            return text;
        }
        size = bytes;
    }
    return std::nullopt;
}

bool isSettingsPage(const std::string &page)
{
    // Plain ranges are used, so neither the locale nor a negative char matters. An empty page
    // passes as well and leaves the bare "ms-settings:" address.
    return std::all_of(page.begin(), page.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
    });
}

std::string withoutTrailingSeparator(std::string path)
{
    // Three characters always stay, so the root "C:\" keeps its separator, without which "C:"
    // would mean the drive's current folder. "C:\Temp\\" becomes "C:\Temp".
    while (path.size() > 3 && (path.back() == '\\' || path.back() == '/'))
        path.pop_back();
    return path;
}

} // namespace

// ---- Data protection ------------------------------------------------------------------------

bool looksProtected(const Bytes &data)
{
    // The last byte of the kProtectedMagic array is left out of the comparison. The length is
    // checked first, so memcmp never reads past short data. A match shows only the prefix, not
    // that the rest can be decrypted.
    const std::size_t magicSize = sizeof kProtectedMagic - 1;
    return data.size() >= magicSize && std::memcmp(data.data(), kProtectedMagic, magicSize) == 0;
}

Status protectData(const Bytes &plain, Bytes &blob)
{
    blob.clear();
    // An empty vector has no data pointer, and a DATA_BLOB without one is refused even when its
    // size is 0: empty content points at a dummy byte instead.
    BYTE none = 0;
    DATA_BLOB in{static_cast<DWORD>(plain.size()), plain.empty() ? &none : const_cast<BYTE *>(plain.data())};
    // The system allocates the output, so it has to be released with LocalFree.
    // CRYPTPROTECT_LOCAL_MACHINE is not set, which ties the result to the current user's account,
    // and CRYPTPROTECT_UI_FORBIDDEN turns a needed prompt into a failure.
    DATA_BLOB out{0, nullptr};
    if (!CryptProtectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out))
        return failure("CryptProtectData failed");
    const std::size_t magicSize = sizeof kProtectedMagic - 1;
    // The layout is the magic followed by the DPAPI output. unprotectData() skips the same number
    // of bytes, so the two must change together.
    blob.reserve(magicSize + out.cbData);
    blob.insert(blob.end(), kProtectedMagic, kProtectedMagic + magicSize);
    blob.insert(blob.end(), out.pbData, out.pbData + out.cbData);
    LocalFree(out.pbData);
    return Status{true, {}};
}

Status unprotectData(const Bytes &blob, Bytes &plain)
{
    // Cleared first, so a failure leaves no earlier content in the caller's buffer.
    plain.clear();
    if (!looksProtected(blob))
        return Status{false, "the content is not protected data"};
    const std::size_t magicSize = sizeof kProtectedMagic - 1;
    // DATA_BLOB has no const pointer, hence the cast; the input is only read. looksProtected() has
    // made sure that the subtraction cannot go below zero.
    DATA_BLOB in{static_cast<DWORD>(blob.size() - magicSize), const_cast<BYTE *>(blob.data() + magicSize)};
    DATA_BLOB out{0, nullptr};
    if (!CryptUnprotectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out))
        return failure("CryptUnprotectData failed");
    plain.assign(out.pbData, out.pbData + out.cbData);
    // The system's copy of the plain text is wiped before it goes back to the heap.
    // SecureZeroMemory is used because a plain memset before a free may be optimised away. The
    // copy in plain belongs to the caller.
    SecureZeroMemory(out.pbData, out.cbData);
    LocalFree(out.pbData);
    return Status{true, {}};
}

// ---- Processes --------------------------------------------------------------------------------

ProcessOutput runProcess(const std::string &program, const std::vector<std::string> &arguments, int timeoutMs)
{
    // started is set only once CreateProcessW has succeeded, so a caller can tell a program that
    // never ran from one that ran and failed; error holds the reason.
    ProcessOutput result;
    std::wstring commandLine;
    if (!buildCommandLine(program, arguments, commandLine, result.error))
        return result;

    PipeReader outReader;
    PipeReader errReader;
    Handle childOut;
    Handle childErr;
    // The first pipe that cannot be made ends the call. The handles and readers close whatever was
    // opened before it.
    for (auto [reader, childEnd] : {std::pair{&outReader, &childOut}, std::pair{&errReader, &childErr}}) {
        const Status s = reader->create(*childEnd);
        if (!s.ok) {
            result.error = s.error;
            return result;
        }
    }
    // The child's input is the NUL device: a program that asks a question gets the end of input at
    // once instead of waiting for an answer.
    SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    Handle childIn(CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inheritable,
                               OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!childIn) {
        result.error = failure("cannot open NUL for the child's input").error;
        return result;
    }

    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    // With this flag the child takes all three handles below. They have to be inheritable, and
    // CreateProcessW has to be told to pass handles on, which its TRUE argument does.
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = childIn.get();
    startup.hStdOutput = childOut.get();
    startup.hStdError = childErr.get();
    // CreateProcessW may write into the command line, so it gets the string's own buffer and not a
    // constant.
    PROCESS_INFORMATION info{};
    // CREATE_NO_WINDOW: console tools started from the kiosk's window must not flash a console.
    const BOOL created = CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, TRUE,
                                        CREATE_NO_WINDOW | CREATE_UNICODE_ENVIRONMENT, nullptr,
                                        nullptr, &startup, &info);
    // Saved at once, since closing the handles below may change the last error.
    const DWORD createError = GetLastError();
    // Only the child may hold the write ends, or the pipes would never report their end.
    childIn.reset();
    childOut.reset();
    childErr.reset();
    if (!created) {
        result.error = failure("cannot start " + program, createError).error;
        return result;
    }
    result.started = true;
    Handle process(info.hProcess);
    Handle thread(info.hThread);
    // Closing the handle does not touch the running thread; only the process handle is needed from
    // here on.
    thread.reset();

    PipeReader *readers[] = {&outReader, &errReader};
    // Starts the first read on each pipe. Without a pending read a pipe would not be among the
    // objects waited for below.
    for (PipeReader *reader : readers)
        reader->readAvailable();
    // A negative timeout means no limit, and the deadline is then not used. With 5000 ms at tick
    // 100000 the deadline is 105000, and a round that starts at 101200 waits 3800 ms at most.
    const ULONGLONG deadline = GetTickCount64() + static_cast<ULONGLONG>(timeoutMs < 0 ? 0 : timeoutMs);
    bool exited = false;
    while (!exited) {
        DWORD wait = INFINITE;
        if (timeoutMs >= 0) {
            const ULONGLONG now = GetTickCount64();
            // Compared before subtracting: both values are unsigned, and a passed deadline would
            // otherwise turn into a very long wait.
            wait = now >= deadline ? 0 : static_cast<DWORD>(deadline - now);
        }
        // The process is always at index 0 and the pending pipes follow. owners maps an index back
        // to its reader: when standard output has closed, standard error moves up to index 1.
        HANDLE waits[3];
        PipeReader *owners[3] = {nullptr, nullptr, nullptr};
        DWORD count = 0;
        waits[count++] = process.get();
        for (PipeReader *reader : readers) {
            if (reader->isPending()) {
                owners[count] = reader;
                waits[count++] = reader->event();
            }
        }
        // When several objects are signalled the lowest index is reported, so the end of the
        // process wins over waiting output. That output is not lost, as drain() picks it up after
        // the loop.
        const DWORD which = WaitForMultipleObjects(count, waits, FALSE, wait);
        if (which == WAIT_OBJECT_0) {
            exited = true;
        } else if (which == WAIT_TIMEOUT) {
            // This ends only the program itself, not processes it has started. TerminateProcess
            // returns before the process is gone, hence the wait, which is limited to 5 seconds.
            TerminateProcess(process.get(), 1);
            WaitForSingleObject(process.get(), 5000);
            result.timedOut = true;
            result.error = "the program did not end within " + std::to_string(timeoutMs) + " ms";
            exited = true;
        } else if (which > WAIT_OBJECT_0 && which < WAIT_OBJECT_0 + count) {
            // Takes the finished block and starts the next read at once. A reader without a
            // pending read would drop out of the wait list, and its child could then block on a
            // full pipe.
            PipeReader *reader = owners[which - WAIT_OBJECT_0];
            reader->collect(false);
            reader->readAvailable();
        } else {
            // Cannot wait on the pipes: stop reading and just wait for the exit.
            WaitForSingleObject(process.get(), INFINITE);
            exited = true;
        }
    }
    // Also runs after a timeout, so what the program wrote before it was stopped is still
    // returned.
    for (PipeReader *reader : readers)
        reader->drain();

    DWORD exitCode = 0;
    // A timeout reports -1 and not the 1 passed to TerminateProcess. Windows exit codes are
    // unsigned, so a crash with 0xC0000005 is reported as -1073741819.
    if (result.timedOut)
        result.exitCode = -1;
    else if (GetExitCodeProcess(process.get(), &exitCode))
        result.exitCode = static_cast<int>(exitCode);
    else
        result.error = failure("cannot read the exit code").error;
    // Converted only when complete: a character of several bytes may be split between two reads
    // and would be broken if each block were converted alone.
    result.standardOutput = consoleOutputToUtf8(outReader.data());
    result.standardError = consoleOutputToUtf8(errReader.data());
    return result;
}

Status startDetached(const std::string &program, const std::vector<std::string> &arguments)
{
    std::wstring commandLine;
    std::string error;
    if (!buildCommandLine(program, arguments, commandLine, error))
        return Status{false, error};
    // Success means only that the process was created; nothing waits for it or reads its output.
    // The FALSE below passes no handles on, DETACHED_PROCESS gives it no console, and its own
    // process group keeps a Ctrl+C for this program away from it.
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    if (!CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE,
                        DETACHED_PROCESS | CREATE_NEW_PROCESS_GROUP | CREATE_UNICODE_ENVIRONMENT,
                        nullptr, nullptr, &startup, &info)) {
        // Read before the message is put together, since building the string could change the last
        // error.
        const DWORD code = GetLastError();
        return failure("cannot start " + program, code);
    }
    // Closing both handles does not end the process; it only gives up this program's hold on it.
    CloseHandle(info.hThread);
    CloseHandle(info.hProcess);
    return Status{true, {}};
}

// ---- Registry-backed facts --------------------------------------------------------------------

std::string systemToolPath(const std::string &name)
{
    // A full path keeps CreateProcessW from searching other folders for the tool. On success the
    // returned length leaves out the terminator; if the buffer is too small it is the size needed,
    // so a value above MAX_PATH means failure.
    wchar_t folder[MAX_PATH + 1];
    const UINT length = GetSystemDirectoryW(folder, MAX_PATH + 1);
    if (length == 0 || length > MAX_PATH)
        return "C:\\Windows\\System32\\" + name;
    return joinPath(fromWide(folder, length), name);
}

ProcessOutput registerAutostart(const std::string &valueName, const std::string &executablePath)
{
    // The stored value has its own quotes, so that a path with blanks is read as one program at
    // logon; appendArgument() escapes them for reg.exe. /f overwrites an existing value without a
    // question, which could not be answered as the input is NUL. The caller has to check the exit
    // code.
    return runProcess(systemToolPath("reg.exe"), {"add", "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Run", "/v",
                              valueName, "/d", "\"" + executablePath + "\"", "/f"});
}

std::optional<std::string> readAutostart(const std::string &valueName)
{
    // Read directly from the registry, without reg.exe. The text comes back as stored, so a value
    // written by registerAutostart() still has its quotes and must be compared with them.
    const auto value = registryString(HKEY_CURRENT_USER, kRunKey, toWide(valueName).c_str());
    if (!value)
        return std::nullopt;
    return fromWide(*value);
}

std::optional<std::string> machineGuid()
{
    return queryMachineGuid(systemToolPath("reg.exe"),
                            {"query", "HKLM\\SOFTWARE\\Microsoft\\Cryptography", "/v", "MachineGuid"},
                            kMachineGuidTimeoutMs);
}

// ---- Settings pages ---------------------------------------------------------------------------

Status openSettings(const std::string &page)
{
    // cmd gives & | < > ^ their meaning even inside "start"'s argument; pages are plain names.
    if (!isSettingsPage(page))
        return Status{false, "not a settings page name"};
    // start hands the address to the shell, so success does not show that the page has opened. A
    // checked name has no blanks and is therefore not quoted by appendArgument(), which matters
    // because start takes a quoted first argument as a window title.
    const ProcessOutput out = runProcess(systemToolPath("cmd.exe"), {"/c", "start", "ms-settings:" + page});
    if (!out.started)
        return Status{false, out.error};
    // A timeout ends here too, because runProcess() then sets the exit code to -1.
    if (out.exitCode != 0)
        return Status{false, "start exited with code " + std::to_string(out.exitCode)};
    return Status{true, {}};
}

// ---- Folders and facts about the machine ------------------------------------------------------

std::optional<std::string> environmentVariable(const std::string &name)
{
    const std::wstring wideName = toWide(name);
    std::wstring value(256, L'\0');
    for (;;) {
        // A length of 0 means either an unset variable or an empty one, and only the last error
        // tells them apart. It is cleared first, or an old ERROR_ENVVAR_NOT_FOUND could make an
        // empty variable look unset.
        SetLastError(ERROR_SUCCESS);
        const DWORD length = GetEnvironmentVariableW(wideName.c_str(), value.data(),
                                                     static_cast<DWORD>(value.size()));
        if (length == 0)
            return GetLastError() == ERROR_ENVVAR_NOT_FOUND ? std::nullopt : std::optional<std::string>("");
        // On success the length leaves out the terminator and is below the buffer size; otherwise
        // it is the size needed with the terminator. A value of 300 characters first returns 301,
        // then 300 from the larger buffer. The loop covers a value that grows in between.
        if (length < value.size()) {
            value.resize(length);
            return fromWide(value);
        }
        value.assign(length, L'\0');
    }
}

std::string publicDirectory()
{
    // An empty PUBLIC is treated like a missing one, so the result is never empty.
    const auto value = environmentVariable("PUBLIC");
    if (value && !value->empty())
        return *value;
    return "C:\\Users\\Public";
}

std::string documentsDirectory()
{
    wchar_t *path = nullptr;
    std::string result;
    if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_Documents, 0, nullptr, &path)) && path)
        result = fromWide(path, wcslen(path));
    // Called on success and failure alike, as SHGetKnownFolderPath requires; a null pointer is
    // allowed. On failure the result is an empty string.
    CoTaskMemFree(path);
    return result;
}

std::string temporaryDirectory()
{
    wchar_t buffer[MAX_PATH + 2];
    const DWORD length = GetTempPathW(MAX_PATH + 2, buffer);
    // A length beyond the buffer is the size needed and not a path, so it counts as failure. The
    // path comes with a trailing backslash, which is removed below.
    if (length == 0 || length > MAX_PATH + 1)
        return {};
    return withoutTrailingSeparator(fromWide(buffer, length));
}

std::string executablePath()
{
    // A path that does not fit is cut off and the buffer size is returned, so only a length below
    // the size is a complete path. The buffer doubles from 260 to 520 and so on up to 33280, where
    // the 32768 limit for Windows paths stops the loop.
    std::wstring buffer(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (length == 0)
            return {};
        if (length < buffer.size()) {
            buffer.resize(length);
            return fromWide(buffer);
        }
        if (buffer.size() >= 32768)
            return {};
        buffer.resize(buffer.size() * 2);
    }
}

std::string osVersion()
{
    // GetVersionEx answers what the manifest allows; RtlGetVersion tells the real version.
    using RtlGetVersionFunction = LONG(WINAPI *)(RTL_OSVERSIONINFOW *);
    // ntdll.dll is loaded in every Windows process, so its handle can be looked up without loading
    // it and needs no release.
    HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    auto getVersion = ntdll ? reinterpret_cast<RtlGetVersionFunction>(
                                  reinterpret_cast<void *>(GetProcAddress(ntdll, "RtlGetVersion")))
                            : nullptr;
    RTL_OSVERSIONINFOW info{};
    // The size field tells the function which structure it is given and has to be set before the
    // call. A return of 0 is success.
    info.dwOSVersionInfoSize = sizeof info;
    if (!getVersion || getVersion(&info) != 0)
        return "Windows";
    // Windows 11 still reports 10.0 here; a build number of 22000 or more tells it apart.
    return "Windows " + std::to_string(info.dwMajorVersion) + "." + std::to_string(info.dwMinorVersion)
        + "." + std::to_string(info.dwBuildNumber);
}

std::string computerName()
{
    DWORD size = 0;
    // This call is expected to fail and only stores the size with the terminator. The second one
    // stores the length without it: "KIOSK-01" gives 9, then 8.
    GetComputerNameExW(ComputerNameDnsHostname, nullptr, &size);
    if (size > 0) {
        std::wstring name(size, L'\0');
        if (GetComputerNameExW(ComputerNameDnsHostname, name.data(), &size)) {
            name.resize(size);
            if (!name.empty())
                return fromWide(name);
        }
    }
    // The fallback is the NetBIOS name, which is limited to 15 characters and can therefore be a
    // shortened form of the host name.
    wchar_t buffer[MAX_COMPUTERNAME_LENGTH + 1];
    DWORD length = MAX_COMPUTERNAME_LENGTH + 1;
    if (GetComputerNameW(buffer, &length))
        return fromWide(buffer, length);
    return {};
}

std::string executableVersion(const std::string &path)
{
    const std::wstring widePath = toWide(path);
    DWORD ignored = 0;
    // A size of 0 covers a missing file as well as one without version information; both give an
    // empty string.
    const DWORD size = GetFileVersionInfoSizeW(widePath.c_str(), &ignored);
    if (size == 0)
        return {};
    std::vector<BYTE> data(size);
    if (!GetFileVersionInfoW(widePath.c_str(), 0, size, data.data()))
        return {};

    // The text versions first, in the resource's own languages and then the usual ones.
    std::vector<std::wstring> tables;
    struct Translation {
        WORD language;
        WORD codePage;
    };
    // VerQueryValueW returns pointers into data and not copies, so nothing is freed here and data
    // must outlive them.
    Translation *translations = nullptr;
    UINT translationBytes = 0;
    if (VerQueryValueW(data.data(), L"\\VarFileInfo\\Translation",
                       reinterpret_cast<void **>(&translations), &translationBytes)
        && translations) {
        for (UINT i = 0; i < translationBytes / sizeof(Translation); ++i) {
            wchar_t table[64];
            // Language 0x0409 with code page 0x04b0 gives \StringFileInfo\040904b0\. The final
            // backslash lets the key be appended directly.
            swprintf(table, 64, L"\\StringFileInfo\\%04x%04x\\", translations[i].language,
                     translations[i].codePage);
            tables.emplace_back(table);
        }
    }
    // US English, with Unicode and with Windows code page 1252. If the file lists one of them
    // itself, it is merely looked up twice.
    tables.emplace_back(L"\\StringFileInfo\\040904b0\\");
    tables.emplace_back(L"\\StringFileInfo\\040904e4\\");
    // The key is the outer loop, so a ProductVersion in any of the tables is preferred to a
    // FileVersion in the first one.
    for (const wchar_t *key : {L"ProductVersion", L"FileVersion"}) {
        for (const std::wstring &table : tables) {
            wchar_t *text = nullptr;
            UINT length = 0;
            if (VerQueryValueW(data.data(), (table + key).c_str(), reinterpret_cast<void **>(&text), &length)
                && text && length > 0) {
                // The length may include the terminator and padding, so the text is cut at the
                // first NUL and trailing blanks are removed. A version that is empty after that is
                // skipped and the next table is tried.
                std::string version = fromWide(text, wcsnlen(text, length));
                while (!version.empty() && (version.back() == ' ' || version.back() == '\0'))
                    version.pop_back();
                if (!version.empty())
                    return version;
            }
        }
    }

    VS_FIXEDFILEINFO *fixed = nullptr;
    UINT fixedBytes = 0;
    if (VerQueryValueW(data.data(), L"\\", reinterpret_cast<void **>(&fixed), &fixedBytes) && fixed
        && fixedBytes >= sizeof(VS_FIXEDFILEINFO) && fixed->dwSignature == 0xFEEF04BD) {
        return std::to_string(HIWORD(fixed->dwProductVersionMS)) + "."
            + std::to_string(LOWORD(fixed->dwProductVersionMS)) + "."
            + std::to_string(HIWORD(fixed->dwProductVersionLS)) + "."
            + std::to_string(LOWORD(fixed->dwProductVersionLS));
    }
    return {};
}

// ---- The session folder and the protected-session marker ----------------------------------------

namespace {

// The current user's SID as text ("S-1-5-21-...").
std::optional<std::wstring> currentUserSid()
{
    HANDLE rawToken = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &rawToken))
        return std::nullopt;
    Handle token(rawToken);
    // The first call only reports the size. The SID lies inside the buffer behind the TOKEN_USER
    // structure, so the buffer has to live until the SID has been turned into text.
    DWORD size = 0;
    GetTokenInformation(token.get(), TokenUser, nullptr, 0, &size);
    if (size == 0)
        return std::nullopt;
    std::vector<BYTE> buffer(size);
    if (!GetTokenInformation(token.get(), TokenUser, buffer.data(), size, &size))
        return std::nullopt;
    wchar_t *text = nullptr;
    if (!ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER *>(buffer.data())->User.Sid, &text) || !text)
        return std::nullopt;
    std::wstring sid(text);
    LocalFree(text);
    return sid;
}

std::string markerPath()
{
    // The path lies in the current user's local application data, so each Windows account has its
    // own marker. Nothing is created here, and an empty result means that the folder is unknown.
    wchar_t *path = nullptr;
    std::string folder;
    if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_LocalAppData, 0, nullptr, &path)) && path)
        folder = fromWide(path, wcslen(path));
    CoTaskMemFree(path);
    if (folder.empty())
        return {};
    return joinPath(joinPath(folder, "KelvoKiosk"), "protected_session_written");
}

} // namespace

Status createSessionFolder(const std::string &path)
{
    const auto sid = currentUserSid();
    if (!sid)
        return failure("cannot read the current user");
    // Protected (P): nothing inherited from PUBLIC, where every local account may write. Full
    // control for this user and the administrators, for the folder and everything in it.
    const std::wstring sddl = L"D:P(A;OICI;FA;;;" + *sid + L")(A;OICI;FA;;;BA)";
    // In the text above, OI and CI pass an entry on to files and subfolders, FA is full access and
    // BA stands for the administrators. The descriptor built from it is allocated by the system
    // and is freed at the end.
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1, &descriptor, nullptr))
        return failure("cannot build the folder's access list");
    // Without the trailing separator, the last slash found below is the one before the folder's
    // own name.
    const std::wstring widePath = toWide(withoutTrailingSeparator(path));
    // Errors from here on are kept in result instead of being returned at once, so that each path
    // reaches the LocalFree below.
    Status result{true, {}};
    // Three cases follow: no such path, so the folder is created; something that is not a folder,
    // which is refused; and an existing folder, whose access list is replaced and cut off from
    // inheritance.
    const DWORD attributes = GetFileAttributesW(widePath.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        // A new folder gets its access list as it is made: there is no moment at which it is open.
        const std::size_t slash = widePath.find_last_of(L"\\/");
        // For "C:\kiosk" the slash is at 2 and the parent is the drive root, so there is nothing
        // to create. For "C:\a\b" it is at 4 and "C:\a" is created first. The access list is used
        // for the last folder only.
        if (slash != std::wstring::npos && slash > 2)
            result = createDirectories(fromWide(widePath.substr(0, slash)));
        SECURITY_ATTRIBUTES security{sizeof(SECURITY_ATTRIBUTES), descriptor, FALSE};
        if (result.ok && !CreateDirectoryW(widePath.c_str(), &security) && GetLastError() != ERROR_ALREADY_EXISTS)
            result = failure("cannot create the folder");
    } else if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        result = Status{false, "the folder path is not a folder"};
    } else if (!SetFileSecurityW(widePath.c_str(), DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION,
                                 descriptor)) {
        result = failure("cannot set the folder's access list");
    }
    LocalFree(descriptor);
    return result;
}

Status markProtectedSessionWritten()
{
    const std::string marker = markerPath();
    if (marker.empty())
        return Status{false, "the user's application data folder is unknown"};
    // Marking twice is harmless: an existing marker is left as it is.
    if (fileExists(marker))
        return Status{true, {}};
    const std::size_t slash = marker.find_last_of('\\');
    Status s = createDirectories(marker.substr(0, slash));
    if (!s.ok)
        return s;
    // Only the file's existence is tested by protectedSessionWritten(); its content does not
    // matter. It is flushed, so a marker reported as written is still there after a loss of power.
    return writeFileFlushed(marker, Bytes{'1', '\r', '\n'});
}

bool protectedSessionWritten()
{
    const std::string marker = markerPath();
    // When the marker's folder is unknown the answer is false, the same as for a session that was
    // never marked.
    return !marker.empty() && fileExists(marker);
}

void releaseFreedMemory()
{
    // Joins neighbouring free blocks and gives large ones back to the system. This reaches the
    // process's default heap only, not heaps created separately.
    if (HANDLE heap = GetProcessHeap())
        HeapCompact(heap, 0);
}

void keepFreedMemoryTrimmable()
{
    // The process heap has no thresholds that grow: HeapCompact reaches what was freed.
}

Status requestPortraitOrientation()
{
    // user32 has it from Windows 8 on; looked up so that older systems still start.
    using SetPreferences = BOOL(WINAPI *)(ORIENTATION_PREFERENCE);
    // If the library is not loaded or lacks the function, the pointer is null and the caller gets
    // an ordinary error instead of a program that fails to start.
    HMODULE user32 = GetModuleHandleW(L"user32.dll");
    auto set = user32 ? reinterpret_cast<SetPreferences>(
                            reinterpret_cast<void *>(GetProcAddress(user32, "SetDisplayAutoRotationPreferences")))
                      : nullptr;
    if (!set)
        return Status{false, "SetDisplayAutoRotationPreferences is not available"};
    // This sets a preference for the current process. Success means that it was accepted, not that
    // the screen has turned.
    if (!set(ORIENTATION_PREFERENCE_PORTRAIT))
        return failure("SetDisplayAutoRotationPreferences failed");
    return Status{true, {}};
}

// ---- Files ------------------------------------------------------------------------------------

Status replaceFileAtomically(const std::string &from, const std::string &to)
{
    // One step on the same volume: the target is the old file or the new one, never missing, and
    // the move is on disk before the call returns.
    if (!MoveFileExW(toWide(from).c_str(), toWide(to).c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return failure("cannot move the file into place");
    // MOVEFILE_COPY_ALLOWED is not passed above, so a move to another volume is an error and never
    // turns into a slow copy that could be seen half done.
    return Status{true, {}};
}

Status writeFileFlushed(const std::string &path, const Bytes &content)
{
    // CREATE_ALWAYS empties an existing file at once, so a failure further down leaves it
    // incomplete. A caller that needs the old content until the new one is whole can write to a
    // second file and then use replaceFileAtomically(). The share mode of 0 keeps others from
    // opening the file meanwhile.
    Handle file(CreateFileW(toWide(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file)
        return failure("cannot open the file for writing");
    std::size_t written = 0;
    // WriteFile takes a 32-bit length, so the content goes out in pieces of up to 1 GiB: 2.5 GiB
    // takes three writes. The position advances by what was really written. Empty content skips
    // the loop and leaves an empty file.
    while (written < content.size()) {
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(content.size() - written, 1u << 30));
        DWORD done = 0;
        if (!WriteFile(file.get(), content.data() + written, chunk, &done, nullptr))
            return failure("cannot write the file");
        written += done;
    }
    if (!FlushFileBuffers(file.get()))
        return failure("cannot flush the file to disk");
    // release() comes first, so the destructor does not close the handle a second time, and an
    // error from closing is still reported.
    if (!CloseHandle(file.release()))
        return failure("cannot close the file");
    return Status{true, {}};
}

// ---- Printers ---------------------------------------------------------------------------------

namespace {

// Closes a printer handle when it goes out of scope.
class PrinterHandle {
public:
    PrinterHandle() = default;
    ~PrinterHandle()
    {
        // Printer handles come from the spooler and need ClosePrinter; CloseHandle, as used by
        // Handle, is not meant for them.
        if (m_handle)
            ClosePrinter(m_handle);
    }
    PrinterHandle(const PrinterHandle &) = delete;
    PrinterHandle &operator=(const PrinterHandle &) = delete;
    // For OpenPrinterW to fill in. Use it only on an empty object, since a handle already held
    // would be overwritten without being closed.
    HANDLE *out() { return &m_handle; }
    HANDLE get() const { return m_handle; }

private:
    HANDLE m_handle = nullptr;
};

std::optional<std::wstring> defaultPrinterName()
{
    // Asks for the size only, terminator included. It stays 0 when there is no default printer.
    DWORD size = 0;
    GetDefaultPrinterW(nullptr, &size);
    if (size == 0)
        return std::nullopt;
    std::wstring name(size, L'\0');
    if (!GetDefaultPrinterW(name.data(), &size))
        return std::nullopt;
    // The size counts the terminator, so the name is cut at the first NUL; otherwise the NUL would
    // stay part of the string.
    name.resize(wcslen(name.c_str()));
    if (name.empty())
        return std::nullopt;
    return name;
}

} // namespace

Status listPrinters(std::vector<std::string> &names)
{
    names.clear();
    // Local printers and the user's network connections. Level 4, used below, returns little more
    // than the names and does not contact the print servers, so a server that is off does not hold
    // up the list.
    const DWORD flags = PRINTER_ENUM_LOCAL | PRINTER_ENUM_CONNECTIONS;
    DWORD needed = 0;
    DWORD count = 0;
    // The first call only asks for the size; the list may grow between the calls, so retry.
    for (int attempt = 0; attempt < 3; ++attempt) {
        // The first round has no buffer, and each later one uses the size reported by the round
        // before. Without any printer the first round already succeeds, with a count of 0 and an
        // empty list.
        std::vector<BYTE> buffer(needed);
        if (EnumPrintersW(flags, nullptr, 4, buffer.empty() ? nullptr : buffer.data(),
                          static_cast<DWORD>(buffer.size()), &needed, &count)) {
            // The names are pointers into buffer, which ends with this round, so they are copied
            // into names before returning.
            const auto *info = reinterpret_cast<const PRINTER_INFO_4W *>(buffer.data());
            for (DWORD i = 0; i < count; ++i) {
                if (info[i].pPrinterName)
                    names.push_back(fromWide(info[i].pPrinterName, wcslen(info[i].pPrinterName)));
            }
            return Status{true, {}};
        }
        // Only a buffer that is too small is worth another round; any other error is final.
        const DWORD code = GetLastError();
        if (code != ERROR_INSUFFICIENT_BUFFER)
            return failure("cannot list the printers", code);
    }
    return Status{false, "cannot list the printers: the list kept changing"};
}

Status printRaw(const std::string &printerName, const Bytes &data, const std::string &documentName)
{
    // An empty name stands for the user's default printer. The string is not const because
    // OpenPrinterW takes a writable pointer.
    std::wstring name = toWide(printerName);
    if (name.empty()) {
        const auto fallback = defaultPrinterName();
        if (!fallback)
            return Status{false, "no default printer is set"};
        name = *fallback;
    }

    PrinterHandle printer;
    if (!OpenPrinterW(name.data(), printer.out(), nullptr)) {
        // Saved before the name is converted and the message is built, as either could change the
        // last error.
        const DWORD code = GetLastError();
        return failure("cannot open the printer \"" + fromWide(name) + "\"", code);
    }

    std::wstring docName = toWide(documentName);
    // RAW sends the bytes on without the driver changing them, so the data must already be in a
    // language that the printer understands.
    std::wstring dataType = L"RAW";
    DOC_INFO_1W doc{};
    doc.pDocName = docName.data();
    doc.pOutputFile = nullptr;
    doc.pDatatype = dataType.data();
    // The call returns the job's number, or 0 on failure. No job exists at that point, so there is
    // nothing to abort yet.
    if (StartDocPrinterW(printer.get(), 1, reinterpret_cast<LPBYTE>(&doc)) == 0)
        return failure("cannot start the print job");

    // The error is read before AbortPrinter can overwrite it. Aborting discards the spooled job,
    // so that half a document is not printed. The handle itself is closed by PrinterHandle on
    // every return.
    auto abandon = [&](const char *what) {
        const Status failed = failure(what);
        AbortPrinter(printer.get());
        return failed;
    };
    if (!StartPagePrinter(printer.get()))
        return abandon("cannot start the page");
    std::size_t sent = 0;
    // The data goes out in pieces of up to 1 MiB: 2.5 MiB takes three calls if each piece is taken
    // whole. Empty data skips the loop and still starts and ends the page and the job.
    while (sent < data.size()) {
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(data.size() - sent, 1u << 20));
        DWORD written = 0;
        if (!WritePrinter(printer.get(), const_cast<BYTE *>(data.data() + sent), chunk, &written))
            return abandon("cannot send the print job");
        // A call that succeeds without taking any bytes would repeat for ever. It leaves no error
        // code either, so the message is a fixed text.
        if (written == 0) {
            AbortPrinter(printer.get());
            return Status{false, "cannot send the print job: the printer took no data"};
        }
        sent += written;
    }
    // The page has to end before the document. Only EndDocPrinter completes the job, so its
    // failure is reported too and not taken for a finished print.
    if (!EndPagePrinter(printer.get()))
        return abandon("cannot end the page");
    if (!EndDocPrinter(printer.get()))
        return failure("cannot finish the print job");
    return Status{true, {}};
}

} // namespace kelvo::native
