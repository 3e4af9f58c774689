/*
 * Compares version numbers, hashes a file, builds the text that ties platform, version and hash
 * together, signs or verifies that text, and unpacks a zip into a staging folder. The functions
 * share no state beyond libsodium's one-time start, which those using libsodium request through
 * sodiumReady(). verifySignature() speaks only for the statement text and extract() checks neither
 * hash nor signature, so a caller has to hash the file, build the statement from that hash and
 * verify it before extracting.
 */
#include "update_package.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <archive.h>
#include <archive_entry.h>
#include <sodium.h>

#include <cctype>
#include <memory>

namespace kelvo::UpdatePackage {

namespace {

constexpr qint64 kReadChunk = 64 * 1024;
constexpr const char *kStatementHeader = "kelvo-kiosk-update\n";

bool sodiumReady()
{
    // The local static runs sodium_init() once, even when several threads arrive first together.
    // It returns 0 on success and 1 when already initialised, so only a negative value is a
    // failure.
    static const bool ready = sodium_init() >= 0;
    return ready;
}

// Freeing the reader also closes its file, so the early returns in extract() need no cleanup of
// their own for the archive.
struct ArchiveCloser
{
    void operator()(archive *a) const { archive_read_free(a); }
};
using ArchivePtr = std::unique_ptr<archive, ArchiveCloser>;

ArchivePtr openArchive(const QString &path, QString *error)
{
    ArchivePtr a(archive_read_new());
    // Only the zip reader is enabled, without an outer compression filter, so libarchive does not
    // recognise a tar or a gzip-wrapped file.
    archive_read_support_format_zip(a.get());
    archive_read_support_filter_none(a.get());
    const QByteArray native = QFile::encodeName(path);
    if (archive_read_open_filename(a.get(), native.constData(), 10240) != ARCHIVE_OK) {
        *error = QStringLiteral("the package is not a readable archive");
        return nullptr;
    }
    return a;
}

QString entryName(archive_entry *entry)
{
    // The UTF-8 name is preferred; the raw bytes, read in the local encoding, are the fallback.
    // With neither, the name is empty and entryProblem() refuses the entry.
    if (const char *utf8 = archive_entry_pathname_utf8(entry))
        return QString::fromUtf8(utf8);
    if (const char *raw = archive_entry_pathname(entry))
        return QString::fromLocal8Bit(raw);
    return {};
}

// The entry's path below the staging folder, "/"-separated, without "." steps.
QString relativePath(const QString &name)
{
    // "./bin\app//x" becomes "bin/app/x", and "./" becomes empty. A ".." step is not resolved
    // here: callers must have refused it through entryProblem() first. The QString copy is there
    // because replace() changes its string in place.
    QStringList parts;
    for (const QString &part : QString(name).replace(QLatin1Char('\\'), QLatin1Char('/')).split(QLatin1Char('/'))) {
        if (!part.isEmpty() && part != QLatin1String("."))
            parts.append(part);
    }
    return parts.join(QLatin1Char('/'));
}

// Windows opens a device for "CON", "nul.txt" or "Aux .log" in any folder, drops trailing dots
// and blanks, and refuses wildcard characters: such an entry would not land in the staging folder
// under its own name, and the staged build would lack a file.
bool windowsKeepsName(const QString &part)
{
    if (part.endsWith(QLatin1Char('.')) || part.endsWith(QLatin1Char(' ')))
        return false;
    for (QChar c : part) {
        if (QStringView(u"<>\"|?*").contains(c))
            return false;
    }
    // The first dot counts, so "nul.tar.gz" gives "NUL", and "Aux .log" gives "AUX " until the
    // loop below trims it. Without a dot indexOf() returns -1, and left(-1) is the whole name.
    QString base = part.left(part.indexOf(QLatin1Char('.'))).toUpper();
    while (base.endsWith(QLatin1Char(' ')))
        base.chop(1);
    static const QStringList devices{QStringLiteral("CON"), QStringLiteral("PRN"), QStringLiteral("AUX"),
        QStringLiteral("NUL"), QStringLiteral("CONIN$"), QStringLiteral("CONOUT$"), QStringLiteral("CLOCK$")};
    if (devices.contains(base))
        return false;
    // COM0-COM9 and LPT0-LPT9, also with the superscript digits Windows counts as ports.
    if (base.size() == 4 && (base.startsWith(QLatin1String("COM")) || base.startsWith(QLatin1String("LPT")))) {
        const QChar digit = base.at(3);
        if ((digit >= QLatin1Char('0') && digit <= QLatin1Char('9')) || digit == QChar(0xb9) || digit == QChar(0xb2)
            || digit == QChar(0xb3))
            return false;
    }
    return true;
}

} // namespace

QString platformName()
{
#ifdef Q_OS_WIN
    return QStringLiteral("windows");
#else
    return QStringLiteral("linux");
#endif
}

std::optional<int> compareVersions(const QString &a, const QString &b)
{
    // Accepts dot-separated groups of one to nine ASCII digits; "1..2", "v1.2" and "1.2-beta" give
    // nothing. The limit of nine digits keeps toULongLong() from overflowing.
    const auto parse = [](const QString &text) -> std::optional<QList<qulonglong>> {
        const QString trimmed = text.trimmed();
        if (trimmed.isEmpty())
            return std::nullopt;
        QList<qulonglong> parts;
        for (const QString &part : trimmed.split(QLatin1Char('.'))) {
            if (part.isEmpty() || part.size() > 9)
                return std::nullopt;
            for (QChar c : part) {
                if (c < QLatin1Char('0') || c > QLatin1Char('9'))
                    return std::nullopt;
            }
            parts.append(part.toULongLong());
        }
        return parts;
    };
    const auto left = parse(a);
    const auto right = parse(b);
    if (!left || !right)
        return std::nullopt;
    const qsizetype n = qMax(left->size(), right->size());
    // Groups compare as numbers and a missing one counts as 0: "1.10" is above "1.9", and "1.2"
    // equals "1.2.0".
    for (qsizetype i = 0; i < n; ++i) {
        const qulonglong l = i < left->size() ? left->at(i) : 0;
        const qulonglong r = i < right->size() ? right->at(i) : 0;
        if (l != r)
            return l < r ? -1 : 1;
    }
    return 0;
}

bool isNewerVersion(const QString &offered, const QString &running)
{
    const auto order = compareVersions(offered, running);
    // A version that cannot be parsed, on either side, counts as not newer, just as an equal one
    // does.
    return order && *order > 0;
}

std::optional<QString> sha256File(const QString &path)
{
    if (!sodiumReady())
        return std::nullopt;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    crypto_hash_sha256_state state;
    crypto_hash_sha256_init(&state);
    while (!file.atEnd()) {
        const QByteArray chunk = file.read(kReadChunk);
        // An empty read alone is not a failure; the file's error state decides. Returning nothing
        // here avoids giving out the hash of a partly read file.
        if (chunk.isEmpty() && file.error() != QFileDevice::NoError)
            return std::nullopt;
        crypto_hash_sha256_update(&state, reinterpret_cast<const unsigned char *>(chunk.constData()),
                                  static_cast<unsigned long long>(chunk.size()));
    }
    unsigned char digest[crypto_hash_sha256_BYTES];
    crypto_hash_sha256_final(&state, digest);
    // toHex() writes lower case, the same form that statement() puts into its text.
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char *>(digest), sizeof digest).toHex());
}

