// The staff door: the not-activated dialog, the PIN sheet, the control panel with the idle timer
// paused, and the offline overlay's bypass, which is always switched off when the visit ends.

#include "support/process_state.h"
#include "core/navigator.h"
#include "staff/control_panel_screen_state.h"
#include "staff/staff_permissions.h"
#include "core/kiosk_config.h"
#include "core/kiosk_storage.h"
#include "core/presenter.h"
#include "core/time_scale.h"
#include "fakes/fake_staff_auth.h"
#include "core/inactivity_service.h"
#include "core/kiosk_api.h"
#include "shell/error_handler.h"
#include "staff/control_panel_pin_dialog.h"
#include "shell/staff_door.h"
#include "components/virtual_keyboard_controller.h"

#include <QPointer>
#include <QtTest>

using namespace kelvo;

namespace {

// Goes into both the fake backend's accounts and the sessions that the login tests save, so the
// two sides agree on the token.
const QString kToken = QStringLiteral("tok-door-1");
const QString kAdminPin = QStringLiteral("2468");

// Types on a temporary keyboard attached to the sheet's own PIN controller, one key press per
// character. No submit key follows, so the login has to start from the digits themselves. The
// sheet must not be null, and the login may still be running when this returns.
void typePin(ControlPanelPinDialogState *sheet, const QString &pin)
{
    VirtualKeyboardController pad(sheet->pinController(), true);
    for (const QChar c : pin)
        pad.pressKey(QString(c));
}

// Returns null for a request that is not the PIN sheet, such as the not-activated dialog, so a
// responder can use the result as a test. The tag is compared first and the cast then confirms the
// type of the state.
ControlPanelPinDialogState *pinSheetOf(const PresenterRequest &request)
{
    if (request.tag != ControlPanelPinDialogState::kTag)
        return nullptr;
    return qobject_cast<ControlPanelPinDialogState *>(request.state.data());
}

} // namespace

