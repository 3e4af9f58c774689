// The demo backend's staff login with the PINs the README gives (admin 1234, staff 0000), through
// the kiosk's own client and PIN sheet.

#include "support/process_state.h"
#include "staff/staff_permissions.h"
#include "core/kiosk_config.h"
#include "core/kiosk_storage.h"
#include "demo_backend.h"
#include "core/kiosk_api.h"

#include "staff/control_panel_pin_dialog.h"
#include "components/virtual_keyboard_controller.h"

#include <QtTest>

using namespace kelvo;

// Each row gets a backend of its own, and the login is reached only through key presses on the PIN
// sheet, never by calling the request directly. The sheet's visibility and error text show the
// outcome, and KioskConfig shows which permissions the answer brought.
class TestDemoStaffLogin : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        test::resetProcessState();
        KioskStorage::clear();
        m_demo = std::make_unique<demo::DemoBackend>(demo::DemoBackend::Options{});
        QVERIFY(m_demo->start(0));
        // The root and the token both come from this backend instance, so it must be running
        // before either is asked for.
        KioskApi::setApiRootForTests(m_demo->backend().apiRoot().toString());
        KioskStorage::save({{"data", QVariantMap{{"token", m_demo->state().issueToken()}}}});
    }

    void cleanup()
    {
        m_demo.reset();
        KioskApi::resetForTests();
    }

    void login_data()
    {
        QTest::addColumn<QString>("role");
        QTest::addColumn<QString>("pin");
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<QStringList>("granted");
        const QStringList all = StaffPermissions::keys();
        QTest::newRow("admin 1234") << "admin" << "1234" << true << all;
        // The keys stand in the order of StaffPermissions::keys(), because login() collects the
        // granted ones in that order and compares the lists element by element.
        QTest::newRow("staff 0000") << "staff" << "0000" << true
                                    << QStringList{"printer_setup", "order_logs", "orders", "item_management"};
        // "0000" is right for staff, so this row shows that the PIN is checked against the chosen
        // role.
        QTest::newRow("staff PIN as admin") << "admin" << "0000" << false << QStringList();
        QTest::newRow("wrong") << "staff" << "1111" << false << QStringList();
    }

    void login()
    {
        QFETCH(QString, role);
        QFETCH(QString, pin);
        QFETCH(bool, accepted);
        QFETCH(QStringList, granted);
        ControlPanelPinDialogState sheet(QStringLiteral("Demo Kiosk 1"));
        sheet.selectRole(role);
        VirtualKeyboardController pad(sheet.pinController(), true);
        // No submit call follows the last digit: the fourth press has to start the login by
        // itself.
        for (const QChar c : pin)
            pad.pressKey(QString(c));
        // This relies on loading being set by the time the last press returns; otherwise the wait
        // would end before the answer came.
        QTRY_VERIFY_WITH_TIMEOUT(!sheet.isLoading(), 10000);
        QCOMPARE(!sheet.isShown(), accepted);
        if (!accepted) {
            QCOMPARE(sheet.errorMessage(), QStringLiteral("Invalid PIN. Please try again."));
            return;
        }
        QStringList actual;
        for (const QString &key : StaffPermissions::keys()) {
            if (StaffPermissions::isGranted(KioskConfig::permissions(), key))
                actual.append(key);
        }
        QCOMPARE(actual, granted);
    }

private:
    std::unique_ptr<demo::DemoBackend> m_demo;
};

QTEST_GUILESS_MAIN(TestDemoStaffLogin)
#include "tst_demo_staff_login.moc"
