// What makes a downloaded update safe to install: a version that is newer, a detached Ed25519
// signature (libsodium) over a statement naming the platform, the version and the package's
// SHA-256, and an archive whose every entry stays inside the staging folder.
//
// No Qt beyond QtCore, no UI: shared by the kiosk and tools/update-sign.
#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace kelvo::UpdatePackage {

// The platform an update is built for, as the backend and the signature name it.
QString platformName(); // "windows" or "linux"

// Versions are dot-separated numbers ("1.10.0"); missing parts count as 0. Anything else is not a
// version (nothing).
std::optional<int> compareVersions(const QString &a, const QString &b); // <0, 0, >0
bool isNewerVersion(const QString &offered, const QString &running);

// ---- Digest and signature ----------------------------------------------------------------------
// Lower-case hex SHA-256 of the file's content, read in chunks; nothing when it cannot be read.
std::optional<QString> sha256File(const QString &path);
// The signed text: "kelvo-kiosk-update\n" + platform + "\n" + version + "\n" + sha256 + "\n".
QByteArray statement(const QString &platform, const QString &version, const QString &sha256Hex);

inline constexpr int kPublicKeyBytes = 32;
inline constexpr int kSecretKeyBytes = 64;
inline constexpr int kSignatureBytes = 64;

// signatureBase64: the check answer's "signature". True only for a signature of exactly this
// statement by the key.
bool verifySignature(const QByteArray &statementText, const QString &signatureBase64, const QByteArray &publicKey);
// For the signing tool: a new key pair, and the base64 signature of a statement.
bool makeKeyPair(QByteArray *publicKey, QByteArray *secretKey);
QString sign(const QByteArray &statementText, const QByteArray &secretKey);
// Key files hold the key as one line of hex.
std::optional<QByteArray> keyFromHex(const QByteArray &text, int bytes);

// ---- Archive -----------------------------------------------------------------------------------
// The largest unpacked package accepted (its entries together).
inline constexpr qint64 kMaxUnpackedBytes = qint64(2) * 1024 * 1024 * 1024;

struct Result
{
    bool ok = false;
    QString error; // fit to show after "Update failed: "
};

// Why an entry may not be extracted, or nothing when it may: absolute paths, drive letters or any
// ":", ".." steps, control characters, names Windows turns into a device or another name ("CON",
// "nul.txt", a trailing dot or blank, wildcards), and anything but plain files and folders (links,
// devices).
std::optional<QString> entryProblem(const QString &name, bool isFile, bool isDirectory, bool isLink);

// Reads every entry's header first and refuses the whole archive at the first bad one; only then
// writes the files into stagingDir (which must be empty or missing). On any failure stagingDir is
// removed again, so nothing of a refused package is left.
Result extract(const QString &archivePath, const QString &stagingDir);

} // namespace kelvo::UpdatePackage
