// Which permissions a login gives, and how the control panel reads them.

#include "staff/staff_permissions.h"
#include "core/kiosk_storage.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

using namespace kelvo;

namespace {

// Wraps the text in an object so that a bare value such as 1 or null can be parsed too: "1"
// becomes {"v":1} and gives 1. Text that is not valid JSON gives an invalid QVariant, the same as
// the "absent" row, so a typo in a row would not be reported here.
QVariant json(const char *text)
{
    return QJsonDocument::fromJson(QByteArray("{\"v\":") + text + "}").object().toVariantMap().value(QStringLiteral("v"));
}

// "key=1 other=0" as a map of flags.
QVariantMap flags(const QString &spec)
{
    QVariantMap map;
    for (const QString &pair : spec.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        // "orders=1" splits into "orders" and "1" and is stored as true; a value other than "1" is
        // stored as false. Each pair needs its "=", because the second part is read without a
        // check.
        const QStringList kv = pair.split(QLatin1Char('='));
        map.insert(kv[0], kv[1] == QLatin1String("1"));
    }
    return map;
}

// The space at the end of the first piece keeps two pairs apart. Without it item_management would
// read "1payment_integration" and become false, and payment_integration would be missing.
const QString kAllEight = QStringLiteral("printer_setup=1 order_logs=1 orders=1 reports=1 updates=1 item_management=1 "
                                         "payment_integration=1 deactivate_kiosk=1");

} // namespace

// Follows the rights along their path: fromAnswer() turns a login answer into flags,
// storedOrDefaults() reads saved flags or falls back to the role, and isGranted() decides on a
// single key.
class TestStaffPermissions : public QObject
{
    Q_OBJECT

private slots:
    // Starts each row with empty storage, which the first storedOrDefaults() check relies on.
    void init()
    {
        KioskStorage::resetForTests();
        KioskStorage::clear();
    }

