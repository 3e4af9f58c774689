// The parts of the platform layer that are plain standard C++ and the same on Windows and Linux:
// files through std::filesystem, the session file's replace order, MD5, path joining and the
// parsing of "reg query" output. No POSIX, no Win32, no Qt: this file is compiled by the Linux
// build and by mingw-w64 for the Windows tests.
//
// All std::string paths are UTF-8. They are turned into std::filesystem::path through char8_t so
// that Windows sees the real Unicode name rather than the ANSI code page's idea of it.
#include "native.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>
#include <system_error>

namespace kelvo::native {

namespace fs = std::filesystem;

namespace {

fs::path toPath(const std::string &utf8)
{
    return fs::path(std::u8string(utf8.begin(), utf8.end()));
}

// u8string() yields char8_t characters, which do not convert to std::string by themselves; the
// bytes are copied one by one and stay UTF-8.
std::string fromPath(const fs::path &path)
{
    const std::u8string s = path.u8string();
    return std::string(s.begin(), s.end());
}

Status success()
{
    return Status{true, {}};
}

Status failure(const std::string &what, const std::error_code &ec)
{
    // An error code of zero adds nothing, so the text stands alone; otherwise the system's message
    // follows, as in "cannot delete the file: Permission denied".
    return Status{false, ec ? what + ": " + ec.message() : what};
}

// Independent of the locale, unlike std::tolower. Bytes above 0x7F pass unchanged, so multi-byte
// UTF-8 characters are never damaged.
char asciiLower(char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool equalsIgnoringAsciiCase(const std::string &a, const std::string &b)
{
    // The sizes are compared first because std::equal with three iterators would read past the end
    // of a shorter b.
    return a.size() == b.size()
        && std::equal(a.begin(), a.end(), b.begin(),
                      [](char x, char y) { return asciiLower(x) == asciiLower(y); });
}

bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

std::string trimmed(const std::string &s)
{
    std::size_t begin = 0;
    std::size_t end = s.size();
    while (begin < end && isBlank(s[begin]))
        ++begin;
    // Stopping at begin matters for a string of blanks only: both indexes meet at its end and the
    // result is empty.
    while (end > begin && isBlank(s[end - 1]))
        --end;
    return s.substr(begin, end - begin);
}

// ---- MD5 (RFC 1321) -----------------------------------------------------------------------------

class Md5 {
public:
    // Takes input in pieces of any size and transforms each block of 64 bytes as it fills. A first
    // call with 100 bytes takes 64, transforms them and leaves 36 waiting in m_block.
    void update(const std::uint8_t *data, std::size_t size)
    {
        m_length += size;
        while (size > 0) {
            const std::size_t take = std::min(size, m_block.size() - m_used);
            std::memcpy(m_block.data() + m_used, data, take);
            m_used += take;
            data += take;
            size -= take;
            if (m_used == m_block.size()) {
                transform(m_block.data());
                m_used = 0;
            }
        }
    }

    // Ends the digest and may be called once per object: the padding goes through update and
    // changes the state, which is not reset.
    std::array<std::uint8_t, 16> finish()
    {
        // Taken before the padding, because update counts padding bytes in m_length too. For "abc"
        // this is 24.
        const std::uint64_t bits = m_length * 8;
        const std::uint8_t pad = 0x80;
        update(&pad, 1);
        const std::uint8_t zero = 0;
        // Leaves exactly 8 bytes of the block for the length. After "abc" and the 0x80 byte, 4
        // bytes are used and 52 zeros follow; with 60 bytes waiting, the zeros first fill and
        // transform that block, then run to 56 in the next.
        while (m_used != 56)
            update(&zero, 1);
        std::uint8_t lengthBytes[8];
        // Low byte first, as MD5 requires: 24 bits gives 0x18 followed by seven zeros. These 8
        // bytes complete the block, so the last transform happens inside update.
        for (int i = 0; i < 8; ++i)
            lengthBytes[i] = static_cast<std::uint8_t>(bits >> (8 * i));
        update(lengthBytes, 8);

        std::array<std::uint8_t, 16> digest{};
        for (int i = 0; i < 4; ++i)
            for (int j = 0; j < 4; ++j)
                digest[4 * i + j] = static_cast<std::uint8_t>(m_state[i] >> (8 * j));
        return digest;
    }

private:
    // c must lie between 1 and 31, since a shift by 32 is undefined. The amounts in S run from 4
    // to 23.
    static std::uint32_t rotl(std::uint32_t x, int c) { return (x << c) | (x >> (32 - c)); }

    // Mixes one block of exactly 64 bytes into m_state; the caller guarantees the size.
    void transform(const std::uint8_t *block)
    {
        static constexpr std::uint32_t K[64] = {
            0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613,
            0xfd469501, 0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193,
            0xa679438e, 0x49b40821, 0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d,
            0x02441453, 0xd8a1e681, 0xe7d3fbc8, 0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed,
            0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a, 0xfffa3942, 0x8771f681, 0x6d9d6122,
            0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70, 0x289b7ec6, 0xeaa127fa,
            0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665, 0xf4292244,
            0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
            0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb,
            0xeb86d391};
        static constexpr int S[64] = {7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22,
                                      5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20,
                                      4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23,
                                      6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21};
        std::uint32_t M[16];
        // Words are built byte by byte, low byte first, so the result does not depend on the
        // machine's byte order or the block's alignment. Widening before the shift keeps a high
        // byte out of the sign bit of int.
        for (int i = 0; i < 16; ++i)
            M[i] = std::uint32_t(block[4 * i]) | (std::uint32_t(block[4 * i + 1]) << 8)
                 | (std::uint32_t(block[4 * i + 2]) << 16) | (std::uint32_t(block[4 * i + 3]) << 24);

        std::uint32_t a = m_state[0], b = m_state[1], c = m_state[2], d = m_state[3];
        for (int i = 0; i < 64; ++i) {
            std::uint32_t f;
            int g;
            // Four rounds of 16 steps, each with its own mixing function f and its own order g of
            // reading the words. Step 16 reads word (5*16+1)%16 = 1, step 32 word (3*32+5)%16 = 5
            // and step 48 word (7*48)%16 = 0.
            if (i < 16) {
                f = (b & c) | (~b & d);
                g = i;
            } else if (i < 32) {
                f = (d & b) | (~d & c);
                g = (5 * i + 1) % 16;
            } else if (i < 48) {
                f = b ^ c ^ d;
                g = (3 * i + 5) % 16;
            } else {
                f = c ^ (b | ~d);
                g = (7 * i) % 16;
            }
            // The order of these assignments matters: d is saved before c overwrites it, c takes b
            // before b changes, and the sum still needs the old a.
            const std::uint32_t next = d;
            d = c;
            c = b;
            b = b + rotl(a + f + K[i] + M[g], S[i]);
            a = next;
        }
        // The block's result is added to the state it started from, which chains the blocks
        // together. Unsigned overflow wraps modulo 2^32, as the algorithm expects.
        m_state[0] += a;
        m_state[1] += b;
        m_state[2] += c;
        m_state[3] += d;
    }

    std::uint32_t m_state[4] = {0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476};
    std::array<std::uint8_t, 64> m_block{};
    // Bytes waiting in m_block, from 0 to 63 between calls; a full block is transformed at once.
    std::size_t m_used = 0;
    std::uint64_t m_length = 0;
};

} // namespace

// ---- Files ------------------------------------------------------------------------------------

char pathSeparator()
{
#ifdef _WIN32
    return '\\';
#else
    return '/';
#endif
}

std::string joinPath(const std::string &a, const std::string &b)
{
    // An empty part adds no separator. Otherwise joining "" and "x" would turn a relative name
    // into "/x", a path from the root.
    if (a.empty())
        return b;
    if (b.empty())
        return a;
    const char last = a.back();
#ifdef _WIN32
    // Windows accepts both separators, so a folder ending in "/" gets no extra backslash.
    const bool endsWithSeparator = last == '\\' || last == '/';
#else
    const bool endsWithSeparator = last == '/';
#endif
    return endsWithSeparator ? a + b : a + pathSeparator() + b;
}

Status createDirectories(const std::string &path)
{
    std::error_code ec;
    // The returned bool is ignored because false also means that the folder was already there;
    // only ec tells of a failure.
    fs::create_directories(toPath(path), ec);
    if (ec)
        return failure("cannot create the folder", ec);
    // Confirms that a folder really stands at the path, whatever the call above reported. An error
    // during this check also gives false and ends here.
    if (!fs::is_directory(toPath(path), ec))
        return Status{false, "the folder path is not a folder"};
    return success();
}

bool fileExists(const std::string &path)
{
    std::error_code ec;
    // The overload with ec does not throw on a file system error; a path that cannot be examined
    // counts as absent.
    return fs::exists(toPath(path), ec);
}

Status readFile(const std::string &path, Bytes &content)
{
    // Emptied before any check, so a failed read never leaves the caller with the content of an
    // earlier one.
    content.clear();
    std::error_code ec;
    const fs::path p = toPath(path);
    // Turns away folders and devices, whose size would mean nothing below. Links are followed, so
    // a link to a regular file is accepted.
    if (!fs::is_regular_file(p, ec))
        return Status{false, fs::exists(p, ec) ? "not a regular file" : "the file does not exist"};
    std::ifstream in(p, std::ios::binary);
    if (!in)
        return Status{false, "cannot open the file for reading"};
    in.seekg(0, std::ios::end);
    const std::streamoff size = in.tellg();
    if (size < 0)
        return Status{false, "cannot tell the file's size"};
    in.seekg(0, std::ios::beg);
    content.resize(static_cast<std::size_t>(size));
    // An empty file skips the read and succeeds with empty content. If fewer bytes arrive than
    // were measured, the read fails and the partial content is dropped.
    if (size > 0 && !in.read(reinterpret_cast<char *>(content.data()), size)) {
        content.clear();
        return Status{false, "cannot read the file"};
    }
    return success();
}

Status removeFile(const std::string &path)
{
    std::error_code ec;
    // A missing file makes remove return false without setting ec, so deleting twice succeeds both
    // times.
    fs::remove(toPath(path), ec);
    if (ec)
        return failure("cannot delete the file", ec);
    return success();
}

Status copyFile(const std::string &from, const std::string &to)
{
    std::error_code ec;
    // Without overwrite_existing, a target that is already there would make the copy fail.
    fs::copy_file(toPath(from), toPath(to), fs::copy_options::overwrite_existing, ec);
    if (ec)
        return failure("cannot copy the file", ec);
    return success();
}

Status renameFile(const std::string &from, const std::string &to)
{
    std::error_code ec;
    // A plain rename that makes no effort to flush the change to disk; saving the session goes
    // through replaceFileAtomically instead.
    fs::rename(toPath(from), toPath(to), ec);
    if (ec)
        return failure("cannot rename the file", ec);
    return success();
}

namespace {

// Plain globals without a lock: a hook has to be set or cleared while no save is running.
ReplaceStepHook g_replaceStepHook = nullptr;
void *g_replaceStepContext = nullptr;

void reached(ReplaceStep step)
{
    if (g_replaceStepHook)
        g_replaceStepHook(step, g_replaceStepContext);
}

} // namespace

void setReplaceStepHookForTests(ReplaceStepHook hook, void *context)
{
    g_replaceStepHook = hook;
    g_replaceStepContext = context;
}

// Each step must succeed before the next starts, and the primary is touched only by the last.
// Saving B over A leaves A in the .bak file and B in the primary; a failure in the first two steps
// leaves A in the primary.
Status replaceFileWithBackup(const std::string &primary, const Bytes &content)
{
    const std::string backup = primary + ".bak";
    // Beside the primary and so in the same folder, because a rename in one step works only within
    // one file system.
    const std::string temporary = primary + ".tmp";

    // On the first save there is nothing to back up and no .bak file is made; the BackupMade step
    // is still reported.
    if (fileExists(primary)) {
        // Written and flushed like the primary: after a power cut the backup is whole too.
        Bytes previous;
        Status s = readFile(primary, previous);
        if (s.ok)
            s = writeFileFlushed(backup, previous);
        if (!s.ok)
            return Status{false, "backup: " + s.error};
    }
    reached(ReplaceStep::BackupMade);

    Status s = writeFileFlushed(temporary, content);
    if (!s.ok)
        return Status{false, "temporary file: " + s.error};
    reached(ReplaceStep::TemporaryWritten);

    // One step: the primary is never missing, so no reader falls back to the backup meanwhile.
    s = replaceFileAtomically(temporary, primary);
    if (!s.ok)
        return Status{false, "primary file: " + s.error};
    reached(ReplaceStep::Replaced);
    return success();
}

// ---- Registry output --------------------------------------------------------------------------

std::optional<std::string> parseRegQueryValue(const std::string &output, const std::string &valueName)
{
    // An empty name would match at the start of every line.
    if (valueName.empty())
        return std::nullopt;
    std::size_t lineStart = 0;
    // A last line without a line break is still examined: lineEnd becomes the size, lineStart then
    // passes it and the loop ends.
    while (lineStart <= output.size()) {
        std::size_t lineEnd = output.find('\n', lineStart);
        if (lineEnd == std::string::npos)
            lineEnd = output.size();
        const std::string line = output.substr(lineStart, lineEnd - lineStart);
        lineStart = lineEnd + 1;

        // "    <name>    <REG_TYPE>    <data>": the name may itself hold spaces, so match it as a
        // whole and demand white space and a REG_ type after it.
        std::size_t pos = 0;
        while (pos < line.size() && isBlank(line[pos]))
            ++pos;
        // The length is compared first to skip lines too short for the name. pos never exceeds the
        // line's size, so the subtraction cannot wrap.
        if (line.size() - pos < valueName.size()
            || !equalsIgnoringAsciiCase(line.substr(pos, valueName.size()), valueName))
            continue;
        pos += valueName.size();
        // Rejects a longer name that merely begins the same way: "MachineGuidOld" does not answer
        // a search for "MachineGuid".
        if (pos >= line.size() || !isBlank(line[pos]))
            continue;
        while (pos < line.size() && isBlank(line[pos]))
            ++pos;
        // For the name "Foo", a line "Foo Bar REG_SZ x" stops here, because "Bar" follows where
        // the type must be.
        if (line.compare(pos, 4, "REG_") != 0)
            continue;
        while (pos < line.size() && !isBlank(line[pos]))
            ++pos;
        // Everything after the type is the data, inner spaces included. Trimming also drops the
        // carriage return that Windows line ends leave behind, so "REG_SZ    C:\My Files" gives
        // "C:\My Files".
        const std::string value = trimmed(line.substr(pos));
        // The name was found but holds no data, so the search ends here and later lines are not
        // tried.
        if (value.empty())
            return std::nullopt;
        return value;
    }
    return std::nullopt;
}

std::optional<std::string> parseMachineGuidOutput(const std::string &output)
{
    // Static, so the pattern is compiled on the first call only. The group stops at the first
    // character that is neither a hex digit nor a hyphen, which keeps the line end out of the
    // result.
    static const std::regex pattern(R"(MachineGuid\s+REG_SZ\s+([a-fA-F0-9\-]+))");
    std::smatch match;
    if (!std::regex_search(output, match, pattern))
        return std::nullopt;
    const std::string guid = trimmed(match[1].str());
    if (guid.empty())
        return std::nullopt;
    return guid;
}

std::optional<std::string> queryMachineGuid(const std::string &program, const std::vector<std::string> &arguments,
                                            int timeoutMs)
{
    const ProcessOutput out = runProcess(program, arguments, timeoutMs);
    // Checked before parsing, so text from a program that was stopped or that failed is never
    // taken for a GUID.
    if (!out.started || out.timedOut || out.exitCode != 0)
        return std::nullopt;
    return parseMachineGuidOutput(out.standardOutput);
}

// ---- Digest and the session folder ------------------------------------------------------------

std::string md5Hex(const std::string &bytes)
{
    Md5 md5;
    md5.update(reinterpret_cast<const std::uint8_t *>(bytes.data()), bytes.size());
    const auto digest = md5.finish();
    static constexpr char hex[] = "0123456789abcdef";
    std::string result;
    result.reserve(32);
    for (std::uint8_t byte : digest) {
        // High half first, and a leading zero is kept: byte 0x0a gives "0a". Sixteen bytes
        // therefore make 32 digits every time.
        result += hex[byte >> 4];
        result += hex[byte & 0x0f];
    }
    return result;
}

std::string applicationId(const std::string &executablePath)
{
    static const std::string fallback = "default_fallback_kiosk_app";
    // Every failure returns the same id, so programs whose path cannot be determined share one
    // session folder.
    if (executablePath.empty())
        return fallback;
    std::error_code ec;
    // A relative path is completed from the current folder, so its id depends on where the process
    // runs. Symbolic links are not resolved: the same program reached through a link gets another
    // id.
    const fs::path absolute = fs::absolute(toPath(executablePath), ec);
    if (ec)
        return fallback;
    // Only ASCII letters are lowered here (the standard library has no Unicode case mapping); the
    // Qt side lowers the full Unicode range and is what the kiosk uses.
    std::string path = fromPath(absolute);
    // Makes the id independent of ASCII case: "C:\Kiosk\App.exe" and "c:\kiosk\app.exe" give the
    // same one.
    std::transform(path.begin(), path.end(), path.begin(), asciiLower);
    return md5Hex(path);
}

std::string sessionFolder()
{
    // The id comes from the executable's path, so a program moved to another folder looks for its
    // session in a different place. Only the path is built here; no folder is created.
    return joinPath(joinPath(publicDirectory(), "KioskApp"), applicationId(executablePath()));
}

} // namespace kelvo::native
