// The Linux side of the platform layer: POSIX calls and libsodium. The kiosk's production target
// is Windows; this implementation makes the kiosk really work on a Linux desktop (development,
// demo, tests), never pretending success where it cannot deliver it.
#include "native.h"

#include <chrono>

#include <sodium.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <malloc.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/utsname.h>
#include <sys/wait.h>
#include <unistd.h>

// POSIX leaves it to the program to declare this. Both posix_spawn and execve below are given it,
// so a started program sees the environment of this process.
extern char **environ;

namespace kelvo::native {

namespace {

// One less than the array, which leaves out a literal's closing NUL: a blob holds the magic
// characters and then the nonce directly.
constexpr std::size_t kMagicSize = sizeof(kProtectedMagic) - 1;
// The key file, the session marker and the default public folder live under this name. Changing it
// makes the existing key unfindable, so protectData would create a new one and older blobs could
// no longer be opened.
constexpr char kAppFolder[] = "kelvo-kiosk";
constexpr char kKeyFileName[] = "protection.key";
constexpr char kProtectedSessionMarker[] = "protected_session_written";

Status success()
{
    return Status{true, {}};
}

// The error number is passed in rather than read here, because clean-up calls such as unlink may
// overwrite errno before the message is built, and posix_spawn returns its error instead of
// setting errno.
Status errnoFailure(const std::string &what, int error)
{
    return Status{false, what + ": " + std::strerror(error)};
}

// Closes a descriptor when it goes out of scope.
class FileDescriptor {
public:
    explicit FileDescriptor(int fd = -1) : m_fd(fd) {}
    ~FileDescriptor() { reset(); }
    FileDescriptor(const FileDescriptor &) = delete;
    FileDescriptor &operator=(const FileDescriptor &) = delete;
    int get() const { return m_fd; }
    bool valid() const { return m_fd >= 0; }
    // Hands the descriptor to the caller, who must close it. writeFileFlushed needs this to see
    // the result of close, which the destructor discards.
    int release()
    {
        const int fd = m_fd;
        m_fd = -1;
        return fd;
    }
    // Also used without an argument to close early, which matters for pipes: a reader gets end of
    // file only once the last write end is closed.
    void reset(int fd = -1)
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = fd;
    }

private:
    int m_fd;
};

// write may accept fewer bytes than asked, so the loop moves on by what was taken and repeats
// after a signal. On false, errno still belongs to the failed write and part of the data may be
// out. A size of zero succeeds without a call.
bool writeAll(int fd, const std::uint8_t *data, std::size_t size)
{
    while (size > 0) {
        const ssize_t written = ::write(fd, data, size);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
}

// Unset and empty both come back as an empty string, so callers need one test. environmentVariable
// is the one that keeps the two apart.
std::string nonEmptyEnvironment(const char *name)
{
    const char *value = std::getenv(name);
    return value ? std::string(value) : std::string();
}

std::string homeDirectory()
{
    // HOME wins over the password database, so a user or a test can redirect every folder derived
    // from it. The root folder is the last resort, which keeps the result non-empty.
    std::string home = nonEmptyEnvironment("HOME");
    if (!home.empty())
        return home;
    struct passwd pwd;
    struct passwd *result = nullptr;
    // getpwuid_r puts the strings that pwd points to in this buffer, so pw_dir must be copied into
    // the returned string before the function ends.
    char buffer[4096];
    if (getpwuid_r(getuid(), &pwd, buffer, sizeof buffer, &result) == 0 && result && result->pw_dir)
        return result->pw_dir;
    return "/";
}

// An XDG base directory: the variable when it holds an absolute path, else the default under HOME.
std::string xdgDirectory(const char *variable, const char *defaultUnderHome)
{
    // A relative value is ignored, not resolved: XDG_DATA_HOME=data still gives .local/share under
    // the home folder, so the result does not depend on the working directory.
    const std::string value = nonEmptyEnvironment(variable);
    if (!value.empty() && value.front() == '/')
        return value;
    return joinPath(homeDirectory(), defaultUnderHome);
}

std::string dataHome()
{
    return xdgDirectory("XDG_DATA_HOME", ".local/share");
}

std::string configHome()
{
    return xdgDirectory("XDG_CONFIG_HOME", ".config");
}

// The mode is applied to the last folder of the path, also when it already existed. Parent folders
// keep whatever createDirectories gave them.
Status createPrivateDirectories(const std::string &path)
{
    Status s = createDirectories(path);
    if (!s.ok)
        return s;
    ::chmod(path.c_str(), 0700);
    return success();
}

// ---- The protection key -------------------------------------------------------------------------

std::string keyFilePath()
{
    return joinPath(joinPath(dataHome(), kAppFolder), kKeyFileName);
}

// Reads the key, refusing anything that is not exactly a key owned by and private to this user:
// a key that others can read protects nothing, and a file of the wrong size is not our key.
Status readKey(const std::string &path, unsigned char key[crypto_secretbox_KEYBYTES])
{
    // With O_NOFOLLOW the open fails if the last path component is a symbolic link. The checks
    // below use the open descriptor rather than the path, so the file that was checked is the file
    // that is read, even if the name is replaced meanwhile.
    FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    if (!fd.valid())
        return errnoFailure("cannot open the protection key file", errno);
    struct stat st;
    if (::fstat(fd.get(), &st) != 0)
        return errnoFailure("cannot inspect the protection key file", errno);
    if (!S_ISREG(st.st_mode))
        return Status{false, "the protection key file is not a regular file"};
    if (st.st_uid != ::geteuid())
        return Status{false, "the protection key file belongs to another user"};
    // The mask covers all group and other bits: 0640 & 077 is 040 and is refused, 0600 & 077 is 0
    // and passes.
    if ((st.st_mode & 077) != 0)
        return Status{false, "the protection key file is accessible to other users"};
    if (st.st_size != static_cast<off_t>(crypto_secretbox_KEYBYTES))
        return Status{false, "the protection key file has the wrong size"};
    // A short read continues at the offset reached. A read of zero means the file shrank after
    // fstat and counts as a failure. The array may then be partly filled, which is why callers
    // wipe the key on failure too.
    std::size_t done = 0;
    while (done < crypto_secretbox_KEYBYTES) {
        const ssize_t got = ::read(fd.get(), key + done, crypto_secretbox_KEYBYTES - done);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return Status{false, "cannot read the protection key file"};
        done += static_cast<std::size_t>(got);
    }
    return success();
}

// Creates the key file when there is none. The key is written to a private temporary file first
// and then linked into place, so a concurrent reader never sees a half-written key and two
// processes racing here agree on one key (link fails for the loser, who then reads the winner's).
Status createKeyIfMissing(const std::string &path)
{
    // An existing file is left alone whatever it contains, and readKey judges it afterwards.
    // Replacing it here would make everything protected with the old key unreadable.
    if (::access(path.c_str(), F_OK) == 0)
        return success();
    const std::string folder = joinPath(dataHome(), kAppFolder);
    Status s = createPrivateDirectories(folder);
    if (!s.ok)
        return Status{false, "cannot create the protection key folder: " + s.error};

    unsigned char key[crypto_secretbox_KEYBYTES];
    // libsodium must be initialised before its random generator is used; protectData calls
    // sodiumReady before it comes here.
    crypto_secretbox_keygen(key);

    std::string temporary;
    FileDescriptor fd;
    // Only a name that is already taken leads to another try, at most 16 in all. Any other error,
    // such as a full disk or missing rights, would come back the same, so the loop ends with errno
    // still describing it.
    for (int attempt = 0; attempt < 16 && !fd.valid(); ++attempt) {
        temporary = path + ".new-" + std::to_string(::getpid()) + "-" + std::to_string(randombytes_random());
        fd.reset(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
        if (!fd.valid() && errno != EEXIST)
            break;
    }
    if (!fd.valid()) {
        // Taken before the wipe and the building of the message, either of which could change
        // errno.
        const int error = errno;
        sodium_memzero(key, sizeof key);
        return errnoFailure("cannot create the protection key file", error);
    }
    ::fchmod(fd.get(), 0600); // the umask may have taken bits away; the mode must be exactly this
    // The key must be on disk before its final name appears. Otherwise a crash could leave an
    // empty or partial key file, which readKey refuses and which this function would not replace.
    const bool written = writeAll(fd.get(), key, sizeof key) && ::fsync(fd.get()) == 0;
    const int writeError = errno;
    // The key in memory is no longer needed even on success: protectData loads it again through
    // readKey, so it uses the key that ended up in place and not the one generated here.
    sodium_memzero(key, sizeof key);
    fd.reset();
    if (!written) {
        ::unlink(temporary.c_str());
        return errnoFailure("cannot write the protection key file", writeError);
    }
    // link refuses to replace an existing name, where rename would overwrite it and with it the
    // key another process may already have used. Once linked, the file survives the removal of its
    // temporary name.
    const int linked = ::link(temporary.c_str(), path.c_str());
    const int linkError = errno;
    ::unlink(temporary.c_str());
    if (linked != 0 && linkError != EEXIST)
        return errnoFailure("cannot put the protection key file in place", linkError);
    return success();
}

bool sodiumReady()
{
    // sodium_init gives 0 the first time, 1 when already initialised and -1 on failure, so both 0
    // and 1 count as ready. The static runs it once, also with several threads, and a failure is
    // remembered for the life of the process.
    static const bool ready = sodium_init() >= 0;
    return ready;
}

// ---- Processes ----------------------------------------------------------------------------------

std::vector<char *> argumentVector(const std::string &program, const std::vector<std::string> &arguments,
                                   std::vector<std::string> &storage)
{
    // The returned pointers refer to the strings in storage, so storage must outlive the vector
    // and stay unchanged until the program has been started.
    storage.clear();
    storage.reserve(arguments.size() + 1);
    storage.push_back(program);
    storage.insert(storage.end(), arguments.begin(), arguments.end());
    std::vector<char *> argv;
    argv.reserve(storage.size() + 1);
    // Pointers are taken only after storage is complete, since growth could move the strings. The
    // first one is the program as the caller wrote it, not the resolved path.
    for (std::string &s : storage)
        argv.push_back(s.data());
    argv.push_back(nullptr);
    return argv;
}

// Finds the program the way execvp would, but before forking: after a fork in a threaded
// process only async-signal-safe calls (execve, not execvp) are allowed.
std::string resolveProgram(const std::string &program)
{
    if (program.empty())
        return {};
    // A name with a slash is a path and skips the search. It is not checked here; if it cannot be
    // run, that shows when the program is started.
    if (program.find('/') != std::string::npos)
        return program;
    std::string path = nonEmptyEnvironment("PATH");
    if (path.empty())
        return {};
    std::size_t start = 0;
    // The comparison includes path.size() so that an empty last entry is seen. For "/bin:" the
    // first round ends at 4 and sets start to 5, the second finds an empty entry, taken as the
    // current folder, and start becomes 6, which ends the loop.
    while (start <= path.size()) {
        std::size_t end = path.find(':', start);
        if (end == std::string::npos)
            end = path.size();
        std::string dir = path.substr(start, end - start);
        start = end + 1;
        if (dir.empty())
            dir = ".";
        const std::string candidate = joinPath(dir, program);
        struct stat st;
        // The regular file test is needed because folders commonly carry the execute bit too and
        // would pass access.
        if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode)
            && ::access(candidate.c_str(), X_OK) == 0)
            return candidate;
    }
    return {};
}

// Reads both pipes until both are closed, so that neither can fill up and block the child. With a
// time limit (timeoutMs >= 0) gives false when it ran out first.
bool drainPipes(int outFd, int errFd, std::string &out, std::string &err, int timeoutMs)
{
    pollfd fds[2] = {{outFd, POLLIN, 0}, {errFd, POLLIN, 0}};
    std::string *targets[2] = {&out, &err};
    int open = 2;
    char buffer[8192];
    // A negative limit is raised to 0 just to give a valid time point; the deadline is not looked
    // at in that case.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max(timeoutMs, 0));
    while (open > 0) {
        int wait = -1;
        if (timeoutMs >= 0) {
            // Recomputed each round, so output that keeps trickling in cannot extend the limit.
            // The cast drops fractions, so less than one millisecond left counts as expired, and a
            // limit of 0 gives false before anything is read.
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0)
                return false;
            wait = static_cast<int>(left.count());
        }
        const int ready = ::poll(fds, 2, wait);
        if (ready == 0)
            continue; // the deadline is checked above
        if (ready < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        for (int i = 0; i < 2; ++i) {
            // Any event leads to a read, not just POLLIN: a closed pipe may report only POLLHUP,
            // and the read returning 0 is what marks it as finished.
            if (fds[i].fd < 0 || fds[i].revents == 0)
                continue;
            const ssize_t got = ::read(fds[i].fd, buffer, sizeof buffer);
            if (got > 0) {
                targets[i]->append(buffer, static_cast<std::size_t>(got));
            } else if (got == 0 || errno != EINTR) {
                // poll skips entries with a negative descriptor, so the finished pipe no longer
                // wakes the loop while the other is still open. The descriptor itself stays with
                // the caller, who closes it.
                fds[i].fd = -1;
                --open;
            }
        }
    }
    return true;
}

// ---- Desktop entries ----------------------------------------------------------------------------

bool validEntryName(const std::string &name)
{
    // The name becomes both a file name and a line of the entry. A slash would lead to another
    // folder, and a NUL would cut the path short when it reaches a system call.
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos
        && name.find('\0') == std::string::npos && name.find('\n') == std::string::npos;
}

// The name goes into the path as it is, so callers pass it through validEntryName first.
std::string autostartFile(const std::string &valueName)
{
    return joinPath(joinPath(configHome(), "autostart"), valueName + ".desktop");
}

// One argument of an Exec line, always quoted: inside the quotes ", `, $ and \ take a backslash,
// and % is doubled because it introduces field codes.
std::string quoteExecArgument(const std::string &argument)
{
    // For example /opt/a$b/100% becomes "/opt/a\$b/100%%", quotes included. The doubled percent
    // sign is separate from the backslash rule, so each character gets at most one extra.
    std::string quoted = "\"";
    for (char c : argument) {
        if (c == '"' || c == '`' || c == '$' || c == '\\')
            quoted += '\\';
        if (c == '%')
            quoted += '%';
        quoted += c;
    }
    quoted += '"';
    return quoted;
}

// The escapes of a key file's string values, applied after the Exec quoting.
std::string escapeKeyFileString(const std::string &value)
{
    // This second layer doubles the backslashes of the first: the \$ made by quoteExecArgument is
    // stored as \\$. Applied in the other order, a reader undoing the key file layer first would
    // not get the quoted argument back.
    std::string escaped;
    for (char c : value) {
        switch (c) {
        case '\\': escaped += "\\\\"; break;
        case '\n': escaped += "\\n"; break;
        case '\t': escaped += "\\t"; break;
        case '\r': escaped += "\\r"; break;
        default: escaped += c;
        }
    }
    // Blanks around a value are dropped on reading, so a leading space survives only as \s.
    if (!escaped.empty() && escaped.front() == ' ')
        escaped.replace(0, 1, "\\s");
    return escaped;
}

// Undoes escapeKeyFileString and nothing more, so the Exec quoting stays in the result. An unknown
// escape keeps its backslash, and so does a lone backslash at the end of the value.
std::string unescapeKeyFileString(const std::string &value)
{
    std::string plain;
    for (std::size_t i = 0; i < value.size(); ++i) {
        if (value[i] != '\\' || i + 1 == value.size()) {
            plain += value[i];
            continue;
        }
        const char next = value[++i];
        switch (next) {
        case 's': plain += ' '; break;
        case 'n': plain += '\n'; break;
        case 't': plain += '\t'; break;
        case 'r': plain += '\r'; break;
        case '\\': plain += '\\'; break;
        default: plain += '\\'; plain += next;
        }
    }
    return plain;
}

std::string trimmed(const std::string &s)
{
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    std::size_t begin = 0;
    std::size_t end = s.size();
    while (begin < end && blank(s[begin]))
        ++begin;
    while (end > begin && blank(s[end - 1]))
        --end;
    return s.substr(begin, end - begin);
}

// An empty file gives an empty string; nullopt means that reading failed.
std::optional<std::string> readTextFile(const std::string &path)
{
    Bytes content;
    if (!readFile(path, content).ok)
        return std::nullopt;
    return std::string(content.begin(), content.end());
}

} // namespace

