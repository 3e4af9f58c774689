#include "core/kiosk_storage.h"

#include "platform/platform.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDebug>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonArray>
#include <QJsonParseError>
#include <QPasswordDigestor>
#include <QRandomGenerator>
#include <QSet>
#include <QStringList>

#include <cmath>
#include <limits>

namespace kelvo {

namespace {

const QString kSessionFileName = QStringLiteral("kiosk_session.json");
// Fingerprints of session files that a clear() could not delete: they are never read again, also
// after a restart, so a deactivated kiosk never comes back on its withdrawn token.
const QString kDiscardedFileName = QStringLiteral("kiosk_session.discarded");
const QString kCrashFileName = QStringLiteral("pending_crash.json");
// Kept apart from the session: no session housekeeping may drop a payment or the PIN check.
const QString kPaymentsFileName = QStringLiteral("kiosk_payments.json");
const QString kAdminPinFileName = QStringLiteral("kiosk_admin_pin.json");
// Where versions before the payment records file kept them, inside the session.
const QString kLegacyPaymentsKey = QStringLiteral("captured_payments");
constexpr int kPinHashIterations = 100'000;
constexpr int kPinHashBytes = 32;
const QString kFolderName = QStringLiteral("KioskApp");
const QString kTestSuffix = QStringLiteral("_test");

// A Teya token without a stated lifetime is taken to last a day, and no stated lifetime is trusted
// beyond that.
constexpr qint64 kDefaultTeyaLifetimeSeconds = 86'400;
constexpr qint64 kMaxTeyaLifetimeMs = 86'400'000;

struct State {
    std::optional<QVariantMap> session;
    std::optional<QString> appId;
    bool testMode = false;
    bool protectedMarkerWritten = false;
    // A clear() left a file behind: this run never reads the session files again (a deactivated
    // session must not come back from them); the next save() writes a new session.
    bool filesDiscarded = false;
    std::optional<QVariantList> payments;
    // Order log entries about payments not yet accepted by the backend, in the payments file
    // (read with it: valid only while payments holds a value).
    QVariantList paymentLog;
    // The admin PIN the hash file was last written for or checked against in this run, so that a
    // save with the same PIN does not derive the hash again.
    std::optional<QString> hashedAdminPin;
};

State &state()
{
    static State s;
    return s;
}

void logInfo(const QString &line)
{
    qInfo().noquote() << line;
}

void logWarning(const QString &line)
{
    qWarning().noquote() << line;
}

// The key itself, or its "_test" twin while test payments are on.
QString twin(const char *key)
{
    const QString plain = QString::fromLatin1(key);
    return state().testMode ? plain + kTestSuffix : plain;
}

QString plainKey(const char *key)
{
    return QString::fromLatin1(key);
}

bool isMap(const QVariant &v)
{
    return v.typeId() == QMetaType::QVariantMap;
}

bool isList(const QVariant &v)
{
    return v.typeId() == QMetaType::QVariantList;
}

bool isString(const QVariant &v)
{
    return v.typeId() == QMetaType::QString;
}

bool isNumber(const QVariant &v)
{
    switch (v.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::Float:
        return true;
    default:
        return false;
    }
}

std::optional<qint64> integerValue(const QVariant &v)
{
    if (!isNumber(v))
        return std::nullopt;
    if (v.typeId() == QMetaType::Double || v.typeId() == QMetaType::Float) {
        const double d = v.toDouble();
        if (!std::isfinite(d) || d != std::floor(d) || std::fabs(d) > 9.0e18)
            return std::nullopt;
        return static_cast<qint64>(d);
    }
    return v.toLongLong();
}

std::optional<QString> nonEmptyText(const QVariant &v)
{
    if (!isString(v) || v.toString().isEmpty())
        return std::nullopt;
    return v.toString();
}

// The JSON text of the session, and the map as it reads back from that text.
QByteArray encode(const QVariantMap &map, QVariantMap *normalized)
{
    const QJsonObject json = QJsonObject::fromVariantMap(map);
    if (normalized)
        *normalized = json.toVariantMap();
    return QJsonDocument(json).toJson(QJsonDocument::Compact);
}

QString describeParseError(const QJsonParseError &error)
{
    return QStringLiteral("not valid JSON: %1 at offset %2").arg(error.errorString()).arg(error.offset);
}

// Reads one session candidate. Gives nothing (and logs when something failed) unless the file holds
// a non-empty JSON object. wasPlain tells whether it was stored unprotected.
QString discardedListPath()
{
    return platform::joinPath(KioskStorage::folderPath(), kDiscardedFileName);
}

QByteArray fingerprint(const QByteArray &content)
{
    return QCryptographicHash::hash(content, QCryptographicHash::Sha256).toHex();
}

QList<QByteArray> discardedFingerprints()
{
    QByteArray list;
    if (!platform::fileExists(discardedListPath()) || !platform::readFile(discardedListPath(), &list))
        return {};
    return list.split('\n');
}

// Both files read, and byte for byte the same.
bool sameFileContent(const QString &a, const QString &b)
{
    QByteArray first;
    QByteArray second;
    return platform::readFile(a, &first) && platform::readFile(b, &second) && first == second;
}

std::optional<QVariantMap> readCandidate(const QString &path, bool *wasPlain)
{
    *wasPlain = false;
    if (!platform::fileExists(path))
        return std::nullopt;
    const auto fail = [&path](const QString &failure) {
        logWarning(QStringLiteral("[KioskStorage] Failed to read ") + path + QStringLiteral(": ") + failure);
        return std::nullopt;
    };

    QByteArray raw;
    platform::Status s = platform::readFile(path, &raw);
    if (!s)
        return fail(s.error);
    if (discardedFingerprints().contains(fingerprint(raw))) {
        logWarning(QStringLiteral("[KioskStorage] Ignoring ") + path + QStringLiteral(": left behind by a cleared session"));
        platform::removeFile(path);
        return std::nullopt;
    }
    QByteArray text;
    if (platform::looksProtected(raw)) {
        s = platform::unprotectData(raw, &text);
        if (!s)
            return fail(s.error);
    } else {
        // Plain content is trusted once, as the migration of a machine where this user never
        // wrote a protected session. Anywhere else it is a planted or damaged file (the folder
        // lies under PUBLIC): it is set aside, never read, so it cannot bring its own PINs,
        // permissions or token.
        if (!raw.trimmed().isEmpty() && platform::protectedSessionWritten()) {
            const QString aside = path + QStringLiteral(".rejected");
            platform::removeFile(aside);
            const platform::Status moved = platform::renameFile(path, aside);
            return fail(QStringLiteral("the content is not protected; ")
                        + (moved ? QStringLiteral("set aside as ") + aside
                                 : QStringLiteral("it could not be set aside: ") + moved.error));
        }
        text = raw;
        *wasPlain = true;
    }
    if (text.trimmed().isEmpty())
        return std::nullopt;

    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(text, &error);
    if (error.error != QJsonParseError::NoError)
        return fail(describeParseError(error));
    if (!document.isObject())
        return fail(QStringLiteral("the JSON text is not an object"));
    const QJsonObject object = document.object();
    if (object.isEmpty())
        return std::nullopt;
    return object.toVariantMap();
}

// After a read rewrote the session (a plain primary, or a restore from the backup), the backup made
// by that save is a copy of the file that was replaced, which may be plain JSON. No plain copy of
// the session may stay on disk: the backup becomes a copy of the new protected primary, or goes.
void replacePlainBackup()
{
    const QString backup = KioskStorage::backupPath();
    if (!platform::fileExists(backup))
        return;
    QByteArray content;
    if (platform::readFile(backup, &content) && platform::looksProtected(content))
        return;
    QByteArray primary;
    if (platform::readFile(KioskStorage::filePath(), &primary) && platform::looksProtected(primary)
        && platform::copyFile(KioskStorage::filePath(), backup))
        return;
    const platform::Status s = platform::removeFile(backup);
    if (!s)
        logWarning(QStringLiteral("KioskStorage.save error: cannot remove the unprotected backup: ") + s.error);
}

QVariant sessionValue(const QString &key)
{
    const std::optional<QVariantMap> session = KioskStorage::load();
    return session ? session->value(key) : QVariant();
}

// Save operations start from an empty map when there is no session yet.
void setSessionValues(const QVariantMap &values)
{
    QVariantMap session = KioskStorage::load().value_or(QVariantMap());
    for (auto it = values.cbegin(); it != values.cend(); ++it)
        session.insert(it.key(), it.value());
    KioskStorage::save(session);
}

// Clear operations do nothing without a session, and otherwise save even when no key was there.
void removeSessionValues(const QStringList &keys)
{
    std::optional<QVariantMap> session = KioskStorage::load();
    if (!session)
        return;
    for (const QString &key : keys)
        session->remove(key);
    KioskStorage::save(*session);
}

std::optional<QString> loadPin(const QString &key)
{
    const QVariant v = sessionValue(key);
    if (isString(v))
        return v.toString();
    if (const std::optional<qint64> whole = integerValue(v))
        return QString::number(*whole);
    if (isNumber(v))
        return QString::number(v.toDouble(), 'g', QLocale::FloatingPointShortest);
    return std::nullopt;
}

std::optional<QMap<QString, bool>> loadPermissions(const QString &key)
{
    const QVariant v = sessionValue(key);
    if (!isMap(v))
        return std::nullopt;
    QMap<QString, bool> result;
    const QVariantMap map = v.toMap();
    for (auto it = map.cbegin(); it != map.cend(); ++it)
        result.insert(it.key(), KioskStorage::parsePermissionFlag(it.value()));
    return result;
}


// ---- Files of their own (payment records, admin PIN hash) ---------------------------------------

// Reads a protected JSON object. Plain content is never trusted (these files were never written
// in the clear): it is set aside, so that a planted file cannot bring records to place.
std::optional<QJsonObject> readProtectedObject(const QString &path, bool *unreadable)
{
    *unreadable = false;
    if (!platform::fileExists(path))
        return std::nullopt;
    const auto fail = [&](const QString &failure) {
        *unreadable = true;
        logWarning(QStringLiteral("[KioskStorage] Failed to read ") + path + QStringLiteral(": ") + failure);
        return std::nullopt;
    };
    QByteArray raw;
    platform::Status s = platform::readFile(path, &raw);
    if (!s)
        return fail(s.error);
    if (raw.trimmed().isEmpty())
        return std::nullopt;
    if (!platform::looksProtected(raw)) {
        const QString aside = path + QStringLiteral(".rejected");
        platform::removeFile(aside);
        platform::renameFile(path, aside);
        return fail(QStringLiteral("the content is not protected; set aside"));
    }
    QByteArray text;
    s = platform::unprotectData(raw, &text);
    if (!s)
        return fail(s.error);
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(text, &error);
    if (error.error != QJsonParseError::NoError)
        return fail(describeParseError(error));
    if (!document.isObject())
        return fail(QStringLiteral("the JSON text is not an object"));
    return document.object();
}

platform::Status writeProtectedObject(const QString &path, const QJsonObject &object)
{
    platform::Status s = platform::createSessionFolder(KioskStorage::folderPath());
    if (!s)
        return s;
    QByteArray blob;
    s = platform::protectData(QJsonDocument(object).toJson(QJsonDocument::Compact), &blob);
    if (!s)
        return s; // never in the clear
    return platform::replaceFileWithBackup(path, blob);
}

QVariantList storedPayments()
{
    if (state().payments)
        return *state().payments;
    const QString path = KioskStorage::paymentRecordsPath();
    bool primaryUnreadable = false;
    bool backupUnreadable = false;
    std::optional<QJsonObject> object = readProtectedObject(path, &primaryUnreadable);
    if (!object) {
        object = readProtectedObject(path + QStringLiteral(".bak"), &backupUnreadable);
        if (object) {
            logInfo(QStringLiteral("[KioskStorage] Payment records restored from backup."));
            // The next write would copy the damaged primary over the backup, the only good copy,
            // before its new primary is in place; set aside, the damaged file is kept for whoever
            // must work out what was paid, and the backup stays until the new primary is whole.
            if (primaryUnreadable)
                platform::renameFile(path, path + QStringLiteral(".unreadable"));
        }
    }
    if (!object && (primaryUnreadable || backupUnreadable)) {
        // Kept for whoever must work out what was paid: the next write replaces both files.
        for (const QString &from : {path, path + QStringLiteral(".bak")}) {
            if (platform::fileExists(from))
                platform::copyFile(from, from + QStringLiteral(".unreadable"));
        }
    }
    QVariantList list;
    QVariantList log;
    if (object) {
        for (const QJsonValue &v : object->value(QStringLiteral("records")).toArray()) {
            if (v.isObject())
                list.append(v.toObject().toVariantMap());
        }
        for (const QJsonValue &v : object->value(QStringLiteral("log_entries")).toArray()) {
            if (v.isObject())
                log.append(v.toObject().toVariantMap());
        }
    }
    state().payments = list;
    state().paymentLog = log;
    return list;
}

QJsonArray objectsOf(const QVariantList &maps, QVariantList *normalized)
{
    QJsonArray array;
    for (const QVariant &r : maps)
        array.append(QJsonObject::fromVariantMap(r.toMap()));
    normalized->clear();
    for (const QJsonValue &v : std::as_const(array))
        normalized->append(v.toObject().toVariantMap());
    return array;
}

// Records and pending log entries are one file, written whole: neither is ever written from an
// older copy of the other.
bool writePaymentsFile(const QVariantList &records, const QVariantList &logEntries)
{
    QVariantList normalized;
    QVariantList normalizedLog;
    const QJsonArray array = objectsOf(records, &normalized);
    const QJsonArray logArray = objectsOf(logEntries, &normalizedLog);
    // The in-memory list goes first: the kiosk goes on with it even when the file cannot be written.
    state().payments = normalized;
    state().paymentLog = normalizedLog;
    QJsonObject object{{QStringLiteral("version"), 1}, {QStringLiteral("records"), array}};
    if (!logArray.isEmpty())
        object.insert(QStringLiteral("log_entries"), logArray);
    const platform::Status s = writeProtectedObject(KioskStorage::paymentRecordsPath(), object);
    if (!s)
        logWarning(QStringLiteral("KioskStorage.saveCapturedPayments error: ") + s.error);
    return s.ok;
}

bool writePayments(const QVariantList &records)
{
    storedPayments(); // the pending log entries, when not read yet
    return writePaymentsFile(records, state().paymentLog);
}

// Records an older version kept in the session move to their own file, once: the session keeps
// them until the file holds them.
void migrateLegacyPayments(QVariantMap &session)
{
    if (!session.contains(kLegacyPaymentsKey))
        return;
    QVariantList records = storedPayments();
    QSet<QString> ids;
    for (const QVariant &r : std::as_const(records))
        ids.insert(r.toMap().value(QStringLiteral("id")).toString());
    const QVariant legacy = session.value(kLegacyPaymentsKey);
    int moved = 0;
    for (const QVariant &r : legacy.toList()) {
        if (!isMap(r))
            continue;
        const QString id = r.toMap().value(QStringLiteral("id")).toString();
        if (ids.contains(id))
            continue;
        ids.insert(id);
        records.append(r);
        ++moved;
    }
    if (moved && !writePayments(records)) {
        logWarning(QStringLiteral("[KioskStorage] Payment records left in the session: their file cannot be written"));
        return;
    }
    logInfo(QStringLiteral("[KioskStorage] %1 payment record(s) moved out of the session").arg(moved));
    session.remove(kLegacyPaymentsKey);
    KioskStorage::save(session);
    // Twice: the backup, a copy of the file just replaced, would still hold them, and a backup
    // read after a damaged primary would bring back records settled since.
    KioskStorage::save(session);
}

QString pinText(const QVariant &v)
{
    if (isString(v))
        return v.toString();
    if (const std::optional<qint64> whole = integerValue(v))
        return QString::number(*whole);
    return QString();
}

QByteArray derivePinHash(const QString &pin, const QByteArray &salt, int iterations)
{
    return QPasswordDigestor::deriveKeyPbkdf2(QCryptographicHash::Sha256, pin.toUtf8(), salt, iterations,
                                              kPinHashBytes);
}

bool sameBytes(const QByteArray &a, const QByteArray &b)
{
    if (a.size() != b.size())
        return false;
    unsigned char diff = 0;
    for (qsizetype i = 0; i < a.size(); ++i)
        diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    return diff == 0;
}

std::optional<QJsonObject> storedPinHash()
{
    bool unreadable = false;
    std::optional<QJsonObject> o = readProtectedObject(KioskStorage::adminPinHashPath(), &unreadable);
    if (!o)
        o = readProtectedObject(KioskStorage::adminPinHashPath() + QStringLiteral(".bak"), &unreadable);
    if (!o || !o->value(QStringLiteral("hash")).isString() || !o->value(QStringLiteral("salt")).isString())
        return std::nullopt;
    return o;
}

bool pinHashMatches(const QJsonObject &stored, const QString &pin)
{
    const QByteArray salt = QByteArray::fromBase64(stored.value(QStringLiteral("salt")).toString().toLatin1());
    const QByteArray hash = QByteArray::fromBase64(stored.value(QStringLiteral("hash")).toString().toLatin1());
    const int iterations = stored.value(QStringLiteral("iterations")).toInt(kPinHashIterations);
    if (salt.isEmpty() || hash.size() != kPinHashBytes || iterations < 1 || iterations > 10'000'000)
        return false;
    return sameBytes(derivePinHash(pin, salt, iterations), hash);
}

// Keeps the hash of the admin PIN the session holds now.
void rememberAdminPin(const QVariantMap &session)
{
    const QString pin = pinText(session.value(QStringLiteral("admin_pin")));
    if (pin.isEmpty() || state().hashedAdminPin == pin)
        return;
    if (const std::optional<QJsonObject> stored = storedPinHash(); stored && pinHashMatches(*stored, pin)) {
        state().hashedAdminPin = pin;
        return;
    }
    QByteArray salt(16, Qt::Uninitialized);
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32 *>(salt.data()), salt.size() / 4);
    const QJsonObject object{
        {QStringLiteral("salt"), QString::fromLatin1(salt.toBase64())},
        {QStringLiteral("iterations"), kPinHashIterations},
        {QStringLiteral("hash"), QString::fromLatin1(derivePinHash(pin, salt, kPinHashIterations).toBase64())}};
    const platform::Status s = writeProtectedObject(KioskStorage::adminPinHashPath(), object);
    if (!s) {
        logWarning(QStringLiteral("KioskStorage: cannot keep the admin PIN check: ") + s.error);
        return;
    }
    state().hashedAdminPin = pin;
}

} // namespace

