// The session file and the pending-crash file, on the real file system under the test's own
// PUBLIC folder. Every test starts from an empty session folder and a fresh process state.
#include "core/kiosk_storage.h"
#include "platform/platform.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

#include <limits>

#include <csignal>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace kelvo;

// Puts the enum into the meta-type system: the data tables below hold their cells by meta-type, so
// addColumn and QFETCH with ReplaceStep need this. The macro has to stand outside every namespace
// and ahead of the first use.
Q_DECLARE_METATYPE(kelvo::platform::ReplaceStep)

namespace {

// Values that must never show up in a log line.
const QString kToken = QStringLiteral("tok-7Qz9-bearer-SECRET");
// cleanup() looks for each of these values as a substring of each captured line, so a new value
// must be distinctive enough not to turn up by chance in a path or an error text.
const QString kActivationCode = QStringLiteral("ACT-55-SECRET");
const QString kAdminPin = QStringLiteral("846213");
const QString kStaffPin = QStringLiteral("519372");
const QString kTeyaToken = QStringLiteral("teya-access-SECRET");
const QString kRefreshToken = QStringLiteral("teya-refresh-SECRET");
const QString kLicenseKey = QStringLiteral("worldpay-license-SECRET");

// The list is a function-local static, so it exists from the first message onwards whatever the
// order of static initialisation. It is handed out by reference because the handler appends to the
// same list that the tests count and clear.
QStringList &capturedLog()
{
    static QStringList lines;
    return lines;
}

// The handler that was active before initTestCase() installed captureMessage. It stays null until
// then, which is why captureMessage tests it before forwarding.
QtMessageHandler previousHandler = nullptr;

// Stores the bare message text, without type or category, so that countLines() can match a prefix
// from the first character. The message is then passed on, so the usual test output still shows
// it.
void captureMessage(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    capturedLog().append(message);
    if (previousHandler)
        previousHandler(type, context, message);
}

// Matches by prefix only, so "[KioskStorage] Failed to read" counts failures on the primary and on
// the backup together. Tests that care which file failed add its path to the prefix.
int countLines(const QString &prefix)
{
    int n = 0;
    for (const QString &line : capturedLog())
        n += line.startsWith(prefix) ? 1 : 0;
    return n;
}

// Built as JSON and then converted, so nested objects and numbers have the variant types that
// parsed file content has, and a loaded session can be compared with this map as a whole. Only
// "data" holds the token. The PINs and the activation code lie beside it, which clearSessionOnly()
// relies on.
QVariantMap enrolledSession()
{
    return QJsonObject{
        {"success", true},
        {"data", QJsonObject{{"token", kToken}, {"kiosk", QJsonObject{{"id", 7}, {"status", 1}}}}},
        {"activation_code", kActivationCode},
        {"device_id", "KIOSK-1a2b-3c4d-5e6f-7a8b"},
        {"admin_pin", kAdminPin},
        {"staff_pin", kStaffPin},
    }.toVariantMap();
}

// QJsonObject keeps its keys sorted, so equal maps give identical bytes. The tests on rejected
// files depend on that when they compare raw file content with json(planted).
QByteArray json(const QVariantMap &map)
{
    return QJsonDocument(QJsonObject::fromVariantMap(map)).toJson(QJsonDocument::Compact);
}

// A failure ends the whole run instead of returning an empty blob: an empty file counts as "no
// session" in these tests, so rows built from it would check something other than what their names
// say.
QByteArray protectedBytes(const QByteArray &plain)
{
    QByteArray blob;
    const platform::Status s = platform::protectData(plain, &blob);
    if (!s.ok)
        qFatal("protectData failed: %s", qPrintable(s.error));
    return blob;
}

// A missing file and an empty file both come back as an empty array. Where the difference matters,
// the caller checks QFileInfo::exists() as well.
QByteArray readRaw(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

// Overwrites the file in place, with no protection, temporary file or backup, so a test can put
// any bytes at any path. The parent folder must already exist, hence the mkpath() calls before it
// in tests that have not saved anything yet.
bool writeRaw(const QString &path, const QByteArray &content)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(content) == content.size();
}

// The object a protected session file holds, or nothing when it is missing, plain or unreadable.
std::optional<QVariantMap> readProtected(const QString &path)
{
    // A plain file gives nothing even when its JSON is valid. Comparing the result with an
    // expected session therefore proves two things at once: the content is right and it is
    // protected on disk.
    const QByteArray raw = readRaw(path);
    if (!platform::looksProtected(raw))
        return std::nullopt;
    QByteArray plain;
    if (!platform::unprotectData(raw, &plain))
        return std::nullopt;
    const QJsonDocument document = QJsonDocument::fromJson(plain);
    if (!document.isObject())
        return std::nullopt;
    return document.object().toVariantMap();
}

QString sessionFolder()
{
    return KioskStorage::folderPath();
}

// Every file under the session folder, including inside folders that block a path.
QStringList filesInFolder()
{
    QStringList result;
    QDir dir(sessionFolder());
    for (const QFileInfo &info : dir.entryInfoList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot))
        result << info.absoluteFilePath();
    return result;
}

// Where this user's marker of a written protected session lies (beside the protection key).
QString protectedMarkerPath()
{
    // The path is spelled out here, so it has to follow any change of the marker's place.
    // Otherwise init() would remove nothing, and the tests that expect a plain session to be
    // accepted would start with the marker already set.
    return qEnvironmentVariable("XDG_DATA_HOME") + "/kelvo-kiosk/protected_session_written";
}

// A failed QVERIFY2 returns from this helper only. The failure is recorded for the running test,
// but the calling test goes on with its next statement.
void verifyNoPlainSecretOnDisk()
{
    for (const QString &path : filesInFolder()) {
        const QByteArray raw = readRaw(path);
        QVERIFY2(!raw.contains(kToken.toUtf8()), qPrintable("plain token in " + path));
        QVERIFY2(!raw.contains(kActivationCode.toUtf8()), qPrintable("plain activation code in " + path));
    }
}

} // namespace

// The object itself has no fields. What the tests share is the process state of KioskStorage, the
// files on disk and the captured log, and init() resets these before every test and every data
// row. A slot named like a test with "_data" appended fills that test's table and is run by Qt
// Test before its rows.
class TestKioskStorage : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void noFilesGiveDefaults();
    void perKeySaveCreatesFolderAndSession();
    void saveWritesProtectedWithBackup();
    void loadIsServedFromMemory();
    void consecutiveSavesEndWithLastContent();
    void crashWindows_data();
    void crashWindows();
    void replacementKilledAtEachStep_data();
    void replacementKilledAtEachStep();
    void restoredFromBackupThenKilledMidWrite_data();
    void restoredFromBackupThenKilledMidWrite();
    void saveOutOfSpaceKeepsThePreviousSession();
    void plainSessionRewrittenProtected_data();
    void plainSessionRewrittenProtected();
    void plainSessionRejectedOnceProtectedWasWritten_data();
    void plainSessionRejectedOnceProtectedWasWritten();
    void sessionFolderIsPrivate();
    void unreadablePrimary_data();
    void unreadablePrimary();
    void saveFallsBackToDirectWrite();
    void saveWithoutFolderKeepsMemory();
    void protectionFailureNeverWritesPlain();
    void clearRemovesAllFiles();
    void clearAttemptsEveryDeletion_data();
    void clearAttemptsEveryDeletion();
    void clearedSessionNeverComesBackFromAFileLeftBehind();
    void clearedSessionNeverComesBackAfterARestart_data();
    void clearedSessionNeverComesBackAfterARestart();
    void clearSessionOnly();
    void testModeUsesTwins();
    void teyaAuthExpiry_data();
    void teyaAuthExpiry();
    void loadTeyaAuthFallsBackToToken();
    void clearProviderConfigs();
    void worldpayLicenseKey();
    void pinsAsText();
    void permissions();
    void parsePermissionFlag_data();
    void parsePermissionFlag();
    void printerSettingsKeepWindowsPrinterName();
    void couponsAndGuestRef();
    void pendingCrash();
    void pendingCrashUnreadable_data();
    void pendingCrashUnreadable();
    void applicationIdAndPaths();
};

// All paths are built from PUBLIC. When this check fails Qt Test runs none of the tests, so init()
// never removes a folder whose path starts with an empty prefix. The handler is installed once and
// stays for the whole run.
void TestKioskStorage::initTestCase()
{
    QVERIFY(qEnvironmentVariableIsSet("PUBLIC"));
    previousHandler = qInstallMessageHandler(captureMessage);
}

void TestKioskStorage::init()
{
    // The memory copy goes first, then the files, so a test begins neither with a remembered
    // session nor with one on disk. The log is cleared last, so messages caused by this
    // preparation do not enter a test's counts.
    KioskStorage::resetForTests();
    // Every case starts on a machine where no protected session was ever written.
    QFile::remove(protectedMarkerPath());
    // saveWithoutFolderKeepsMemory() puts a plain file at this path. If it stops early the file
    // stays behind, and no later test could create its session folder below it.
    const QString kioskApp = qEnvironmentVariable("PUBLIC") + "/KioskApp";
    if (QFileInfo(kioskApp).isFile())
        QFile::remove(kioskApp);
    QDir(sessionFolder()).removeRecursively();
    capturedLog().clear();
}

