#include "core/navigator.h"
#include "core/presenter.h"

#include <QPointer>
#include <QSignalSpy>
#include <QtTest>

using namespace kelvo;

namespace {
Route page(const QString &name, QObject *state = nullptr)
{
    Route r;
    r.name = name;
    r.view = QStringLiteral("PlaceholderScreen");
    r.state = state;
    return r;
}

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
        QCOMPARE(Navigator::routeScreenName(nullptr), QStringLiteral("Unknown"));
    }

    void removalBelowTopKeepsTheName()
    {
        Navigator nav;
        nav.push(page(QStringLiteral("Home Screen")));
        const int middle = nav.push(page(QStringLiteral("Get Started Screen")));
        nav.push(page(QStringLiteral("Menu Screen")));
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
        QPointer<QObject> oldState = new QObject;
        nav.push(page(QStringLiteral("Home Screen"), oldState));
        int answer = 42;
        Presenter::instance()->open(sheet(QStringLiteral("Question")), [&](int a) { answer = a; });
        QVariant popped = QStringLiteral("untouched");
        const int homeId = nav.stack().first().id;
        nav.whenClosed(homeId, [&](const QVariant &v) { popped = v; });

        nav.replaceAll(page(QStringLiteral("Out of Order Screen")));
        QCOMPARE(answer, int(Presenter::kDismissed));
        QVERIFY(Presenter::instance()->openIds().isEmpty());
        QCOMPARE(nav.depth(), 1);
        QCOMPARE(popped, QVariant());
        QCOMPARE(nav.currentScreenName(), QStringLiteral("Out of Order Screen"));
        QTRY_VERIFY(oldState.isNull());
    }

    void popHandsTheResultToWhoWaits()
    {
        Navigator nav;
        nav.push(page(QStringLiteral("Home Screen")));
        const int id = nav.push(page(QStringLiteral("Control Panel Screen")));
        QVariant result;
        nav.whenClosed(id, [&](const QVariant &v) { result = v; });
        nav.pop(true);
        QCOMPARE(result, QVariant(true));
    }

    void pagesModelKeepsRowsThatStay()
    {
        Navigator nav;
        nav.push(page(QStringLiteral("Home Screen")));
        QSignalSpy inserted(nav.pages(), &QAbstractItemModel::rowsInserted);
        QSignalSpy removed(nav.pages(), &QAbstractItemModel::rowsRemoved);
        Presenter::instance()->open(sheet(QStringLiteral("Sheet")));
        QCOMPARE(nav.pages()->rowCount(), 1); // sheets are not pages
        nav.push(page(QStringLiteral("Menu Screen")));
        QCOMPARE(inserted.count(), 1);
        QCOMPARE(removed.count(), 0);
        QCOMPARE(nav.pages()->rowCount(), 2);
    }

    void askAwaitsTheAnswerAndAutoClosingNotices()
    {
        Navigator nav;
        nav.push(page(QStringLiteral("Home Screen")));
        Presenter::instance()->setResponder([](int id, const PresenterRequest &r) {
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
        notice.durationMs = 20;
        int closedWith = 7;
        Presenter::instance()->open(notice, [&](int a) { closedWith = a; });
        QTRY_COMPARE(closedWith, int(Presenter::kDismissed));
        QCOMPARE(Presenter::instance()->history().size(), 2);
    }
};

QTEST_GUILESS_MAIN(TestNavigator)
#include "tst_navigator.moc"