// ---- Paths --------------------------------------------------------------------------------------

QString KioskStorage::applicationId()
{
    if (!state().appId)
        state().appId = platform::applicationId();
    return *state().appId;
}

QString KioskStorage::folderPath()
{
    return platform::sessionFolder(applicationId());
}

QString KioskStorage::filePath()
{
    return platform::joinPath(folderPath(), kSessionFileName);
}

QString KioskStorage::backupPath()
{
    return filePath() + QStringLiteral(".bak");
}

QString KioskStorage::temporaryPath()
{
    return filePath() + QStringLiteral(".tmp");
}

QString KioskStorage::crashFilePath()
{
    return platform::joinPath(folderPath(), kCrashFileName);
}

QString KioskStorage::paymentRecordsPath()
{
    return platform::joinPath(folderPath(), kPaymentsFileName);
}

QString KioskStorage::adminPinHashPath()
{
    return platform::joinPath(folderPath(), kAdminPinFileName);
}

// ---- Whole session ------------------------------------------------------------------------------

std::optional<QVariantMap> KioskStorage::load()
{
    if (state().session)
        return *state().session;
    if (state().filesDiscarded)
        return std::nullopt;

    // The temporary file is never read: it may be half written.
    bool wasPlain = false;
    std::optional<QVariantMap> session = readCandidate(filePath(), &wasPlain);
    if (session) {
        // Before any save, which would write the session without them.
        migrateLegacyPayments(*session);
        if (wasPlain) {
            // Stored in the clear by an older version or by hand: protect it from now on.
            save(*session);
            replacePlainBackup();
        }
    } else {
        session = readCandidate(backupPath(), &wasPlain);
        if (!session)
            return std::nullopt;
        logInfo(QStringLiteral("[KioskStorage] Primary file corrupted — restored from backup."));
        // The save below would first copy the damaged primary over the backup, the only good
        // copy; without it the backup stays as it is until the new primary is in place.
        platform::removeFile(filePath());
        migrateLegacyPayments(*session);
        save(*session);
        replacePlainBackup();
    }
    state().session = *session;
    return session;
}