// Runs after every test and every data row, failed ones included, so the rule covers the error
// paths too, where messages are built from paths and system errors. It examines the lines gathered
// since the log was last cleared.
void TestKioskStorage::cleanup()
{
    // Whatever a test did, no secret reached the log.
    for (const QString &line : std::as_const(capturedLog())) {
        for (const QString &secret :
             {kToken, kActivationCode, kAdminPin, kStaffPin, kTeyaToken, kRefreshToken, kLicenseKey})
            QVERIFY2(!line.contains(secret), qPrintable("secret in log line: " + line));
    }
    KioskStorage::resetForTests();
}

// Fixes what "nothing stored" looks like for each getter: flags are false, printer settings and
// coupons are an empty map and list, and the others return no value, so a caller can tell a
// missing entry from an empty one.
void TestKioskStorage::noFilesGiveDefaults()
{
    QVERIFY(!KioskStorage::load());
    QVERIFY(!KioskStorage::loadDojoTerminal());
    QCOMPARE(KioskStorage::loadTeyaActive(), false);
    QVERIFY(!KioskStorage::loadTeyaTerminal());
    QVERIFY(!KioskStorage::loadTeyaAuth());
    QCOMPARE(KioskStorage::loadWorldpayActive(), false);
    QVERIFY(!KioskStorage::loadWorldpayLicenseKey());
    QVERIFY(!KioskStorage::loadWorldpayKeyRefreshedAt());
    QCOMPARE(KioskStorage::loadPrinterSettings(), QVariantMap());
    QCOMPARE(KioskStorage::loadCoupons(), QVariantList());
    QVERIFY(!KioskStorage::loadGuestRef());
    QVERIFY(!KioskStorage::loadAdminPin());
    QVERIFY(!KioskStorage::loadStaffPin());
    QVERIFY(!KioskStorage::loadAdminPermissions());
    QVERIFY(!KioskStorage::loadStaffPermissions());
    QVERIFY(!KioskStorage::loadPendingCrash());
    // Clear operations without a session write nothing.
    KioskStorage::clearCoupons();
    KioskStorage::clearGuestRef();
    KioskStorage::clearDojoTerminal();
    KioskStorage::clearTeyaConfig();
    KioskStorage::clearWorldpayConfig();
    KioskStorage::clearSessionOnly();
    // Any save creates the folder, as the next test shows. Its absence therefore proves that the
    // clear calls returned without saving an empty session.
    QVERIFY(!QFileInfo::exists(sessionFolder()));
    QVERIFY(capturedLog().isEmpty());
}

// A save of one key needs no session beforehand: it starts from an empty map, creates the folder
// and writes a file holding just that key.
void TestKioskStorage::perKeySaveCreatesFolderAndSession()
{
    KioskStorage::saveGuestRef("G-1");
    QVERIFY(QFileInfo(sessionFolder()).isDir());
    QCOMPARE(readProtected(KioskStorage::filePath()).value_or(QVariantMap()), (QVariantMap{{"guest_ref", "G-1"}}));
    QCOMPARE(KioskStorage::load().value_or(QVariantMap()), (QVariantMap{{"guest_ref", "G-1"}}));
}

// The first save finds no primary file and so makes no backup. The second moves the first version
// to the backup and puts its own in the primary, which leaves second in one and first in the
// other. The temporary file must be gone, because it becomes the primary by renaming.
void TestKioskStorage::saveWritesProtectedWithBackup()
{
    const QVariantMap first = enrolledSession();
    QVariantMap second = first;
    second.insert("guest_ref", "G-2");
    KioskStorage::save(first);
    KioskStorage::save(second);

    QVERIFY(platform::looksProtected(readRaw(KioskStorage::filePath())));
    QCOMPARE(readProtected(KioskStorage::filePath()).value_or(QVariantMap()), second);
    QCOMPARE(readProtected(KioskStorage::backupPath()).value_or(QVariantMap()), first);
    QVERIFY(!QFileInfo::exists(KioskStorage::temporaryPath()));
    verifyNoPlainSecretOnDisk();
    QVERIFY(capturedLog().isEmpty());
}

void TestKioskStorage::loadIsServedFromMemory()
{
    KioskStorage::save(enrolledSession());
    // save() also fills the memory copy. Without this reset the load below would be answered from
    // memory and would say nothing about the file.
    KioskStorage::resetForTests();
    const std::optional<QVariantMap> first = KioskStorage::load();
    QCOMPARE(first.value_or(QVariantMap()), enrolledSession());

    // Once read, the files are not consulted again.
    QVERIFY(QDir(sessionFolder()).removeRecursively());
    QCOMPARE(KioskStorage::load().value_or(QVariantMap()), enrolledSession());

    // Callers get a copy: changing it does not change the session.
    QVariantMap copy = *KioskStorage::load();
    copy.insert("guest_ref", "changed without saving");
    copy.remove("data");
    QCOMPARE(KioskStorage::load().value_or(QVariantMap()), enrolledSession());
}

// Mixes both ways of saving. The whole map is loaded after the two single-key saves of the same
// round, so it already contains them and writing it back loses nothing. With i running from 0 to
// 24, the last round leaves "G-24", the list {24} and the counter 24.
void TestKioskStorage::consecutiveSavesEndWithLastContent()
{
    KioskStorage::save(enrolledSession());
    for (int i = 0; i < 25; ++i) {
        KioskStorage::saveGuestRef(QString("G-%1").arg(i));
        KioskStorage::saveCoupons({i});
        QVariantMap whole = KioskStorage::load().value();
        whole.insert("counter", i);
        KioskStorage::save(whole);
    }
    // Drops the memory copy so that the values checked below come from the file, which must hold
    // the last of the 76 saves.
    KioskStorage::resetForTests();
    const QVariantMap onDisk = KioskStorage::load().value_or(QVariantMap());
    QCOMPARE(onDisk.value("guest_ref").toString(), QStringLiteral("G-24"));
    QCOMPARE(onDisk.value("coupons").toList(), QVariantList{24});
    QCOMPARE(onDisk.value("counter").toInt(), 24);
    QCOMPARE(onDisk.value("data"), enrolledSession().value("data"));
}

void TestKioskStorage::crashWindows_data()
{
    // The files a save of "new" over "old" leaves when the process dies at each point.
    QTest::addColumn<bool>("primary");   // holds the new content when newPrimary, else the old
    QTest::addColumn<bool>("newPrimary");
    QTest::addColumn<bool>("backup");    // holds the old content
    QTest::addColumn<bool>("temporary"); // holds the new content
    QTest::addColumn<QString>("expected"); // "" = no session
    QTest::addColumn<bool>("restored");
    // The temporary file alone counts for nothing, although its content is whole: a reader cannot
    // know whether the write had finished. A crash in the very first save therefore ends with no
    // session.
    QTest::newRow("first save, only temporary written") << false << false << false << true << "" << false;
    QTest::newRow("after the backup copy") << true << false << true << false << "old" << false;
    QTest::newRow("after the temporary file") << true << false << true << true << "old" << false;
    // Both the old content, in the backup, and the new content, in the temporary file, are on disk
    // here. The backup wins, so this save is lost but the session is not. The newPrimary column
    // means nothing in rows without a primary.
    QTest::newRow("primary deleted, not yet renamed") << false << false << true << true << "old" << true;
    QTest::newRow("only the backup") << false << false << true << false << "old" << true;
    QTest::newRow("complete") << true << true << true << false << "new" << false;
}

// The session file and the payments file, each written three times (older, old, new) with the
// writing process killed after each step of the last write: a fresh reader finds the old or the
// new content in the primary file, never the older one (the backup's before that write) and never
// by a fall-back to the backup.
void TestKioskStorage::replacementKilledAtEachStep_data()
{
    QTest::addColumn<bool>("payments");
    QTest::addColumn<platform::ReplaceStep>("step");
    QTest::addColumn<QString>("expected");
    // Two kinds of file times three steps gives six rows. Up to and including TemporaryWritten the
    // primary has not been touched, so a reader must find "old". From Replaced on it must find
    // "new".
    for (const bool payments : {false, true}) {
        const char *file = payments ? "payments" : "session";
        QTest::addRow("%s, killed after the backup", file) << payments << platform::ReplaceStep::BackupMade << "old";
        QTest::addRow("%s, killed after the temporary file", file)
            << payments << platform::ReplaceStep::TemporaryWritten << "old";
        QTest::addRow("%s, killed after the replacement", file) << payments << platform::ReplaceStep::Replaced << "new";
    }
}