QByteArray statement(const QString &platform, const QString &version, const QString &sha256Hex)
{
    // Signer and verifier must arrive at exactly these bytes, so a change to the header, the field
    // order or the newlines makes existing signatures fail. Lower-casing the hash lets hex of
    // either case give the same statement.
    return QByteArray(kStatementHeader) + platform.toUtf8() + '\n' + version.toUtf8() + '\n'
        + sha256Hex.toLower().toUtf8() + '\n';
}

bool verifySignature(const QByteArray &statementText, const QString &signatureBase64, const QByteArray &publicKey)
{
    // libsodium takes the key as a bare pointer and reads a fixed number of bytes from it, so a
    // shorter key would be read past its end.
    if (!sodiumReady() || publicKey.size() != kPublicKeyBytes)
        return false;
    // Without the abort option Qt skips characters that are not Base64; with it they make the
    // decoding fail. Outer whitespace, such as a final newline, is trimmed first and does no harm.
    const auto decoded = QByteArray::fromBase64Encoding(signatureBase64.trimmed().toLatin1(),
                                                        QByteArray::AbortOnBase64DecodingErrors);
    // The signature's length is fixed for libsodium as well and must match before its pointer is
    // passed on.
    if (!decoded || decoded.decoded.size() != kSignatureBytes)
        return false;
    return crypto_sign_verify_detached(reinterpret_cast<const unsigned char *>(decoded.decoded.constData()),
                                       reinterpret_cast<const unsigned char *>(statementText.constData()),
                                       static_cast<unsigned long long>(statementText.size()),
                                       reinterpret_cast<const unsigned char *>(publicKey.constData()))
        == 0;
}