void KioskStorage::save(const QVariantMap &session)
{
    // The in-memory copy goes first, so the kiosk goes on with the new content even when the
    // files cannot be written.
    QVariantMap normalized;
    QVariantMap toStore = session;
    // Payment records live in their own file; a copy of an older session must not carry them.
    toStore.remove(kLegacyPaymentsKey);
    const QByteArray text = encode(toStore, &normalized);
    state().session = normalized;
    state().filesDiscarded = false;

    const platform::Status folder = platform::createSessionFolder(folderPath());
    QByteArray blob;
    const platform::Status protectedOk = platform::protectData(text, &blob);
    if (!protectedOk) {
        // Writing the session in the clear instead would expose the token and PINs; the previous
        // file stays as it is.
        logWarning(QStringLiteral("KioskStorage.save error: cannot protect the session: ") + protectedOk.error);
        return;
    }
    platform::Status written = folder ? platform::replaceFileWithBackup(filePath(), blob) : folder;
    if (!written) {
        logWarning(QStringLiteral("KioskStorage.save error: ") + written.error);
        // Last resort, written in place. That empties the primary first, so it is tried only when
        // it cannot cost the session already on disk: there is none, or the backup holds a whole
        // copy of it to restore from should this write be cut short (a full disk, a power cut).
        if (!platform::fileExists(filePath()) || sameFileContent(filePath(), backupPath()))
            written = platform::writeFileFlushed(filePath(), blob);
    }
    rememberAdminPin(normalized);
    if (written && !state().protectedMarkerWritten) {
        // From now on plain session content is never trusted for this user.
        const platform::Status marked = platform::markProtectedSessionWritten();
        state().protectedMarkerWritten = marked.ok;
        if (!marked)
            logWarning(QStringLiteral("KioskStorage.save error: cannot record the protected session: ") + marked.error);
    }
}

