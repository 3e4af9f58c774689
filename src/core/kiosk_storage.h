// The session file: everything the kiosk remembers across restarts (enrolment, staff PINs and
// permissions, printer settings, the current guest's coupons, card-terminal choices and provider
// credentials) in one JSON object, stored protected by the platform's data protection, plus a
// separate plain file holding at most one pending crash report. Two protected files beside it
// outlive the session: the card payment records and the admin PIN's hash.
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

#include <functional>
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
    // Applies a change to the session as it is now and saves it when the change altered it; gives
    // the session as saved. A caller that awaited something after reading the session makes its
    // change through this, so that nothing written meanwhile is lost by saving an older copy.
    // Without a session the change starts from an empty map.
    static QVariantMap update(const std::function<void(QVariantMap &)> &change);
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
    // tokenType: how the token was granted ("device", or "client_credentials", which is renewed
    // by asking for a new one with the same client).
    static void saveTeyaAuth(const QString &accessToken, std::optional<qint64> lifetimeSeconds,
                             const std::optional<QString> &refreshToken,
                             const QString &tokenType = QStringLiteral("device"));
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
    // Card payments taken whose order is not placed yet, and payments whose outcome is unknown:
    // one map each, written before anything else is done with the payment. Empty list: none.
    // They are kept in a file of their own beside the session file (protected the same way,
    // replaced through .tmp with a .bak), which no session save, clear() or activation touches:
    // a record goes only when its own outcome settles it. Records an older version kept in the
    // session ("captured_payments") move there the first time the session is read.
    static QVariantList loadCapturedPayments();
    static void saveCapturedPayments(const QVariantList &records);
    // Entries for orders' logs about those payments that the backend has not accepted yet, oldest
    // first, kept in the same file (so a record settled and removed keeps its entries).
    static QVariantList loadPaymentLogEntries();
    // Applies a change to the records and the pending log entries as they are now and writes the
    // file once when it altered them. A caller that awaited something after reading makes its
    // change through this, so that nothing written meanwhile is lost by saving an older copy.
    static void updatePayments(const std::function<void(QVariantList &records, QVariantList &logEntries)> &change);
    static std::optional<QString> loadGuestRef();
    static void saveGuestRef(const QString &guestRef);
    static void clearGuestRef();

    // Staff PINs (a PIN stored as a JSON number comes back as its decimal text) and permissions
    // (only the configuration writes those, through save()).
    static std::optional<QString> loadAdminPin();
    static std::optional<QString> loadStaffPin();
    static void saveAdminPin(const QString &pin);
    static void saveStaffPin(const QString &pin);
    // A salted hash of the last admin PIN the session held, kept protected in a file of its own
    // that clear() leaves, so that a deactivated kiosk can still ask for the admin PIN.
    static bool hasAdminPinHash();
    static bool adminPinHashMatches(const QString &pin);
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
    static QString paymentRecordsPath(); // ".../kiosk_payments.json" (+ ".bak", ".tmp")
    static QString adminPinHashPath();

    // Forgets the in-memory session and application id and switches test mode off, as at the start
    // of the process. For tests only.
    static void resetForTests();
    // Deletes the files clear() leaves (payment records, admin PIN hash), as on a new machine. For
    // tests only.
    static void removeKeptFilesForTests();
};

} // namespace kelvo
