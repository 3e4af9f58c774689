// Order Now: the wait for the first menu categories, the choice by the guest and loyalty flags,
// guest registration ("guest/register") and the loyalty question, up to the menu placeholder.

#include "support/screen_fixture.h"

#include "entry/get_started_screen_state.h"
#include "entry/loyalty_modal.h"

#include <QSignalSpy>
#include <QTimer>

using namespace kelvo;
using namespace kelvo::test;

namespace {
// One constant serves both for installing the fake answers and for counting or reading the
// requests, so a changed path cannot leave a count silently at 0.
const QString kGuestPath = QStringLiteral("guest/register");
const QString kMenuPath = QStringLiteral("menu/category-items");

// An undefined argument leaves its key out of the answer altogether, while an empty text is still
// inserted: guestAnswer("") gives "guest_ref":"" and guestAnswer(QJsonValue::Undefined) has no
// "guest_ref" at all. The registration rows need both cases.
QJsonObject guestAnswer(const QJsonValue &ref = QStringLiteral("G-1"),
                        const QJsonValue &coupons = QJsonArray{QJsonObject{{"coupon_code", "WELCOME10"}}})
{
    QJsonObject data;
    if (!ref.isUndefined())
        data.insert("guest_ref", ref);
    if (!coupons.isUndefined())
        data.insert("coupons", coupons);
    return data;
}

// What this flow showed (the online notice of an earlier connection failure aside).
QList<PresenterRequest> shownRequests()
{
    QList<PresenterRequest> shown;
    for (const PresenterRequest &r : Presenter::instance()->history()) {
        if (r.tag != QLatin1String(ErrorHandler::kOnlineNoticeTag))
            shown << r;
    }
    return shown;
}

// Tags in the order of the history, so a test can compare a sequence, such as the loyalty sheet
// first and the error snack bar after it.
QStringList presenterTags()
{
    QStringList tags;
    for (const PresenterRequest &r : shownRequests())
        tags << r.tag;
    return tags;
}

// Looks at the requests still open, not at the history, so a sheet that was shown and then closed
// counts as gone.
bool loyaltySheetOpen()
{
    for (int id : Presenter::instance()->openIds()) {
        if (Presenter::instance()->request(id)->tag == LoyaltyModalState::kTag)
            return true;
    }
    return false;
}
} // namespace