// ---- Data protection ----------------------------------------------------------------------------

bool looksProtected(const Bytes &data)
{
    // The size test must come first, as std::equal would otherwise read past the end of a short
    // blob. A match says nothing about the rest, so unprotectData still checks the length.
    return data.size() >= kMagicSize && std::equal(kProtectedMagic, kProtectedMagic + kMagicSize, data.begin());
}

// Builds magic, nonce, authentication tag and ciphertext in that order, using the key stored for
// this user. The blob is emptied first and stays empty on failure, so it must not be the same
// object as plain.
Status protectData(const Bytes &plain, Bytes &blob)
{
    blob.clear();
    if (!sodiumReady())
        return Status{false, "the cryptography library cannot be initialised"};
    const std::string path = keyFilePath();
    // Creating and reading are separate steps so that a key made by another process in between is
    // the one used, and so that a new key passes the same checks as an old one.
    Status s = createKeyIfMissing(path);
    if (!s.ok)
        return s;
    unsigned char key[crypto_secretbox_KEYBYTES];
    s = readKey(path, key);
    if (!s.ok) {
        sodium_memzero(key, sizeof key);
        return s;
    }
    // With a nonce of 24 bytes and a tag of 16, 100 plain bytes take the magic plus 140. The size
    // must be final here, because nonce points into the blob and a later resize could move it.
    blob.resize(kMagicSize + crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES + plain.size());
    std::copy(kProtectedMagic, kProtectedMagic + kMagicSize, blob.begin());
    unsigned char *nonce = blob.data() + kMagicSize;
    // Every blob needs a nonce of its own, since using one twice with the same key breaks the
    // encryption. It is no secret and is stored in the clear for unprotectData.
    randombytes_buf(nonce, crypto_secretbox_NONCEBYTES);
    // The output starts right behind the nonce: the tag first, then as many bytes as the plain
    // text has.
    const int result = crypto_secretbox_easy(nonce + crypto_secretbox_NONCEBYTES, plain.data(), plain.size(),
                                             nonce, key);
    sodium_memzero(key, sizeof key);
    if (result != 0) {
        blob.clear();
        return Status{false, "encryption failed"};
    }
    return success();
}