QVariantMap KioskStorage::update(const std::function<void(QVariantMap &)> &change)
{
    const std::optional<QVariantMap> current = load();
    QVariantMap session = current.value_or(QVariantMap());
    change(session);
    if (current ? session == *current : session.isEmpty())
        return session;
    save(session);
    return state().session.value_or(session);
}

bool KioskStorage::clear()
{
    state().session.reset();
    // Every file is attempted even when one fails: a backup left behind would bring a
    // deactivated kiosk's session back at the next start.
    bool allDeleted = true;
    QList<QByteArray> discarded = discardedFingerprints();
    const qsizetype known = discarded.size();
    for (const QString &path : {filePath(), backupPath(), temporaryPath()}) {
        if (!platform::fileExists(path))
            continue;
        const platform::Status s = platform::removeFile(path);
        if (!s) {
            logWarning(QStringLiteral("KioskStorage.clear error: ") + path + QStringLiteral(": ") + s.error);
            allDeleted = false;
            // Remembered, so that the next start does not read it either.
            QByteArray content;
            if (platform::readFile(path, &content) && !discarded.contains(fingerprint(content)))
                discarded.append(fingerprint(content));
        }
    }
    state().filesDiscarded = !allDeleted;
    if (allDeleted) {
        platform::removeFile(discardedListPath());
    } else if (discarded.size() > known) {
        const platform::Status s = platform::writeFileFlushed(discardedListPath(), discarded.join('\n'));
        if (!s)
            logWarning(QStringLiteral("KioskStorage.clear error: ") + discardedListPath() + QStringLiteral(": ") + s.error);
    }
    return allDeleted;
}

