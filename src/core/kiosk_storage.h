// The session file: everything the kiosk remembers across restarts (enrolment, staff PINs and
// permissions, printer settings, the current guest's coupons, card-terminal choices and provider
// credentials) in one JSON object, stored protected by the platform's data protection, plus a
// separate plain file holding at most one pending crash report.
//
// All operations are static, run synchronously on the UI thread (the files are small) and never
// throw: failures are logged and the operation returns its "nothing" result. Because they are
// synchronous, two saves never interleave and the last map given to save() is what the primary
// file holds.
//
// Types: the session and every object in it are QVariantMap, lists are QVariantList, as produced by
// QJsonObject::toVariantMap(). save() stores the map the way it reads back from JSON, so the
// in-memory copy and a copy read from disk look alike (numbers are qlonglong or double, objects
// QVariantMap). "Nothing" is an empty std::optional.
//
// Log lines never carry a value from the session or the content of a file.
#pragma once

#include <QMap>
#include <QString>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>

#include <optional>

namespace kelvo {

class KioskStorage {
public:
    KioskStorage() = delete;

    // ---- Whole session ---------------------------------------------------------------------------
    // A top-level copy of the session, or nothing when there is no readable, non-empty session.
    // The files are read only while no in-memory copy exists.
    static std::optional<QVariantMap> load();
    // Replaces the in-memory session with the map, then writes the session files.
    static void save(const QVariantMap &session);
    // Forgets the session and deletes the session file, its backup and its temporary file. Every
    // deletion is attempted; returns false when any of them failed (each failure is logged). Then
    // this run no longer reads the session files (load() gives nothing until the next save()), so
    // the cleared session does not come back from what was left; a later clear() tries again.
    static bool clear();
    // Removes "data" (the enrolment and bearer token) and saves; does nothing without a session.
    static void clearSessionOnly();

    // ---- Pending crash report (plain JSON, its own file) -----------------------------------------
    static void savePendingCrash(const QVariantMap &report);
    static std::optional<QVariantMap> loadPendingCrash();
    static void clearPendingCrash();

    // ---- Test payments ---------------------------------------------------------------------------
    // While on, the payment keys are read and written under their "_test" twins.
    static bool testMode();
    static void setTestMode(bool on);

    // ---- Per-key operations ----------------------------------------------------------------------
    // Card terminals and provider credentials (all stored under their "_test" twin in test mode).
    static std::optional<QVariantMap> loadDojoTerminal();
    static void saveDojoTerminal(const QVariantMap &terminal);
    static void clearDojoTerminal();

    static bool loadTeyaActive();
    static void saveTeyaActive(bool active);
    static std::optional<QVariantMap> loadTeyaTerminal();
    static void saveTeyaTerminal(const QVariantMap &terminal);
    // lifetimeSeconds: nothing counts as one day; the expiry is limited to now ... now + one day.
    static void saveTeyaAuth(const QString &accessToken, std::optional<qint64> lifetimeSeconds,
                             const std::optional<QString> &refreshToken);
    static std::optional<QVariantMap> loadTeyaAuth();
    static void clearTeyaConfig();

    static bool loadWorldpayActive();
    static void saveWorldpayActive();
    static std::optional<QString> loadWorldpayLicenseKey();
    static void saveWorldpayLicenseKey(const QString &licenseKey);
    static std::optional<qint64> loadWorldpayKeyRefreshedAt();
    static void clearWorldpayConfig();

    // Kitchen printer: {"ip", "port", "enabled", "windows_printer_name"}; an empty map when unset.
    static QVariantMap loadPrinterSettings();
    static void savePrinterSettings(bool enabled, const QString &ip, const QString &port);

    // The guest being served.
    static QVariantList loadCoupons();
    static void saveCoupons(const QVariantList &coupons);
    static void clearCoupons();
    static std::optional<QString> loadGuestRef();
    static void saveGuestRef(const QString &guestRef);
    static void clearGuestRef();

    // Staff PINs (a PIN stored as a JSON number comes back as its decimal text) and permissions
    // (only the configuration writes those, through save()).
    static std::optional<QString> loadAdminPin();
    static std::optional<QString> loadStaffPin();
    static void saveAdminPin(const QString &pin);
    static void saveStaffPin(const QString &pin);
    static std::optional<QMap<QString, bool>> loadAdminPermissions();
    static std::optional<QMap<QString, bool>> loadStaffPermissions();

    // Failed PIN checks per role ("admin", "staff"), so that a lock-out outlasts a restart:
    // {"<role>": {"failures": n, "locked_until": ms since the epoch}}; an empty map when unset.
    static QVariantMap loadPinLockout();
    static void savePinLockout(const QVariantMap &lockout);

    // The flag rule for permissions as the backend sends them: true for true, 1, "1" and "true".
    static bool parsePermissionFlag(const QVariant &value);

    // ---- Paths -------------------------------------------------------------------------------------
    static QString applicationId(); // worked out once per process
    static QString folderPath();
    static QString filePath();   // ".../kiosk_session.json"
    static QString backupPath(); // filePath() + ".bak"
    static QString temporaryPath(); // filePath() + ".tmp"
    static QString crashFilePath();

    // Forgets the in-memory session and application id and switches test mode off, as at the start
    // of the process. For tests only.
    static void resetForTests();
};

} // namespace kelvo
