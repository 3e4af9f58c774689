// kelvo-update-helper on Linux, run as the kiosk runs it: an argument vector with awkward folder
// names, the wait for the old process, the swap, the rollback of a failed copy, and the start of
// the app from its install folder.
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Drives the real helper executable as a child process and judges it by its exit code, its log and
// the files it leaves behind. The tests that touch files build an install and a staging folder
// under a fresh temporary root, start the helper with an argument list, wait for it to exit and
// then read the results. Shell scripts stand in for the app, and the marker file they write shows
// which build was started. Where nothing may change, a snapshot of the install folder taken before
// the run is compared with one taken after it, with the marker left out.
const QString kHelper = QStringLiteral(KELVO_UPDATE_HELPER);
const QString kApp = QStringLiteral("kelvo-kiosk");
// Upper limit for one helper run, including its wait for the old process, so a helper that hangs
// fails the test.
constexpr int kHelperTimeoutMs = 20'000;

// Creates missing parent folders first, so tests can name nested paths directly. An existing file
// is truncated, and a failed open records a test failure and leaves this function.
void writeFile(const QString &path, const QByteArray &content, bool executable = false)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    QVERIFY2(f.open(QIODevice::WriteOnly | QIODevice::Truncate), qPrintable(path));
    f.write(content);
    f.close();
    // The execute bits are added to the permissions the new file already has, so its read and
    // write bits stay as they were.
    if (executable)
        f.setPermissions(f.permissions() | QFileDevice::ExeOwner | QFileDevice::ExeGroup | QFileDevice::ExeOther);
}

// The marker text for a file that cannot be opened keeps it apart from an empty one, so a
// comparison fails with a readable value.
QByteArray readFile(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return QByteArray("<missing>");
    return f.readAll();
}

// An app build that, when started, writes which build it is into "started-by-helper" in its
// current folder: so the test sees that it ran, which build ran, and from where.
QByteArray appScript(const QByteArray &build)
{
    // The redirect is relative, so the marker lands in whatever folder the helper starts the app
    // from. echo adds a newline, which is why build "new" is later compared with "new\n".
    return "#!/bin/sh\necho " + build + " > started-by-helper\n";
}

// Every file below dir with its content (folders as "<dir>").
QMap<QString, QByteArray> snapshot(const QString &dir)
{
    QMap<QString, QByteArray> files;
    // Hidden and system entries are listed too, so leftovers such as dot files also make two
    // snapshots differ.
    QDirIterator it(dir, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        // Keys are relative to dir, for example "data/menu.json", and the map is sorted, so the
        // order in which the folder is read has no effect on a comparison.
        const QString relative = QDir(dir).relativeFilePath(path);
        files.insert(relative, it.fileInfo().isDir() ? QByteArray("<dir>") : readFile(path));
    }
    return files;
}

bool waitForFile(const QString &path, int timeoutMs = 5000)
{
    QElapsedTimer timer;
    timer.start();
    // Existence alone is not enough: the shell creates the redirect target before echo writes to
    // it, so an empty file means the script is still at work.
    while (!QFileInfo::exists(path) || QFileInfo(path).size() == 0) {
        if (timer.elapsed() > timeoutMs)
            return false;
        QTest::qWait(50);
    }
    return true;
}

// The three paths handed to the helper for one test, all absolute because they begin with the
// temporary root.
struct Layout
{
    QString install;
    QString staging;
    QString log;
};

// The name goes into both the parent folder and the last part of each path. With "wait" the
// install folder is <root>/wait/install wait and the log is <root>/wait/run/update wait.log. The
// log file is not created here, but its folder exists because staging lies in the same "run"
// folder.
Layout makeLayout(const QString &root, const QString &name)
{
    Layout l;
    l.install = root + QLatin1Char('/') + name + QStringLiteral("/install ") + name;
    l.staging = root + QLatin1Char('/') + name + QStringLiteral("/run/staging ") + name;
    l.log = root + QLatin1Char('/') + name + QStringLiteral("/run/update ") + name + QStringLiteral(".log");
    QDir().mkpath(l.install);
    QDir().mkpath(l.staging);
    return l;
}