bool makeKeyPair(QByteArray *publicKey, QByteArray *secretKey)
{
    if (!sodiumReady())
        return false;
    // libsodium writes both keys straight into these buffers, so they need their full size before
    // the call.
    publicKey->resize(kPublicKeyBytes);
    secretKey->resize(kSecretKeyBytes);
    return crypto_sign_keypair(reinterpret_cast<unsigned char *>(publicKey->data()),
                               reinterpret_cast<unsigned char *>(secretKey->data()))
        == 0;
}

QString sign(const QByteArray &statementText, const QByteArray &secretKey)
{
    if (!sodiumReady() || secretKey.size() != kSecretKeyBytes)
        return {};
    // The signature's length is fixed, so no length is asked back (the nullptr below). An empty
    // string, returned above, is how a caller recognises failure.
    QByteArray signature(kSignatureBytes, '\0');
    crypto_sign_detached(reinterpret_cast<unsigned char *>(signature.data()), nullptr,
                         reinterpret_cast<const unsigned char *>(statementText.constData()),
                         static_cast<unsigned long long>(statementText.size()),
                         reinterpret_cast<const unsigned char *>(secretKey.constData()));
    return QString::fromLatin1(signature.toBase64());
}

std::optional<QByteArray> keyFromHex(const QByteArray &text, int bytes)
{
    const QByteArray trimmed = text.trimmed();
    if (trimmed.size() != bytes * 2)
        return std::nullopt;
    // fromHex() skips characters that are not hex digits, so a mistyped key would turn into a
    // shorter one without this check. For 32 bytes the text must be 64 digits.
    for (char c : trimmed) {
        if (!std::isxdigit(static_cast<unsigned char>(c)))
            return std::nullopt;
    }
    return QByteArray::fromHex(trimmed);
}

// Gives the first reason to refuse an entry, or nothing when it may be unpacked. extract() asks it
// in both passes before it builds a path from the name, and relativePath() relies on the ".."
// check made here.
std::optional<QString> entryProblem(const QString &name, bool isFile, bool isDirectory, bool isLink)
{
    if (isLink || (!isFile && !isDirectory))
        return QStringLiteral("the package holds a link or a special file (%1)").arg(name);
    if (name.isEmpty())
        return QStringLiteral("the package holds an entry without a name");
    if (name.startsWith(QLatin1Char('/')) || name.startsWith(QLatin1Char('\\')))
        return QStringLiteral("the package holds an absolute path (%1)").arg(name);
    // This covers "C:x" as well as "file.txt:stream". The rule holds on Linux too, so a package is
    // judged alike on both platforms.
    if (name.contains(QLatin1Char(':')))
        return QStringLiteral("the package holds a drive or stream name (%1)").arg(name);
    // The message leaves the name out, as it would carry the control characters along.
    for (QChar c : name) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            return QStringLiteral("the package holds a name with control characters");
    }
    // Backslashes count as separators, so "a\..\b" is caught on Linux as well. Any ".." step is
    // refused, even in "a/../b", which would stay inside the folder; "a..b" is an ordinary name.
    for (const QString &part : QString(name).replace(QLatin1Char('\\'), QLatin1Char('/')).split(QLatin1Char('/'))) {
        if (part == QLatin1String(".."))
            return QStringLiteral("the package holds a path that leaves its folder (%1)").arg(name);
    }
    // A "." step is exempt because windowsKeepsName() would refuse it for its trailing dot, and
    // relativePath() drops it anyway.
    for (const QString &part : QString(name).replace(QLatin1Char('\\'), QLatin1Char('/')).split(QLatin1Char('/'))) {
        if (!part.isEmpty() && part != QLatin1String(".") && !windowsKeepsName(part))
            return QStringLiteral("the package holds a name Windows cannot hold (%1)").arg(name);
    }
    // Names made only of "." steps end up here, so a zip that lists its own root as "./" is
    // refused.
    if (relativePath(name).isEmpty())
        return QStringLiteral("the package holds an entry without a name");
    return std::nullopt;
}

