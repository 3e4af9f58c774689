#include "core/kiosk_storage.h"

#include "platform/platform.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDebug>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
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
    const QByteArray text = encode(session, &normalized);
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
        written = platform::writeFileFlushed(filePath(), blob); // last resort
    }
    if (written && !state().protectedMarkerWritten) {
        // From now on plain session content is never trusted for this user.
        const platform::Status marked = platform::markProtectedSessionWritten();
        state().protectedMarkerWritten = marked.ok;
        if (!marked)
            logWarning(QStringLiteral("KioskStorage.save error: cannot record the protected session: ") + marked.error);
    }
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
    const QVariant v = sessionValue(plainKey("captured_payments"));
    return isList(v) ? v.toList() : QVariantList();
}

void KioskStorage::saveCapturedPayments(const QVariantList &records)
{
    if (records.isEmpty())
        removeSessionValues({plainKey("captured_payments")});
    else
        setSessionValues({{plainKey("captured_payments"), records}});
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

} // namespace kelvo