// The two writes before the fork leave "old" in the primary and "older" in the backup. The three
// versions make the source of a read visible: "older" would mean the backup was used, "new" that
// the replacement took place.
void TestKioskStorage::replacementKilledAtEachStep()
{
    QFETCH(bool, payments);
    QFETCH(platform::ReplaceStep, step);
    QFETCH(QString, expected);

    const auto write = [payments](const QString &version) {
        if (payments) {
            KioskStorage::saveCapturedPayments({QVariantMap{{"id", "rec-1"}, {"version", version}}});
        } else {
            QVariantMap session = enrolledSession();
            session.insert("version", version);
            KioskStorage::save(session);
        }
    };
    const auto read = [payments]() -> QString {
        if (payments) {
            const QVariantList records = KioskStorage::loadCapturedPayments();
            return records.size() == 1 ? records.first().toMap().value("version").toString() : QStringLiteral("<none>");
        }
        const std::optional<QVariantMap> session = KioskStorage::load();
        return session ? session->value("version").toString() : QStringLiteral("<none>");
    };
    const QString primary = payments ? KioskStorage::paymentRecordsPath() : KioskStorage::filePath();

    write("older");
    write("old");
    // A separate process is needed because the writer has to die for real. SIGKILL cannot be
    // caught, so no destructor, buffer flush or clean-up code runs after the step. The child
    // starts with a copy of the parent's memory, including the session saved last.
    const pid_t child = ::fork();
    QVERIFY(child >= 0);
    if (child == 0) {
        // The writer: stopped for good right after the step, as by a crash or a power switch.
        platform::setReplaceStepHookForTests([step](platform::ReplaceStep reached) {
            if (reached == step)
                ::kill(::getpid(), SIGKILL);
        });
        // The hook is set in the child only, so the parent's later write("newer") is not stopped.
        // If the step is never reached the child leaves with _exit(), which skips exit handlers
        // and the test framework's output, and the parent's signal check then fails.
        write("new");
        ::_exit(3); // the step never came
    }
    int status = 0;
    QCOMPARE(::waitpid(child, &status, 0), child);
    QVERIFY2(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL, "the writer was not stopped at the step");

    QVERIFY(QFileInfo::exists(primary));
    // The parent still holds "old" in memory from its own writes. Without the reset, read() would
    // return that whatever the child had left on disk.
    KioskStorage::resetForTests(); // a fresh reader, as after a restart
    capturedLog().clear();
    QCOMPARE(read(), expected);
    // The right version is not enough: it must also come straight from the primary. For both kinds
    // of file the message about restoring from the backup has to be absent.
    QCOMPARE(countLines(payments ? QStringLiteral("[KioskStorage] Payment records restored from backup.")
                                 : QStringLiteral("[KioskStorage] Primary file corrupted")),
             0);
    QCOMPARE(countLines("[KioskStorage] Failed to read"), 0);

    // The next save starts cleanly from what was left.
    write("newer");
    KioskStorage::resetForTests();
    QCOMPARE(read(), QStringLiteral("newer"));
    // In the row killed after the temporary file, the child leaves its temporary file behind. The
    // following save has to cope with it and must not leave one of its own.
    QVERIFY(!QFileInfo::exists(primary + ".tmp"));
}

// A primary file that no longer reads (damaged on disk) is restored from the backup; the write
// that follows must not put the damaged bytes over that backup, the only good copy, before the new
// primary is in place: a writer stopped at any step leaves the old or the new content readable.
void TestKioskStorage::restoredFromBackupThenKilledMidWrite_data()
{
    QTest::addColumn<bool>("payments");
    QTest::addColumn<platform::ReplaceStep>("step");
    QTest::addColumn<QString>("expected");
    for (const bool payments : {false, true}) {
        const char *file = payments ? "payments" : "session";
        QTest::addRow("%s, killed after the backup", file) << payments << platform::ReplaceStep::BackupMade << "old";
        QTest::addRow("%s, killed after the temporary file", file)
            << payments << platform::ReplaceStep::TemporaryWritten << "old";
        // The session is written back as soon as it is restored: that is the write that completes.
        QTest::addRow("%s, killed after the replacement", file)
            << payments << platform::ReplaceStep::Replaced << (payments ? "new" : "old");
    }
}

// The session and the payments differ in when they write. Loading a damaged session writes the
// restored content back at once, so the hook fires during load() and "new" is never attempted.
// Loading the payments writes nothing, so the hook first fires in the save of "new". That is why
// the rows for Replaced expect "old" and "new" respectively.
void TestKioskStorage::restoredFromBackupThenKilledMidWrite()
{
    QFETCH(bool, payments);
    QFETCH(platform::ReplaceStep, step);
    QFETCH(QString, expected);

    const QString primary = payments ? KioskStorage::paymentRecordsPath() : KioskStorage::filePath();
    const auto read = [payments]() -> QString {
        if (payments) {
            const QVariantList records = KioskStorage::loadCapturedPayments();
            return records.size() == 1 ? records.first().toMap().value("version").toString() : QStringLiteral("<none>");
        }
        const std::optional<QVariantMap> session = KioskStorage::load();
        return session ? session->value("version").toString() : QStringLiteral("<none>");
    };
    QVariantMap session = enrolledSession();
    session.insert("version", "old");
    // The first round creates the primary and the second copies it to the backup. With "old" in
    // both, damaging the primary leaves exactly one good copy of that version.
    for (int i = 0; i < 2; ++i) { // the backup holds "old" as well
        if (payments)
            KioskStorage::saveCapturedPayments({QVariantMap{{"id", "rec-1"}, {"version", "old"}}});
        else
            KioskStorage::save(session);
    }
    // Damaged on disk: still looks protected, no longer unprotects.
    const QByteArray whole = readRaw(primary);
    // Keeping the first half preserves the start of the file, by which protected content is
    // recognised, while the rest needed to unprotect it is gone.
    QVERIFY(writeRaw(primary, whole.left(whole.size() / 2)));
    KioskStorage::resetForTests();

    const pid_t child = ::fork();
    QVERIFY(child >= 0);
    if (child == 0) {
        // The hook has to be in place before the load, because for the session the load is itself
        // the write that gets interrupted.
        platform::setReplaceStepHookForTests([step](platform::ReplaceStep reached) {
            if (reached == step)
                ::kill(::getpid(), SIGKILL);
        });
        if (payments) {
            KioskStorage::loadCapturedPayments(); // restored from the backup
            KioskStorage::saveCapturedPayments({QVariantMap{{"id", "rec-1"}, {"version", "new"}}});
        } else {
            KioskStorage::load(); // restored from the backup and written back
            session.insert("version", "new");
            KioskStorage::save(session);
        }
        ::_exit(3);
    }
    int status = 0;
    QCOMPARE(::waitpid(child, &status, 0), child);
    QVERIFY2(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL, "the writer was not stopped at the step");

    KioskStorage::resetForTests();
    QCOMPARE(read(), expected);
}

// The disk fills up during a save (here: a file size limit in the writing process). Nothing new
// can be written, and the session that was on disk must still be there at the next start.
void TestKioskStorage::saveOutOfSpaceKeepsThePreviousSession()
{
    // 64 KiB of padding makes the content four times as large as the 16 KiB the child may write.
    // The size check below the saves confirms that the protected file really is well above that
    // limit.
    const QString padding(64 * 1024, QLatin1Char('x'));
    QVariantMap session = enrolledSession();
    session.insert("version", "old");
    session.insert("padding", padding);
    KioskStorage::save(session);
    KioskStorage::save(session);
    QVERIFY(QFileInfo(KioskStorage::filePath()).size() > 32 * 1024);

    const pid_t child = ::fork();
    QVERIFY(child >= 0);
    if (child == 0) {
        ::signal(SIGXFSZ, SIG_IGN); // a failed write instead of a killed process
        // The limit is set in the child only, since resource limits belong to a process. Once
        // SIGXFSZ is ignored, a write past 16,384 bytes fails with an ordinary error, much as on a
        // full disk, and save() has to deal with it and return.
        const rlimit limit{16 * 1024, 16 * 1024};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        session.insert("version", "new");
        KioskStorage::save(session);
        ::_exit(0);
    }
    int status = 0;
    QCOMPARE(::waitpid(child, &status, 0), child);
    QVERIFY(WIFEXITED(status) && WEXITSTATUS(status) == 0);

    // The parent's memory still holds the complete old session, so only a fresh read shows what
    // the failed save left on disk.
    KioskStorage::resetForTests();
    const std::optional<QVariantMap> loaded = KioskStorage::load();
    QVERIFY(loaded);
    QCOMPARE(loaded->value("version").toString(), QStringLiteral("old"));
    // Comparing the whole padding, not just the version, also rules out a file that was cut short
    // but still reads.
    QCOMPARE(loaded->value("padding").toString(), padding);
}