void KioskStorage::clearSessionOnly()
{
    removeSessionValues({QStringLiteral("data")});
}

// ---- Pending crash ------------------------------------------------------------------------------

void KioskStorage::savePendingCrash(const QVariantMap &report)
{
    platform::Status s = platform::createSessionFolder(folderPath());
    if (s)
        s = platform::writeFileFlushed(crashFilePath(), encode(report, nullptr));
    if (!s)
        logWarning(QStringLiteral("KioskStorage.savePendingCrash error: ") + s.error);
}

std::optional<QVariantMap> KioskStorage::loadPendingCrash()
{
    const QString path = crashFilePath();
    if (!platform::fileExists(path))
        return std::nullopt;
    const auto fail = [](const QString &failure) {
        logWarning(QStringLiteral("KioskStorage.loadPendingCrash error: ") + failure);
        return std::nullopt;
    };
    QByteArray text;
    const platform::Status s = platform::readFile(path, &text);
    if (!s)
        return fail(s.error);
    if (text.isEmpty())
        return std::nullopt;
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(text, &error);
    if (error.error != QJsonParseError::NoError)
        return fail(describeParseError(error));
    if (!document.isObject())
        return fail(QStringLiteral("the JSON text is not an object"));
    return document.object().toVariantMap();
}

void KioskStorage::clearPendingCrash()
{
    const QString path = crashFilePath();
    if (!platform::fileExists(path))
        return;
    const platform::Status s = platform::removeFile(path);
    if (!s)
        logWarning(QStringLiteral("KioskStorage.clearPendingCrash error: ") + s.error);
}

