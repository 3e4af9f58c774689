// The shared small sheets as Presenter requests: the yes/no question's answers and the printer
// warning's heading, style, shown text and self-close.

#include "components/sheet_requests.h"
#include "core/navigator.h"
#include "core/time_scale.h"
#include "shell/kiosk_shell.h"

#include <QTest>

using namespace kelvo;

// Runs the confirm sheet and the printer warning against a real KioskShell, its Navigator and the
// shared Presenter, without drawing a window. One shell serves the whole run; init() closes
// leftover sheets and pops the navigator before every test and data row, because the Presenter
// instance outlives a single test. Request contents are checked as plain values, while opened
// sheets show how a result reaches the callback and when the warning closes itself. Waits are real
// time shortened by TimeScale, so the factor is set before any sheet is shown.
class TestSheetRequests : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        TimeScale::setFactorForTests(0.01); // the 3 s self-close takes 30 ms
        m_shell = std::make_unique<KioskShell>();
        // The start route is what popToFirst() returns to, so init() can undo the pages a test has
        // pushed.
        m_nav = m_shell->createNavigator(placeholderRoute(QStringLiteral("Test Start")));
    }

    void cleanupTestCase() { m_shell.reset(); }

    void init()
    {
        for (int id : Presenter::instance()->openIds())
            Presenter::instance()->close(id);
        m_nav->popToFirst();
    }

    void confirmAnswers()
    {
        const PresenterRequest r = ConfirmSheet::request(QStringLiteral("Remove Item"), QStringLiteral("Sure?"));
        QCOMPARE(r.buttons, (QStringList{"No", "Yes"}));
        QVERIFY(r.dismissible);
        QCOMPARE(r.properties.value("title").toString(), QStringLiteral("Remove Item"));
        // The result is the index in the button list: 1 is Yes and 0 is No, so the order of the
        // buttons carries the meaning. A dismissal is neither and gives an empty optional.
        QCOMPARE(ConfirmSheet::resultOf(1), std::optional<bool>(true));
        QCOMPARE(ConfirmSheet::resultOf(0), std::optional<bool>(false));
        QCOMPARE(ConfirmSheet::resultOf(Presenter::kDismissed), std::optional<bool>());

        // The outer optional tells whether the callback ran, the inner one holds the answer. A
        // single level could not tell a dismissal from a callback that never came.
        std::optional<std::optional<bool>> got;
        const int id = ConfirmSheet::show("T", "M", [&got](std::optional<bool> yes) { got = yes; });
        // A sheet is an unnamed route while it is open.
        QCOMPARE(m_nav->currentScreenName(), QStringLiteral("Unknown"));
        // The callback has to run inside close(), as got is read straight afterwards with no event
        // loop in between.
        Presenter::instance()->close(id, Presenter::kDismissed);
        QVERIFY(got.has_value());
        QVERIFY(!got->has_value());
    }

    // The caller's style alone chooses heading and colour, whatever the message's words say.
    void printErrorHeading_data()
    {
        QTest::addColumn<QString>("message");
        QTest::addColumn<bool>("errorStyle");
        QTest::addColumn<QString>("heading");
        QTest::addColumn<QString>("shown");
        QTest::newRow("no printer") << "No printer detected on this device." << true << "Print Error"
                                    << "No printer detected on this device.";
        QTest::newRow("plain warning") << "Paper is low." << false << "Printer Warning" << "Paper is low.";
        // Only the prefix at the front is taken off, together with its blank line. The second one
        // and the trailing line breaks stay in the shown text.
        QTest::newRow("failure prefix once")
            << QString::fromUtf8("❌ PRINT FAILED\n\nCover open\n❌ PRINT FAILED\n\n") << true << "Print Error"
            << QString::fromUtf8("Cover open\n❌ PRINT FAILED\n\n");
        QTest::newRow("both prefixes") << QString::fromUtf8("❌ PRINT FAILED\n\n❌ Receipt printing failed\n\nJam")
                                       << true << "Print Error" << "Jam";
        QTest::newRow("error words, warning style") << "Printer UNAVAILABLE: error, failed" << false << "Printer Warning"
                                                    << "Printer UNAVAILABLE: error, failed";
        QTest::newRow("calm words, error style") << "Paper is low." << true << "Print Error" << "Paper is low.";
    }

    void printErrorHeading()
    {
        QFETCH(QString, message);
        QFETCH(bool, errorStyle);
        QFETCH(QString, heading);
        QFETCH(QString, shown);
        const PrinterWarning w = PrinterWarning::forPrintError(
            message, errorStyle ? PrinterWarning::Style::Error : PrinterWarning::Style::Warning);
        QCOMPARE(w.heading, heading);
        QCOMPARE(w.errorStyle, errorStyle);
        QCOMPARE(w.message, shown);
    }

    void orderSuccessHeading()
    {
        // The heading is the title passed in, whereas forPrintError() picks between its own two
        // headings by style.
        const PrinterWarning customer = PrinterWarning::forOrderSuccess(
            QStringLiteral("Customer receipt could not be printed"), QStringLiteral("Out of paper"), PrinterWarning::Style::Error);
        QCOMPARE(customer.heading, QStringLiteral("Customer receipt could not be printed"));
        QVERIFY(customer.errorStyle);
        // The title keeps its own words; the style is the caller's.
        const PrinterWarning printer = PrinterWarning::forOrderSuccess(QStringLiteral("Printer"), QStringLiteral("Print FAILED"),
                                                                       PrinterWarning::Style::Warning);
        QCOMPARE(printer.heading, QStringLiteral("Printer"));
        QVERIFY(!printer.errorStyle);
    }

    void warningClosesItselfOnlyOnTop()
    {
        const PrinterWarning w = PrinterWarning::forPrintError(QStringLiteral("failed"), PrinterWarning::Style::Error);
        // On top: gone after its time.
        const int first = w.show();
        QVERIFY(Presenter::instance()->isOpen(first));
        QTRY_VERIFY(!Presenter::instance()->isOpen(first));

        // Under another route when the time ends: it stays, also later.
        const int second = w.show();
        Route page;
        page.view = QStringLiteral("PlaceholderScreen");
        page.state = new QObject;
        const int pageId = m_nav->push(page);
        // 90 ms against a timer of 30 ms, so it has run out while the page still covers the sheet.
        QTest::qWait(TimeScale::scaled(PrinterWarning::kAutoCloseMs) * 3);
        QVERIFY(Presenter::instance()->isOpen(second));
        m_nav->close(pageId);
        // Uncovering the sheet does not start a new countdown: another 60 ms pass and it is still
        // open.
        QTest::qWait(TimeScale::scaled(PrinterWarning::kAutoCloseMs) * 2);
        QVERIFY(Presenter::instance()->isOpen(second));

        // Closed by the customer first: the timer finds nothing to do.
        const int third = w.show();
        Presenter::instance()->close(third);
        // The second sheet is on top again when the third one's time ends. It must survive, so a
        // timer may close only the sheet it was started for and not whatever is on top by then.
        QTest::qWait(TimeScale::scaled(PrinterWarning::kAutoCloseMs) * 2);
        QVERIFY(Presenter::instance()->isOpen(second));
    }

private:
    std::unique_ptr<KioskShell> m_shell;
    // Borrowed from the shell's createNavigator(); nothing here deletes it.
    Navigator *m_nav = nullptr;
};

QTEST_MAIN(TestSheetRequests)
#include "tst_sheet_requests.moc"