// Reverses protectData but never creates a key: a new one could not open an existing blob, so a
// missing key file is an error here.
Status unprotectData(const Bytes &blob, Bytes &plain)
{
    plain.clear();
    if (!looksProtected(blob))
        return Status{false, "the data is not protected data"};
    // A blob of exactly this size is valid and holds empty data. The check also keeps the
    // subtractions below from wrapping around.
    if (blob.size() < kMagicSize + crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES)
        return Status{false, "the protected data is truncated"};
    if (!sodiumReady())
        return Status{false, "the cryptography library cannot be initialised"};
    unsigned char key[crypto_secretbox_KEYBYTES];
    Status s = readKey(keyFilePath(), key);
    if (!s.ok) {
        sodium_memzero(key, sizeof key);
        return s;
    }
    const unsigned char *nonce = blob.data() + kMagicSize;
    const unsigned char *cipher = nonce + crypto_secretbox_NONCEBYTES;
    const std::size_t cipherSize = blob.size() - kMagicSize - crypto_secretbox_NONCEBYTES;
    // cipherSize still includes the tag, so 116 bytes behind the nonce give 100 plain bytes.
    plain.resize(cipherSize - crypto_secretbox_MACBYTES);
    const int result = crypto_secretbox_open_easy(plain.data(), cipher, cipherSize, nonce, key);
    sodium_memzero(key, sizeof key);
    // The tag is verified with the key, so a changed byte and a wrong key end here alike and
    // cannot be told apart. The buffer is wiped and emptied so that a caller gets no partial
    // result.
    if (result != 0) {
        sodium_memzero(plain.data(), plain.size());
        plain.clear();
        return Status{false, "the protected data is damaged or was protected by another user or machine"};
    }
    return success();
}