    void fromAnswer_data()
    {
        // "expected" is compared just when "gives" is true, so the rows that give nothing leave it
        // empty.
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<bool>("gives");
        QTest::addColumn<QString>("expected");

        // True, 1, "1" and "true" count as set; "yes", "TRUE" and null do not, so the case of the
        // text matters. A key outside the eight, such as "extra", is kept with its flag.
        QTest::newRow("map keeps only its keys, flag rule")
            << json(R"({"orders": true, "reports": 1, "updates": "1", "order_logs": "true", "printer_setup": false,
                        "item_management": 0, "deactivate_kiosk": "0", "payment_integration": "yes",
                        "extra": "TRUE", "none": null})")
            << true
            << "orders=1 reports=1 updates=1 order_logs=1 printer_setup=0 item_management=0 deactivate_kiosk=0 "
               "payment_integration=0 extra=0 none=0";
        // The missing keys are not filled in with false. That matters later, because isGranted()
        // grants a key that is left out.
        QTest::newRow("map missing keys leaves them out") << json(R"({"orders": true})") << true << "orders=1";
        QTest::newRow("empty map") << json("{}") << true << "";
        // An empty list is not the same as an empty map: it names all eight keys as granted, while
        // the map above stays empty.
        QTest::newRow("empty list grants all eight") << json("[]") << true << kAllEight;
        // A list with entries gives all eight keys, false unless named. "Reports" fails on its
        // capital letter, the number and the object are skipped, and "unknown" adds no key.
        QTest::newRow("list names the granted keys")
            << json(R"(["orders", "Reports", 7, {"updates": true}, "unknown"])") << true
            << "printer_setup=0 order_logs=0 orders=1 reports=0 updates=0 item_management=0 payment_integration=0 "
               "deactivate_kiosk=0";
        QTest::newRow("absent") << QVariant() << false << "";
        QTest::newRow("null") << json("null") << false << "";
        QTest::newRow("text") << json(R"("all")") << false << "";
        QTest::newRow("number") << json("1") << false << "";
    }

    void fromAnswer()
    {
        QFETCH(QVariant, value);
        QFETCH(bool, gives);
        QFETCH(QString, expected);
        // No value means that the answer said nothing about rights, which differs from an empty
        // map.
        const std::optional<QVariantMap> result = StaffPermissions::fromAnswer(value);
        QCOMPARE(result.has_value(), gives);
        if (gives)
            QCOMPARE(*result, flags(expected));
    }

    void roleDefaultsAndStored()
    {
        QCOMPARE(StaffPermissions::roleDefaults(StaffPermissions::kRoleAdmin), flags(kAllEight));
        // Staff get order_logs and orders; the other six are present as false rather than left
        // out, so that isGranted() refuses them.
        QCOMPARE(StaffPermissions::roleDefaults(StaffPermissions::kRoleStaff),
                 flags(QStringLiteral("printer_setup=0 order_logs=1 orders=1 reports=0 updates=0 item_management=0 "
                                      "payment_integration=0 deactivate_kiosk=0")));
        // Nothing stored: the defaults.
        QCOMPARE(StaffPermissions::storedOrDefaults(StaffPermissions::kRoleStaff),
                 StaffPermissions::roleDefaults(StaffPermissions::kRoleStaff));
        // Stored maps are read with the same flag rule; a stored value that is not a map counts as none.
        KioskStorage::save({{QStringLiteral("staff_permissions"), QVariantMap{{"reports", "1"}, {"orders", "yes"}}},
            {QStringLiteral("admin_permissions"), QVariantList{QStringLiteral("orders")}}});
        // The stored map replaces the defaults and is not merged with them: order_logs, granted by
        // default, is absent here.
        QCOMPARE(StaffPermissions::storedOrDefaults(StaffPermissions::kRoleStaff),
                 flags(QStringLiteral("reports=1 orders=0")));
        // fromAnswer() would read this list as orders alone, but from storage it is ignored and
        // the admin gets all eight.
        QCOMPARE(StaffPermissions::storedOrDefaults(StaffPermissions::kRoleAdmin), flags(kAllEight));
    }

    // The backend decides: a key the map leaves out grants; a value held must be a true flag.
    void granted_data()
    {
        QTest::addColumn<QVariantMap>("permissions");
        QTest::addColumn<QString>("key");
        QTest::addColumn<bool>("granted");
        const QVariantMap some = flags(QStringLiteral("orders=1 reports=0"));
        QTest::newRow("held true") << some << "orders" << true;
        QTest::newRow("explicit false refuses") << some << "reports" << false;
        QTest::newRow("left out of the map grants") << some << "updates" << true;
        // Holds even for a far-reaching right such as deactivate_kiosk: with no flag to refuse it,
        // it is granted.
        QTest::newRow("empty map grants") << QVariantMap() << "deactivate_kiosk" << true;
        QTest::newRow("number 1") << QVariantMap{{"reports", 1}} << "reports" << true;
        QTest::newRow("number 0 refuses") << QVariantMap{{"reports", 0}} << "reports" << false;
        QTest::newRow("text \"false\" refuses") << QVariantMap{{"reports", "false"}} << "reports" << false;
        // A null that is held refuses, although a missing key grants, so the lookup has to tell
        // the two apart.
        QTest::newRow("null held refuses") << QVariantMap{{"reports", QVariant::fromValue(nullptr)}} << "reports"
                                           << false;
        // The role defaults name every key, so a staff login without stored rights stays limited.
        QTest::newRow("staff defaults: reports refused")
            << StaffPermissions::roleDefaults(StaffPermissions::kRoleStaff) << "reports" << false;
        QTest::newRow("staff defaults: orders granted")
            << StaffPermissions::roleDefaults(StaffPermissions::kRoleStaff) << "orders" << true;
    }

    void granted()
    {
        QFETCH(QVariantMap, permissions);
        QFETCH(QString, key);
        // This local hides the method of the same name inside the body.
        QFETCH(bool, granted);
        QCOMPARE(StaffPermissions::isGranted(permissions, key), granted);
    }
};

QTEST_GUILESS_MAIN(TestStaffPermissions)
#include "tst_staff_permissions.moc"