// Lays out the files of each row by hand instead of killing a writer, which allows states such as
// a missing primary that no hook step of the other tests stops at. Each file is properly
// protected, so the only question is which one load() picks.
void TestKioskStorage::crashWindows()
{
    QFETCH(bool, primary);
    QFETCH(bool, newPrimary);
    QFETCH(bool, backup);
    QFETCH(bool, temporary);
    QFETCH(QString, expected);
    QFETCH(bool, restored);

    QVariantMap oldSession = enrolledSession();
    oldSession.insert("version", "old");
    QVariantMap newSession = enrolledSession();
    newSession.insert("version", "new");
    QVERIFY(QDir().mkpath(sessionFolder()));
    if (primary)
        QVERIFY(writeRaw(KioskStorage::filePath(), protectedBytes(json(newPrimary ? newSession : oldSession))));
    if (backup)
        QVERIFY(writeRaw(KioskStorage::backupPath(), protectedBytes(json(oldSession))));
    if (temporary)
        QVERIFY(writeRaw(KioskStorage::temporaryPath(), protectedBytes(json(newSession))));

    const std::optional<QVariantMap> loaded = KioskStorage::load();
    if (expected.isEmpty()) {
        QVERIFY(!loaded); // a left-over temporary file is never taken for the session
        return;
    }
    QVERIFY(loaded);
    QCOMPARE(loaded->value("version").toString(), expected);
    QCOMPARE(countLines("[KioskStorage] Primary file corrupted — restored from backup."), restored ? 1 : 0);
    QCOMPARE(countLines("[KioskStorage] Failed to read"), 0);

    // The restored content is the primary file again, so the next start reads it directly.
    QCOMPARE(readProtected(KioskStorage::filePath()).value_or(QVariantMap()).value("version").toString(), expected);
    // Simulates a second start. It must give the same version and log nothing at all, which holds
    // only if the first load wrote the restored content back as the primary.
    KioskStorage::resetForTests();
    capturedLog().clear();
    QCOMPARE(KioskStorage::load().value_or(QVariantMap()).value("version").toString(), expected);
    QCOMPARE(countLines("[KioskStorage]"), 0);
}

// Each row is what a user without a protected session may have on disk. The indented row starts
// with a line break and spaces, so plain content must be recognised even when the brace is not the
// first byte. In the last row half of the JSON does not parse, so the plain backup supplies the
// session and the restore message is expected.
void TestKioskStorage::plainSessionRewrittenProtected_data()
{
    QTest::addColumn<QByteArray>("primary");
    QTest::addColumn<QByteArray>("backup"); // empty: none
    QTest::addColumn<bool>("restored");
    const QByteArray plain = json(enrolledSession());
    const QByteArray pretty = QJsonDocument(QJsonObject::fromVariantMap(enrolledSession())).toJson();
    QTest::newRow("plain primary") << plain << QByteArray() << false;
    QTest::newRow("indented plain primary") << ("\n  " + pretty) << QByteArray() << false;
    QTest::newRow("plain primary and plain backup") << plain << plain << false;
    QTest::newRow("plain primary and protected backup") << plain << protectedBytes(plain) << false;
    QTest::newRow("truncated plain primary, plain backup") << plain.left(plain.size() / 2) << plain << true;
}

// Plain content is accepted here only because init() removed the marker: this user has never
// written a protected session. The read itself sets the marker, which the last check confirms, and
// from then on the rules of the next test apply.
void TestKioskStorage::plainSessionRewrittenProtected()
{
    QFETCH(QByteArray, primary);
    QFETCH(QByteArray, backup);
    QFETCH(bool, restored);
    QVERIFY(QDir().mkpath(sessionFolder()));
    QVERIFY(writeRaw(KioskStorage::filePath(), primary));
    if (!backup.isEmpty())
        QVERIFY(writeRaw(KioskStorage::backupPath(), backup));

    QCOMPARE(KioskStorage::load().value_or(QVariantMap()), enrolledSession());
    QCOMPARE(countLines("[KioskStorage] Primary file corrupted — restored from backup."), restored ? 1 : 0);

    // Right after the read the session is protected on disk, and no plain copy is left anywhere.
    QVERIFY(platform::looksProtected(readRaw(KioskStorage::filePath())));
    QCOMPARE(readProtected(KioskStorage::filePath()).value_or(QVariantMap()), enrolledSession());
    // An ordinary save copies the former primary to the backup, which here would keep the plain
    // text on disk. A backup may be missing after the migration, but one that exists has to be
    // protected.
    if (QFileInfo::exists(KioskStorage::backupPath()))
        QVERIFY(platform::looksProtected(readRaw(KioskStorage::backupPath())));
    verifyNoPlainSecretOnDisk();

    KioskStorage::resetForTests();
    QCOMPARE(KioskStorage::load().value_or(QVariantMap()), enrolledSession());
    // The migration happened once: plain content is not trusted again.
    QVERIFY(platform::protectedSessionWritten());
}

// A plain file where this user has written a protected session is planted (the folder lies under
// PUBLIC) or damaged: it brings nothing of its own (PINs, permissions, token), is set aside and
// the protected backup, when there is one, is used.
void TestKioskStorage::plainSessionRejectedOnceProtectedWasWritten_data()
{
    // The flags say which files are plain replacements and whether a genuine protected backup
    // exists. Only the second row has such a backup, so only there does load() return a session.
    QTest::addColumn<bool>("plantPrimary");
    QTest::addColumn<bool>("plantBackup");
    QTest::addColumn<bool>("protectedBackup");
    QTest::newRow("planted primary, no backup") << true << false << false;
    QTest::newRow("planted primary, protected backup") << true << false << true;
    QTest::newRow("planted primary and backup") << true << true << false;
    QTest::newRow("primary gone, planted backup") << false << true << false;
}

void TestKioskStorage::plainSessionRejectedOnceProtectedWasWritten()
{
    QFETCH(bool, plantPrimary);
    QFETCH(bool, plantBackup);
    QFETCH(bool, protectedBackup);
    // This save sets the marker that makes plain files unacceptable from here on. Without it the
    // planted files would be taken for a session waiting for migration.
    KioskStorage::save(enrolledSession());
    if (protectedBackup)
        KioskStorage::save(enrolledSession()); // the second save leaves a protected backup
    QVERIFY(platform::protectedSessionWritten());
    KioskStorage::resetForTests();

    // The planted session differs from the real one in the admin PIN and the permissions, so
    // accepting any part of it would show up in the checks.
    QVariantMap planted = enrolledSession();
    planted.insert("admin_pin", "0000");
    planted.insert("admin_permissions", QVariantMap{{"orders", true}, {"refunds", true}});
    QFile::remove(KioskStorage::filePath());
    if (plantPrimary)
        QVERIFY(writeRaw(KioskStorage::filePath(), json(planted)));
    // After a single save there is no backup, so the removal merely makes sure of it. In the row
    // with a protected backup the file from the second save has to stay.
    if (plantBackup)
        QVERIFY(writeRaw(KioskStorage::backupPath(), json(planted)));
    else if (!protectedBackup)
        QFile::remove(KioskStorage::backupPath());

    const std::optional<QVariantMap> loaded = KioskStorage::load();
    if (protectedBackup)
        QCOMPARE(loaded.value_or(QVariantMap()), enrolledSession());
    else
        QVERIFY(!loaded);
    // Holds in both outcomes: with the backup in use the real PIN is returned, and without a
    // session there is no value, which compares unequal to any text.
    QVERIFY(KioskStorage::loadAdminPin() != QStringLiteral("0000"));
    if (plantPrimary) {
        QCOMPARE(countLines("[KioskStorage] Failed to read " + KioskStorage::filePath() + ": the content is not protected"), 1);
        QCOMPARE(readRaw(KioskStorage::filePath() + ".rejected"), json(planted)); // kept aside
    }
    // Each refused file keeps its own path with ".rejected" appended, so a planted primary and a
    // planted backup are both kept and do not overwrite each other.
    if (plantBackup)
        QCOMPARE(readRaw(KioskStorage::backupPath() + ".rejected"), json(planted));
}

// Masks out the owner's bits and requires all six others to be clear. Mode 0700 passes, while 0750
// would leave ReadGroup and ExeGroup set and fail.
void TestKioskStorage::sessionFolderIsPrivate()
{
    KioskStorage::saveGuestRef("G-1");
    QCOMPARE(QFile::permissions(sessionFolder()) & (QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup | QFile::ReadOther
                                                    | QFile::WriteOther | QFile::ExeOther),
             QFile::Permissions());
}

// Separates damage from emptiness. Content that cannot be parsed or unprotected, or that is not an
// object, is logged as a failed read. An empty file, white space and an empty object mean "no
// session" and are not logged, whether protected or plain.
void TestKioskStorage::unreadablePrimary_data()
{
    QTest::addColumn<QByteArray>("primary");
    QTest::addColumn<bool>("failureLogged");
    const QByteArray plain = json(enrolledSession());
    const QByteArray blob = protectedBytes(plain);
    QByteArray tampered = blob;
    // Flips the lowest bit of the third byte from the end. Length and beginning stay valid, so
    // only a check of the content's integrity can notice the change.
    tampered[blob.size() - 3] = char(tampered[blob.size() - 3] ^ 0x01);
    QTest::newRow("not JSON") << QByteArray("this is not json") << true;
    QTest::newRow("truncated plain JSON") << plain.left(plain.size() - 10) << true;
    QTest::newRow("truncated protected") << blob.left(blob.size() - 10) << true;
    QTest::newRow("tampered protected") << tampered << true;
    QTest::newRow("header only") << QByteArray("KVP1") << true;
    QTest::newRow("array") << QByteArray("[1,2,3]") << true;
    QTest::newRow("protected array") << protectedBytes("[1]") << true;
    // A bare number is a valid JSON document in itself, so this row reaches the check that the
    // root is an object rather than the parser's error.
    QTest::newRow("number") << QByteArray("42") << true;
    QTest::newRow("empty object") << QByteArray("{}") << false;
    QTest::newRow("protected empty object") << protectedBytes("{ }") << false;
    QTest::newRow("white space") << QByteArray(" \n\t\r\n ") << false;
    QTest::newRow("empty file") << QByteArray() << false;
    QTest::newRow("protected white space") << protectedBytes("  ") << false;
}