Result extract(const QString &archivePath, const QString &stagingDir)
{
    QDir staging(stagingDir);
    // fail() below deletes the whole folder, so it must hold nothing of anyone else's. This return
    // and those of the first pass do not go through fail() and leave the folder as it was.
    if (staging.exists() && !staging.isEmpty())
        return {false, QStringLiteral("the staging folder is not empty")};

    // First pass: every header, nothing written.
    QString error;
    {
        ArchivePtr a = openArchive(archivePath, &error);
        if (!a)
            return {false, error};
        archive_entry *entry = nullptr;
        int entries = 0;
        qint64 total = 0;
        for (;;) {
            const int r = archive_read_next_header(a.get(), &entry);
            if (r == ARCHIVE_EOF)
                break;
            // Warnings from libarchive count as damage too, since only ARCHIVE_OK goes on.
            if (r != ARCHIVE_OK)
                return {false, QStringLiteral("the package is damaged")};
            const mode_t type = archive_entry_filetype(entry);
            // A hard link shows by its link target, not by its file type, so the type alone would
            // let it pass as a regular file.
            const bool isLink = archive_entry_hardlink(entry) || archive_entry_symlink(entry) || type == AE_IFLNK;
            if (auto problem = entryProblem(entryName(entry), type == AE_IFREG, type == AE_IFDIR, isLink))
                return {false, *problem};
            // These are the sizes the headers declare. An entry without one adds nothing and a
            // negative one counts as 0, so the second pass counts the bytes really unpacked.
            if (archive_entry_size_is_set(entry))
                total += qMax<qint64>(0, archive_entry_size(entry));
            if (total > kMaxUnpackedBytes)
                return {false, QStringLiteral("the package unpacks to more than it may")};
            ++entries;
        }
        if (entries == 0)
            return {false, QStringLiteral("the package is empty")};
    }

    // Second pass: write. Any failure removes what was written.
    const auto fail = [&](const QString &why) {
        QDir(stagingDir).removeRecursively();
        return Result{false, why};
    };
    if (!QDir().mkpath(stagingDir))
        return fail(QStringLiteral("cannot create the staging folder"));
    ArchivePtr a = openArchive(archivePath, &error);
    if (!a)
        return fail(error);
    archive_entry *entry = nullptr;
    qint64 written = 0;
    for (;;) {
        const int r = archive_read_next_header(a.get(), &entry);
        if (r == ARCHIVE_EOF)
            break;
        if (r != ARCHIVE_OK)
            return fail(QStringLiteral("the package is damaged"));
        const QString name = entryName(entry);
        const mode_t type = archive_entry_filetype(entry);
        // The archive is read again: check again rather than trust the first pass.
        const bool isLink = archive_entry_hardlink(entry) || archive_entry_symlink(entry) || type == AE_IFLNK;
        if (auto problem = entryProblem(name, type == AE_IFREG, type == AE_IFDIR, isLink))
            return fail(*problem);
        const QString target = staging.filePath(relativePath(name));
        if (type == AE_IFDIR) {
            if (!QDir().mkpath(target))
                return fail(QStringLiteral("cannot create a folder of the package"));
            continue;
        }
        // A zip need not list a folder before the files in it, or at all.
        if (!QDir().mkpath(QFileInfo(target).path()))
            return fail(QStringLiteral("cannot create a folder of the package"));
        QFile out(target);
        // The folder started out empty, so an existing target means two entries share a path, such
        // as "a/b" and "a//b", or "A" and "a" where the file system ignores case. The package is
        // refused instead of one file replacing the other.
        if (out.exists() || !out.open(QIODevice::WriteOnly))
            return fail(QStringLiteral("cannot write a file of the package"));
        const void *block = nullptr;
        size_t size = 0;
        la_int64_t offset = 0;
        for (;;) {
            const int d = archive_read_data_block(a.get(), &block, &size, &offset);
            if (d == ARCHIVE_EOF)
                break;
            if (d != ARCHIVE_OK)
                return fail(QStringLiteral("the package is damaged"));
            // The sum runs over all files and is checked before the block is written, so the limit
            // also stops an entry that unpacks to more than its header said.
            written += static_cast<qint64>(size);
            if (written > kMaxUnpackedBytes)
                return fail(QStringLiteral("the package unpacks to more than it may"));
            // A block can start beyond the end of the previous one when the entry has gaps, so the
            // file position follows the offset.
            if (offset != out.pos() && !out.seek(offset))
                return fail(QStringLiteral("cannot write a file of the package"));
            if (out.write(static_cast<const char *>(block), static_cast<qint64>(size)) != static_cast<qint64>(size))
                return fail(QStringLiteral("cannot write a file of the package"));
        }
        // QFile buffers its writes, so a full disk may show only here; close() returns no result
        // to check.
        if (!out.flush())
            return fail(QStringLiteral("cannot write a file of the package"));
        out.close();
        // Programs stay runnable; nothing else keeps special bits.
        QFileDevice::Permissions permissions = QFileDevice::ReadOwner | QFileDevice::WriteOwner
            | QFileDevice::ReadGroup | QFileDevice::ReadOther;
        // 0100 is the owner's execute bit. Mode 0644 stays 0644, 0750 becomes 0755, and 04755
        // becomes 0755 without its set-user-ID bit.
        if (archive_entry_perm(entry) & 0100)
            permissions |= QFileDevice::ExeOwner | QFileDevice::ExeGroup | QFileDevice::ExeOther;
        out.setPermissions(permissions);
    }
    return {true, {}};
}

} // namespace kelvo::UpdatePackage