// ---- Test payments ------------------------------------------------------------------------------

bool KioskStorage::testMode()
{
    return state().testMode;
}

void KioskStorage::setTestMode(bool on)
{
    state().testMode = on;
}

// ---- Dojo ---------------------------------------------------------------------------------------

std::optional<QVariantMap> KioskStorage::loadDojoTerminal()
{
    const QVariant v = sessionValue(twin("dojo_terminal"));
    if (!isMap(v))
        return std::nullopt;
    return v.toMap();
}

void KioskStorage::saveDojoTerminal(const QVariantMap &terminal)
{
    setSessionValues({{twin("dojo_terminal"), terminal}});
}

void KioskStorage::clearDojoTerminal()
{
    removeSessionValues({twin("dojo_terminal")});
}

// ---- Teya ---------------------------------------------------------------------------------------

bool KioskStorage::loadTeyaActive()
{
    const QVariant v = sessionValue(twin("teya_active"));
    return v.typeId() == QMetaType::Bool && v.toBool();
}

void KioskStorage::saveTeyaActive(bool active)
{
    setSessionValues({{twin("teya_active"), active}});
}

std::optional<QVariantMap> KioskStorage::loadTeyaTerminal()
{
    const QVariant v = sessionValue(twin("teya_terminal"));
    if (!isMap(v))
        return std::nullopt;
    return v.toMap();
}

