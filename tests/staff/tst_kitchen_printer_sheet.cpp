// The kitchen printer card and setup sheet of the control panel, against fake printers on
// 127.0.0.1: what opens, what Connect stores (only on success and while the sheet is open), the
// card's switch, and the permission.

#include "support/process_state.h"

#include "core/kiosk_config.h"
#include "core/kiosk_storage.h"
#include "core/presenter.h"
#include "core/time_scale.h"
#include "fakes/fake_tcp_printer.h"
#include "printing/network_printer_check.h"
#include "staff/control_panel_screen_state.h"
#include "staff/kitchen_printer_sheet_state.h"
#include "staff/staff_permissions.h"

#include <QHostAddress>
#include <QPointer>
#include <QTcpServer>
#include <QTest>

#include <QCoroTask>

#include <memory>

using namespace kelvo;

namespace {

// Read back from storage on each call, so it shows what would survive a restart and not what the
// panel or KioskConfig currently hold.
QVariantMap stored()
{
    return KioskStorage::loadPrinterSettings();
}

// savePrinterSettings() takes no printer name, so the name is added to the saved session
// afterwards. toMap() returns a copy, which is why the changed printer map has to be put back into
// the session before saving.
void storeWithName(bool enabled, const QString &ip, const QString &port, const QString &name)
{
    KioskStorage::savePrinterSettings(enabled, ip, port);
    QVariantMap session = KioskStorage::load().value_or(QVariantMap());
    QVariantMap printer = session.value(QStringLiteral("printer")).toMap();
    printer.insert(QStringLiteral("windows_printer_name"), name);
    session.insert(QStringLiteral("printer"), printer);
    KioskStorage::save(session);
}

} // namespace