// ---- Processes ----------------------------------------------------------------------------------

ProcessOutput runProcess(const std::string &program, const std::vector<std::string> &arguments, int timeoutMs)
{
    ProcessOutput output;
    // Resolved before any pipe exists, so a missing program is reported with nothing to clean up.
    const std::string resolved = resolveProgram(program);
    if (resolved.empty()) {
        output.error = "the program was not found";
        return output;
    }

    int outPipe[2];
    int errPipe[2];
    if (::pipe2(outPipe, O_CLOEXEC) != 0) {
        output.error = errnoFailure("cannot create a pipe", errno).error;
        return output;
    }
    if (::pipe2(errPipe, O_CLOEXEC) != 0) {
        output.error = errnoFailure("cannot create a pipe", errno).error;
        ::close(outPipe[0]);
        ::close(outPipe[1]);
        return output;
    }
    // From here on the four ends are closed on every return path. Before this point the second
    // pipe's failure branch has to close the first pipe by hand.
    FileDescriptor outRead(outPipe[0]), outWrite(outPipe[1]), errRead(errPipe[0]), errWrite(errPipe[1]);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child reads end of file at once instead of waiting for input or taking this process's
    // own.
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    // The pipe ends are close-on-exec, but a duplicate made by dup2 is not, so the child keeps
    // just its standard output and error.
    posix_spawn_file_actions_adddup2(&actions, outWrite.get(), STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, errWrite.get(), STDERR_FILENO);

    // The child starts with default signal handling, whatever this process ignores or blocks.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    sigaddset(&defaults, SIGCHLD);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setsigmask(&attributes, &none);
    // The signal set and the mask above have no effect unless these flags switch them on.
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

    std::vector<std::string> storage;
    std::vector<char *> argv = argumentVector(program, arguments, storage);
    pid_t pid = -1;
    const int spawned = ::posix_spawn(&pid, resolved.c_str(), &actions, &attributes, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (spawned != 0) {
        output.error = errnoFailure("cannot start the program", spawned).error;
        return output;
    }
    output.started = true;
    // This process must drop its copies of the write ends, or drainPipes would wait for an end of
    // file that cannot come while they are open.
    outWrite.reset();
    errWrite.reset();

    if (!drainPipes(outRead.get(), errRead.get(), output.standardOutput, output.standardError, timeoutMs)) {
        ::kill(pid, SIGKILL);
        output.timedOut = true;
        output.error = "the program did not end within " + std::to_string(timeoutMs) + " ms";
    }

    // The child is collected after a kill as well, otherwise it would remain as a zombie. Closed
    // pipes do not mean that it has ended, so its status comes only from waitpid.
    int status = 0;
    pid_t waited;
    do {
        waited = ::waitpid(pid, &status, 0);
    } while (waited < 0 && errno == EINTR);
    if (waited < 0) {
        output.error = errnoFailure("cannot wait for the program", errno).error;
    } else if (output.timedOut) {
        output.exitCode = -1;
    } else if (WIFEXITED(status)) {
        output.exitCode = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        output.error = "the program was ended by signal " + std::to_string(WTERMSIG(status));
    }
    return output;
}

// Learns whether exec worked through a close-on-exec pipe: a successful exec closes the last write
// end and the read below gives 0 bytes, while a failed one sends its errno first. Success
// therefore means that the program was started, not that it went on to work.
Status startDetached(const std::string &program, const std::vector<std::string> &arguments)
{
    // Everything the children need is prepared here: between fork and exec only async-signal-safe
    // calls may run.
    const std::string resolved = resolveProgram(program);
    if (resolved.empty())
        return Status{false, "the program was not found"};
    std::vector<std::string> storage;
    std::vector<char *> argv = argumentVector(program, arguments, storage);

    int reportPipe[2]; // the grandchild writes errno here when exec fails; close-on-exec otherwise
    if (::pipe2(reportPipe, O_CLOEXEC) != 0)
        return errnoFailure("cannot create a pipe", errno);
    FileDescriptor reportRead(reportPipe[0]), reportWrite(reportPipe[1]);
    FileDescriptor devNull(::open("/dev/null", O_RDWR | O_CLOEXEC));

    const pid_t child = ::fork();
    if (child < 0)
        return errnoFailure("cannot start the program", errno);
    if (child == 0) {
        // A new session, then a second fork: the program is re-parented to init (or the
        // subreaper), has no controlling terminal and does not end with us.
        ::setsid();
        // The first child exits at once and reports through its exit code whether this fork
        // worked. _exit is used because exit would run this process's exit handlers and flush its
        // copied buffers a second time.
        const pid_t grandchild = ::fork();
        if (grandchild != 0)
            ::_exit(grandchild < 0 ? 1 : 0);
        // Only standard input is replaced; output and error remain those of this process.
        if (devNull.valid())
            ::dup2(devNull.get(), STDIN_FILENO);
        // Ignored signals and the signal mask survive exec, so they are put back by hand, as
        // runProcess does through its spawn attributes.
        struct sigaction action;
        std::memset(&action, 0, sizeof action);
        action.sa_handler = SIG_DFL;
        ::sigaction(SIGPIPE, &action, nullptr);
        ::sigaction(SIGCHLD, &action, nullptr);
        sigset_t none;
        sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        ::execve(resolved.c_str(), argv.data(), environ);
        const int error = errno;
        // An int is far below the size up to which pipe writes are atomic, so the parent sees all
        // of it or nothing.
        ssize_t ignored = ::write(reportWrite.get(), &error, sizeof error);
        (void)ignored;
        ::_exit(127);
    }

    // Without this the read below would never see end of file, because this process would itself
    // hold a write end.
    reportWrite.reset();
    int status = 0;
    pid_t waited;
    do {
        // This collects the short-lived first child and so returns quickly. The program itself is
        // no child of this process and needs no waiting here.
        waited = ::waitpid(child, &status, 0);
    } while (waited < 0 && errno == EINTR);
    if (waited < 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return Status{false, "cannot start the program: the launching process failed"};

    int execError = 0;
    ssize_t got;
    do {
        got = ::read(reportRead.get(), &execError, sizeof execError);
    } while (got < 0 && errno == EINTR);
    // A full int is the errno of the failed exec.
    if (got == static_cast<ssize_t>(sizeof execError))
        return errnoFailure("cannot start the program", execError);
    return success();
}

// ---- Autostart and machine facts ---------------------------------------------------------------

ProcessOutput registerAutostart(const std::string &valueName, const std::string &executablePath)
{
    // No process is run; the result is shaped as if a tool had done the work, with started set and
    // an exit code of 0 or 1, so that callers can treat it like the output of runProcess.
    ProcessOutput output;
    output.started = true;
    auto fail = [&output](const std::string &error) {
        output.exitCode = 1;
        output.standardError = error;
        output.error = error;
        return output;
    };
    if (!validEntryName(valueName))
        return fail("the autostart name is not a valid file name");
    if (executablePath.empty() || executablePath.find('\0') != std::string::npos)
        return fail("the executable path is empty");

    const std::string folder = joinPath(configHome(), "autostart");
    Status s = createDirectories(folder);
    if (!s.ok)
        return fail(s.error);

    std::string entry = "[Desktop Entry]\n"
                        "Type=Application\n"
                        "Version=1.0\n";
    entry += "Name=" + escapeKeyFileString(valueName) + "\n";
    // Quoting comes first and escaping second, since a reader undoes them in the opposite order.
    entry += "Exec=" + escapeKeyFileString(quoteExecArgument(executablePath)) + "\n";
    entry += "Terminal=false\n"
             "X-GNOME-Autostart-enabled=true\n";

    // Written beside the entry and renamed over it, so a session manager never reads half of it.
    const std::string path = autostartFile(valueName);
    // It must be in the same folder as the entry, because a rename is atomic only within one file
    // system. The different ending also keeps it from being taken for a desktop entry.
    const std::string temporary = path + ".tmp";
    s = writeFileFlushed(temporary, Bytes(entry.begin(), entry.end()));
    if (s.ok)
        s = renameFile(temporary, path);
    if (!s.ok) {
        // The status of this removal is not kept, so the message below still names the original
        // failure.
        removeFile(temporary);
        return fail(s.error);
    }
    output.exitCode = 0;
    return output;
}

// Gives the first Exec value of the main group with its quoting intact: an entry registered for
// /opt/kiosk comes back as "/opt/kiosk" with the quotes. A comparison with a plain path has to
// allow for that.
std::optional<std::string> readAutostart(const std::string &valueName)
{
    if (!validEntryName(valueName))
        return std::nullopt;
    const std::optional<std::string> text = readTextFile(autostartFile(valueName));
    if (!text)
        return std::nullopt;
    bool inMainGroup = false;
    std::size_t start = 0;
    while (start < text->size()) {
        std::size_t end = text->find('\n', start);
        if (end == std::string::npos)
            end = text->size();
        const std::string line = trimmed(text->substr(start, end - start));
        start = end + 1;
        if (line.empty() || line.front() == '#')
            continue;
        if (line.front() == '[') {
            // Other groups, such as those for desktop actions, may have an Exec of their own,
            // which must not be mistaken for the program started at login.
            inMainGroup = line == "[Desktop Entry]";
            continue;
        }
        if (!inMainGroup)
            continue;
        // The line is split at its first equals sign, so further ones stay in the value. The key
        // is trimmed, which accepts "Exec = ..." as well.
        const std::size_t equals = line.find('=');
        if (equals == std::string::npos || trimmed(line.substr(0, equals)) != "Exec")
            continue;
        const std::string value = unescapeKeyFileString(trimmed(line.substr(equals + 1)));
        if (value.empty())
            return std::nullopt;
        return value;
    }
    return std::nullopt;
}

std::string systemToolPath(const std::string &name)
{
    // A bare name is enough here, because runProcess and startDetached search PATH themselves.
    return name;
}

Status requestPortraitOrientation()
{
    return success(); // a window manager decides; the window itself is portrait
}

void releaseFreedMemory()
{
    // Asks glibc to return free heap memory to the system; 0 means that no spare room is kept at
    // the top of the heap.
    malloc_trim(0);
}

void keepFreedMemoryTrimmable()
{
    // glibc's own defaults, made fixed: a block above 128 kB gets a mapping of its own, returned
    // when freed, and a heap's free top above 128 kB is trimmed as it is freed.
    constexpr int kThreshold = 128 * 1024;
    // Setting a threshold also switches off glibc's own adjustment, which raises both limits when
    // a large mapped block is freed and would then keep later blocks of that size on the heap.
    mallopt(M_MMAP_THRESHOLD, kThreshold);
    mallopt(M_TRIM_THRESHOLD, kThreshold);
}

Status createSessionFolder(const std::string &path)
{
    return createPrivateDirectories(path);
}

Status markProtectedSessionWritten()
{
    const std::string folder = joinPath(dataHome(), kAppFolder);
    Status s = createPrivateDirectories(folder);
    if (!s.ok)
        return s;
    const std::string marker = joinPath(folder, kProtectedSessionMarker);
    // The existence of the marker is the whole message and its content is not read back, so a
    // second call leaves the file alone.
    if (fileExists(marker))
        return success();
    return writeFileFlushed(marker, Bytes{'1', '\n'});
}

bool protectedSessionWritten()
{
    // Must build the same path as markProtectedSessionWritten. It creates nothing, so asking
    // leaves no trace.
    return fileExists(joinPath(joinPath(dataHome(), kAppFolder), kProtectedSessionMarker));
}

std::optional<std::string> machineGuid()
{
    // The second place is tried when the first is unreadable or holds nothing but blanks.
    for (const char *path : {"/etc/machine-id", "/var/lib/dbus/machine-id"}) {
        const std::optional<std::string> text = readTextFile(path);
        if (!text)
            continue;
        const std::string id = trimmed(*text);
        if (!id.empty())
            return id;
    }
    return std::nullopt;
}

Status openSettings(const std::string &page)
{
    // Each desktop has its own settings program; the page maps onto the program's own argument.
    // Only the two pages the kiosk knows are mapped: anything else opens the settings home.
    const bool wifi = page == "network-wifi";
    struct Candidate {
        // An empty name marks a program that belongs to no desktop. It never matches the current
        // one and is used for the Wi-Fi page alone.
        const char *desktop;
        const char *program;
        std::vector<std::string> home;
        std::vector<std::string> wifi;
    };
    // Within one desktop the order is the order of preference: for KDE systemsettings is tried
    // before systemsettings5. An empty wifi list starts the program without arguments, even for
    // the Wi-Fi page.
    const std::vector<Candidate> candidates = {
        {"GNOME", "gnome-control-center", {}, {"wifi"}},
        {"UNITY", "gnome-control-center", {}, {"wifi"}},
        {"KDE", "systemsettings", {}, {"kcm_networkmanagement"}},
        {"KDE", "systemsettings5", {}, {"kcm_networkmanagement"}},
        {"XFCE", "xfce4-settings-manager", {}, {}},
        {"LXQT", "lxqt-config", {}, {}},
        {"MATE", "mate-control-center", {}, {}},
        {"X-CINNAMON", "cinnamon-settings", {}, {"network"}},
        {"", "nm-connection-editor", {}, {}},
    };
    // The variable can list several names separated by colons, in any case, so it is raised to the
    // capitals used in the table.
    std::string current = nonEmptyEnvironment("XDG_CURRENT_DESKTOP");
    std::transform(current.begin(), current.end(), current.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    const auto matchesDesktop = [&current](const Candidate &c) {
        // The added colons make whole names match: "ubuntu:GNOME" becomes ":UBUNTU:GNOME:" and
        // contains ":GNOME:", while "GNOME-CLASSIC" alone does not.
        return *c.desktop && (":" + current + ":").find(std::string(":") + c.desktop + ":") != std::string::npos;
    };
    // The current desktop's program first, then any settings program that is installed; the
    // network connection editor only serves the Wi-Fi page.
    std::vector<const Candidate *> order;
    for (const Candidate &c : candidates)
        if (matchesDesktop(c))
            order.push_back(&c);
    for (const Candidate &c : candidates)
        if (!matchesDesktop(c) && (*c.desktop || wifi))
            order.push_back(&c);

    std::string lastError = "no settings program of a known desktop is installed";
    for (const Candidate *c : order) {
        // Programs that are not installed are skipped silently, so lastError keeps the reason of
        // one that was found but did not start.
        if (resolveProgram(c->program).empty())
            continue;
        const Status s = startDetached(c->program, wifi ? c->wifi : c->home);
        if (s.ok)
            return s;
        lastError = s.error;
    }
    return Status{false, lastError};
}

// ---- Folders and facts --------------------------------------------------------------------------

std::optional<std::string> environmentVariable(const std::string &name)
{
    // A variable that is set but empty gives an empty string here, not nullopt.
    const char *value = std::getenv(name.c_str());
    if (!value)
        return std::nullopt;
    return std::string(value);
}

std::string publicDirectory()
{
    // PUBLIC overrides the default, which lies beside the key file in the application's data
    // folder. The path is only computed; nothing is created.
    const std::string value = nonEmptyEnvironment("PUBLIC");
    if (!value.empty())
        return value;
    return joinPath(joinPath(dataHome(), kAppFolder), "public");
}

std::string documentsDirectory()
{
    // The documents folder of xdg-user-dirs: XDG_DOCUMENTS_DIR="$HOME/..." or an absolute path.
    std::string configured = nonEmptyEnvironment("XDG_DOCUMENTS_DIR");
    if (configured.empty()) {
        if (const auto text = readTextFile(joinPath(configHome(), "user-dirs.dirs"))) {
            std::size_t start = 0;
            while (start < text->size()) {
                std::size_t end = text->find('\n', start);
                if (end == std::string::npos)
                    end = text->size();
                const std::string line = trimmed(text->substr(start, end - start));
                start = end + 1;
                const std::string prefix = "XDG_DOCUMENTS_DIR=";
                // Comment lines fail this test as they begin with #. The loop does not stop at a
                // match, so the last assignment in the file counts, as it would in a shell.
                if (line.compare(0, prefix.size(), prefix) != 0)
                    continue;
                std::string value = line.substr(prefix.size());
                if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
                    value = value.substr(1, value.size() - 2);
                configured = value;
            }
        }
    }
    const std::string home = homeDirectory();
    // With /home/u as home, "$HOME/Papers" loses its first five characters and becomes
    // /home/u/Papers. This must come before the test for an absolute path, which the unexpanded
    // form would fail.
    if (configured.compare(0, 5, "$HOME") == 0)
        configured = home + configured.substr(5);
    // A documents folder that is the home folder itself means "disabled" to xdg-user-dirs.
    if (configured.empty() || configured.front() != '/' || configured == home || configured == home + "/")
        return joinPath(home, "Documents");
    return configured;
}

std::string temporaryDirectory()
{
    const std::string value = nonEmptyEnvironment("TMPDIR");
    return value.empty() ? std::string("/tmp") : value;
}

std::string executablePath()
{
    std::vector<char> buffer(4096);
    for (;;) {
        const ssize_t size = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
        if (size < 0)
            return {};
        // readlink adds no NUL and cuts a long path without an error, so a result that fills the
        // buffer may be incomplete. It is then read again with twice the room.
        if (static_cast<std::size_t>(size) < buffer.size())
            return std::string(buffer.data(), static_cast<std::size_t>(size));
        buffer.resize(buffer.size() * 2);
    }
}

std::string osVersion()
{
    struct utsname name;
    if (::uname(&name) != 0)
        return "Linux";
    return std::string(name.sysname) + " " + name.release;
}

std::string computerName()
{
    // The array starts as zeros and gethostname gets one byte less, so the name is terminated even
    // if it was cut off.
    char name[256] = {};
    if (::gethostname(name, sizeof name - 1) != 0)
        return {};
    return name;
}

std::string executableVersion(const std::string &)
{
    return {}; // ELF executables carry no version resource
}

// ---- Files ---------------------------------------------------------------------------------------

namespace {

// A file's directory entry reaches the disk only with its folder; a failure here is harmless for
// the content itself and is not reported.
void syncFolderOf(const std::string &path)
{
    const std::size_t slash = path.rfind('/');
    // "a.txt" gives ".", "/a.txt" gives "/" and "/x/a.txt" gives "/x". The root needs its own case
    // because cutting at position 0 would leave an empty path.
    const std::string folder = slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
    FileDescriptor dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.valid())
        ::fsync(dir.get());
}

} // namespace

// Only the swap is atomic: the content of the source should have been flushed before, as
// writeFileFlushed does, to survive a crash. Both paths must be on one file system, otherwise
// rename fails and the target stays as it was.
Status replaceFileAtomically(const std::string &from, const std::string &to)
{
    // rename(2) replaces an existing target atomically: a reader opens the old file or the new.
    if (::rename(from.c_str(), to.c_str()) != 0)
        return errnoFailure("cannot move the file into place", errno);
    syncFolderOf(to);
    return success();
}

Status writeFileFlushed(const std::string &path, const Bytes &content)
{
    // An existing file is emptied at once and written in place, so a reader may see it incomplete;
    // registerAutostart therefore writes to a temporary name and renames it. The mode applies only
    // when the file is created. After a failure a partial file may remain for the caller to
    // remove.
    FileDescriptor fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
    if (!fd.valid())
        return errnoFailure("cannot open the file for writing", errno);
    if (!writeAll(fd.get(), content.data(), content.size()))
        return errnoFailure("cannot write the file", errno);
    if (::fsync(fd.get()) != 0)
        return errnoFailure("cannot flush the file", errno);
    // close can still report a write error, which the destructor would swallow. The descriptor is
    // released first so that it is not closed a second time, when its number might already belong
    // to another file.
    if (::close(fd.release()) != 0)
        return errnoFailure("cannot close the file", errno);
    // The new file's directory entry must reach the disk as well.
    syncFolderOf(path);
    return success();
}

} // namespace kelvo::native
