#pragma once

#include <QMap>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>

#include <optional>

// The staff permissions that the control panel obeys (KioskConfig::permissions): which cards and
// sections a login may use. A login sets them; the panel reads them. The backend decides who may
// do what: a key that the map in force does not hold is granted, only an explicit false (or a
// value that is not a true flag) withholds it. The PIN check and the admin-only exit and system
// settings do not depend on this map.
namespace kelvo::StaffPermissions {

inline const QString kPrinterSetup = QStringLiteral("printer_setup");
inline const QString kOrderLogs = QStringLiteral("order_logs");
inline const QString kOrders = QStringLiteral("orders");
inline const QString kReports = QStringLiteral("reports");
inline const QString kUpdates = QStringLiteral("updates");
inline const QString kItemManagement = QStringLiteral("item_management");
inline const QString kPaymentIntegration = QStringLiteral("payment_integration");
inline const QString kDeactivateKiosk = QStringLiteral("deactivate_kiosk");

inline const QString kRoleAdmin = QStringLiteral("admin");
inline const QString kRoleStaff = QStringLiteral("staff");

// The eight keys in their fixed order.
const QStringList &keys();
// All eight keys granted.
QVariantMap allGranted();
// What a role gets when nothing is stored for it: admin everything, staff the two order lists.
QVariantMap roleDefaults(const QString &role);
// The role's permissions as stored in the session, or its defaults when none are stored.
QVariantMap storedOrDefaults(const QString &role);
QVariantMap fromFlags(const QMap<QString, bool> &flags);

// The permissions a login answer's "permissions" value gives: a map keeps exactly its keys, with
// the backend's flag rule (true, 1, "1", "true"); an empty list grants all eight; a non-empty list
// grants the keys it names (exact text). Anything else (absent, null, a text, a number) gives
// nothing, and the caller falls back to the role's stored permissions.
std::optional<QVariantMap> fromAnswer(const QVariant &value);

// True when the map does not hold the key, or holds it with a true flag.
bool isGranted(const QVariantMap &permissions, const QString &key);

} // namespace kelvo::StaffPermissions