void KioskStorage::saveTeyaTerminal(const QVariantMap &terminal)
{
    setSessionValues({{twin("teya_terminal"), terminal}});
}

void KioskStorage::saveTeyaAuth(const QString &accessToken, std::optional<qint64> lifetimeSeconds,
                                const std::optional<QString> &refreshToken, const QString &tokenType)
{
    const qint64 seconds = lifetimeSeconds.value_or(kDefaultTeyaLifetimeSeconds);
    // Clamped in seconds first, so an absurd lifetime cannot overflow the multiplication.
    const qint64 lifetimeMs = seconds <= 0 ? 0 : std::min(seconds, kMaxTeyaLifetimeMs / 1000) * 1000;
    QVariantMap auth;
    auth.insert(QStringLiteral("access_token"), accessToken);
    if (refreshToken && !refreshToken->isEmpty())
        auth.insert(QStringLiteral("refresh_token"), *refreshToken);
    auth.insert(QStringLiteral("expires_at"), QDateTime::currentMSecsSinceEpoch() + lifetimeMs);
    auth.insert(QStringLiteral("token_type"), tokenType);
    setSessionValues({{twin("teya_auth"), auth}, {twin("teya_token"), accessToken}});
}

std::optional<QVariantMap> KioskStorage::loadTeyaAuth()
{
    const std::optional<QVariantMap> session = load();
    if (!session)
        return std::nullopt;
    const QVariant auth = session->value(twin("teya_auth"));
    if (isMap(auth))
        return auth.toMap();
    // Stored by a version that kept only the bare token: its expiry is unknown.
    if (const std::optional<QString> token = nonEmptyText(session->value(twin("teya_token")))) {
        return QVariantMap{{QStringLiteral("access_token"), *token},
                           {QStringLiteral("expires_at"), qint64(0)},
                           {QStringLiteral("token_type"), QStringLiteral("unknown")}};
    }
    return std::nullopt;
}

void KioskStorage::clearTeyaConfig()
{
    removeSessionValues({twin("teya_active"), twin("teya_token"), twin("teya_terminal"), twin("teya_auth")});
}

// ---- Worldpay -----------------------------------------------------------------------------------

bool KioskStorage::loadWorldpayActive()
{
    const QVariant v = sessionValue(twin("worldpay_active"));
    return v.typeId() == QMetaType::Bool && v.toBool();
}

void KioskStorage::saveWorldpayActive()
{
    setSessionValues({{twin("worldpay_active"), true}});
}

std::optional<QString> KioskStorage::loadWorldpayLicenseKey()
{
    return nonEmptyText(sessionValue(twin("worldpay_license_key")));
}

void KioskStorage::saveWorldpayLicenseKey(const QString &licenseKey)
{
    setSessionValues({{twin("worldpay_license_key"), licenseKey},
                      {twin("worldpay_key_refreshed_at"), QDateTime::currentMSecsSinceEpoch()}});
}

std::optional<qint64> KioskStorage::loadWorldpayKeyRefreshedAt()
{
    return integerValue(sessionValue(twin("worldpay_key_refreshed_at")));
}

void KioskStorage::clearWorldpayConfig()
{
    removeSessionValues(
        {twin("worldpay_active"), twin("worldpay_license_key"), twin("worldpay_key_refreshed_at")});
}

// ---- Kitchen printer ----------------------------------------------------------------------------

QVariantMap KioskStorage::loadPrinterSettings()
{
    const QVariant v = sessionValue(plainKey("printer"));
    return isMap(v) ? v.toMap() : QVariantMap();
}

void KioskStorage::savePrinterSettings(bool enabled, const QString &ip, const QString &port)
{
    // The Windows printer name is chosen elsewhere and only carried over here.
    const QVariant stored = sessionValue(plainKey("printer"));
    const QVariant name = isMap(stored) ? stored.toMap().value(QStringLiteral("windows_printer_name")) : QVariant();
    QVariantMap printer;
    printer.insert(QStringLiteral("ip"), ip);
    printer.insert(QStringLiteral("port"), port);
    printer.insert(QStringLiteral("enabled"), enabled);
    printer.insert(QStringLiteral("windows_printer_name"), isString(name) ? name.toString() : QString(""));
    setSessionValues({{plainKey("printer"), printer}});
}