void TestKioskStorage::unreadablePrimary()
{
    QFETCH(QByteArray, primary);
    QFETCH(bool, failureLogged);
    QVERIFY(QDir().mkpath(sessionFolder()));

    // Without a backup: no session, and nothing is remembered, so a later good file is found.
    QVERIFY(writeRaw(KioskStorage::filePath(), primary));
    QVERIFY(!KioskStorage::load());
    QCOMPARE(countLines("[KioskStorage] Failed to read " + KioskStorage::filePath() + ": "), failureLogged ? 1 : 0);
    QCOMPARE(countLines("[KioskStorage] Primary file corrupted"), 0);
    QCOMPARE(readRaw(KioskStorage::filePath()), primary); // a failed read changes nothing

    // With a good backup: the backup is restored and becomes the primary file.
    QVERIFY(writeRaw(KioskStorage::backupPath(), protectedBytes(json(enrolledSession()))));
    // The process state is deliberately not reset here: this load can succeed only if the failed
    // one above did not record "no session" in memory. Clearing the log makes the counts below
    // refer to this load alone.
    capturedLog().clear();
    QCOMPARE(KioskStorage::load().value_or(QVariantMap()), enrolledSession());
    QCOMPARE(countLines("[KioskStorage] Failed to read " + KioskStorage::filePath() + ": "), failureLogged ? 1 : 0);
    // Expected in every row, including those where the primary was merely empty and no read
    // failure was logged. With a good backup at hand, an empty primary is treated like a damaged
    // one.
    QCOMPARE(countLines("[KioskStorage] Primary file corrupted — restored from backup."), 1);
    QCOMPARE(readProtected(KioskStorage::filePath()).value_or(QVariantMap()), enrolledSession());
    verifyNoPlainSecretOnDisk();

    // With an unusable backup as well: no session.
    KioskStorage::resetForTests();
    // The bad content has to be written again, because the previous step replaced the primary with
    // the restored session.
    QVERIFY(writeRaw(KioskStorage::filePath(), primary));
    QVERIFY(writeRaw(KioskStorage::backupPath(), "[\"not\", \"an object\"]"));
    capturedLog().clear();
    QVERIFY(!KioskStorage::load());
    QCOMPARE(countLines("[KioskStorage] Failed to read " + KioskStorage::backupPath() + ": "), 1);
}

// A folder at the temporary path that is not empty can neither be opened for writing nor removed
// as a file, so the usual sequence breaks off. One error is logged for that, and the content must
// still arrive in the primary, protected, by a direct write.
void TestKioskStorage::saveFallsBackToDirectWrite()
{
    KioskStorage::save(enrolledSession());
    // Something in the way of the temporary file: the save order fails, the direct write does not.
    QVERIFY(QDir().mkpath(KioskStorage::temporaryPath() + "/blocker"));
    QVariantMap next = enrolledSession();
    next.insert("guest_ref", "G-direct");
    KioskStorage::save(next);
    QCOMPARE(countLines("KioskStorage.save error: "), 1);
    QCOMPARE(readProtected(KioskStorage::filePath()).value_or(QVariantMap()), next);
    KioskStorage::resetForTests();
    QCOMPARE(KioskStorage::load().value_or(QVariantMap()), next);
}

void TestKioskStorage::saveWithoutFolderKeepsMemory()
{
    // A file where the folder should be: nothing can be written, the kiosk goes on from memory.
    const QString kioskApp = qEnvironmentVariable("PUBLIC") + "/KioskApp";
    QVERIFY(QDir(kioskApp).removeRecursively());
    // PUBLIC itself may not exist yet when this test runs alone, and the blocking file needs its
    // parent folder.
    QVERIFY(QDir().mkpath(qEnvironmentVariable("PUBLIC")));
    QVERIFY(writeRaw(kioskApp, "in the way"));
    KioskStorage::save(enrolledSession());
    // At least one message, not exactly one: the number of write attempts that report an error is
    // left open here.
    QVERIFY(countLines("KioskStorage.save error: ") >= 1);
    QCOMPARE(KioskStorage::load().value_or(QVariantMap()), enrolledSession());
    // A save of one key builds on the session in memory, so a kiosk without a writable folder
    // keeps changing and reading its session until it stops.
    KioskStorage::saveGuestRef("G-memory");
    QCOMPARE(KioskStorage::loadGuestRef().value_or(QString()), QStringLiteral("G-memory"));
    QCOMPARE(readRaw(kioskApp), QByteArray("in the way"));
    QVERIFY(QFile::remove(kioskApp));
}

// Making the key unusable lets protectData() fail while the folder stays writable. This is the one
// case where writing would work but must not happen, since the only content at hand is plain text.
void TestKioskStorage::protectionFailureNeverWritesPlain()
{
    KioskStorage::save(enrolledSession());
    const QByteArray before = readRaw(KioskStorage::filePath());
    const QString keyFile = qEnvironmentVariable("XDG_DATA_HOME") + "/kelvo-kiosk/protection.key";
    const QByteArray key = readRaw(keyFile);
    QCOMPARE(key.size(), 32);
    QVERIFY(writeRaw(keyFile, "short")); // a damaged key file: protection is impossible

    QVariantMap next = enrolledSession();
    next.insert("guest_ref", "G-unprotected");
    KioskStorage::save(next);
    QCOMPARE(countLines("KioskStorage.save error: "), 1);
    // The file must be byte for byte the earlier one. The direct write that rescues a blocked
    // temporary file must not step in here, while the memory copy does take over the new session.
    QCOMPARE(readRaw(KioskStorage::filePath()), before); // not replaced by plain text
    verifyNoPlainSecretOnDisk();
    QCOMPARE(KioskStorage::load().value_or(QVariantMap()), next);

    // The key lies outside the session folder and init() does not recreate it, so it has to be put
    // back or every later test that protects data would fail.
    QVERIFY(writeRaw(keyFile, key));
}

void TestKioskStorage::clearRemovesAllFiles()
{
    // Two saves are needed to get a backup, and the temporary file is written by hand because a
    // completed save leaves none. Thus clear() has all three files to remove.
    KioskStorage::save(enrolledSession());
    KioskStorage::save(enrolledSession());
    QVERIFY(writeRaw(KioskStorage::temporaryPath(), "left over"));
    KioskStorage::savePendingCrash({{"error_type", "x"}});

    QVERIFY(KioskStorage::clear());
    QVERIFY(!QFileInfo::exists(KioskStorage::filePath()));
    QVERIFY(!QFileInfo::exists(KioskStorage::backupPath()));
    QVERIFY(!QFileInfo::exists(KioskStorage::temporaryPath()));
    QVERIFY(QFileInfo::exists(KioskStorage::crashFilePath())); // not part of the session
    QVERIFY(!KioskStorage::load());
    QVERIFY(KioskStorage::clear()); // nothing to delete is no failure
    QCOMPARE(countLines("KioskStorage.clear error: "), 0);
}

void TestKioskStorage::clearAttemptsEveryDeletion_data()
{
    QTest::addColumn<QString>("blocked"); // which of the three cannot be deleted
    QTest::newRow("primary") << "primary";
    QTest::newRow("backup") << "backup";
    QTest::newRow("temporary") << "temporary";
}

// Replaces one of the three files by a folder with something in it. clear() must report the
// failure once and return false, yet go on to the other two paths. Stopping at the first error
// would leave a readable session behind in the rows where the primary or the backup is blocked.
void TestKioskStorage::clearAttemptsEveryDeletion()
{
    QFETCH(QString, blocked);
    const QMap<QString, QString> paths = {{"primary", KioskStorage::filePath()},
                                          {"backup", KioskStorage::backupPath()},
                                          {"temporary", KioskStorage::temporaryPath()}};
    KioskStorage::save(enrolledSession());
    KioskStorage::save(enrolledSession());
    QVERIFY(writeRaw(KioskStorage::temporaryPath(), protectedBytes(json(enrolledSession()))));
    // A folder that is not empty cannot be deleted as a file.
    QVERIFY(QFile::remove(paths[blocked]));
    QVERIFY(QDir().mkpath(paths[blocked] + "/blocker"));

    QCOMPARE(KioskStorage::clear(), false);
    QCOMPARE(countLines("KioskStorage.clear error: "), 1);
    for (auto it = paths.cbegin(); it != paths.cend(); ++it) {
        if (it.key() != blocked)
            QVERIFY2(!QFileInfo::exists(it.value()), qPrintable(it.key() + " survived"));
    }
    // The deactivated session does not come back from what was left.
    QVERIFY(!KioskStorage::load());
    QVERIFY(QDir(paths[blocked]).removeRecursively());
}

