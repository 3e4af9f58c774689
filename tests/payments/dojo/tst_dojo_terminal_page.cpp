// The Dojo terminal choice: loading, reloading and failing lists, the terminal in use, and a choice
// that is stored once, against the fake Dojo API.

#include "core/presenter.h"
#include "core/time_scale.h"
#include "fakes/fake_dojo_server.h"
#include "payments/dojo/dojo_terminal_page_state.h"

#include "dojo_test_support.h"

#include <QJsonArray>
#include <QTimeZone>
#include <QtTest>

#include <QCoroTimer>

#include <chrono>

#include <memory>

#include <ctime>

using namespace kelvo;

// Checks the state behind the terminal choice: what it loads, which terminal it marks as in use,
// which texts it shows and how it stores a choice. makePage builds a page that begins loading at
// once, and the tests let the event loop run until its loading or selecting flag drops before they
// look at the result. A choice goes to a callback that appends it to m_chosen and can be held open
// through a release flag, so that a second tap can be tried in between. The presenter and the
// client's address are shared by the whole process and are therefore reset around each test.
class TestDojoTerminalPage : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { TimeScale::setFactorForTests(0.01); }

    void init()
    {
        // The presenter is a single shared instance with a history. After the reset, the last
        // entry read in choiceIsStoredOnce comes from that test.
        Presenter::resetForTests();
        Presenter::instance()->setResponder([](int, const PresenterRequest &) {});
        m_dojo = std::make_unique<FakeDojoServer>();
        QVERIFY(m_dojo->start());
        DojoService::setBaseUrl(m_dojo->baseUrl());
        m_dojo->setTerminals(FakeDojoServer::demoTerminals());
        // The test object lives through all tests, so choices of an earlier one would spoil the
        // counts.
        m_chosen.clear();
    }

    void cleanup()
    {
        m_dojo.reset();
        DojoService::resetForTests();
    }

    void loadsAndMarksTheTerminalInUse()
    {
        // Saved with only "terminalId": still recognised.
        const QJsonObject saved{{QStringLiteral("terminalId"), QStringLiteral("tm_demo_window")}};
        auto page = makePage(saved, test::credentials({}, {}));
        // The answer can arrive only once the event loop runs, so the flag is certain to be up
        // here, however fast the server is.
        QVERIFY(page->isLoading());
        QTRY_VERIFY(!page->isLoading());
        QVERIFY(!page->hasError());
        QCOMPARE(page->terminals().size(), 2);
        // The demo list has the counter terminal first and the window terminal second, so the
        // first must not be marked.
        QVERIFY(!page->isSelectedTerminal(page->terminals().at(0)));
        QVERIFY(page->isSelectedTerminal(QJsonObject{{QStringLiteral("terminalId"), QStringLiteral("tm_demo_window")}}));
        // Empty reseller and software house: no such headers.
        const FakeRequest request = m_dojo->requests(QStringLiteral("terminals")).first();
        QVERIFY(!request.hasHeader("reseller-id"));
        QVERIFY(!request.hasHeader("software-house-id"));
    }

    void terminalKeys_data()
    {
        QTest::addColumn<QJsonObject>("saved");
        QTest::addColumn<QJsonObject>("card");
        QTest::addColumn<bool>("inUse");
        // A null pointer leaves the key out of the object, which is not the same as a key with an
        // empty text.
        const auto t = [](const char *id, const char *terminalId) {
            QJsonObject o;
            if (id)
                o.insert(QStringLiteral("id"), QString::fromLatin1(id));
            if (terminalId)
                o.insert(QStringLiteral("terminalId"), QString::fromLatin1(terminalId));
            return o;
        };
        QTest::newRow("same id") << t("a", nullptr) << t("a", "x") << true;
        // The id decides when there is one: "a" and "b" differ, so the equal "x" in terminalId no
        // longer counts.
        QTest::newRow("id before terminalId") << t("a", "x") << t("b", "x") << false;
        QTest::newRow("only terminalIds") << t(nullptr, "x") << t(nullptr, "x") << true;
        // Two entries without any key are not the same terminal. Otherwise a saved object without
        // keys would mark each card that lacks them too.
        QTest::newRow("saved without keys") << QJsonObject{} << QJsonObject{} << false;
    }

    void terminalKeys()
    {
        QFETCH(QJsonObject, saved);
        QFETCH(QJsonObject, card);
        QFETCH(bool, inUse);
        auto page = makePage(saved);
        // What is in use comes from the saved object, not from the list, so this can be asked
        // while the page is still loading. The load is then left to finish before the page goes
        // out of scope.
        QCOMPARE(page->isSelectedTerminal(card), inUse);
        QTRY_VERIFY(!page->isLoading());
    }

    void failingReloadShowsTheError()
    {
        auto page = makePage(std::nullopt);
        QTRY_VERIFY(!page->isLoading());
        QCOMPARE(page->terminals().size(), 2);

        m_dojo->setTerminalsAnswer(QStringLiteral("terminals"),
                                   FakeAnswer::jsonText(R"({"title":"Forbidden","detail":"No access"})", 403));
        page->fetchTerminals();
        // fetchTerminals returns with the load under way. An error can appear only with the
        // answer, so none is shown yet.
        QVERIFY(page->isLoading());
        QVERIFY(!page->hasError());
        QTRY_VERIFY(!page->isLoading());
        QCOMPARE(page->errorMessage(), QStringLiteral("Forbidden: No access (HTTP 403)"));
        QCOMPARE(page->terminals().size(), 2); // kept, the view shows the error
        // A 403 ends the search as a 401 does: the second path is not asked.
        QCOMPARE(m_dojo->count(QStringLiteral("connect/terminals")), 0);

        // An empty list is no error.
        m_dojo->setTerminalsAnswer(QStringLiteral("terminals"), FakeAnswer::jsonText(R"({"items":[]})"));
        // A reload that works clears the old error and replaces the two terminals that were kept,
        // here by an empty list.
        page->fetchTerminals();
        QTRY_VERIFY(!page->isLoading());
        QVERIFY(!page->hasError());
        QVERIFY(page->terminals().isEmpty());
    }

    void choiceIsStoredOnce()
    {
        // While this is false the callback doesn't finish, which keeps the first choice in the
        // state of being stored. It is declared before the page, so it outlives it.
        bool release = false;
        auto page = makePage(std::nullopt, test::credentials(), &release);
        QTRY_VERIFY(!page->isLoading());
        page->selectTerminal(page->terminals().at(0));
        QVERIFY(page->isSelecting());
        page->selectTerminal(page->terminals().at(1)); // ignored while the first is stored
        // The callback looks at the flag every 5 ms, so selecting ends shortly after this, once
        // the event loop runs.
        release = true;
        QTRY_VERIFY(!page->isSelecting());
        QCOMPARE(m_chosen.size(), 1);
        QCOMPARE(m_chosen.first().value(QLatin1String("id")).toString(), QStringLiteral("tm_demo_counter"));
        // The page marks the new terminal itself after storing, without a reload and without being
        // built again.
        QVERIFY(page->isSelectedTerminal(page->terminals().at(0)));
        const PresenterRequest &confirmation = Presenter::instance()->history().last();
        QCOMPARE(confirmation.message, QStringLiteral("Terminal selected successfully"));
        QCOMPARE(confirmation.durationMs, 2000);
    }

    // What the cards, the banner and the count line show.
    void shownTexts()
    {
        // Each entry covers other variants: an empty terminalId, a tid in two places and a status
        // in capitals; then no id and a tid that is a number; then a differently spelled date key,
        // whose text is no date, and no status.
        QJsonArray three{QJsonObject{{"id", "tm_1"}, {"terminalId", ""}, {"status", "AVAILABLE"},
                                     {"properties", QJsonObject{{"tid", "T-100"}}}, {"tid", "ignored"},
                                     {"updatedAt", "2025-03-04T09:05:00Z"}},
                         QJsonObject{{"terminalId", "tm_2"}, {"tid", 42}, {"status", "offline"}},
                         QJsonObject{{"id", "tm_3"}, {"updated_at", "yesterday"}}};
        m_dojo->setTerminals(three);
        // The blanks around the name are trimmed for the banner, which puts the id in brackets
        // after it.
        auto page = makePage(QJsonObject{{"id", "tm_1"}, {"name", " Front desk "}});
        QTRY_VERIFY(!page->isLoading());
        QCOMPARE(page->countText(), QStringLiteral("3 terminals found — tap to select"));
        QCOMPARE(page->activeBannerText(), QStringLiteral("Active terminal: Front desk (tm_1)"));

        const QVariantList cards = page->cards();
        QCOMPARE(cards.size(), 3);
        const QVariantMap first = cards[0].toMap();
        QCOMPARE(first["terminalId"].toString(), QStringLiteral("tm_1")); // empty terminalId: the id
        QCOMPARE(first["tid"].toString(), QStringLiteral("T-100"));       // "properties" first
        QVERIFY(first["active"].toBool());                                 // any letter case
        QVERIFY(first["selected"].toBool());
        // The expected text goes through the same formatter, so the check holds in whatever time
        // zone the tests run.
        QCOMPARE(first["lastUpdated"].toString(),
                 DojoTerminalPageState::formatDate(QStringLiteral("2025-03-04T09:05:00Z")));
        const QVariantMap second = cards[1].toMap();
        QCOMPARE(second["tid"].toString(), QStringLiteral("42"));
        QVERIFY(!second["active"].toBool());
        QVERIFY(!second["selected"].toBool());
        QCOMPARE(second["lastUpdated"].toString(), QString()); // no "Last Updated:" row
        const QVariantMap third = cards[2].toMap();
        QCOMPARE(third["status"].toString(), QString()); // the view shows "Unknown"
        QVERIFY(!third["active"].toBool());
        QCOMPARE(third["lastUpdated"].toString(), QStringLiteral("yesterday"));

        // One terminal, and a terminal in use without a name.
        m_dojo->setTerminals(QJsonArray{three[2]});
        // Without a name the banner shows the id alone, not in brackets. The count line changes to
        // the singular.
        auto single = makePage(QJsonObject{{"terminalId", "tm_3"}});
        QTRY_VERIFY(!single->isLoading());
        QCOMPARE(single->countText(), QStringLiteral("1 terminal found — tap to select"));
        QCOMPARE(single->activeBannerText(), QStringLiteral("Active terminal: tm_3"));
        auto none = makePage(std::nullopt);
        // The banner depends on the saved terminal, not on the list, so it can be checked before
        // the load has ended.
        QCOMPARE(none->activeBannerText(), QString());
        QTRY_VERIFY(!none->isLoading());
    }

    void formatDate_data()
    {
        QTest::addColumn<QString>("stamp");
        QTest::addColumn<QString>("timeZone");
        QTest::addColumn<QString>("shown");
        QTest::newRow("UTC kiosk") << "2025-03-04T09:05:00Z" << "UTC" << "4 Mar 2025 · 09:05";
        // London is one hour ahead of UTC in July, so 23:30 on the 14th becomes 00:30 on the 15th:
        // the date has to be converted together with the time.
        QTest::newRow("London summer time") << "2025-07-14T23:30:00Z" << "Europe/London" << "15 Jul 2025 · 00:30";
        QTest::newRow("with milliseconds") << "2025-12-01T08:00:00.123Z" << "UTC" << "1 Dec 2025 · 08:00";
        // A text that can't be read as a date is shown as it came, and an empty one stays empty.
        QTest::newRow("not a date") << "soon" << "UTC" << "soon";
        QTest::newRow("empty") << "" << "UTC" << "";
    }

    void formatDate()
    {
        QFETCH(QString, stamp);
        QFETCH(QString, timeZone);
        QFETCH(QString, shown);
        const QByteArray before = qgetenv("TZ");
        qputenv("TZ", timeZone.toLatin1());
        // The C library keeps the zone it has read. tzset makes it read TZ again, both here and
        // after the old value is back.
        tzset();
        const QString result = DojoTerminalPageState::formatDate(stamp);
        if (before.isEmpty())
            qunsetenv("TZ");
        else
            qputenv("TZ", before);
        tzset();
        // Compared last, because a failing check leaves the function and would otherwise keep the
        // row's time zone for the tests that follow.
        QCOMPARE(result, shown);
    }

    // The view names a card by its place; a tap while a choice is being stored does nothing.
    void cardTapsWhileChoosingAreIgnored()
    {
        bool release = false;
        auto page = makePage(std::nullopt, test::credentials(), &release);
        QTRY_VERIFY(!page->isLoading());
        page->selectCard(1);
        QVERIFY(page->isSelecting());
        // Card 0 exists and card 7 doesn't, but both taps come while card 1 is being stored, so
        // neither may reach the callback.
        page->selectCard(0);
        page->selectCard(7); // no such card
        release = true;
        QTRY_VERIFY(!page->isSelecting());
        QCOMPARE(m_chosen.size(), 1);
        QCOMPARE(m_chosen.first().value(QLatin1String("id")).toString(), QStringLiteral("tm_demo_window"));
        QVERIFY(page->cards().at(1).toMap().value("selected").toBool());
    }

private:
    // Without a release flag the callback ends at once. With one, the pointer is read until the
    // flag turns true, so the caller's variable has to live that long.
    std::unique_ptr<DojoTerminalPageState> makePage(const std::optional<QJsonObject> &current,
                                                    const DojoCredentials &credentials = test::credentials(),
                                                    bool *release = nullptr)
    {
        return std::make_unique<DojoTerminalPageState>(
            credentials, current, [this, release](QJsonObject terminal) -> QCoro::Task<> {
                // Recorded before the wait, so m_chosen counts each choice that was begun. A
                // second one let through by mistake would show even if it never finished.
                m_chosen.append(terminal);
                // The wait suspends the coroutine instead of blocking, so the test goes on and can
                // set the flag.
                while (release && !*release)
                    co_await QCoro::sleepFor(std::chrono::milliseconds(5));
            });
    }

    std::unique_ptr<FakeDojoServer> m_dojo;
    QList<QJsonObject> m_chosen;
};

QTEST_GUILESS_MAIN(TestDojoTerminalPage)
#include "tst_dojo_terminal_page.moc"