// ---- Guest ----------------------------------------------------------------------------------------

QVariantList KioskStorage::loadCoupons()
{
    const QVariant v = sessionValue(plainKey("coupons"));
    return isList(v) ? v.toList() : QVariantList();
}

void KioskStorage::saveCoupons(const QVariantList &coupons)
{
    setSessionValues({{plainKey("coupons"), coupons}});
}

void KioskStorage::clearCoupons()
{
    removeSessionValues({plainKey("coupons")});
}

QVariantList KioskStorage::loadCapturedPayments()
{
    load(); // a session read for the first time gives up the records it still holds
    return storedPayments();
}

void KioskStorage::saveCapturedPayments(const QVariantList &records)
{
    writePayments(records);
}

QVariantList KioskStorage::loadPaymentLogEntries()
{
    load();
    storedPayments();
    return state().paymentLog;
}

void KioskStorage::updatePayments(const std::function<void(QVariantList &, QVariantList &)> &change)
{
    load();
    QVariantList records = storedPayments();
    QVariantList log = state().paymentLog;
    const QVariantList recordsBefore = records;
    const QVariantList logBefore = log;
    change(records, log);
    if (records != recordsBefore || log != logBefore)
        writePaymentsFile(records, log);
}

std::optional<QString> KioskStorage::loadGuestRef()
{
    return nonEmptyText(sessionValue(plainKey("guest_ref")));
}

void KioskStorage::saveGuestRef(const QString &guestRef)
{
    setSessionValues({{plainKey("guest_ref"), guestRef}});
}

void KioskStorage::clearGuestRef()
{
    removeSessionValues({plainKey("guest_ref")});
}

// ---- Staff ----------------------------------------------------------------------------------------

std::optional<QString> KioskStorage::loadAdminPin()
{
    return loadPin(plainKey("admin_pin"));
}

std::optional<QString> KioskStorage::loadStaffPin()
{
    return loadPin(plainKey("staff_pin"));
}

void KioskStorage::saveAdminPin(const QString &pin)
{
    setSessionValues({{plainKey("admin_pin"), pin}});
}

void KioskStorage::saveStaffPin(const QString &pin)
{
    setSessionValues({{plainKey("staff_pin"), pin}});
}

bool KioskStorage::hasAdminPinHash()
{
    return storedPinHash().has_value();
}

bool KioskStorage::adminPinHashMatches(const QString &pin)
{
    const std::optional<QJsonObject> stored = storedPinHash();
    return stored && !pin.isEmpty() && pinHashMatches(*stored, pin);
}

QVariantMap KioskStorage::loadPinLockout()
{
    const QVariant v = sessionValue(plainKey("pin_lockout"));
    return isMap(v) ? v.toMap() : QVariantMap();
}

void KioskStorage::savePinLockout(const QVariantMap &lockout)
{
    setSessionValues({{plainKey("pin_lockout"), lockout}});
}

std::optional<QMap<QString, bool>> KioskStorage::loadAdminPermissions()
{
    return loadPermissions(plainKey("admin_permissions"));
}

std::optional<QMap<QString, bool>> KioskStorage::loadStaffPermissions()
{
    return loadPermissions(plainKey("staff_permissions"));
}

bool KioskStorage::parsePermissionFlag(const QVariant &value)
{
    if (value.typeId() == QMetaType::QJsonValue)
        return parsePermissionFlag(value.toJsonValue().toVariant());
    if (value.typeId() == QMetaType::Bool)
        return value.toBool();
    if (isNumber(value))
        return value.toDouble() == 1.0;
    if (isString(value)) {
        const QString text = value.toString();
        return text == QLatin1String("1") || text == QLatin1String("true");
    }
    return false;
}

// ---- Tests ----------------------------------------------------------------------------------------

void KioskStorage::resetForTests()
{
    state() = State();
}

void KioskStorage::removeKeptFilesForTests()
{
    for (const QString &path : {paymentRecordsPath(), adminPinHashPath()}) {
        for (const QString &suffix : {QString(), QStringLiteral(".bak"), QStringLiteral(".tmp")})
            platform::removeFile(path + suffix);
    }
    state().payments.reset();
    state().paymentLog.clear();
    state().hashedAdminPin.reset();
}

} // namespace kelvo