// A session file that is readable but cannot be deleted (on Windows: held open by another
// program; here: marked immutable) must not bring the cleared session back in this run.
void TestKioskStorage::clearedSessionNeverComesBackFromAFileLeftBehind()
{
    KioskStorage::save(enrolledSession());
    const QString path = KioskStorage::filePath();
    const auto chattr = [&](const char *flag) {
        return QProcess::execute(QStringLiteral("chattr"), {QString::fromLatin1(flag), path}) == 0;
    };
    // Setting the immutable flag needs special rights and a file system that supports it. Where
    // that is missing the situation cannot be produced, so the test is skipped rather than failed.
    if (!chattr("+i"))
        QSKIP("Cannot make a file undeletable here (needs chattr on a file system that supports it)");
    // The results are collected first and checked only after the flag has been removed. A failed
    // QVERIFY returns at once, and an immutable file left behind could not be deleted by init()
    // before the following tests.
    const bool cleared = KioskStorage::clear();
    const bool stillThere = QFileInfo::exists(path);
    const std::optional<QVariantMap> loaded = KioskStorage::load();
    QVERIFY(chattr("-i"));
    QVERIFY(!cleared);
    QVERIFY(stillThere);
    QVERIFY(!loaded);

    // The next save writes a new session, which reads back as usual; a later clear tries again.
    KioskStorage::save({{"data", QVariantMap{{"token", "new"}}}});
    QCOMPARE(KioskStorage::load()->value("data").toMap().value("token").toString(), QStringLiteral("new"));
    QVERIFY(KioskStorage::clear());
    KioskStorage::resetForTests();
    QVERIFY(!KioskStorage::load());
}

// The same file left behind is still there when the kiosk starts again: the withdrawn session
// (and its token) must not be read from it then either, while a later new session is.
void TestKioskStorage::clearedSessionNeverComesBackAfterARestart_data()
{
    QTest::addColumn<bool>("backup");
    QTest::newRow("primary left") << false;
    QTest::newRow("backup left") << true;
}

// Differs from the previous test in the reset between clear() and load(). Nothing kept in memory
// can help any more, so the knowledge that the session was cleared has to survive on disk, and a
// later save has to end its effect. The second save at the start only provides a backup for the
// "backup left" row.
void TestKioskStorage::clearedSessionNeverComesBackAfterARestart()
{
    QFETCH(bool, backup);
    KioskStorage::save(enrolledSession());
    KioskStorage::save(enrolledSession());
    const QString path = backup ? KioskStorage::backupPath() : KioskStorage::filePath();
    const auto chattr = [&](const char *flag) {
        return QProcess::execute(QStringLiteral("chattr"), {QString::fromLatin1(flag), path}) == 0;
    };
    if (!chattr("+i"))
        QSKIP("Cannot make a file undeletable here (needs chattr on a file system that supports it)");
    // As above, the flag is removed before any check can end the test, so that the file can be
    // deleted afterwards.
    const bool cleared = KioskStorage::clear();
    KioskStorage::resetForTests(); // the kiosk starts again
    const std::optional<QVariantMap> loaded = KioskStorage::load();
    QVERIFY(chattr("-i"));
    QVERIFY(!cleared);
    QVERIFY2(!loaded, "the cleared session came back after a restart");

    // A new session saved later reads back after a restart as usual.
    KioskStorage::save({{"data", QVariantMap{{"token", "new"}}}});
    KioskStorage::resetForTests();
    QCOMPARE(KioskStorage::load().value_or(QVariantMap()).value("data").toMap().value("token").toString(),
             QStringLiteral("new"));
}

// Only "data" goes. The PINs, activation code, printer and licence key stay, in memory as well as
// in the file. The expected map is made by the same single removal, so any other lost or added key
// fails the comparison.
void TestKioskStorage::clearSessionOnly()
{
    QVariantMap session = enrolledSession();
    session.insert("printer", QVariantMap{{"ip", "10.0.0.5"}});
    session.insert("worldpay_license_key", kLicenseKey);
    KioskStorage::save(session);
    KioskStorage::clearSessionOnly();

    session.remove("data");
    QCOMPARE(KioskStorage::load().value_or(QVariantMap()), session);
    QCOMPARE(readProtected(KioskStorage::filePath()).value_or(QVariantMap()), session);
}

// In test mode the payment entries are read and written under their own names with "_test"
// appended, so trying out a terminal does not touch the live set-up. Switching the mode moves no
// data: it only changes which names are used.
void TestKioskStorage::testModeUsesTwins()
{
    const QVariantMap liveTerminal{{"id", "live-1"}};
    const QVariantMap testTerminal{{"id", "test-1"}};
    KioskStorage::saveDojoTerminal(liveTerminal);

    KioskStorage::setTestMode(true);
    QVERIFY(KioskStorage::testMode());
    QVERIFY(!KioskStorage::loadDojoTerminal()); // only the twin is read
    KioskStorage::saveDojoTerminal(testTerminal);
    KioskStorage::saveTeyaActive(true);
    KioskStorage::saveTeyaTerminal({{"store", "s"}});
    KioskStorage::saveTeyaAuth(kTeyaToken, 3600, kRefreshToken);
    KioskStorage::saveWorldpayActive();
    KioskStorage::saveWorldpayLicenseKey(kLicenseKey);
    // These have no twins.
    KioskStorage::savePrinterSettings(true, "10.0.0.9", "9100");
    KioskStorage::saveCoupons({"C"});
    KioskStorage::saveGuestRef("G");
    KioskStorage::saveAdminPin(kAdminPin);
    KioskStorage::saveStaffPin(kStaffPin);

    // Reads the file rather than the getters, because the getters hide the key names. Of the
    // fourteen keys, "dojo_terminal" is the only live payment entry and dates from before the
    // switch. saveTeyaAuth() and saveWorldpayLicenseKey() account for two keys each.
    const QVariantMap onDisk = readProtected(KioskStorage::filePath()).value_or(QVariantMap());
    QStringList keys = onDisk.keys();
    keys.sort();
    QCOMPARE(keys, (QStringList{"admin_pin", "coupons", "dojo_terminal", "dojo_terminal_test", "guest_ref", "printer",
                                "staff_pin", "teya_active_test", "teya_auth_test", "teya_terminal_test",
                                "teya_token_test", "worldpay_active_test", "worldpay_key_refreshed_at_test",
                                "worldpay_license_key_test"}));
    QCOMPARE(onDisk.value("dojo_terminal").toMap(), liveTerminal);
    QCOMPARE(KioskStorage::loadDojoTerminal().value_or(QVariantMap()), testTerminal);
    QVERIFY(KioskStorage::loadTeyaActive());
    QVERIFY(KioskStorage::loadWorldpayActive());
    QCOMPARE(KioskStorage::loadWorldpayLicenseKey().value_or(QString()), kLicenseKey);
    QCOMPARE(KioskStorage::loadGuestRef().value_or(QString()), QStringLiteral("G"));

    // Back to live payments: the live entries are used again and the test ones stay.
    KioskStorage::setTestMode(false);
    QCOMPARE(KioskStorage::loadDojoTerminal().value_or(QVariantMap()), liveTerminal);
    QVERIFY(!KioskStorage::loadTeyaActive());
    QVERIFY(!KioskStorage::loadTeyaTerminal());
    QVERIFY(!KioskStorage::loadTeyaAuth());
    QVERIFY(!KioskStorage::loadWorldpayActive());
    QVERIFY(!KioskStorage::loadWorldpayLicenseKey());
    QVERIFY(!KioskStorage::loadWorldpayKeyRefreshedAt());
    QCOMPARE(KioskStorage::loadGuestRef().value_or(QString()), QStringLiteral("G"));
    // Clearing in live mode must remove the live entry alone, as the switch back to test mode then
    // confirms.
    KioskStorage::clearDojoTerminal();
    QVERIFY(!KioskStorage::loadDojoTerminal());
    KioskStorage::setTestMode(true);
    QCOMPARE(KioskStorage::loadDojoTerminal().value_or(QVariantMap()), testTerminal);

    KioskStorage::resetForTests();
    QVERIFY(!KioskStorage::testMode());
}

