// The idle timer with its 30 s shortened through the time scale: touches postpone the callback,
// an expiry while offline does nothing, pause/resume/stop.
#include "core/kiosk_config.h"
#include "core/time_scale.h"
#include "core/inactivity_service.h"

#include <QElapsedTimer>
#include <QTest>

#include <optional>

using namespace kelvo;

namespace {
constexpr double kScale = 0.02; // 30 s -> 600 ms
int countdownMs()
{
    return TimeScale::scaled(InactivityService::kTimeoutMs);
}
} // namespace

class TestInactivityService : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        TimeScale::setFactorForTests(kScale);
        KioskConfig::resetForTests();
        // Each case its own timer, as each run of the app has.
        m_service.emplace();
        m_calls = 0;
    }

    void cleanup()
    {
        m_service.reset();
        TimeScale::setFactorForTests(1.0);
    }

    // A hold outlasts the resumes of sheets and dialogs opened meanwhile; release or stop ends it.
    void holdIgnoresResumesUntilReleased()
    {
        InactivityService *s = &*m_service;
        s->start([this] { ++m_calls; });
        s->hold();
        s->resume();
        s->reset();
        s->start([this] { ++m_calls; });
        QVERIFY(!s->isEnabled());
        QVERIFY(!s->isCounting());
        s->release();
        QVERIFY(s->isEnabled());
        QVERIFY(s->isCounting());
        s->hold();
        s->stop();
        QVERIFY(!s->isHeld());
        s->start([this] { ++m_calls; });
        QVERIFY(s->isCounting());
    }

    void disabledAtFirst()
    {
        InactivityService *s = &*m_service;
        QVERIFY(!s->isEnabled());
        s->reset();
        QVERIFY(!s->isCounting());
    }

    // Touching and dragging for longer than the countdown keeps postponing it; after the last
    // touch it runs once, and not again without a new touch.
    void touchesPostpone()
    {
        InactivityService *s = &*m_service;
        s->start([this] { ++m_calls; });
        QVERIFY(s->isEnabled());
        QVERIFY(s->isCounting());

        QElapsedTimer touching;
        touching.start();
        while (touching.elapsed() < 2 * countdownMs()) {
            QTest::qWait(countdownMs() / 6);
            s->reset();
            QCOMPARE(m_calls, 0);
        }
        QTRY_COMPARE_WITH_TIMEOUT(m_calls, 1, 10 * countdownMs());
        QVERIFY(!s->isCounting());
        QTest::qWait(2 * countdownMs());
        QCOMPARE(m_calls, 1);

        s->reset(); // the next touch starts a new countdown
        QTRY_COMPARE_WITH_TIMEOUT(m_calls, 2, 10 * countdownMs());
    }

    void expiryWhileOfflineDoesNothing()
    {
        InactivityService *s = &*m_service;
        KioskConfig::setInternetOffline(true);
        s->start([this] { ++m_calls; });
        QTRY_VERIFY_WITH_TIMEOUT(!s->isCounting(), 10 * countdownMs());
        QCOMPARE(m_calls, 0);

        // Back online: still nothing until the next touch or resume.
        KioskConfig::setInternetOffline(false);
        QTest::qWait(2 * countdownMs());
        QCOMPARE(m_calls, 0);
        QVERIFY(s->isEnabled());
        s->reset();
        QTRY_COMPARE_WITH_TIMEOUT(m_calls, 1, 10 * countdownMs());
    }

    void pauseAndResume()
    {
        InactivityService *s = &*m_service;
        s->start([this] { ++m_calls; });
        s->pause();
        QVERIFY(!s->isEnabled());
        QVERIFY(!s->isCounting());
        QVERIFY(s->hasCallback());
        s->reset(); // touches while paused do nothing
        QVERIFY(!s->isCounting());
        QTest::qWait(2 * countdownMs());
        QCOMPARE(m_calls, 0);

        s->resume();
        QVERIFY(s->isEnabled());
        QVERIFY(s->isCounting());
        QTRY_COMPARE_WITH_TIMEOUT(m_calls, 1, 10 * countdownMs());
    }

    void stopForgetsTheCallback()
    {
        InactivityService *s = &*m_service;
        s->start([this] { ++m_calls; });
        s->stop();
        QVERIFY(!s->isEnabled());
        QVERIFY(!s->hasCallback());
        s->resume(); // enabled again, but with nothing to call
        QVERIFY(s->isEnabled());
        QVERIFY(s->isCounting());
        QTRY_VERIFY_WITH_TIMEOUT(!s->isCounting(), 10 * countdownMs());
        QCOMPARE(m_calls, 0);
    }

    // The callback may stop the service or arm it again (the idle prompt pauses it).
    void callbackMayChangeTheService()
    {
        InactivityService *s = &*m_service;
        s->start([this, s] {
            ++m_calls;
            s->pause();
        });
        QTRY_COMPARE_WITH_TIMEOUT(m_calls, 1, 10 * countdownMs());
        QVERIFY(!s->isEnabled());
        QVERIFY(s->hasCallback());
    }

private:
    std::optional<InactivityService> m_service;
    int m_calls = 0;
};

QTEST_GUILESS_MAIN(TestInactivityService)
#include "tst_inactivity_service.moc"
