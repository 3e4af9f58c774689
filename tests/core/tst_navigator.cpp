/*
 * Drives Navigator together with the shared Presenter and watches the screen name, the depth, the
 * page model and the callbacks that run on closing. Pages are pushed on the navigator and sheets
 * are opened on the presenter, yet both count in the navigator's depth and decide its current
 * screen name. The presenter is one instance for the whole process, so it is reset before each
 * test. Results that need the event loop are waited for with the QTRY macros, while the other
 * checks expect the change as soon as the call returns.
 */
#include "core/navigator.h"
#include "core/presenter.h"

#include <QPointer>
#include <QSignalSpy>
#include <QtTest>

using namespace kelvo;

namespace {
// The state object is optional. Once its route is removed the navigator disposes of it, so callers
// pass one without a parent and don't delete it.
Route page(const QString &name, QObject *state = nullptr)
{
    Route r;
    r.name = name;
    r.view = QStringLiteral("PlaceholderScreen");
    r.state = state;
    return r;
}

// With a single button, 0 is the only button index a test can answer with.
PresenterRequest sheet(const QString &title)
{
    PresenterRequest r;
    r.title = title;
    r.buttons = {QStringLiteral("OK")};
    return r;
}
} // namespace

class TestNavigator : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls init() before every test function and every data row, so no open sheet,
    // responder or history carries over.
    void init()
    {
        Presenter::resetForTests();
    }

    void currentScreenNameFollowsPushSheetAndPop()
    {
        Navigator nav;
        nav.push(page(QStringLiteral("/")));
        QCOMPARE(nav.currentScreenName(), QStringLiteral("/"));
        nav.replaceAll(page(QStringLiteral("Home Screen")));
        QCOMPARE(nav.currentScreenName(), QStringLiteral("Home Screen"));

        // The sheet lies on top of the home page, so the depth is 2 with one page, and having no
        // screen name it reports Unknown.
        const int id = Presenter::instance()->open(sheet(QStringLiteral("Hello")));
        QCOMPARE(nav.currentScreenName(), QStringLiteral("Unknown"));
        QCOMPARE(nav.depth(), 2);

        Presenter::instance()->answer(id, 0);
        QCOMPARE(nav.currentScreenName(), QStringLiteral("Home Screen"));
        QCOMPARE(nav.depth(), 1);
    }

    void unnamedRoutesCountAsUnknown_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("expected");
        QTest::newRow("named") << QStringLiteral("Menu Screen") << QStringLiteral("Menu Screen");
        QTest::newRow("empty") << QString() << QStringLiteral("Unknown");
    }

    void unnamedRoutesCountAsUnknown()
    {
        QFETCH(QString, name);
        QFETCH(QString, expected);
        Route r = page(name);
        QCOMPARE(Navigator::routeScreenName(&r), expected);
        // A null route is allowed and counts as unnamed.
        QCOMPARE(Navigator::routeScreenName(nullptr), QStringLiteral("Unknown"));
    }

    void removalBelowTopKeepsTheName()
    {
        Navigator nav;
        nav.push(page(QStringLiteral("Home Screen")));
        const int middle = nav.push(page(QStringLiteral("Get Started Screen")));
        nav.push(page(QStringLiteral("Menu Screen")));
        // Closing by id works anywhere in the stack. The depth falls from 3 to 2, and the name
        // stays because the top route did not change.
        nav.close(middle);
        QCOMPARE(nav.depth(), 2);
        QCOMPARE(nav.currentScreenName(), QStringLiteral("Menu Screen"));
        nav.pop();
        QCOMPARE(nav.currentScreenName(), QStringLiteral("Home Screen"));
        QVERIFY(!nav.pop()); // the first route stays
    }

    void replaceAllClosesSheetsAndDisposesStates()
    {
        Navigator nav;
        // QPointer turns null when the object is destroyed, which lets the test see the deletion
        // without owning the state.
        QPointer<QObject> oldState = new QObject;
        nav.push(page(QStringLiteral("Home Screen"), oldState));
        int answer = 42;
        Presenter::instance()->open(sheet(QStringLiteral("Question")), [&](int a) { answer = a; });
        // Starts with a text, so that the empty QVariant checked below proves the callback ran.
        QVariant popped = QStringLiteral("untouched");
        const int homeId = nav.stack().first().id;
        nav.whenClosed(homeId, [&](const QVariant &v) { popped = v; });

        // Everything goes at once: the sheet's callback receives kDismissed, and whoever waits for
        // the home route gets an empty value, as no result was given.
        nav.replaceAll(page(QStringLiteral("Out of Order Screen")));
        QCOMPARE(answer, int(Presenter::kDismissed));
        QVERIFY(Presenter::instance()->openIds().isEmpty());
        QCOMPARE(nav.depth(), 1);
        QCOMPARE(popped, QVariant());
        QCOMPARE(nav.currentScreenName(), QStringLiteral("Out of Order Screen"));
        // The state may be deleted later from the event loop, so this waits instead of checking at
        // once.
        QTRY_VERIFY(oldState.isNull());
    }

    void popHandsTheResultToWhoWaits()
    {
        Navigator nav;
        nav.push(page(QStringLiteral("Home Screen")));
        const int id = nav.push(page(QStringLiteral("Control Panel Screen")));
        QVariant result;
        // The callback is registered before pop(), and the value handed to pop() reaches it
        // unchanged.
        nav.whenClosed(id, [&](const QVariant &v) { result = v; });
        nav.pop(true);
        QCOMPARE(result, QVariant(true));
    }

    void pagesModelKeepsRowsThatStay()
    {
        Navigator nav;
        nav.push(page(QStringLiteral("Home Screen")));
        // The spies start after the first push, so they count only what the sheet and the second
        // page cause.
        QSignalSpy inserted(nav.pages(), &QAbstractItemModel::rowsInserted);
        QSignalSpy removed(nav.pages(), &QAbstractItemModel::rowsRemoved);
        Presenter::instance()->open(sheet(QStringLiteral("Sheet")));
        QCOMPARE(nav.pages()->rowCount(), 1); // sheets are not pages
        nav.push(page(QStringLiteral("Menu Screen")));
        // One insertion and no removal: the home row is kept and not rebuilt, even with a sheet
        // open between the two pages.
        QCOMPARE(inserted.count(), 1);
        QCOMPARE(removed.count(), 0);
        QCOMPARE(nav.pages()->rowCount(), 2);
    }

    void askAwaitsTheAnswerAndAutoClosingNotices()
    {
        Navigator nav;
        nav.push(page(QStringLiteral("Home Screen")));
        Presenter::instance()->setResponder([](int id, const PresenterRequest &r) {
            // Only tagged requests are answered here. The zero timer delays the answer until the
            // event loop runs, when the asker is already waiting; the notice further down has no
            // tag and is left to its duration.
            if (r.tag == QLatin1String("answer-later"))
                QTimer::singleShot(0, Presenter::instance(), [id] { Presenter::instance()->answer(id, 1); });
        });
        PresenterRequest q = sheet(QStringLiteral("Remove item?"));
        q.buttons = {QStringLiteral("Cancel"), QStringLiteral("Remove")};
        q.tag = QStringLiteral("answer-later");
        int got = -5;
        auto task = [&]() -> QCoro::Task<> { got = co_await Presenter::instance()->ask(q); }();
        QTRY_COMPARE(got, 1);

        PresenterRequest notice = sheet(QStringLiteral("Internet Connection Restored"));
        // Nobody answers this one: after 20 ms it closes by itself and reports kDismissed.
        notice.durationMs = 20;
        int closedWith = 7;
        Presenter::instance()->open(notice, [&](int a) { closedWith = a; });
        QTRY_COMPARE(closedWith, int(Presenter::kDismissed));
        // The history keeps closed requests too: the question and the notice.
        QCOMPARE(Presenter::instance()->history().size(), 2);
    }

    void askSurvivesSeveralClosesInOneTurn()
    {
        // Two askers, and other requests closing in the same turn as their answers: each asker
        // gets its own answer once, and nothing resumes a finished asker.
        Presenter::instance()->setResponder({});
        // -5 is no button index, so a result still at -5 means the asker was never resumed.
        int first = -5;
        int second = -5;
        // Named lambdas: a coroutine keeps using its closure's captures until it ends.
        auto askInto = [](int *into, QString title) -> QCoro::Task<> {
            *into = co_await Presenter::instance()->ask(sheet(title));
        };
        // A QCoro task runs at once up to its first wait, so A is open before B is asked and the
        // ids below come in that order.
        askInto(&first, QStringLiteral("A"));
        askInto(&second, QStringLiteral("B"));
        const int other = Presenter::instance()->open(sheet(QStringLiteral("C")));
        // A copy taken while all three are open, so ids.at(1) still means B after A and C have
        // closed.
        const QList<int> ids = Presenter::instance()->openIds();
        Presenter::instance()->answer(ids.at(0), 0);
        Presenter::instance()->close(other);
        Presenter::instance()->answer(ids.at(1), 1);
        // Opens one more short-lived request before the event loop has run again.
        Presenter::instance()->showSnackBar(QStringLiteral("x"), 1);
        QTRY_COMPARE(first, 0);
        QTRY_COMPARE(second, 1);
        // Leaves time for the 1 ms snack bar to end and for late timers to fire. The deferred
        // deletions are then forced, so a wrong second resume would show up inside this test.
        QTest::qWait(20);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
};

QTEST_GUILESS_MAIN(TestNavigator)
#include "tst_navigator.moc"
