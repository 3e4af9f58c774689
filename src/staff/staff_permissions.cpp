/*
 * Builds the maps from permission key to flag and answers whether a map grants a key. A map comes
 * from a login answer, from the flags stored for the role or from the role's defaults. Since
 * isGranted() takes a missing key as granted, code that means to withhold a key has to write it as
 * false instead of leaving it out.
 */
#include "staff/staff_permissions.h"

#include "core/kiosk_storage.h"

#include <QJsonArray>
#include <QJsonObject>

namespace kelvo::StaffPermissions {

const QStringList &keys()
{
    static const QStringList list = {kPrinterSetup, kOrderLogs, kOrders, kReports, kUpdates, kItemManagement,
        kPaymentIntegration, kDeactivateKiosk};
    return list;
}

QVariantMap allGranted()
{
    QVariantMap map;
    for (const QString &key : keys())
        map.insert(key, true);
    return map;
}

QVariantMap roleDefaults(const QString &role)
{
    if (role == kRoleAdmin)
        return allGranted();
    QVariantMap map;
    for (const QString &key : keys())
        map.insert(key, key == kOrderLogs || key == kOrders);
    return map;
}

QVariantMap fromFlags(const QMap<QString, bool> &flags)
{
    QVariantMap map;
    for (auto it = flags.cbegin(); it != flags.cend(); ++it)
        map.insert(it.key(), it.value());
    return map;
}

QVariantMap storedOrDefaults(const QString &role)
{
    // Any role text other than kRoleAdmin, not just kRoleStaff, reads the staff permissions.
    const std::optional<QMap<QString, bool>> stored =
        role == kRoleAdmin ? KioskStorage::loadAdminPermissions() : KioskStorage::loadStaffPermissions();
    return stored ? fromFlags(*stored) : roleDefaults(role);
}

std::optional<QVariantMap> fromAnswer(const QVariant &value)
{
    if (!value.isValid() || value.isNull())
        return std::nullopt;
    const int type = value.typeId();
    if (type == QMetaType::QVariantMap || type == QMetaType::QJsonObject) {
        const QVariantMap answer = type == QMetaType::QJsonObject ? value.toJsonObject().toVariantMap() : value.toMap();
        // An empty map stays an empty map, not "nothing", and so withholds no key.
        QVariantMap map;
        for (auto it = answer.cbegin(); it != answer.cend(); ++it)
            map.insert(it.key(), KioskStorage::parsePermissionFlag(it.value()));
        return map;
    }
    if (type == QMetaType::QVariantList || type == QMetaType::QStringList || type == QMetaType::QJsonArray) {
        const QVariantList list = type == QMetaType::QJsonArray ? value.toJsonArray().toVariantList() : value.toList();
        if (list.isEmpty())
            return allGranted();
        QVariantMap map;
        // A list with "orders" alone gives that key true and the other seven false. Names outside
        // keys() are dropped, and a list without any text withholds all eight.
        for (const QString &key : keys()) {
            bool named = false;
            for (const QVariant &element : list) {
                // Only texts name a key; numbers, maps and other elements are ignored.
                if (element.typeId() == QMetaType::QString && element.toString() == key)
                    named = true;
            }
            map.insert(key, named);
        }
        return map;
    }
    return std::nullopt;
}

bool isGranted(const QVariantMap &permissions, const QString &key)
{
    const auto it = permissions.constFind(key);
    // Parsing here too lets a map hold raw flags such as 1 or "true".
    return it == permissions.cend() || KioskStorage::parsePermissionFlag(*it);
}

} // namespace kelvo::StaffPermissions
