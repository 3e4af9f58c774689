// The print loader in shortened time (durations a hundredth): the dialog's least showing time,
// the outcome after it, a print that never answers, and pages that go away meanwhile.

#include "support/process_state.h"

#include "components/sheet_requests.h"
#include "core/kiosk_error.h"
#include "core/navigator.h"
#include "core/presenter.h"
#include "core/time_scale.h"
#include "printing/staff_prints.h"

#include <QElapsedTimer>
#include <QTest>
#include <QTimer>

#include <QCoroSignal>
#include <QCoroTimer>

#include <memory>

using namespace kelvo;

namespace {

// What the presenter was asked, in order: "open <tag or kind>" and "close <tag or kind>".
struct Recorder
{
    QStringList events;
    // Full copies of the requests, one for each "open" event and in the same order, so first() is
    // the loader and last() the outcome whenever both were opened.
    QList<PresenterRequest> opened;
};

// The tag wins when there is one. The success notice has none, so it is named by its kind and
// shows up as "snackbar".
QString nameOf(const PresenterRequest &r)
{
    if (!r.tag.isEmpty())
        return r.tag;
    return r.kind == PresenterRequest::Kind::SnackBar ? QStringLiteral("snackbar") : QStringLiteral("request");
}

QCoro::Task<void> waitMs(int ms)
{
    // The timer lives in the coroutine's frame, so it stays valid while the coroutine is suspended
    // on it.
    QTimer t;
    t.setSingleShot(true);
    t.start(ms);
    co_await t;
}

// An action that ends after `ms` (already scaled) and records its end.
std::function<QCoro::Task<void>()> actionTaking(int ms, QStringList *events)
{
    // The coroutine reads ms and events from the lambda object, not from its own frame, so the
    // returned function must outlive the run. A temporary inside the waitFor expression does,
    // because it lasts to the end of that statement.
    return [ms, events]() -> QCoro::Task<void> {
        co_await waitMs(ms);
        events->append(QStringLiteral("action done"));
    };
}

// Its signal is not emitted anywhere in this test, so a coroutine that awaits it stays suspended:
// a printer that gives no answer.
class Never : public QObject
{
    Q_OBJECT
signals:
    void never();
};

} // namespace

class TestPrintLoader : public QObject
{
    Q_OBJECT

private slots:
    // With this factor the loader's least time of 2000 ms becomes 20 ms and an action of 5000 ms
    // becomes 50 ms.
    void initTestCase() { TimeScale::setFactorForTests(0.01); }

    void init()
    {
        // The process state is reset before the responder and the connection are set up, so that
        // what this case records comes from its own run.
        test::resetProcessState();
        m_rec = std::make_unique<Recorder>();
        Recorder *rec = m_rec.get();
        Presenter *p = Presenter::instance();
        // The responder notes the request and returns; it does not answer or close anything, so
        // each "close" event comes from the code under test. It holds a plain pointer to the
        // recorder, which m_rec keeps alive until the next init.
        p->setResponder([rec](int, const PresenterRequest &r) {
            rec->events.append(QStringLiteral("open ") + nameOf(r));
            rec->opened.append(r);
        });
        connect(p, &Presenter::closed, this, [rec, p](int id, int) {
            Q_UNUSED(p);
            Q_UNUSED(id);
            // The signal carries an id and not the request, so the bare word is recorded, and the
            // expected lists hold just "close".
            rec->events.append(QStringLiteral("close"));
        });
    }

    void instantActionKeepsTheLoaderUp()
    {
        QObject page;
        QElapsedTimer clock;
        // Started before the loader, so the measured time covers its whole showing. The check sets
        // a lower bound and no upper one, so a slow machine does not fail it.
        clock.start();
        QCoro::waitFor(runWithPrintLoader(&page, []() -> QCoro::Task<void> { co_return; }));
        // At least the (shortened) 2000 ms, then 80 ms, then the notice.
        QVERIFY(clock.elapsed() >= TimeScale::scaled(PrintLoader::kMinimumShowMs));
        QCOMPARE(m_rec->events, (QStringList{"open print-loader", "close", "open snackbar"}));
        const PresenterRequest &loader = m_rec->opened.first();
        QCOMPARE(loader.kind, PresenterRequest::Kind::Dialog);
        // The loader must stay until the code closes it; a tap beside it may not take it away
        // during a print.
        QVERIFY(!loader.dismissible);
        QCOMPARE(loader.message, QStringLiteral("Processing..."));
        const PresenterRequest &snack = m_rec->opened.last();
        QCOMPARE(snack.message, QStringLiteral("Receipt printed successfully."));
        // The request carries the full 3000 ms although the factor is 0.01: this duration is not
        // scaled when the request is made.
        QCOMPARE(snack.durationMs, 3000);
        QCOMPARE(snack.background, QColor::fromRgba(0xFF16A34A));
        QVERIFY(Presenter::instance()->openIds().size() <= 1); // only the notice is left
    }