// Drives the screen states directly, without a window: a test sets the flags and the backend's
// answers, opens the home screen and calls orderNow(). Answers for the menu path have to be
// installed before openHome(), because the menu is requested without any tap.
class TestOrderNow : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { ScreenFixture::initTestCase(); }
    // Qt Test runs this before each test function and again for each data row, so no row sees the
    // flags, requests or stored reference of the one before. The answer set here is the default; a
    // test that needs another installs it for the same path before ordering.
    void init()
    {
        f.init();
        f.backend->on("POST", kGuestPath, FakeAnswer::ok(guestAnswer()));
        KioskConfig::setGuestLoginText(QStringLiteral("Hello Guest"));
        // Sheets and snack bars are recorded; the loyalty sheet stays open until a test answers.
        Presenter::instance()->setResponder([](int, const PresenterRequest &) {});
    }
    void cleanup() { f.cleanup(); }

    // The guest flag decides first: without it the customer goes straight to Get Started, whatever
    // the member flag says. With it alone the guest is registered unasked, and only both flags
    // together bring up the question.
    void choiceByLoginFlags_data()
    {
        QTest::addColumn<bool>("guest");
        QTest::addColumn<bool>("member");
        QTest::addColumn<QString>("outcome");
        QTest::newRow("neither") << false << false << "get started";
        QTest::newRow("member login only") << false << true << "get started";
        QTest::newRow("guest only") << true << false << "registered";
        QTest::newRow("both") << true << true << "loyalty sheet";
    }

    void choiceByLoginFlags()
    {
        QFETCH(bool, guest);
        QFETCH(bool, member);
        QFETCH(QString, outcome);
        KioskConfig::setGuestUserEnabled(guest);
        KioskConfig::setLoginUserEnabled(member);
        HomeScreenState *home = f.openHome();
        QTRY_VERIFY(MenuCacheService::instance()->isReady());

        // The spy has to exist before the call, as the road without registration can finish inside
        // orderNow() itself.
        QSignalSpy finished(home, &HomeScreenState::orderNowFinished);
        home->orderNow();
        // Registration needs an answer from the backend, so the busy state can still be seen right
        // after the call. The other outcomes send no request and have no such state to check.
        if (outcome == QLatin1String("registered")) {
            QVERIFY(home->isRegisteringGuest());
            QVERIFY(!home->orderNowEnabled());
        }
        QTRY_COMPARE(finished.count(), 1);
        QVERIFY(!home->isRegisteringGuest());
        QVERIFY(home->orderNowEnabled());
        // The count also shows that opening the sheet does not register anyone by itself; that
        // waits for the customer's "No".
        QCOMPARE(f.backend->count(kGuestPath), outcome == QLatin1String("registered") ? 1 : 0);
        if (outcome == QLatin1String("loyalty sheet")) {
            QCOMPARE(presenterTags(), QStringList{LoyaltyModalState::kTag});
            // While the sheet lies on top, the navigator reports "Unknown" rather than the home
            // screen's name.
            QCOMPARE(f.nav->currentScreenName(), QStringLiteral("Unknown"));
        } else {
            QCOMPARE(f.nav->currentScreenName(), GetStartedScreenState::kRouteName);
            QCOMPARE(f.nav->top()->transition, RouteTransition::fade(350));
            QVERIFY(presenterTags().isEmpty());
        }
    }

    // The road of an order up to the menu: loyalty "No", a guest registered, Get Started, a card.
    void loyaltyNoLeadsThroughGetStartedToTheMenu()
    {
        KioskConfig::setGuestUserEnabled(true);
        KioskConfig::setLoginUserEnabled(true);
        // Replaces the text from init(), so that the request body below proves the configured text
        // is read when the guest is registered.
        KioskConfig::setGuestLoginText(QStringLiteral("Hi there"));
        KioskConfig::setOrderTypes({{"dine_in", QVariantMap{{"enabled", true}, {"image", ""}}},
                                    {"takeaway", QVariantMap{{"enabled", true}, {"image", ""}}},
                                    {"delivery", QVariantMap{{"enabled", false}, {"image", ""}}}});
        // The zero timer lets the presenter finish showing the sheet before it is answered. With
        // the sheet as the timer's context, the answer is dropped if the sheet is deleted first.
        Presenter::instance()->setResponder([](int, const PresenterRequest &r) {
            if (auto *sheet = qobject_cast<LoyaltyModalState *>(r.state.data()))
                QTimer::singleShot(0, sheet, [sheet] { sheet->no(); });
        });
        HomeScreenState *home = f.openHome();
        QTRY_VERIFY(MenuCacheService::instance()->isReady());

        home->orderNow();
        QTRY_COMPARE(f.nav->currentScreenName(), GetStartedScreenState::kRouteName);
        // The sheet is gone and Get Started lies directly above the home screen.
        QVERIFY(!loyaltySheetOpen());
        QCOMPARE(f.nav->depth(), 2);
        QCOMPARE(f.nav->stack().at(0).state.data(), home);

        const FakeRequest request = f.backend->lastRequest(kGuestPath);
        // Compared byte for byte, so the order of the keys counts. A body written from a
        // QJsonObject, which sorts its keys, would put "login_text_option" first and fail here.
        QCOMPARE(request.body, QByteArray(R"({"name":"Hi there","login_text_option":"Hi there"})"));
        QCOMPARE(request.bearerToken(), kToken);
        // The default answer of init() carries "G-1" and a single coupon.
        QCOMPARE(KioskStorage::loadGuestRef().value_or(QString()), QStringLiteral("G-1"));
        QCOMPARE(KioskStorage::loadCoupons().size(), 1);

        auto *getStarted = qobject_cast<GetStartedScreenState *>(f.nav->top()->state);
        QVERIFY(getStarted);
        QTest::qWait(10); // its one-time check after appearing: two types, no skip
        QCOMPARE(f.nav->currentScreenName(), GetStartedScreenState::kRouteName);
        getStarted->goToMenu(OrderType::Takeaway);
        QCOMPARE(f.nav->currentScreenName(), QStringLiteral("Menu Screen"));
        // Home, Get Started and the menu: nothing was replaced on the way, so going back passes
        // through both.
        QCOMPARE(f.nav->depth(), 3);
        QCOMPARE(f.nav->top()->state->property("orderType").toInt(), 1);
        QCOMPARE(f.nav->top()->view, QStringLiteral("TakeawayMenuScreen"));
        QCOMPARE(f.nav->top()->transition, RouteTransition::fade(350));
    }

    void loyaltyYesOnlyClosesTheSheet()
    {
        KioskConfig::setGuestUserEnabled(true);
        KioskConfig::setLoginUserEnabled(true);
        Presenter::instance()->setResponder([](int, const PresenterRequest &r) {
            if (auto *sheet = qobject_cast<LoyaltyModalState *>(r.state.data()))
                QTimer::singleShot(0, sheet, [sheet] { sheet->yes(); });
        });
        HomeScreenState *home = f.openHome();
        QTRY_VERIFY(MenuCacheService::instance()->isReady());
        home->orderNow();
        QTRY_VERIFY(!loyaltySheetOpen());
        // Nothing is expected to happen, so there is no condition to wait for. The pause gives a
        // wrongly started registration or change of screen time to show up before the checks.
        QTest::qWait(20);
        QCOMPARE(f.nav->currentScreenName(), HomeScreenState::kRouteName);
        QCOMPARE(f.backend->count(kGuestPath), 0);
        QVERIFY(!KioskStorage::loadGuestRef().has_value());
    }

    // The two fields are treated differently. A missing or empty reference leaves the stored "OLD"
    // in place, while missing or malformed coupons still replace the stored list, with an empty
    // one.
    void registrationAnswerIsStored_data()
    {
        QTest::addColumn<QJsonObject>("answer");
        QTest::addColumn<QString>("guestRef");
        QTest::addColumn<int>("coupons");
        const QJsonArray two{QJsonObject{{"coupon_code", "A"}}, QJsonObject{{"coupon_code", "B"}}};
        QTest::newRow("text reference and coupons") << guestAnswer("G-7", two) << "G-7" << 2;
        // The reference is stored as text, so the number 42 is read back as "42".
        QTest::newRow("numeric reference") << guestAnswer(42, two) << "42" << 2;
        QTest::newRow("no reference keeps the old one") << guestAnswer(QJsonValue::Undefined, two) << "OLD" << 2;
        QTest::newRow("empty reference keeps the old one") << guestAnswer("", two) << "OLD" << 2;
        QTest::newRow("no coupons replaces them with none") << guestAnswer("G-8", QJsonValue::Undefined) << "G-8" << 0;
        QTest::newRow("coupons not a list") << guestAnswer("G-9", "WELCOME10") << "G-9" << 0;
    }

    void registrationAnswerIsStored()
    {
        QFETCH(QJsonObject, answer);
        QFETCH(QString, guestRef);
        QFETCH(int, coupons);
        KioskStorage::saveGuestRef(QStringLiteral("OLD"));
        // Three old coupons, because the rows expect 2 or 0: a list left in place, or added to,
        // would give a different count.
        KioskStorage::saveCoupons({QVariantMap{{"coupon_code", "OLD1"}}, QVariantMap{{"coupon_code", "OLD2"}},
                                   QVariantMap{{"coupon_code", "OLD3"}}});
        f.backend->on("POST", kGuestPath, FakeAnswer::ok(answer));
        // Only the guest flag is set, so orderNow() registers at once and no sheet has to be
        // answered.
        KioskConfig::setGuestUserEnabled(true);
        HomeScreenState *home = f.openHome();
        QTRY_VERIFY(MenuCacheService::instance()->isReady());
        home->orderNow();
        QTRY_COMPARE(f.nav->currentScreenName(), GetStartedScreenState::kRouteName);
        QCOMPARE(KioskStorage::loadGuestRef().value_or(QString()), guestRef);
        QCOMPARE(KioskStorage::loadCoupons().size(), coupons);
    }

    // "shown" selects which checks the test makes, and "message" is read only for the snack bar
    // rows. The expired session shows nothing from this flow, yet it too must keep the customer on
    // the home screen.
    void failedRegistrationStaysOnTheHomeScreen_data()
    {
        QTest::addColumn<FakeAnswer>("answer");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QString>("message"); // the snack bar's
        QTest::newRow("refused by the backend") << FakeAnswer::failure("Guests are not allowed here", 422) << "snackbar"
                                                << "Guests are not allowed here";
        // A refusal is a refusal even when it gives no reason: the customer does not go on unregistered.
        QTest::newRow("refused without a reason") << FakeAnswer::failure("", 422) << "snackbar"
                                                  << "An unexpected error occurred. Please try again.";
        QTest::newRow("connection broken") << FakeAnswer::drop() << "offline" << "";
        QTest::newRow("session expired") << FakeAnswer::failure("Unauthenticated.", 401) << "nothing" << "";
    }

    void failedRegistrationStaysOnTheHomeScreen()
    {
        QFETCH(FakeAnswer, answer);
        QFETCH(QString, shown);
        QFETCH(QString, message);
        // A reference from earlier makes it visible if a failed registration clears or overwrites
        // what is stored.
        KioskStorage::saveGuestRef(QStringLiteral("OLD"));
        f.backend->on("POST", kGuestPath, answer);
        KioskConfig::setGuestUserEnabled(true);
        HomeScreenState *home = f.openHome();
        QTRY_VERIFY(MenuCacheService::instance()->isReady());
        QSignalSpy finished(home, &HomeScreenState::orderNowFinished);
        home->orderNow();
        // The flow reports its end on failure as well, exactly once; only the screen and the
        // stored reference tell the outcome.
        QTRY_COMPARE(finished.count(), 1);

        QCOMPARE(f.nav->currentScreenName(), HomeScreenState::kRouteName);
        QVERIFY(home->orderNowEnabled());
        QCOMPARE(KioskStorage::loadGuestRef().value_or(QString()), QStringLiteral("OLD"));
        const QList<PresenterRequest> history = shownRequests();
        if (shown == QLatin1String("snackbar")) {
            QCOMPARE(history.size(), 1);
            QCOMPARE(history.first().tag, QString::fromLatin1(ErrorHandler::kErrorSnackBarTag));
            QCOMPARE(history.first().message, message);
        } else if (shown == QLatin1String("offline")) {
            // Being offline shows in the configuration flag and the error handler's overlay, so
            // these are asked instead of the presenter's history.
            QVERIFY(KioskConfig::internetOffline());
            QVERIFY(ErrorHandler::offlineOverlayVisible());
        } else {
            QVERIFY(history.isEmpty());
        }
    }

    void failedRegistrationFromTheSheetKeepsItOpen()
    {
        f.backend->on("POST", kGuestPath, FakeAnswer::failure("Try later", 500));
        KioskConfig::setGuestUserEnabled(true);
        KioskConfig::setLoginUserEnabled(true);
        // A QPointer turns null when its object is deleted, which is how the last check sees that
        // the closed sheet's state is really gone.
        QPointer<LoyaltyModalState> sheet;
        // Only remembers the sheet and leaves it unanswered, so the test can tap "No" itself and
        // look at the state in between.
        Presenter::instance()->setResponder([&sheet](int, const PresenterRequest &r) {
            if (auto *s = qobject_cast<LoyaltyModalState *>(r.state.data()))
                sheet = s;
        });
        HomeScreenState *home = f.openHome();
        QTRY_VERIFY(MenuCacheService::instance()->isReady());
        home->orderNow();
        QTRY_VERIFY(sheet);
        sheet->no();
        QVERIFY(sheet->isRegistering());
        sheet->no(); // a second tap while registering does nothing
        QTRY_VERIFY(!sheet->isRegistering());
        // Two taps but one request: the second was ignored, not queued until the first had failed.
        QCOMPARE(f.backend->count(kGuestPath), 1);
        QVERIFY(sheet->isOpen());
        QCOMPARE(presenterTags(), (QStringList{LoyaltyModalState::kTag, QString::fromLatin1(ErrorHandler::kErrorSnackBarTag)}));
        QCOMPARE(shownRequests().last().message, QStringLiteral("Try later"));
        QCOMPARE(f.nav->currentScreenName(), QStringLiteral("Unknown"));

        // Dismissed: the customer is back on the home screen, the sheet's state goes.
        Presenter::instance()->close(sheet->requestId());
        // The name is right as soon as close() returns, while the state may be deleted a little
        // later, hence the retrying check after it.
        QCOMPARE(f.nav->currentScreenName(), HomeScreenState::kRouteName);
        QTRY_VERIFY(!sheet);
    }

    // The held requests are released one at a time, which makes the point between the first and
    // the second category observable. The second request comes only after the first is answered.
    void menuWaitCoversBothFirstCategories()
    {
        f.backend->on("GET", kMenuPath, FakeAnswer::hang());
        HomeScreenState *home = f.openHome();
        // Makes sure the first fetch is under way and unanswered when the customer orders, so the
        // flow has to wait.
        QVERIFY(f.backend->waitForRequests(kMenuPath));
        home->orderNow();
        QVERIFY(home->isLoadingMenu());
        QVERIFY(!home->orderNowEnabled());

        QVERIFY(f.backend->releaseHeld(kMenuPath, FakeAnswer::ok(firstCategory(1))));
        QVERIFY(f.backend->waitForRequests(kMenuPath, 2));
        QTest::qWait(20);
        QVERIFY(home->isLoadingMenu()); // takeaway is there, eat in is not yet
        QVERIFY(f.backend->releaseHeld(kMenuPath, FakeAnswer::ok(firstCategory(2))));
        QTRY_COMPARE(f.nav->currentScreenName(), GetStartedScreenState::kRouteName);
        QVERIFY(!home->isLoadingMenu());
    }

    // The counterpart of the wait for both categories: here the takeaway menu is already cached
    // when the customer orders, so the eat-in request may hang without holding anyone up.
    void noWaitOnceTheTakeawayMenuIsCached()
    {
        f.backend->on("GET", kMenuPath, [](const FakeRequest &r) {
            const int orderType = r.query.queryItemValue(QStringLiteral("order_type")).toInt();
            // Only order type 1 is answered. Any other value, and a missing parameter, which
            // toInt() reads as 0, is left hanging.
            return orderType == 1 ? FakeAnswer::ok(firstCategory(1)) : FakeAnswer::hang();
        });
        HomeScreenState *home = f.openHome();
        QTRY_VERIFY(MenuCacheService::instance()->isReady());
        QSignalSpy loading(home, &HomeScreenState::isLoadingMenuChanged);
        home->orderNow();
        // Checked without retrying: Get Started has to be reached within the call, and the loading
        // flag must not change even briefly.
        QCOMPARE(f.nav->currentScreenName(), GetStartedScreenState::kRouteName);
        QCOMPARE(loading.count(), 0);
    }

    // A menu that cannot be fetched does not hold the customer on the home screen: the failure
    // releases the wait and the flow goes on to Get Started.
    void failedFirstFetchEndsTheWaitLikeASuccess()
    {
        f.backend->on("GET", kMenuPath, FakeAnswer::failure("Server error", 500));
        HomeScreenState *home = f.openHome();
        home->orderNow();
        QTRY_COMPARE(f.nav->currentScreenName(), GetStartedScreenState::kRouteName);
        QVERIFY(!home->isLoadingMenu());
    }

    void menuWaitIsBounded()
    {
        f.backend->on("GET", kMenuPath, FakeAnswer::hang());
        HomeScreenState *home = f.openHome();
        QSignalSpy finished(home, &HomeScreenState::orderNowFinished);
        home->orderNow();
        QVERIFY(home->isLoadingMenu());
        // 30 s, shortened: not an endless "Please wait", but the error and the home screen.
        QVERIFY(finished.wait(TimeScale::scaled(HomeScreenState::kMenuWaitTimeoutMs) * 10));
        QVERIFY(!home->isLoadingMenu());
        QVERIFY(home->orderNowEnabled());
        QCOMPARE(f.nav->currentScreenName(), HomeScreenState::kRouteName);
        QCOMPARE(presenterTags(), QStringList{QString::fromLatin1(ErrorHandler::kErrorSnackBarTag)});
        QCOMPARE(shownRequests().first().message, HomeScreenState::kMenuWaitTimeoutText);
    }

    // The home screen leaves the stack while its flow still waits for the menu. The categories
    // arriving afterwards must not bring Get Started up over the out-of-order screen.
    void replacedStackDuringTheWaitEndsTheFlow()
    {
        f.backend->on("GET", kMenuPath, FakeAnswer::hang());
        HomeScreenState *home = f.openHome();
        QVERIFY(f.backend->waitForRequests(kMenuPath));
        home->orderNow();
        QVERIFY(home->isLoadingMenu());
        // From here on the test leaves the home pointer alone, since the screen it belongs to has
        // been taken off the stack.
        f.shell->navigateSafe(Screen::OutOfOrder);
        QVERIFY(f.backend->releaseHeld(kMenuPath, FakeAnswer::ok(firstCategory(1))));
        QVERIFY(f.backend->waitForRequests(kMenuPath, 2));
        QVERIFY(f.backend->releaseHeld(kMenuPath, FakeAnswer::ok(firstCategory(2))));
        // Both categories have to be in before the result means anything: this is the moment at
        // which a flow still alive would go on. The pause after it gives such a late step time to
        // happen.
        QTRY_VERIFY(MenuCacheService::instance()->isFirstCategoryReady(2));
        QTest::qWait(50);
        QCOMPARE(f.nav->currentScreenName(), QStringLiteral("Out of Order Screen"));
        QCOMPARE(f.nav->depth(), 1);
    }

private:
    // One fixture object for all tests, set up and taken down around each by init() and cleanup().
    ScreenFixture f;
};

// Creates the application object first; the timers, the signals across the event loop and the
// retrying checks depend on it.
QTEST_MAIN(TestOrderNow)
#include "tst_order_now.moc"
