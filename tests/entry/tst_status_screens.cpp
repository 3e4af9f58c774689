// The status screens: the store-closed page's opening hours and branch clock, the out-of-order
// page's variants, dots and its way back to the splash.

#include "support/startup_fixture.h"

#include "shell/kiosk_shell.h"
#include "core/navigator.h"
#include "entry/out_of_order_screen_state.h"
#include "entry/store_closed_screen_state.h"

#include <QSignalSpy>
#include <QTimeZone>
#include <QtTest>

using namespace kelvo;
using namespace kelvo::test;

namespace {

// The fields are QVariants, so a row can hold numbers, texts or a null where a configuration could
// hold them too.
QVariantMap hours(const QVariant &day, const QVariant &start, const QVariant &end, const QVariant &status)
{
    return {{QStringLiteral("day"), day}, {QStringLiteral("start"), start}, {QStringLiteral("end"), end},
            {QStringLiteral("status"), status}};
}

// Wraps the fixture's data in the "data" envelope that KioskConfig::initialize() is given. Without
// names, the "name" key is removed from the kiosk, the branch and the vendor, not merely emptied.
QJsonObject configWithNames(Statuses statuses, bool names = true)
{
    QJsonObject data = configData(statuses);
    if (!names) {
        QJsonObject kiosk = data.value(QStringLiteral("kiosk")).toObject();
        kiosk.remove(QStringLiteral("name"));
        data.insert(QStringLiteral("kiosk"), kiosk);
        QJsonObject branch = data.value(QStringLiteral("branch")).toObject();
        branch.remove(QStringLiteral("name"));
        data.insert(QStringLiteral("branch"), branch);
        QJsonObject vendor = data.value(QStringLiteral("vendor")).toObject();
        vendor.remove(QStringLiteral("name"));
        data.insert(QStringLiteral("vendor"), vendor);
    }
    return QJsonObject{{QStringLiteral("data"), data}};
}

} // namespace