    void longActionThenOutcome()
    {
        QObject page;
        // 5 s, longer than the loader's least time: the loader closes when it ends.
        QCoro::waitFor(runWithPrintLoader(&page, actionTaking(TimeScale::scaled(5000), &m_rec->events)));
        // "action done" before "close" shows that the least time is no upper limit: at 20 ms the
        // action still has about 30 ms to run.
        QCOMPARE(m_rec->events, (QStringList{"open print-loader", "action done", "close", "open snackbar"}));
    }

    void failuresShowTheErrorSheet_data()
    {
        // 0 throws a PrinterException with its default severity, 2 one marked as a warning, and 1
        // a plain KioskError. The first gives "Print Error", the other two "Printer Warning".
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("heading");
        QTest::newRow("printer exception") << 0 << QStringLiteral("No printer detected on this device.\n\nPlease ensure:")
                                           << "Print Error";
        QTest::newRow("other error: its text") << 1 << QStringLiteral("Paper is low") << "Printer Warning";
        // The failure's severity decides, not its words.
        QTest::newRow("printer warning saying failed") << 2 << QStringLiteral("Configured printer \"failed-error\" not found")
                                                       << "Printer Warning";
        QTest::newRow("printer error in calm words") << 0 << QStringLiteral("Paper is low") << "Print Error";
        QTest::newRow("other error saying error") << 1 << QStringLiteral("An error: it failed") << "Printer Warning";
    }

    void failuresShowTheErrorSheet()
    {
        QFETCH(int, kind);
        QFETCH(QString, text);
        QFETCH(QString, heading);
        QObject page;
        auto action = [kind, text]() -> QCoro::Task<void> {
            if (kind == 0)
                throw PrinterException(text);
            if (kind == 2)
                throw PrinterException(text, PrinterException::Severity::Warning);
            throw KioskError(text);
            // Not reached, since one of the throws comes first, but it makes the lambda a
            // coroutine. The exception is therefore kept in the task and appears where the task is
            // awaited, not at the call.
            co_return;
        };
        QCoro::waitFor(runWithPrintLoader(&page, action));
        // The loader is closed before the sheet opens, so the two do not lie on top of each other.
        QCOMPARE(m_rec->events, (QStringList{"open print-loader", "close", "open printer-warning"}));
        const PresenterRequest &sheet = m_rec->opened.last();
        QCOMPARE(sheet.properties.value("heading").toString(), heading);
        QCOMPARE(sheet.message, text);
    }

    void printThatNeverAnswers()
    {
        QObject page;
        Never never;
        Never *n = &never;
        // The action cannot end, so this wait returns just because the loader has a time limit of
        // its own.
        QCoro::waitFor(runWithPrintLoader(&page, [n]() -> QCoro::Task<void> { co_await qCoro(n, &Never::never); }));
        QCOMPARE(m_rec->events, (QStringList{"open print-loader", "close", "open printer-warning"}));
        QCOMPARE(m_rec->opened.last().message, PrintLoader::kTimeoutText);
        QCOMPARE(m_rec->opened.last().properties.value("heading").toString(), QStringLiteral("Print Error"));
    }

    void pageGoneDuringThePrint()
    {
        // The action deletes the page while the loader is up, so the test must not delete it
        // again. The code under test has to notice that its page is gone before it shows an
        // outcome.
        auto *page = new QObject;
        auto action = [page]() -> QCoro::Task<void> {
            delete page;
            co_return;
        };
        QCoro::waitFor(runWithPrintLoader(page, action));
        // The loader still goes (nobody could close it otherwise); no outcome.
        QCOMPARE(m_rec->events, (QStringList{"open print-loader", "close"}));
        QVERIFY(Presenter::instance()->openIds().isEmpty());
    }

    void routeClosedDuringThePrint()
    {
        Navigator nav;
        auto *state = new QObject;
        nav.push(Route::page(QStringLiteral("Reports"), QStringLiteral("X"), state));
        // The id is taken now and captured by value, so the action closes this route without
        // asking which one is on top.
        const int pageId = nav.top()->id;
        Navigator *navigator = &nav;
        auto action = [navigator, pageId]() -> QCoro::Task<void> {
            // Five real milliseconds, less than the loader's 20, so the route closes while the
            // loader is still showing.
            co_await waitMs(5);
            navigator->close(pageId);
        };
        QCoro::waitFor(runWithPrintLoader(state, action));
        QVERIFY(!m_rec->events.contains(QStringLiteral("open snackbar")));
        QVERIFY(!m_rec->events.contains(QStringLiteral("open printer-warning")));
        // Neither outcome was opened, and the loader did not stay behind either.
        QVERIFY(Presenter::instance()->openIds().isEmpty());
    }

    void pageAlreadyGone()
    {
        QCoro::waitFor(runWithPrintLoader(nullptr, []() -> QCoro::Task<void> { co_return; }));
        // With no page at the start not even the loader opens, unlike the case where the page goes
        // away during the print.
        QVERIFY(m_rec->events.isEmpty());
    }

private:
    // Made anew by init for each case, so events do not carry over.
    std::unique_ptr<Recorder> m_rec;
};

QTEST_GUILESS_MAIN(TestPrintLoader)
#include "tst_print_loader.moc"