// The order is the helper's command line: pid, install folder, staging folder, program name, log
// file. QProcess passes each entry as one argument without a shell, so spaces and quotes need no
// escaping.
QStringList helperArguments(qint64 pid, const Layout &l, const QString &app = kApp)
{
    return {QString::number(pid), l.install, l.staging, app, l.log};
}

} // namespace

class TestUpdateHelper : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs this before the other tests and skips them if it fails, so a missing helper
    // shows up as one clear failure.
    void initTestCase()
    {
        QVERIFY2(QFileInfo(kHelper).isExecutable(), qPrintable(kHelper));
    }

    // Each name becomes part of a folder name, so a row must not contain a slash. The last row
    // would create a file called "pwned" if a shell ever expanded it.
    void swapsWithAwkwardFolderNames_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("space") << QStringLiteral("Program Files");
        QTest::newRow("quote") << QStringLiteral("it's");
        QTest::newRow("ampersand") << QStringLiteral("a&b & c");
        QTest::newRow("percent") << QStringLiteral("%TEMP% 100%");
        QTest::newRow("non-ASCII") << QStringLiteral("Kassen Ünïcødé 日本");
        QTest::newRow("shell text") << QStringLiteral("$(touch pwned); `x` \"q\"");
    }

    void swapsWithAwkwardFolderNames()
    {
        QFETCH(QString, name);
        QTemporaryDir root;
        const Layout l = makeLayout(root.path(), name);
        writeFile(l.install + QLatin1Char('/') + kApp, appScript("old"), true);
        writeFile(l.install + QStringLiteral("/data/menu.json"), "old menu");
        writeFile(l.install + QStringLiteral("/kept.txt"), "not in the update");
        writeFile(l.staging + QLatin1Char('/') + kApp, appScript("new"), true);
        writeFile(l.staging + QStringLiteral("/data/menu.json"), "new menu");
        writeFile(l.staging + QStringLiteral("/lib/new folder/plugin.so"), "plugin");

        // The old process has already ended.
        QProcess old;
        old.start(QStringLiteral("true"));
        QVERIFY(old.waitForStarted());
        // The pid has to be read before waitForFinished, because QProcess reports 0 once the
        // process has ended.
        const qint64 oldPid = old.processId();
        QVERIFY(old.waitForFinished());
        QProcess helper;
        helper.start(kHelper, helperArguments(oldPid, l));
        QVERIFY(helper.waitForFinished(kHelperTimeoutMs));
        QCOMPARE(helper.exitCode(), 0);

        QCOMPARE(readFile(l.install + QStringLiteral("/data/menu.json")), QByteArray("new menu"));
        QCOMPARE(readFile(l.install + QStringLiteral("/lib/new folder/plugin.so")), QByteArray("plugin"));
        QCOMPARE(readFile(l.install + QStringLiteral("/kept.txt")), QByteArray("not in the update"));
        // The copy has to carry over the execute permission as well as the content.
        QVERIFY(QFileInfo(l.install + QLatin1Char('/') + kApp).isExecutable());
        // The new build was started, from its install folder.
        QVERIFY(waitForFile(l.install + QStringLiteral("/started-by-helper")));
        QCOMPARE(readFile(l.install + QStringLiteral("/started-by-helper")), QByteArray("new\n"));
        // The staging folder and the backup are gone; nothing landed outside the two folders.
        QVERIFY(!QFileInfo::exists(l.staging));
        QVERIFY(!QFileInfo::exists(l.staging + QStringLiteral("-backup")));
        // The helper inherits the test's current folder, so that is where an expanded "touch
        // pwned" would most likely leave its file.
        QVERIFY(!QFileInfo::exists(QDir::currentPath() + QStringLiteral("/pwned")));
        QVERIFY(!QFileInfo::exists(root.path() + QStringLiteral("/pwned")));
        const QByteArray log = readFile(l.log);
        QVERIFY2(log.contains("Copy succeeded"), log.constData());
        // The folder name must appear in the log as unchanged UTF-8, which the non-ASCII row puts
        // to the test.
        QVERIFY2(log.contains(name.toUtf8()), log.constData());
    }

    void waitsWhileTheOldProcessLives()
    {
        QTemporaryDir root;
        const Layout l = makeLayout(root.path(), QStringLiteral("wait"));
        writeFile(l.install + QLatin1Char('/') + kApp, appScript("old"), true);
        writeFile(l.staging + QLatin1Char('/') + kApp, appScript("new"), true);
        const QMap<QString, QByteArray> before = snapshot(l.install);

        QProcess old;
        // The old process lives for 2 seconds and the check comes after about 1, so it must still
        // be running then. Keep the sleep clearly longer than the wait below: waitForFinished
        // returns false for a process that has already been seen to finish.
        old.start(QStringLiteral("sleep"), {QStringLiteral("2")});
        QVERIFY(old.waitForStarted());
        QProcess helper;
        helper.start(kHelper, helperArguments(old.processId(), l));
        QVERIFY(helper.waitForStarted());
        QTest::qWait(1000);
        // Still waiting: nothing touched yet.
        QCOMPARE(helper.state(), QProcess::Running);
        QCOMPARE(snapshot(l.install), before);
        // This also collects the ended child; until then its pid would remain in the process table
        // as a zombie.
        QVERIFY(old.waitForFinished(5000));
        QVERIFY(helper.waitForFinished(kHelperTimeoutMs));
        QCOMPARE(helper.exitCode(), 0);
        QVERIFY(waitForFile(l.install + QStringLiteral("/started-by-helper")));
        QCOMPARE(readFile(l.install + QStringLiteral("/started-by-helper")), QByteArray("new\n"));
    }

    // A copy that fails midway (a staged file where the install has a folder: refused also for
    // root, who ignores permissions) puts every replaced file back and starts the previous build.
    void failedCopyRollsBackAndStartsThePreviousBuild()
    {
        QTemporaryDir root;
        const Layout l = makeLayout(root.path(), QStringLiteral("roll back"));
        writeFile(l.install + QLatin1Char('/') + kApp, appScript("old"), true);
        writeFile(l.install + QStringLiteral("/a.txt"), "old a");
        writeFile(l.install + QStringLiteral("/b.txt"), "old b");
        writeFile(l.install + QStringLiteral("/m/inside.txt"), "a folder in the install");
        writeFile(l.staging + QLatin1Char('/') + kApp, appScript("new"), true);
        writeFile(l.staging + QStringLiteral("/a.txt"), "new a");
        // The rollback has to remove the folder as well as the file, since a snapshot records
        // folders too.
        writeFile(l.staging + QStringLiteral("/aa/new.txt"), "new file in a new folder");
        writeFile(l.staging + QStringLiteral("/b.txt"), "new b");
        // This entry makes the copy fail. The other staged names sort on both sides of "m", so a
        // copy in name order has already replaced a.txt and b.txt and created aa by then, while
        // z.txt is still to come.
        writeFile(l.staging + QStringLiteral("/m"), "a file where the install has a folder");
        writeFile(l.staging + QStringLiteral("/z.txt"), "never reached");
        const QMap<QString, QByteArray> before = snapshot(l.install);

        QProcess old;
        old.start(QStringLiteral("true"));
        QVERIFY(old.waitForStarted());
        const qint64 oldPid = old.processId();
        QVERIFY(old.waitForFinished());
        QProcess helper;
        helper.start(kHelper, helperArguments(oldPid, l));
        QVERIFY(helper.waitForFinished(kHelperTimeoutMs));
        // Code 5 reports the failed update even though the previous build was started again.
        QCOMPARE(helper.exitCode(), 5);
        QVERIFY(waitForFile(l.install + QStringLiteral("/started-by-helper")));
        QCOMPARE(readFile(l.install + QStringLiteral("/started-by-helper")), QByteArray("old\n"));
        QMap<QString, QByteArray> after = snapshot(l.install);
        // The restarted app writes the marker, so it is missing from the earlier snapshot and must
        // not count as a difference.
        after.remove(QStringLiteral("started-by-helper"));
        QCOMPARE(after, before);
        const QByteArray log = readFile(l.log);
        QVERIFY2(log.contains("Rolled back"), log.constData());
    }

    // After the empty row, each row spoils one of five otherwise well-formed arguments.
    // "/a/../etc" is absolute yet refused, and "bin/app" is refused although it has no parent
    // step.
    void refusesMalformedArguments_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::newRow("none") << QStringList();
        QTest::newRow("pid not a number") << QStringList{"12x", "/a", "/b", "app", "/c.log"};
        QTest::newRow("relative install") << QStringList{"1", "a", "/b", "app", "/c.log"};
        QTest::newRow("parent step") << QStringList{"1", "/a/../etc", "/b", "app", "/c.log"};
        QTest::newRow("program with a path") << QStringList{"1", "/a", "/b", "../app", "/c.log"};
        QTest::newRow("program in a folder") << QStringList{"1", "/a", "/b", "bin/app", "/c.log"};
    }

    void refusesMalformedArguments()
    {
        QFETCH(QStringList, arguments);
        QProcess helper;
        helper.start(kHelper, arguments);
        QVERIFY(helper.waitForFinished(kHelperTimeoutMs));
        QCOMPARE(helper.exitCode(), 2);
    }

    // Without the program in the staged build nothing is changed and the previous build starts.
    void stagedBuildWithoutTheProgramChangesNothing()
    {
        QTemporaryDir root;
        const Layout l = makeLayout(root.path(), QStringLiteral("incomplete"));
        writeFile(l.install + QLatin1Char('/') + kApp, appScript("old"), true);
        writeFile(l.install + QStringLiteral("/a.txt"), "old a");
        writeFile(l.staging + QStringLiteral("/a.txt"), "new a");
        const QMap<QString, QByteArray> before = snapshot(l.install);
        QProcess helper;
        // Linux pids stay below 4194304, and 0x3fffff is 4194303, so adding it to any real pid
        // gives a number no process can have. A test pid of 1000 gives 4195303, and the helper has
        // nothing to wait for.
        helper.start(kHelper, helperArguments(QCoreApplication::applicationPid() + 0x3fffff, l));
        QVERIFY(helper.waitForFinished(kHelperTimeoutMs));
        QCOMPARE(helper.exitCode(), 4);
        // Only the start is checked here; the snapshot comparison below shows that the program in
        // the install folder is still the old script.
        QVERIFY(waitForFile(l.install + QStringLiteral("/started-by-helper")));
        QMap<QString, QByteArray> after = snapshot(l.install);
        after.remove(QStringLiteral("started-by-helper"));
        QCOMPARE(after, before);
    }

    // A staged program that cannot be started (here: not executable) must not leave the kiosk
    // with nothing running: the previous build comes back and starts.
    void newBuildThatCannotStartIsRolledBack()
    {
        QTemporaryDir root;
        const Layout l = makeLayout(root.path(), QStringLiteral("cannot start"));
        writeFile(l.install + QLatin1Char('/') + kApp, appScript("old"), true);
        writeFile(l.install + QStringLiteral("/a.txt"), "old a");
        // The program is present in staging, so this run gets past the case that ends with code 4
        // and fails only when the new build is to be started.
        writeFile(l.staging + QLatin1Char('/') + kApp, appScript("new"), false);
        writeFile(l.staging + QStringLiteral("/a.txt"), "new a");
        writeFile(l.staging + QStringLiteral("/b.txt"), "new b");
        const QMap<QString, QByteArray> before = snapshot(l.install);
        QProcess helper;
        helper.start(kHelper, helperArguments(QCoreApplication::applicationPid() + 0x3fffff, l));
        QVERIFY(helper.waitForFinished(kHelperTimeoutMs));
        QCOMPARE(helper.exitCode(), 5);
        QVERIFY(waitForFile(l.install + QStringLiteral("/started-by-helper")));
        // Snapshots hold no permissions, so it is this start of the old script that shows its
        // execute bit came back too.
        QCOMPARE(readFile(l.install + QStringLiteral("/started-by-helper")), QByteArray("old\n"));
        QMap<QString, QByteArray> after = snapshot(l.install);
        after.remove(QStringLiteral("started-by-helper"));
        QCOMPARE(after, before);
    }
};

// Supplies main with a QCoreApplication, enough for processes and timed waits without a display.
// The moc include after it is needed because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestUpdateHelper)
#include "tst_update_helper.moc"
