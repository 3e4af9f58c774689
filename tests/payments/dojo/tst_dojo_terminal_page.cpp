// The Dojo terminal choice: loading, reloading and failing lists, the terminal in use, and a choice
// that is stored once, against the fake Dojo API.

#include "core/presenter.h"
#include "core/time_scale.h"
#include "fakes/fake_dojo_server.h"
#include "payments/dojo/dojo_terminal_page_state.h"

#include "dojo_test_support.h"

#include <QJsonArray>
#include <QtTest>

#include <QCoroTimer>

#include <chrono>

#include <memory>

using namespace kelvo;

class TestDojoTerminalPage : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { TimeScale::setFactorForTests(0.01); }

    void init()
    {
        Presenter::resetForTests();
        Presenter::instance()->setResponder([](int, const PresenterRequest &) {});
        m_dojo = std::make_unique<FakeDojoServer>();
        QVERIFY(m_dojo->start());
        DojoService::setBaseUrl(m_dojo->baseUrl());
        m_dojo->setTerminals(FakeDojoServer::demoTerminals());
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
        QVERIFY(page->isLoading());
        QTRY_VERIFY(!page->isLoading());
        QVERIFY(!page->hasError());
        QCOMPARE(page->terminals().size(), 2);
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
        const auto t = [](const char *id, const char *terminalId) {
            QJsonObject o;
            if (id)
                o.insert(QStringLiteral("id"), QString::fromLatin1(id));
            if (terminalId)
                o.insert(QStringLiteral("terminalId"), QString::fromLatin1(terminalId));
            return o;
        };
        QTest::newRow("same id") << t("a", nullptr) << t("a", "x") << true;
        QTest::newRow("id before terminalId") << t("a", "x") << t("b", "x") << false;
        QTest::newRow("only terminalIds") << t(nullptr, "x") << t(nullptr, "x") << true;
        QTest::newRow("saved without keys") << QJsonObject{} << QJsonObject{} << false;
    }

    void terminalKeys()
    {
        QFETCH(QJsonObject, saved);
        QFETCH(QJsonObject, card);
        QFETCH(bool, inUse);
        auto page = makePage(saved);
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
        QVERIFY(page->isLoading());
        QVERIFY(!page->hasError());
        QTRY_VERIFY(!page->isLoading());
        QCOMPARE(page->errorMessage(), QStringLiteral("Forbidden: No access (HTTP 403)"));
        QCOMPARE(page->terminals().size(), 2); // kept, the view shows the error
        QCOMPARE(m_dojo->count(QStringLiteral("connect/terminals")), 0);

        // An empty list is no error.
        m_dojo->setTerminalsAnswer(QStringLiteral("terminals"), FakeAnswer::jsonText(R"({"items":[]})"));
        page->fetchTerminals();
        QTRY_VERIFY(!page->isLoading());
        QVERIFY(!page->hasError());
        QVERIFY(page->terminals().isEmpty());
    }

    void choiceIsStoredOnce()
    {
        bool release = false;
        auto page = makePage(std::nullopt, test::credentials(), &release);
        QTRY_VERIFY(!page->isLoading());
        page->selectTerminal(page->terminals().at(0));
        QVERIFY(page->isSelecting());
        page->selectTerminal(page->terminals().at(1)); // ignored while the first is stored
        release = true;
        QTRY_VERIFY(!page->isSelecting());
        QCOMPARE(m_chosen.size(), 1);
        QCOMPARE(m_chosen.first().value(QLatin1String("id")).toString(), QStringLiteral("tm_demo_counter"));
        QVERIFY(page->isSelectedTerminal(page->terminals().at(0)));
        const PresenterRequest &confirmation = Presenter::instance()->history().last();
        QCOMPARE(confirmation.message, QStringLiteral("Terminal selected successfully"));
        QCOMPARE(confirmation.durationMs, 2000);
    }

private:
    std::unique_ptr<DojoTerminalPageState> makePage(const std::optional<QJsonObject> &current,
                                                    const DojoCredentials &credentials = test::credentials(),
                                                    bool *release = nullptr)
    {
        return std::make_unique<DojoTerminalPageState>(
            credentials, current, [this, release](QJsonObject terminal) -> QCoro::Task<> {
                m_chosen.append(terminal);
                while (release && !*release)
                    co_await QCoro::sleepFor(std::chrono::milliseconds(5));
            });
    }

    std::unique_ptr<FakeDojoServer> m_dojo;
    QList<QJsonObject> m_chosen;
};

QTEST_GUILESS_MAIN(TestDojoTerminalPage)
#include "tst_dojo_terminal_page.moc"