// Each test plays the staff member through a Presenter responder, runs the door, then checks the
// route stack, the idle timer and the overlay bypass. Those services are process-wide, so init()
// and cleanup() rebuild them around each test. Responders act through a zero timer, which lets the
// request finish opening before it is answered or typed into.
class TestStaffDoor : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        TimeScale::setFactorForTests(0.01);
    }

    // The order matters: old process state goes first, and the backend must be listening before
    // its address can be read and handed to KioskApi. A failed start leaves init() early, and
    // QtTest then does not run the test body.
    void init()
    {
        test::resetProcessState();
        KioskStorage::clear();
        // The panel's configuration refresh is counted, not sent.
        ControlPanelScreenState::setConfigRefresherForTests([this]() -> QCoro::Task<void> {
            ++m_refreshes;
            co_return;
        });
        m_backend = std::make_unique<FakeBackend>();
        QVERIFY(m_backend->start());
        KioskApi::setApiRootForTests(m_backend->apiRoot().toString());
        // The two PINs differ, so typing the admin PIN can only match the admin account. The
        // "0000" used in noLogin() matches neither.
        FakeStaffAccounts accounts;
        accounts.token = kToken;
        accounts.adminPin = kAdminPin;
        accounts.staffPin = QStringLiteral("1357");
        installStaffAuth(*m_backend, accounts);

        m_nav = std::make_unique<Navigator>();
        // Home sits at the bottom of the stack, so a depth of 1 with Home on top later means that
        // the visit opened nothing.
        m_nav->push(makeScreenRoute(Screen::Home));
        // A bare QObject is enough, because the tests use the caller just for its lifetime.
        // Resetting it plays a screen that goes away in the middle of a visit.
        m_screen = std::make_unique<QObject>(); // the calling screen's state
        // The menu screen's idle timer is running when staff come in.
        InactivityService::current()->start([] {});
    }

    // Requests still open go first, while the navigator and the caller they may refer to exist.
    // The backend goes last of the members.
    void cleanup()
    {
        Presenter::resetForTests();
        m_nav.reset();
        m_screen.reset();
        m_backend.reset();
        // No event loop runs between the tests, so objects handed to deleteLater() would otherwise
        // linger into the next one. The null receiver means the deferred deletes of any object are
        // carried out.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // The rows vary two things: why the kiosk has no usable token, and how the dialog is closed.
    // An answer is the index of a button, so 0 is Cancel and 1 is Activate, while kDismissed is a
    // tap outside.
    void notActivated_data()
    {
        QTest::addColumn<QVariantMap>("session"); // empty: no session at all
        QTest::addColumn<int>("answer");
        QTest::addColumn<bool>("activationShown");

        // A token made of spaces counts as no token, although the key is there and the text is not
        // empty.
        const QVariantMap blank{{"data", QVariantMap{{"token", "   "}}}};
        const QVariantMap noToken{{"data", QVariantMap{{"kiosk_id", 3}}}};
        // Unlike noToken, the key exists here and holds a null value. Both must lead to the
        // dialog.
        const QVariantMap nullToken{{"data", QVariantMap{{"token", QVariant::fromValue(nullptr)}}}};
        // The token cannot be looked up inside a text. The admin PIN stored beside it must not
        // make the kiosk count as activated.
        const QVariantMap dataNotMap{{"data", QStringLiteral("x")}, {"admin_pin", kAdminPin}};
        QTest::newRow("no session, Activate") << QVariantMap() << 1 << true;
        QTest::newRow("no session, Cancel") << QVariantMap() << 0 << false;
        // The cast gives the value the exact type of the "answer" column, which QtTest checks when
        // a row is filled.
        QTest::newRow("no session, tap outside") << QVariantMap() << int(Presenter::kDismissed) << false;
        QTest::newRow("blank token, Activate") << blank << 1 << true;
        QTest::newRow("no token") << noToken << 0 << false;
        QTest::newRow("null token") << nullToken << 1 << true;
        QTest::newRow("data not a map") << dataNotMap << 1 << true;
    }

    void notActivated()
    {
        QFETCH(QVariantMap, session);
        QFETCH(int, answer);
        QFETCH(bool, activationShown);
        // An empty map stands for a kiosk that never stored a session, so nothing is saved rather
        // than an empty session.
        if (!session.isEmpty())
            KioskStorage::save(session);
        KioskConfig::setInternetOffline(true);
        ErrorHandler::showOfflinePopup();
        // The menu goes over Home, which makes the depth 2. Cancel must leave it at 2, while
        // Activate must bring it down to 1.
        m_nav->push(makeScreenRoute(Screen::TakeawayMenu));

        bool bypassWhileOpen = false;
        // Runs while the dialog is open, so the bypass is sampled in the middle of the visit. The
        // locals are captured by reference, which works because waitFor() returns only after the
        // door has finished.
        Presenter::instance()->setResponder([&](int id, const PresenterRequest &request) {
            bypassWhileOpen = ErrorHandler::bypassingOffline() && !ErrorHandler::offlineOverlayVisible();
            // The id and the answer are copied, because the parameter is gone by the time the
            // timer fires.
            QTimer::singleShot(0, [id, answer] { Presenter::instance()->answer(id, answer); });
            Q_UNUSED(request);
        });
        QCoro::waitFor(showControlPanelPin(m_screen.get()));

        const auto &history = Presenter::instance()->history();
        // One request in total: the PIN sheet must not follow the dialog, whatever the answer was.
        QCOMPARE(history.size(), 1);
        QCOMPARE(history.first().kind, PresenterRequest::Kind::Dialog);
        QCOMPARE(history.first().title, QStringLiteral("Kiosk Not Activated"));
        QCOMPARE(history.first().message,
                 QStringLiteral("This kiosk is not activated. Please activate it before accessing the Control Panel."));
        // The order is part of the contract, since the answer is an index into this list.
        QCOMPARE(history.first().buttons, (QStringList{"Cancel", "Activate"}));
        QVERIFY(bypassWhileOpen);
        if (activationShown) {
            // Activation replaces the whole stack, Home included, so there is no screen left to go
            // back to.
            QCOMPARE(m_nav->depth(), 1);
            QCOMPARE(m_nav->currentScreenName(), QStringLiteral("Activation Screen"));
            QCOMPARE(m_nav->top()->transition, RouteTransition::fade(300));
        } else {
            QCOMPARE(m_nav->depth(), 2);
            QCOMPARE(m_nav->currentScreenName(), QStringLiteral("Menu Screen"));
        }
        // The visit is over: the overlay is back while the kiosk is offline.
        QVERIFY(!ErrorHandler::bypassingOffline());
        QVERIFY(ErrorHandler::offlineOverlayVisible());
        // The dialog leaves the idle timer alone; the menu screen stops it when activation takes
        // its place.
        QCOMPARE(InactivityService::current()->isEnabled(), !activationShown);
    }

    // The answer is Activate, yet the caller no longer exists when it arrives. Home has to stay on
    // top, and the bypass still has to be switched off.
    void activateAfterTheCallerWentDoesNothing()
    {
        Presenter::instance()->setResponder([this](int id, const PresenterRequest &) {
            QTimer::singleShot(0, [this, id] {
                // The caller goes before the answer is given, so the door resumes with it already
                // gone.
                m_screen.reset();
                Presenter::instance()->answer(id, 1);
            });
        });
        QCoro::waitFor(showControlPanelPin(m_screen.get()));
        QCOMPARE(m_nav->depth(), 1);
        QCOMPARE(m_nav->currentScreenName(), QStringLiteral("Home Screen"));
        QVERIFY(!ErrorHandler::bypassingOffline());
    }

    // A login opens the panel over the caller with the idle timer paused; closing the panel
    // resumes it with a fresh count and lets the overlay back.
    void loginOpensThePanel()
    {
        KioskStorage::save({{"data", QVariantMap{{"token", kToken}}}});
        KioskConfig::setKioskName(QStringLiteral("Front Till"));
        bool idleRanUnderTheSheet = false;
        QString kioskName;
        // The responder gives no answer of its own: an accepted PIN has to close the sheet. The
        // idle timer is sampled here, because it may pause only once the panel opens and not under
        // the sheet.
        Presenter::instance()->setResponder([&](int, const PresenterRequest &request) {
            if (ControlPanelPinDialogState *sheet = pinSheetOf(request)) {
                idleRanUnderTheSheet = InactivityService::current()->isEnabled()
                    && InactivityService::current()->isCounting();
                kioskName = request.properties.value(QStringLiteral("kioskName")).toString();
                // The sheet belongs to the request and could be gone before the timer fires. The
                // guard then turns null and nothing is typed.
                QPointer<ControlPanelPinDialogState> guard(sheet);
                QTimer::singleShot(0, [guard] {
                    if (guard)
                        typePin(guard, kAdminPin);
                });
            }
        });
        // The task is kept rather than waited for, because it stays pending as long as the panel
        // is open, and this test has to close the panel itself.
        auto door = showControlPanelPin(m_screen.get());
        QTRY_COMPARE(m_nav->currentScreenName(), QStringLiteral("Control Panel Screen"));
        QVERIFY(idleRanUnderTheSheet);
        QCOMPARE(kioskName, QStringLiteral("Front Till"));
        QCOMPARE(m_nav->depth(), 2);
        QCOMPARE(m_nav->top()->transition, RouteTransition::fade(300));
        QCOMPARE(m_nav->top()->view, QStringLiteral("ControlPanelScreen"));
        auto *panel = qobject_cast<ControlPanelScreenState *>(m_nav->top()->state.data());
        QVERIFY(panel);
        QVERIFY(!panel->requirePaymentSetup());
        QVERIFY(!panel->kioskData().has_value());
        // Logged in as admin with the backend's answer: no permissions given, none stored.
        QCOMPARE(KioskConfig::permissions(), StaffPermissions::allGranted());
        // The PIN just typed is stored as the admin PIN. A missing one compares as an empty text
        // and fails the check, instead of reading an empty optional.
        QCOMPARE(KioskStorage::loadAdminPin().value_or(QString()), kAdminPin);

        QVERIFY(!InactivityService::current()->isEnabled());
        QVERIFY(!InactivityService::current()->isCounting());
        // The door is still inside the visit, which is why the timer stays paused and the bypass
        // stays on.
        QVERIFY(!door.isReady());

        // Going offline while the panel is open keeps the overlay away.
        KioskConfig::setInternetOffline(true);
        // These are the two steps that raise the overlay in overlayLongPressOpensTheDoor(), so its
        // absence here is due to the bypass.
        ErrorHandler::applyOfflineFlag(true);
        QVERIFY(ErrorHandler::bypassingOffline());
        QVERIFY(!ErrorHandler::offlineOverlayVisible());

        // The panel's back rule closes it (card payment is off).
        panel->handleBack();
        // The door finishes its work after the panel has closed, so the checks below must wait for
        // the task and not just for the route.
        QTRY_VERIFY(door.isReady());
        QCOMPARE(m_nav->currentScreenName(), QStringLiteral("Home Screen"));
        QVERIFY(InactivityService::current()->isEnabled());
        QVERIFY(InactivityService::current()->isCounting());
        QVERIFY(!ErrorHandler::bypassingOffline());
        // Nothing raises the overlay again by hand: the kiosk went offline during the visit, and
        // ending the bypass is enough to show it.
        QVERIFY(ErrorHandler::offlineOverlayVisible());
    }

    // Closing the sheet without a login (Cancel, tap outside, after a refusal) opens nothing,
    // leaves the idle timer alone and switches the bypass off.
    void noLogin_data()
    {
        // An empty "typed" means that no PIN is entered, so the backend is never asked to log in.
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("byCancel");
        QTest::newRow("cancel") << "" << true;
        QTest::newRow("tap outside") << "" << false;
        QTest::newRow("refused, then cancel") << "0000" << true;
        QTest::newRow("refused, then tap outside") << "0000" << false;
    }

    void noLogin()
    {
        QFETCH(QString, typed);
        QFETCH(bool, byCancel);
        // A session with a token gets past the activation check, so the door shows the PIN sheet.
        KioskStorage::save({{"data", QVariantMap{{"token", kToken}}}});
        KioskConfig::setInternetOffline(true);
        QString error;
        Presenter::instance()->setResponder([&](int id, const PresenterRequest &request) {
            ControlPanelPinDialogState *sheet = pinSheetOf(request);
            QVERIFY(sheet);
            QPointer<ControlPanelPinDialogState> guard(sheet);
            // The guard and the id are copied because they belong to the responder call, which has
            // ended when this runs. The other names refer to locals of the test, which is still
            // waiting for the door.
            QTimer::singleShot(0, [&, guard, id] {
                if (!typed.isEmpty()) {
                    typePin(guard, typed);
                    // The refusal comes back later, so the message is read once loading has ended
                    // and before the sheet is closed.
                    QTRY_VERIFY(!guard->isLoading());
                    error = guard->errorMessage();
                }
                // Cancel goes through the sheet's own method, while a tap outside is answered by
                // the Presenter. Both must end the visit in the same way.
                if (byCancel)
                    guard->cancel();
                else
                    Presenter::instance()->answer(id, Presenter::kDismissed);
            });
        });
        QCoro::waitFor(showControlPanelPin(m_screen.get()));
        if (!typed.isEmpty())
            QCOMPARE(error, QStringLiteral("Invalid PIN. Please try again."));
        QCOMPARE(m_nav->depth(), 1);
        QVERIFY(Presenter::instance()->openIds().isEmpty());
        QVERIFY(InactivityService::current()->isEnabled());
        QVERIFY(InactivityService::current()->isCounting());
        QVERIFY(!ErrorHandler::bypassingOffline());
        // A backend answer clears the offline flag; without one the overlay is back.
        QCOMPARE(KioskConfig::internetOffline(), typed.isEmpty());
        // With "0000" the refusal is itself an answer from the backend, so the kiosk counts as
        // online and there is no overlay to bring back.
        QCOMPARE(ErrorHandler::offlineOverlayVisible(), typed.isEmpty());
    }

    // The PIN is correct, as in loginOpensThePanel(), and only the missing caller keeps the panel
    // from opening. The idle timer must therefore not be left paused.
    void callerGoneBeforeTheLoginEndsOpensNothing()
    {
        KioskStorage::save({{"data", QVariantMap{{"token", kToken}}}});
        Presenter::instance()->setResponder([this](int, const PresenterRequest &request) {
            QPointer<ControlPanelPinDialogState> guard(pinSheetOf(request));
            QTimer::singleShot(0, [this, guard] {
                // Typing starts the login and the caller goes within the same event, so the login
                // ends without it.
                typePin(guard, kAdminPin);
                m_screen.reset();
            });
        });
        QCoro::waitFor(showControlPanelPin(m_screen.get()));
        QCOMPARE(m_nav->depth(), 1);
        QVERIFY(InactivityService::current()->isEnabled());
        QVERIFY(!ErrorHandler::bypassingOffline());
    }

    // The sheet on its own (the start-up screen's payment setup path): true only after a login.
    void sheetAloneAnswersTrueOnlyAfterALogin()
    {
        KioskStorage::save({{"data", QVariantMap{{"token", kToken}}}});
        Presenter::instance()->setResponder([](int, const PresenterRequest &request) {
            QPointer<ControlPanelPinDialogState> guard(pinSheetOf(request));
            QTimer::singleShot(0, [guard] { typePin(guard, kAdminPin); });
        });
        QVERIFY(QCoro::waitFor(showControlPanelPinDialog(QStringLiteral("Kiosk"))));
        // The sheet by itself just reports the result. Opening the panel after a login is the
        // door's part.
        QCOMPARE(m_nav->depth(), 1);

        // Replaces the first responder. This one closes the sheet without typing, so the second
        // call must give false.
        Presenter::instance()->setResponder([](int id, const PresenterRequest &) {
            QTimer::singleShot(0, [id] { Presenter::instance()->answer(id, 0); });
        });
        QVERIFY(!QCoro::waitFor(showControlPanelPinDialog(QStringLiteral("Kiosk"))));
    }

    // The offline overlay's long press goes through the door once it is installed.
    void overlayLongPressOpensTheDoor()
    {
        installStaffDoor();
        KioskConfig::setInternetOffline(true);
        ErrorHandler::applyOfflineFlag(true);
        // Confirms that the overlay is up first, otherwise finding it hidden inside the responder
        // would prove nothing.
        QVERIFY(ErrorHandler::offlineOverlayVisible());
        int opened = 0;
        Presenter::instance()->setResponder([&](int id, const PresenterRequest &request) {
            ++opened;
            QCOMPARE(request.title, QStringLiteral("Kiosk Not Activated"));
            QVERIFY(!ErrorHandler::offlineOverlayVisible());
            QTimer::singleShot(0, [id] { Presenter::instance()->answer(id, 0); });
        });
        ErrorHandler::instance()->longPressLogoSpot();
        // Both conditions are needed: the list of open requests is also empty before the dialog
        // appears, so the count shows that it opened once and then closed.
        QTRY_VERIFY(opened == 1 && Presenter::instance()->openIds().isEmpty());
        // The door switches the bypass off after the dialog has closed, so the overlay may come
        // back a little later.
        QTRY_VERIFY(ErrorHandler::offlineOverlayVisible());
        QVERIFY(!ErrorHandler::bypassingOffline());
    }

    // QML screens open the door through the StaffDoor singleton, without waiting.
    void qmlEntryOpensTheDoor()
    {
        int opened = 0;
        Presenter::instance()->setResponder([&](int id, const PresenterRequest &request) {
            ++opened;
            QCOMPARE(request.title, QStringLiteral("Kiosk Not Activated"));
            QTimer::singleShot(0, [id] { Presenter::instance()->answer(id, 1); });
        });
        StaffDoor door;
        door.open(m_screen.get());
        // Compared without waiting: the dialog is already requested when open() returns, and just
        // the rest of the visit runs later.
        QCOMPARE(opened, 1);
        QTRY_COMPARE(m_nav->currentScreenName(), QStringLiteral("Activation Screen"));
        QVERIFY(!ErrorHandler::bypassingOffline());
    }

private:
    int m_refreshes = 0;
    std::unique_ptr<FakeBackend> m_backend;
    std::unique_ptr<Navigator> m_nav;
    // The caller passed to the door. Some tests reset it halfway, and cleanup() accepts that.
    std::unique_ptr<QObject> m_screen;
};

// A core application is enough, since the screens are checked through their routes and states and
// no window is shown.
QTEST_GUILESS_MAIN(TestStaffDoor)
#include "tst_staff_door.moc"