// The lifetime is held between 0 and 86,400 seconds and then turned into milliseconds: 3600 gives
// 3,600,000, 200,000 is cut to 86,400,000, and -30 becomes 0. Without a lifetime the full day is
// used. The largest qint64 would overflow if it were multiplied by 1000 before being limited.
void TestKioskStorage::teyaAuthExpiry_data()
{
    QTest::addColumn<bool>("hasLifetime");
    QTest::addColumn<qint64>("lifetime");
    QTest::addColumn<QString>("refresh"); // null: none given
    QTest::addColumn<qint64>("expectedMs");
    QTest::addColumn<bool>("refreshStored");
    QTest::newRow("3600 s") << true << qint64(3600) << kRefreshToken << qint64(3'600'000) << true;
    QTest::newRow("no lifetime") << false << qint64(0) << kRefreshToken << qint64(86'400'000) << true;
    QTest::newRow("negative") << true << qint64(-30) << kRefreshToken << qint64(0) << true;
    QTest::newRow("zero") << true << qint64(0) << kRefreshToken << qint64(0) << true;
    QTest::newRow("200000 s") << true << qint64(200'000) << kRefreshToken << qint64(86'400'000) << true;
    QTest::newRow("huge") << true << std::numeric_limits<qint64>::max() << kRefreshToken << qint64(86'400'000) << true;
    // An empty refresh token is passed on as a value, a null one as no value. Both must end
    // without a "refresh_token" key, so its presence alone tells a reader that a usable token
    // exists.
    QTest::newRow("empty refresh token") << true << qint64(3600) << QString("") << qint64(3'600'000) << false;
    QTest::newRow("no refresh token") << true << qint64(3600) << QString() << qint64(3'600'000) << false;
}

void TestKioskStorage::teyaAuthExpiry()
{
    QFETCH(bool, hasLifetime);
    QFETCH(qint64, lifetime);
    QFETCH(QString, refresh);
    QFETCH(qint64, expectedMs);
    QFETCH(bool, refreshStored);

    // Gives the session a known earlier version. After the save under test the backup must hold
    // exactly this map. Had the two Teya keys been saved one after the other, the backup would
    // already contain one of them.
    KioskStorage::save({{"x", 1}});
    const qint64 before = QDateTime::currentMSecsSinceEpoch();
    KioskStorage::saveTeyaAuth(kTeyaToken, hasLifetime ? std::optional<qint64>(lifetime) : std::nullopt,
                               refresh.isNull() ? std::nullopt : std::optional<QString>(refresh));
    const qint64 after = QDateTime::currentMSecsSinceEpoch();

    const QVariantMap auth = KioskStorage::loadTeyaAuth().value_or(QVariantMap());
    QCOMPARE(auth.value("access_token").toString(), kTeyaToken);
    QCOMPARE(auth.value("token_type").toString(), QStringLiteral("device"));
    QCOMPARE(auth.contains("refresh_token"), refreshStored);
    if (refreshStored)
        QCOMPARE(auth.value("refresh_token").toString(), refresh);
    const qint64 expiresAt = auth.value("expires_at").toLongLong();
    // The exact moment of saving is unknown, but it lies between the two clock readings, so the
    // expiry must lie between those same readings shifted by the expected lifetime.
    QVERIFY(expiresAt >= before + expectedMs && expiresAt <= after + expectedMs);

    const QVariantMap onDisk = readProtected(KioskStorage::filePath()).value_or(QVariantMap());
    QCOMPARE(onDisk.value("teya_token").toString(), kTeyaToken);
    QCOMPARE(onDisk.value("teya_auth").toMap(), auth);
    // One save for both keys: the previous version has neither.
    QCOMPARE(readProtected(KioskStorage::backupPath()).value_or(QVariantMap()), (QVariantMap{{"x", 1}}));
}

// A session with only the bare token still gives usable credentials, marked by an expiry of 0 and
// the type "unknown". A "teya_auth" entry that is not an object is treated as absent, and an empty
// token counts as none.
void TestKioskStorage::loadTeyaAuthFallsBackToToken()
{
    KioskStorage::save({{"teya_token", kTeyaToken}});
    QCOMPARE(KioskStorage::loadTeyaAuth().value_or(QVariantMap()),
             (QVariantMap{{"access_token", kTeyaToken}, {"expires_at", qint64(0)}, {"token_type", "unknown"}}));
    KioskStorage::save({{"teya_token", kTeyaToken}, {"teya_auth", "not an object"}});
    QCOMPARE(KioskStorage::loadTeyaAuth().value_or(QVariantMap()).value("token_type").toString(),
             QStringLiteral("unknown"));
    KioskStorage::save({{"teya_token", ""}});
    QVERIFY(!KioskStorage::loadTeyaAuth());
}

// All providers are configured side by side, so each clear call can be checked in both directions:
// its own keys are gone, and the other provider's entries and the session's "data" are untouched.
void TestKioskStorage::clearProviderConfigs()
{
    KioskStorage::save(enrolledSession());
    KioskStorage::saveTeyaActive(true);
    KioskStorage::saveTeyaTerminal({{"terminal", "t"}});
    KioskStorage::saveTeyaAuth(kTeyaToken, 60, kRefreshToken);
    KioskStorage::saveWorldpayActive();
    KioskStorage::saveWorldpayLicenseKey(kLicenseKey);
    KioskStorage::saveDojoTerminal({{"id", "d"}});

    KioskStorage::clearTeyaConfig();
    QVariantMap session = KioskStorage::load().value();
    for (const char *key : {"teya_active", "teya_terminal", "teya_auth", "teya_token"})
        QVERIFY2(!session.contains(key), key);
    QVERIFY(KioskStorage::loadWorldpayActive());

    KioskStorage::clearWorldpayConfig();
    session = KioskStorage::load().value();
    for (const char *key : {"worldpay_active", "worldpay_license_key", "worldpay_key_refreshed_at"})
        QVERIFY2(!session.contains(key), key);
    QVERIFY(KioskStorage::loadDojoTerminal());
    QCOMPARE(session.value("data"), enrolledSession().value("data"));
}

void TestKioskStorage::worldpayLicenseKey()
{
    const qint64 before = QDateTime::currentMSecsSinceEpoch();
    KioskStorage::saveWorldpayLicenseKey(kLicenseKey);
    const qint64 after = QDateTime::currentMSecsSinceEpoch();
    QCOMPARE(KioskStorage::loadWorldpayLicenseKey().value_or(QString()), kLicenseKey);
    const qint64 refreshedAt = KioskStorage::loadWorldpayKeyRefreshedAt().value_or(-1);
    QVERIFY(refreshedAt >= before && refreshedAt <= after);

    // Only proper values count.
    KioskStorage::save({{"worldpay_license_key", ""}, {"worldpay_key_refreshed_at", "yesterday"},
                        {"worldpay_active", "true"}});
    QVERIFY(!KioskStorage::loadWorldpayLicenseKey());
    QVERIFY(!KioskStorage::loadWorldpayKeyRefreshedAt());
    QVERIFY(!KioskStorage::loadWorldpayActive());
    // JSON has one number type, so a time stamp may arrive as a floating-point value. A whole one
    // such as 1.7e12 is accepted as 1,700,000,000,000, while 12.5 has a fraction and is refused
    // rather than rounded.
    KioskStorage::save({{"worldpay_key_refreshed_at", 1.7e12}});
    QCOMPARE(KioskStorage::loadWorldpayKeyRefreshedAt().value_or(-1), qint64(1'700'000'000'000));
    KioskStorage::save({{"worldpay_key_refreshed_at", 12.5}});
    QVERIFY(!KioskStorage::loadWorldpayKeyRefreshedAt());
}

void TestKioskStorage::pinsAsText()
{
    // The configuration may deliver PINs as JSON numbers; the PIN dialog compares text.
    QVERIFY(QDir().mkpath(sessionFolder()));
    // Written by hand so that the admin PIN is a JSON number without quotes. The staff PIN shows
    // why text is the form to keep: "0042" as a number would lose its leading zeros.
    QVERIFY(writeRaw(KioskStorage::filePath(),
                     protectedBytes("{\"admin_pin\": " + kAdminPin.toUtf8() + ", \"staff_pin\": \"0042\"}")));
    QCOMPARE(KioskStorage::loadAdminPin().value_or(QString()), kAdminPin);
    QCOMPARE(KioskStorage::loadStaffPin().value_or(QString()), QStringLiteral("0042"));

    // Any number is turned into its text, even 12.5, but a boolean is no PIN and gives no value.
    KioskStorage::save({{"admin_pin", 12.5}, {"staff_pin", true}});
    QCOMPARE(KioskStorage::loadAdminPin().value_or(QString()), QStringLiteral("12.5"));
    QVERIFY(!KioskStorage::loadStaffPin());

    KioskStorage::saveAdminPin("0007");
    KioskStorage::saveStaffPin(kStaffPin);
    KioskStorage::resetForTests();
    QCOMPARE(KioskStorage::loadAdminPin().value_or(QString()), QStringLiteral("0007"));
    QCOMPARE(KioskStorage::loadStaffPin().value_or(QString()), kStaffPin);
}

// The admin object mixes the accepted spellings with others. Entries that do not count as granted
// stay in the result as false instead of being dropped, so all eight names must come back.
void TestKioskStorage::permissions()
{
    QVERIFY(QDir().mkpath(sessionFolder()));
    QVERIFY(writeRaw(KioskStorage::filePath(), protectedBytes(R"({
        "admin_permissions": {"orders": 1, "reports": "yes", "items": true, "prices": "true",
                              "updates": "1", "deactivate": 0, "printer": false, "logs": null},
        "staff_permissions": ["orders"]})")));
    const QMap<QString, bool> admin = KioskStorage::loadAdminPermissions().value_or(QMap<QString, bool>());
    const QMap<QString, bool> expected{{"orders", true},    {"reports", false}, {"items", true},
                                       {"prices", true},    {"updates", true},  {"deactivate", false},
                                       {"printer", false},  {"logs", false}};
    QCOMPARE(admin, expected);
    QVERIFY(!KioskStorage::loadStaffPermissions()); // a list is not a permission object
}

// Granted means the boolean true, a number equal to 1, or exactly the text "1" or "true". This is
// stricter than QVariant::toBool(), which would also accept 2, -1 and "yes". Anything unexpected
// therefore denies the permission.
void TestKioskStorage::parsePermissionFlag_data()
{
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<bool>("expected");
    QTest::newRow("true") << QVariant(true) << true;
    QTest::newRow("false") << QVariant(false) << false;
    QTest::newRow("1") << QVariant(1) << true;
    QTest::newRow("1 as long") << QVariant(qlonglong(1)) << true;
    QTest::newRow("1.0") << QVariant(1.0) << true;
    QTest::newRow("0") << QVariant(0) << false;
    QTest::newRow("2") << QVariant(2) << false;
    QTest::newRow("-1") << QVariant(-1) << false;
    QTest::newRow("\"1\"") << QVariant("1") << true;
    QTest::newRow("\"true\"") << QVariant("true") << true;
    QTest::newRow("\"TRUE\"") << QVariant("TRUE") << false;
    QTest::newRow("\"yes\"") << QVariant("yes") << false;
    QTest::newRow("\"1.0\"") << QVariant("1.0") << false;
    QTest::newRow("empty text") << QVariant("") << false;
    QTest::newRow("null") << QVariant() << false;
    QTest::newRow("list") << QVariant(QVariantList{true}) << false;
    // These rows wrap the value in a QJsonValue, a different variant type from the plain bool,
    // number or text, so it has to be unwrapped before the same rules apply.
    QTest::newRow("JSON true") << QVariant(QJsonValue(true)) << true;
    QTest::newRow("JSON 1") << QVariant(QJsonValue(1)) << true;
    QTest::newRow("JSON \"0\"") << QVariant(QJsonValue("0")) << false;
}

void TestKioskStorage::parsePermissionFlag()
{
    QFETCH(QVariant, value);
    QFETCH(bool, expected);
    QCOMPARE(KioskStorage::parsePermissionFlag(value), expected);
}

// The Windows printer name is not a parameter of savePrinterSettings(). It is carried over from
// the stored entry, or set to empty text when there is none, while IP, port and the enabled flag
// are replaced. Rebuilding the entry from the arguments alone would lose the name.
void TestKioskStorage::printerSettingsKeepWindowsPrinterName()
{
    KioskStorage::savePrinterSettings(true, "10.0.0.5", "9100");
    QCOMPARE(KioskStorage::loadPrinterSettings(),
             (QVariantMap{{"ip", "10.0.0.5"}, {"port", "9100"}, {"enabled", true}, {"windows_printer_name", ""}}));

    QVariantMap session = KioskStorage::load().value();
    session.insert("printer", QVariantMap{{"ip", "1.1.1.1"}, {"windows_printer_name", "EPSON TM-T88"}});
    KioskStorage::save(session);
    KioskStorage::savePrinterSettings(false, "10.0.0.6", "9101");
    QCOMPARE(KioskStorage::loadPrinterSettings(), (QVariantMap{{"ip", "10.0.0.6"},
                                                               {"port", "9101"},
                                                               {"enabled", false},
                                                               {"windows_printer_name", "EPSON TM-T88"}}));

    KioskStorage::save({{"printer", "not an object"}});
    QCOMPARE(KioskStorage::loadPrinterSettings(), QVariantMap());
}

void TestKioskStorage::couponsAndGuestRef()
{
    // clearCoupons with no session writes nothing (covered by noFilesGiveDefaults); with a session
    // that has no coupons it still saves.
    KioskStorage::save(enrolledSession());
    // A single save makes no backup, so the one that appears after clearCoupons() shows that a
    // save took place even though the content did not change.
    QVERIFY(!QFileInfo::exists(KioskStorage::backupPath()));
    KioskStorage::clearCoupons();
    QVERIFY(QFileInfo::exists(KioskStorage::backupPath()));
    QCOMPARE(KioskStorage::load().value_or(QVariantMap()), enrolledSession());

    const QVariantList coupons{QVariantMap{{"code", "SAVE10"}, {"value", 10}}, QVariantMap{{"code", "X"}}};
    KioskStorage::saveCoupons(coupons);
    KioskStorage::saveGuestRef("G-77");
    KioskStorage::resetForTests();
    QCOMPARE(KioskStorage::loadCoupons(), coupons);
    QCOMPARE(KioskStorage::loadGuestRef().value_or(QString()), QStringLiteral("G-77"));

    KioskStorage::clearCoupons();
    KioskStorage::clearGuestRef();
    QCOMPARE(KioskStorage::loadCoupons(), QVariantList());
    QVERIFY(!KioskStorage::loadGuestRef());
    QCOMPARE(KioskStorage::load().value_or(QVariantMap()), enrolledSession());

    // An object where a list belongs gives no coupons, and an empty reference counts as none, so
    // callers see the same results as when the keys are missing.
    KioskStorage::save({{"coupons", QVariantMap{{"code", "X"}}}, {"guest_ref", ""}});
    QCOMPARE(KioskStorage::loadCoupons(), QVariantList());
    QVERIFY(!KioskStorage::loadGuestRef());
}

void TestKioskStorage::pendingCrash()
{
    const QVariantMap report{{"error_type", "FormatException"},
                             {"error_message", "bad input"},
                             {"stack_trace", "#0 main"},
                             {"current_screen", "Menu Screen"},
                             {"timestamp", "2024-05-01T10:00:00.000"}};
    KioskStorage::savePendingCrash(report); // creates the folder
    // The report is parsed directly from the raw bytes: unlike the session, this file is plain
    // JSON.
    QCOMPARE(QJsonDocument::fromJson(readRaw(KioskStorage::crashFilePath())).object().toVariantMap(), report);
    QCOMPARE(KioskStorage::loadPendingCrash().value_or(QVariantMap()), report);

    // There is room for one report. A second save replaces the first entirely and does not merge
    // the fields, so "error_message" and the others must be gone.
    KioskStorage::savePendingCrash({{"error_type", "second"}});
    QCOMPARE(KioskStorage::loadPendingCrash().value_or(QVariantMap()), (QVariantMap{{"error_type", "second"}}));

    KioskStorage::clearPendingCrash();
    QVERIFY(!QFileInfo::exists(KioskStorage::crashFilePath()));
    QVERIFY(!KioskStorage::loadPendingCrash());
    // Clearing when there is no file is no error and, as the next check shows, logs nothing. With
    // a folder in the way, saving, clearing and loading must each fail without a crash and log one
    // line under their own name.
    KioskStorage::clearPendingCrash();
    QVERIFY(capturedLog().isEmpty());

    // A folder in the way of the file.
    QVERIFY(QDir().mkpath(KioskStorage::crashFilePath() + "/blocker"));
    KioskStorage::savePendingCrash(report);
    QCOMPARE(countLines("KioskStorage.savePendingCrash error: "), 1);
    KioskStorage::clearPendingCrash();
    QCOMPARE(countLines("KioskStorage.clearPendingCrash error: "), 1);
    QVERIFY(!KioskStorage::loadPendingCrash());
    QCOMPARE(countLines("KioskStorage.loadPendingCrash error: "), 1);
    QVERIFY(QDir(KioskStorage::crashFilePath()).removeRecursively());
}

// An empty file means there is no report and is passed over silently. Content that cannot be
// parsed, or whose root is not an object, also gives no report but is logged.
void TestKioskStorage::pendingCrashUnreadable_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<bool>("logged");
    QTest::newRow("empty") << QByteArray() << false;
    QTest::newRow("not JSON") << QByteArray("crash!") << true;
    QTest::newRow("truncated") << QByteArray("{\"error_type\": \"x") << true;
    QTest::newRow("array") << QByteArray("[{}]") << true;
}

void TestKioskStorage::pendingCrashUnreadable()
{
    QFETCH(QByteArray, content);
    QFETCH(bool, logged);
    QVERIFY(QDir().mkpath(sessionFolder()));
    QVERIFY(writeRaw(KioskStorage::crashFilePath(), content));
    QVERIFY(!KioskStorage::loadPendingCrash());
    QCOMPARE(countLines("KioskStorage.loadPendingCrash error: "), logged ? 1 : 0);
}

// The names are written out in full on purpose: they are where an installed kiosk looks for its
// existing files, so changing one would leave a saved session unfound. The temporary file and the
// backup share the primary's folder, which keeps the rename within one file system.
void TestKioskStorage::applicationIdAndPaths()
{
    const QString id = KioskStorage::applicationId();
    QCOMPARE(id, platform::applicationId());
    QCOMPARE(id.size(), 32);
    const QString folder = qEnvironmentVariable("PUBLIC") + "/KioskApp/" + id;
    QCOMPARE(KioskStorage::folderPath(), folder);
    QCOMPARE(KioskStorage::filePath(), folder + "/kiosk_session.json");
    QCOMPARE(KioskStorage::backupPath(), folder + "/kiosk_session.json.bak");
    QCOMPARE(KioskStorage::temporaryPath(), folder + "/kiosk_session.json.tmp");
    QCOMPARE(KioskStorage::crashFilePath(), folder + "/pending_crash.json");
}

// Starts the tests with a QCoreApplication, so no display is needed. The generated moc file is
// included below because the class with Q_OBJECT is declared in this source file and not in a
// header.
QTEST_GUILESS_MAIN(TestKioskStorage)
#include "tst_kiosk_storage.moc"