// The configuration and the clock are static and outlive a test, so init() resets both before each
// test and each data row.
class TestStatusScreens : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // The waits below also go through TimeScale::scaled(), so they shrink together with the
        // timers they wait for.
        TimeScale::setFactorForTests(0.01);
    }

    void init()
    {
        resetStartupState();
        // An empty function drops the clock an earlier test installed, which refers to a local
        // variable of that test.
        StoreClosedScreenState::setClockForTests({});
    }

    void formatHours_data()
    {
        QTest::addColumn<QVariantList>("entries");
        QTest::addColumn<QString>("text");
        const QString dash = QStringLiteral(" \u2013 ");

        // Both Monday ranges join on one line although Tuesday stands between them, so entries are
        // grouped by day and not just merged with their neighbour. Tuesday's false leaves no line
        // at all.
        QTest::newRow("two ranges on one day, a closed day left out")
            << QVariantList{hours("mon", "09:00", "14:00", true), hours("tue", "10:00", "20:00", false),
                            hours("mon", "17:00", "22:00", true)}
            << "Mon: 09:00" + dash + "14:00, 17:00" + dash + "22:00";
        // Wednesday stays first because it appears first; the week's order plays no part. The
        // range past midnight is printed as given and not split over two days.
        QTest::newRow("days in the order they first appear")
            << QVariantList{hours("wed", "11:00", "23:00", true), hours("mon", "12:00", "22:00", true),
                            hours("wed", "23:30", "01:00", true)}
            << "Wed: 11:00" + dash + "23:00, 23:30" + dash + "01:00\nMon: 12:00" + dash + "22:00";
        // Only the lower-case short names are turned into "Mon" and the like. "Monday" and "SUN"
        // pass through unchanged, and so does a time such as "9".
        QTest::newRow("other day names as written")
            << QVariantList{hours("Monday", "9", "17", true), hours("SUN", "10:00", "16:00", true)}
            << "Monday: 9" + dash + "17\nSUN: 10:00" + dash + "16:00";
        // The joining text puts the range and a line break after each of the first six names; the
        // last range is added by hand, so the text ends without a line break.
        QTest::newRow("all seven short names")
            << QVariantList{hours("mon", "a", "b", true), hours("tue", "a", "b", true), hours("wed", "a", "b", true),
                            hours("thu", "a", "b", true), hours("fri", "a", "b", true), hours("sat", "a", "b", true),
                            hours("sun", "a", "b", true)}
            << QStringList{"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"}.join(": a" + dash + "b\n") + ": a" + dash + "b";
        QTest::newRow("numbers shown as numbers") << QVariantList{hours("fri", 9, 17.5, true)} << "Fri: 9" + dash + "17.5";
        // The number 1, the texts "1" and "true" and a null all count as closed, so a check that
        // converts the value to a boolean would fail this row.
        QTest::newRow("only the boolean true opens a day")
            << QVariantList{hours("mon", "09:00", "17:00", 1), hours("tue", "09:00", "17:00", "1"),
                            hours("wed", "09:00", "17:00", "true"), hours("thu", "09:00", "17:00", QVariant())}
            << QString();
        QTest::newRow("no entries") << QVariantList{} << QString();
        // A text and a number in the list are skipped without an error, and the result is empty,
        // as for no entries.
        QTest::newRow("entries that are not objects") << QVariantList{QStringLiteral("mon 9-5"), 3} << QString();
    }

    void formatHours()
    {
        QFETCH(QVariantList, entries);
        QFETCH(QString, text);
        QCOMPARE(StoreClosedScreenState::formatHours(entries), text);
    }

    void branchTime_data()
    {
        QTest::addColumn<QDateTime>("now");
        QTest::addColumn<QString>("zone");
        QTest::addColumn<QString>("time");
        // A trailing Z gives a UTC instant and an offset such as +02:00 gives one with that
        // offset, so each row names an exact moment whatever the machine's zone.
        const auto utc = [](const char *iso) { return QDateTime::fromString(QString::fromLatin1(iso), Qt::ISODate); };

        // London is one hour ahead of UTC in July, so 12:30 becomes 13:30; the January row below
        // has no shift.
        QTest::newRow("London in summer time") << utc("2024-07-01T12:30:00Z") << "Europe/London" << "13:30";
        QTest::newRow("London in winter") << utc("2024-01-15T08:05:00Z") << "Europe/London" << "08:05";
        QTest::newRow("Tokyo, already the next day") << utc("2024-03-10T23:30:00Z") << "Asia/Tokyo" << "08:30";
        // Los Angeles changes to summer time on this very date, but only hours later. At this
        // instant it is still eight hours behind, so 03:15 becomes 19:15 on 9 March.
        QTest::newRow("Los Angeles, still the day before") << utc("2024-03-10T03:15:00Z") << "America/Los_Angeles" << "19:15";
        QTest::newRow("Kolkata, half an hour off, past midnight") << utc("2024-01-01T20:00:00Z") << "Asia/Kolkata" << "01:30";
        // The offset must be taken off first: 12:30 at +02:00 is 10:30 in UTC.
        QTest::newRow("a zone given in another zone's time") << utc("2024-07-01T12:30:00+02:00") << "UTC" << "10:30";
    }

    void branchTime()
    {
        QFETCH(QDateTime, now);
        QFETCH(QString, zone);
        QFETCH(QString, time);
        // These two checks tell a bad row, or a machine without the zone in its database, from a
        // wrong result; an unknown zone would otherwise quietly give local time.
        QVERIFY(now.isValid());
        QVERIFY(QTimeZone(zone.toUtf8()).isValid());
        QCOMPARE(StoreClosedScreenState::branchTime(now, zone), time);
    }

    // A zone the database lacks, or none, shows the machine's own time.
    void branchTimeFallsBackToLocalTime()
    {
        const QDateTime now = QDateTime::fromString(QStringLiteral("2024-07-01T12:30:00Z"), Qt::ISODate);
        const QString local = now.toLocalTime().toString(QStringLiteral("HH:mm"));
        // The program runs in a zone away from UTC (tests/entry/CMakeLists.txt), so that a clock
        // shown in UTC, or in the zone of the instant as given, cannot pass for the machine's time.
        QCOMPARE(local, QStringLiteral("08:30"));
        // An unknown name and an empty one must both give 08:30, four hours behind the 12:30 UTC
        // of the instant.
        QCOMPARE(StoreClosedScreenState::branchTime(now, QStringLiteral("Mars/Olympus_Mons")), local);
        QCOMPARE(StoreClosedScreenState::branchTime(now, QString()), local);
    }

    // The page reads the branch's zone and hours from the configuration, and its clock moves on.
    void storeClosedFollowsTheClockAndTheConfiguration()
    {
        // JSON objects are copied out, so each changed level has to be put back into the one above
        // it: branch into data, data into config.
        QJsonObject config = configWithNames({});
        QJsonObject data = config.value(QStringLiteral("data")).toObject();
        QJsonObject branch = data.value(QStringLiteral("branch")).toObject();
        branch.insert(QStringLiteral("timezone"), QStringLiteral("Asia/Tokyo"));
        branch.insert(QStringLiteral("is_open"), false);
        branch.insert(QStringLiteral("shop_opening_hours"),
                      QJsonArray{QJsonObject{{"day", "sat"}, {"start", "10:00"}, {"end", "18:00"}, {"status", true}}});
        data.insert(QStringLiteral("branch"), branch);
        config.insert(QStringLiteral("data"), data);
        KioskConfig::initialize(config);

        QDateTime now = QDateTime::fromString(QStringLiteral("2024-03-10T23:30:00Z"), Qt::ISODate);
        // The clock captures now by reference, so changing the variable later moves the time
        // without installing a new clock. It is in place before the state exists, so the first
        // reading already uses it.
        StoreClosedScreenState::setClockForTests([&now] { return now; });
        StoreClosedScreenState state;
        // 23:30 UTC plus Tokyo's nine hours is 08:30 on the next day.
        QCOMPARE(state.currentTime(), QStringLiteral("08:30"));
        QCOMPARE(state.openingHours(), QStringLiteral("Sat: 10:00 \u2013 18:00"));
        QCOMPARE(state.kioskName(), QStringLiteral("Front Kiosk"));
        QCOMPARE(state.vendorName(), QStringLiteral("Kelvo Pizza"));
        QCOMPARE(state.branchName(), QStringLiteral("High Street"));

        // 61 seconds carry the clock from 23:30:00 to 23:31:01, past a minute's edge. Nothing
        // tells the state about it, so its own timer has to read the clock again, within four
        // intervals.
        now = now.addSecs(61);
        QTRY_COMPARE_WITH_TIMEOUT(state.currentTime(), QStringLiteral("08:31"),
                                  TimeScale::scaled(StoreClosedScreenState::kClockIntervalMs) * 4);

        // No event loop runs between the spy and the check, so the signal must come from
        // initialize() itself and not from the clock's timer. More than one signal is allowed.
        QSignalSpy changed(&state, &StoreClosedScreenState::changed);
        branch.insert(QStringLiteral("shop_opening_hours"), QJsonArray{});
        data.insert(QStringLiteral("branch"), branch);
        config.insert(QStringLiteral("data"), data);
        KioskConfig::initialize(config);
        QVERIFY(changed.count() >= 1);
        QCOMPARE(state.openingHours(), QString());
    }

    void outOfOrderVariants_data()
    {
        QTest::addColumn<int>("kiosk");
        QTest::addColumn<int>("branch");
        QTest::addColumn<int>("vendor");
        QTest::addColumn<bool>("markedInactive");
        QTest::addColumn<QString>("title");
        // The statuses 0 and 2 lead to the same page, so 1 is the value that counts as active
        // here.
        QTest::newRow("branch status 0") << 1 << 0 << 1 << false << OutOfOrderScreenState::kUnavailableTitle;
        QTest::newRow("branch status 2") << 1 << 2 << 1 << false << OutOfOrderScreenState::kUnavailableTitle;
        QTest::newRow("vendor status 0") << 1 << 1 << 0 << false << OutOfOrderScreenState::kUnavailableTitle;
        QTest::newRow("all active, switched off by a 403") << 1 << 1 << 1 << true << OutOfOrderScreenState::kOutOfOrderTitle;
    }

    void outOfOrderVariants()
    {
        QFETCH(int, kiosk);
        QFETCH(int, branch);
        QFETCH(int, vendor);
        QFETCH(bool, markedInactive);
        QFETCH(QString, title);
        KioskConfig::initialize(configWithNames({kiosk, branch, vendor}));
        // The flag is set after the configuration, because applying one with all statuses 1 clears
        // it again.
        if (markedInactive)
            KioskConfig::setKioskInactive(true);
        OutOfOrderScreenState state;
        QCOMPARE(state.title(), title);
        // The expected message follows isUnavailable(), while the title comes from the row, so
        // together they check that both belong to the same variant.
        QCOMPARE(state.message(), state.isUnavailable() ? OutOfOrderScreenState::kUnavailableMessage
                                                        : OutOfOrderScreenState::kOutOfOrderMessage);
        QVERIFY(state.hasInfo());
    }

    void outOfOrderWithoutNamesLeavesTheCardOut()
    {
        // The branch's status 0 gives the unavailable page, which shows its card when names exist;
        // only the missing names can hide it here.
        KioskConfig::initialize(configWithNames({1, 0, 1}, false));
        OutOfOrderScreenState state;
        QVERIFY(!state.hasInfo());
    }

    // "Waiting for service to resume" with no dot, then one, two and three, and again.
    void outOfOrderDots()
    {
        OutOfOrderScreenState state;
        const QString base = OutOfOrderScreenState::kWaitingText;
        // The ticks are made by hand and no event loop runs, so the timer cannot slip in an extra
        // one. Four ticks from no dot give one, two, three and none again.
        QStringList seen{state.statusText()};
        for (int i = 0; i < 4; ++i) {
            state.tick();
            seen << state.statusText();
        }
        QCOMPARE(seen, (QStringList{base, base + ".", base + "..", base + "...", base}));

        // The timer drives it every 600 ms.
        QSignalSpy dots(&state, &OutOfOrderScreenState::dotsChanged);
        // The wait ends at the first signal; ten intervals are only the upper limit.
        QVERIFY(dots.wait(TimeScale::scaled(OutOfOrderScreenState::kDotIntervalMs) * 10));
    }

    // A page opened for a status the inactive flag does not follow leaves for the splash once a
    // configuration with all statuses 1 is applied; a page of a kiosk still not active stays.
    void outOfOrderReturnsToTheSplash_data()
    {
        QTest::addColumn<int>("branchAfter");
        QTest::addColumn<QString>("screen");
        QTest::newRow("all active again") << 1 << "Splash Screen";
        QTest::newRow("still status 2") << 2 << "Out of Order Screen";
        QTest::newRow("now status 0") << 0 << "Out of Order Screen";
    }

    void outOfOrderReturnsToTheSplash()
    {
        QFETCH(int, branchAfter);
        QFETCH(QString, screen);
        KioskConfig::initialize(configWithNames({1, 2, 1}));
        // Status 2 leaves the inactive flag clear, so the flag cannot be what brings the splash
        // back in this test.
        QVERIFY(!KioskConfig::kioskInactive());
        // A bare navigator without a shell: the page itself has to do the replacing.
        Navigator nav;
        nav.push(makeScreenRoute(Screen::OutOfOrder));
        // The spy starts after the push, so it counts only what the new configuration causes.
        QSignalSpy replaced(&nav, &Navigator::replacedAll);

        KioskConfig::initialize(configWithNames({1, branchAfter, 1}));
        QCOMPARE(nav.currentScreenName(), screen);
        // The depth is 1 in all rows: the splash takes the page's place and is not stacked on it.
        QCOMPARE(nav.depth(), 1);
        QCOMPARE(replaced.count(), screen == QLatin1String("Splash Screen") ? 1 : 0);
    }

    // When the inactive flag clears, the shell opens the splash; the page does not open another.
    void outOfOrderLeavesTheReturnToTheShell()
    {
        KioskShell shell;
        Navigator *nav = shell.createNavigator();
        KioskConfig::initialize(configWithNames({}));
        // Setting the flag makes the shell open the out-of-order page at once, before the next
        // line reads the name.
        KioskConfig::setKioskInactive(true);
        QCOMPARE(nav->currentScreenName(), QStringLiteral("Out of Order Screen"));
        // Made after the page has opened, so that earlier move is not counted.
        QSignalSpy replaced(nav, &Navigator::replacedAll);

        KioskConfig::initialize(configWithNames({}));
        QCOMPARE(nav->currentScreenName(), QStringLiteral("Splash Screen"));
        // A second replacement would leave the same screen name and depth; only this count shows
        // that the shell and the page did not both act.
        QCOMPARE(replaced.count(), 1);
        QCOMPARE(nav->depth(), 1);
    }
};

QTEST_MAIN(TestStatusScreens)
#include "tst_status_screens.moc"