// The tests work on the state objects alone, with no window. The panel asks the presenter for the
// sheet, the responder records that request, and openSheet() takes the sheet's state from it.
// Results are checked in three places that can differ: the stored settings, the live KioskConfig
// values and the panel's own switch.
class TestKitchenPrinterSheet : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { TimeScale::setFactorForTests(0.01); }

    void init()
    {
        test::resetProcessState();
        KioskStorage::clear();
        KioskConfig::setPermissions(StaffPermissions::allGranted());
        ControlPanelScreenState::setConfigRefresherForTests([]() -> QCoro::Task<void> { co_return; });
        m_requests.clear();
        // Requests are recorded but never answered, so a sheet stays open until the test closes
        // it.
        Presenter::instance()->setResponder([this](int, const PresenterRequest &r) { m_requests.append(r); });
        // Created last, so that it starts from the cleared storage, full permissions and the empty
        // refresh set above.
        m_panel = std::make_unique<ControlPanelScreenState>();
    }

    void cleanup()
    {
        // The panel goes first, so it never runs with the replaced refresh already removed.
        m_panel.reset();
        ControlPanelScreenState::setConfigRefresherForTests({});
    }

    // Qt Test runs only private slots that return void, so this helper is not taken for a test. It
    // returns null when the latest request is not the printer sheet, which is how a refused
    // permission shows.
    KitchenPrinterSheetState *openSheet()
    {
        m_panel->activate(StaffPermissions::kPrinterSetup);
        if (m_requests.isEmpty() || m_requests.last().tag != KitchenPrinterSheetState::kTag)
            return nullptr;
        return qobject_cast<KitchenPrinterSheetState *>(m_requests.last().state.data());
    }

    void opensFromNothingStored()
    {
        KitchenPrinterSheetState *sheet = openSheet();
        QVERIFY(sheet);
        QCOMPARE(sheet->ipField()->text(), QString());
        // With nothing stored, the port falls back to 9100 while the address stays empty.
        QCOMPARE(sheet->portField()->text(), QStringLiteral("9100"));
        QVERIFY(!sheet->sheetEnabled());
        QVERIFY(!m_panel->printerEnabled());
        // The form takes no touches while the switch is off; on, a field shows the keyboard.
        sheet->focusField(KitchenPrinterSheetState::kIpField);
        QVERIFY(!sheet->keyboardShown());
        sheet->setSheetEnabled(true);
        sheet->focusField(KitchenPrinterSheetState::kIpField);
        QVERIFY(sheet->keyboardShown());
        sheet->setSheetEnabled(false); // switching off while typing hides the keyboard
        QVERIFY(!sheet->keyboardShown());
    }

    void opensFromStoredSettings()
    {
        KioskStorage::savePrinterSettings(true, QStringLiteral("10.0.0.5"), QStringLiteral("9101"));
        // The panel was built in init(), before these settings were saved, so it has to read them
        // again.
        m_panel->loadSavedState();
        KitchenPrinterSheetState *sheet = openSheet();
        QVERIFY(sheet);
        QCOMPARE(sheet->ipField()->text(), QStringLiteral("10.0.0.5"));
        QCOMPARE(sheet->portField()->text(), QStringLiteral("9101"));
        QVERIFY(sheet->sheetEnabled());
    }

    // A refused permission: no sheet, and the switch cannot turn it on either.
    void withoutThePermissionNothingOpens()
    {
        KioskConfig::setPermissions({{StaffPermissions::kOrders, true}, {StaffPermissions::kPrinterSetup, false}});
        QVERIFY(!openSheet());
        m_panel->setPrinterSwitch(true);
        // No request may carry the sheet's tag: neither the one made by openSheet() nor the one
        // made by the switch.
        for (const PresenterRequest &r : m_requests)
            QVERIFY(r.tag != KitchenPrinterSheetState::kTag);
        QCOMPARE(m_requests.last().message, KitchenPrinterSheetState::kNotPermittedText);

        // Nor can it turn kitchen printing off.
        KioskStorage::savePrinterSettings(true, QStringLiteral("10.0.0.5"), QStringLiteral("9100"));
        // The settings were written straight to storage, past the refused permission, so the panel
        // must reload to show printing as on.
        m_panel->loadSavedState();
        QVERIFY(m_panel->printerEnabled());
        // Cleared so that the message checked below can only come from switching off.
        m_requests.clear();
        m_panel->setPrinterSwitch(false);
        QVERIFY(m_panel->printerEnabled());
        QVERIFY(KioskStorage::loadPrinterSettings().value(QStringLiteral("enabled")).toBool());
        QCOMPARE(m_requests.last().message, KitchenPrinterSheetState::kNotPermittedText);
    }

    void validationStopsBeforeTheNetwork_data()
    {
        QTest::addColumn<QString>("ip");
        QTest::addColumn<QString>("port");
        QTest::addColumn<QString>("message");
        // Two spaces count as empty, so the address is trimmed before it is judged.
        QTest::newRow("empty") << "  " << "9100" << "Enter an IP address first.";
        QTest::newRow("format") << "10.0.0" << "9100" << "Invalid IP address format. Use: 192.168.x.x";
        // 70000 is above 65535, the highest TCP port.
        QTest::newRow("port") << "10.0.0.5" << "70000" << "Invalid port number. Standard ESC/POS port is 9100.";
    }

    void validationStopsBeforeTheNetwork()
    {
        QFETCH(QString, ip);
        QFETCH(QString, port);
        QFETCH(QString, message);
        KitchenPrinterSheetState *sheet = openSheet();
        sheet->setSheetEnabled(true);
        sheet->ipField()->setText(ip);
        sheet->portField()->setText(port);
        // waitFor() runs the event loop until the coroutine has finished, so the status read next
        // is final.
        QCoro::waitFor(sheet->runConnect());
        QCOMPARE(sheet->statusMessage(), message);
        QVERIFY(sheet->statusIsError());
        QVERIFY(!sheet->isConnecting());
        // Still empty: a rejected entry must not leave even partial settings behind.
        QVERIFY(stored().isEmpty());
    }

    void connectStoresOnSuccess()
    {
        FakeTcpPrinter printer;
        QVERIFY(printer.start());
        KitchenPrinterSheetState *sheet = openSheet();
        sheet->setSheetEnabled(true);
        // The spaces around the address and the port must be trimmed before both connecting and
        // storing, as the values compared below have none.
        sheet->ipField()->setText(QStringLiteral(" 127.0.0.1 "));
        sheet->portField()->setText(QStringLiteral(" ") + QString::number(printer.port()) + QStringLiteral(" "));
        QCoro::waitFor(sheet->runConnect());
        QCOMPARE(sheet->statusMessage(), QStringLiteral("Printer connected and settings saved."));
        QVERIFY(!sheet->statusIsError());
        QVERIFY(!sheet->isConnecting());
        const QVariantMap s = stored();
        QCOMPARE(s.value("ip").toString(), QStringLiteral("127.0.0.1"));
        QCOMPARE(s.value("port").toString(), QString::number(printer.port()));
        QCOMPARE(s.value("enabled").toBool(), true);
        // Success also updates the live configuration, so the new printer is in use without a
        // restart.
        QCOMPARE(KioskConfig::printerIp(), QStringLiteral("127.0.0.1"));
        QCOMPARE(KioskConfig::printerPort(), QString::number(printer.port()));
        QVERIFY(m_panel->printerEnabled());
        QVERIFY(sheet->isOpen()); // the sheet stays with the typed values
    }

    // A group written with a leading zero is checked as the decimal value it shows; the address
    // stored for the kitchen printer must be that same host, not the octal reading other parsers
    // give it ("127.0.0.010" is 127.0.0.8 to them).
    void connectStoresTheAddressItChecked()
    {
        QTcpServer printer;
        QVERIFY2(printer.listen(QHostAddress(QStringLiteral("127.0.0.10"))), qPrintable(printer.errorString()));
        KitchenPrinterSheetState *sheet = openSheet();
        sheet->setSheetEnabled(true);
        sheet->ipField()->setText(QStringLiteral("127.0.0.010"));
        sheet->portField()->setText(QString::number(printer.serverPort()));
        QCoro::waitFor(sheet->runConnect());
        QCOMPARE(sheet->statusMessage(), QStringLiteral("Printer connected and settings saved."));
        QCOMPARE(stored().value("ip").toString(), QStringLiteral("127.0.0.10"));
        QCOMPARE(KioskConfig::printerIp(), QStringLiteral("127.0.0.10"));
        // Parsing the stored text once more shows that another reader of the setting arrives at
        // the same host.
        QHostAddress meant;
        QVERIFY(meant.setAddress(KioskConfig::printerIp()));
        QCOMPARE(meant, QHostAddress(QStringLiteral("127.0.0.10")));
    }

    void failedConnectStoresNothing()
    {
        FakeTcpPrinter printer;
        QVERIFY(printer.start(FakeTcpPrinter::Mode::Refusing));
        KioskStorage::savePrinterSettings(false, QStringLiteral("10.0.0.5"), QStringLiteral("9100"));
        // Taken after the old settings are saved, so the comparison below proves that the failed
        // attempt left them as they were.
        const QVariantMap before = stored();
        KitchenPrinterSheetState *sheet = openSheet();
        sheet->setSheetEnabled(true);
        sheet->ipField()->setText(QStringLiteral("127.0.0.1"));
        sheet->portField()->setText(QString::number(printer.port()));
        QCoro::waitFor(sheet->runConnect());
        QVERIFY(sheet->statusIsError());
        // Only the start is compared, because the port after the colon changes from run to run.
        QVERIFY2(sheet->statusMessage().startsWith(QStringLiteral("Connection refused at 127.0.0.1:")),
                 qPrintable(sheet->statusMessage()));
        QCOMPARE(stored(), before);
        QVERIFY(!m_panel->printerEnabled());
        QCOMPARE(KioskConfig::printerIp(), QString());
    }

    void aGroupAbove255IsNamed()
    {
        KitchenPrinterSheetState *sheet = openSheet();
        sheet->setSheetEnabled(true);
        // Four groups of digits, so the shape is accepted and the range check is the one that
        // fails: 300 is above 255. The message therefore differs from the one for "10.0.0".
        sheet->ipField()->setText(QStringLiteral("300.1.1.1"));
        QCoro::waitFor(sheet->runCheckStatus());
        QCOMPARE(sheet->statusMessage(), QStringLiteral("Invalid IP address \"300.1.1.1\" — each part must be 0–255."));
    }

    void sheetClosedWhileConnecting()
    {
        FakeTcpPrinter printer;
        QVERIFY(printer.start());
        // A guarded pointer, because the state may be destroyed once the sheet has closed.
        QPointer<KitchenPrinterSheetState> sheet = openSheet();
        sheet->setSheetEnabled(true);
        sheet->ipField()->setText(QStringLiteral("127.0.0.1"));
        sheet->portField()->setText(QString::number(printer.port()));
        // The coroutine runs at once up to its first suspension, so the busy state is already
        // visible on the next line.
        QCoro::Task<void> connecting = sheet->runConnect();
        QVERIFY(sheet->isConnecting());
        sheet->close(); // the connection succeeds after this
        // The task is still awaited after the close, so that the late success has been handled
        // before the checks. It is moved because a task cannot be copied.
        QCoro::waitFor(std::move(connecting));
        QVERIFY(stored().isEmpty());
        QVERIFY(!m_panel->printerEnabled());
        QCOMPARE(KioskConfig::printerIp(), QString());
    }

    void statusAndTestPage()
    {
        FakeTcpPrinter printer;
        QVERIFY(printer.start());
        KitchenPrinterSheetState *sheet = openSheet();
        sheet->setSheetEnabled(true);
        sheet->ipField()->setText(QStringLiteral("127.0.0.1"));
        // A leading zero is dropped: with port 40001 the field holds "040001" and the message must
        // say 40001.
        sheet->portField()->setText(QStringLiteral("0") + QString::number(printer.port()));
        QCoro::waitFor(sheet->runCheckStatus());
        QCOMPARE(sheet->statusMessage(), QStringLiteral("Printer is online at 127.0.0.1:%1.").arg(printer.port()));
        QCoro::waitFor(sheet->runTestPage());
        QCOMPARE(sheet->statusMessage(), QStringLiteral("Test page sent to printer."));
        QVERIFY(stored().isEmpty()); // neither stores anything
    }

    void sheetSwitchAloneStoresNothing()
    {
        KioskStorage::savePrinterSettings(true, QStringLiteral("10.0.0.5"), QStringLiteral("9100"));
        m_panel->loadSavedState();
        const QVariantMap before = stored();
        KitchenPrinterSheetState *sheet = openSheet();
        // The sheet's switch is local to the sheet until Connect succeeds, so closing it discards
        // the change.
        sheet->setSheetEnabled(false);
        sheet->close();
        QCOMPARE(stored(), before);
        QVERIFY(m_panel->printerEnabled());
    }

    void cardSwitchOffKeepsTheRest()
    {
        // The name is a setting that savePrinterSettings() does not take, so it would be the first
        // to be lost if switching off rewrote the whole entry.
        storeWithName(true, QStringLiteral("10.0.0.5"), QStringLiteral("9101"), QStringLiteral("Front Printer"));
        m_panel->loadSavedState();
        QVERIFY(m_panel->printerEnabled());
        m_panel->setPrinterSwitch(false);
        QVERIFY(!m_panel->printerEnabled());
        const QVariantMap s = stored();
        QCOMPARE(s.value("enabled").toBool(), false);
        QCOMPARE(s.value("ip").toString(), QStringLiteral("10.0.0.5"));
        QCOMPARE(s.value("port").toString(), QStringLiteral("9101"));
        QCOMPARE(s.value("windows_printer_name").toString(), QStringLiteral("Front Printer"));
        // Off, the switch opens the sheet instead: only Connect turns printing on.
        m_panel->setPrinterSwitch(true);
        QCOMPARE(m_requests.last().tag, KitchenPrinterSheetState::kTag);
        QVERIFY(!m_panel->printerEnabled());
    }

private:
    std::unique_ptr<ControlPanelScreenState> m_panel;
    // What the presenter was asked to show since the last clear, oldest first. The tests mostly
    // look at the last entry.
    QList<PresenterRequest> m_requests;
};

QTEST_MAIN(TestKitchenPrinterSheet)
#include "tst_kitchen_printer_sheet.moc"
