// The Linux platform layer against the real system: files, key file, processes, desktop entries.
#include "platform/platform.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>
#include <unistd.h>

using namespace kelvo;

namespace {

// Reads the environment on every call, so the path follows XDG_DATA_HOME if a test overrides it.
QString keyFilePath()
{
    return qEnvironmentVariable("XDG_DATA_HOME") + QStringLiteral("/kelvo-kiosk/protection.key");
}

// Gives a marker when the file cannot be opened, so that a comparison tells a missing file from an
// empty one. A folder at the path gives the marker too.
QByteArray readAll(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return QByteArray("<missing>");
    return f.readAll();
}

// A failed QVERIFY2 records the failure but returns from this helper alone; the calling test
// function runs on. The file is closed, and so flushed, when the function returns.
void writeAll(const QString &path, const QByteArray &content)
{
    QFile f(path);
    QVERIFY2(f.open(QIODevice::WriteOnly | QIODevice::Truncate), qPrintable(path));
    f.write(content);
}

// Sets an environment variable for the rest of a test function and restores it afterwards.
class EnvironmentOverride {
public:
    // The old state is captured in the initializers, before the body changes the variable. The
    // name is kept as a pointer, so it must outlive the object, as a string literal does.
    EnvironmentOverride(const char *name, const QByteArray &value)
        : m_name(name), m_had(qEnvironmentVariableIsSet(name)), m_old(qgetenv(name))
    {
        qputenv(name, value);
    }
    ~EnvironmentOverride()
    {
        // A variable that was not set must be unset again: set to an empty value it would still
        // count as set.
        if (m_had)
            qputenv(m_name, m_old);
        else
            qunsetenv(m_name);
    }

private:
    const char *m_name;
    bool m_had;
    QByteArray m_old;
};

} // namespace

// Qt Test runs the private slots in the order they are declared, and a slot ending in _data
// supplies the rows for its namesake. The protection tests share one key file in the XDG data
// folder, so a test that damages the key has to remove it again. The file and process tests work
// in a temporary folder of their own.
class TestPlatform : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();

    // Data protection
    void protectionRoundTrip_data();
    void protectionRoundTrip();
    void keyFileCreatedPrivate();
    void tamperedBlobRefused_data();
    void tamperedBlobRefused();
    void foreignBlobRefused();
    void unsuitableKeyFileRefused_data();
    void unsuitableKeyFileRefused();
    void looksProtected_data();
    void looksProtected();

    // Files
    void replaceFileWithBackup();
    void replaceFileWithBackupFailures();
    void replaceFileWithBackupKeepsThePrimaryAtEveryStep();
    void fileFunctions();
    void joinPath_data();
    void joinPath();

    // Digest and ids
    void md5KnownVectors_data();
    void md5KnownVectors();
    void md5MatchesQt();
    void applicationId();

    // Registry output
    void parseRegQueryValue_data();
    void parseRegQueryValue();

    // Autostart
    void autostartWrittenAndReadBack_data();
    void autostartWrittenAndReadBack();
    void autostartRefusesBadNames();

    // Processes
    void runProcessExitCodeAndOutput();
    void runProcessPassesArgumentsUnchanged();
    void runProcessLargeOutputOnBothPipes();
    void runProcessFailures();
    void startDetachedNotTiedToUs();
    void startDetachedFailures();
    void openSettings();

    // Folders and facts
    void folders();
    void machineFacts();

private:
    // Shared by the test functions and deleted with its content at the end. Each test uses its own
    // subfolder or file name, so left overs of one do not disturb another.
    QTemporaryDir m_dir;
};

void TestPlatform::initTestCase()
{
    // A failure here makes Qt Test skip the test functions, so none of them touches a key file
    // outside the test folders.
    QVERIFY(m_dir.isValid());
    // ctest gives every test its own XDG folders; make sure this one does not run against a
    // developer's real key file.
    QVERIFY(qEnvironmentVariableIsSet("XDG_DATA_HOME"));
    QVERIFY(qEnvironmentVariableIsSet("XDG_CONFIG_HOME"));
}

// ---- Data protection -------------------------------------------------------------------------------

void TestPlatform::protectionRoundTrip_data()
{
    QTest::addColumn<QByteArray>("plain");
    QTest::newRow("json") << QByteArray(R"({"data":{"token":"abc"},"admin_pin":"1234"})");
    QTest::newRow("empty") << QByteArray();
    // The length is explicit because the data starts with a zero byte. The 10 bytes are the nine
    // written here and the literal's final zero, and they contain the magic itself, which must not
    // confuse the reader.
    QTest::newRow("binary") << QByteArray("\0\x01\xff\xfe KVP1", 10);
    QTest::newRow("large") << QByteArray(200000, 'x');
}

void TestPlatform::protectionRoundTrip()
{
    QFETCH(QByteArray, plain);
    QByteArray blob;
    QVERIFY2(platform::protectData(plain, &blob), "protect");
    QVERIFY(blob.startsWith("KVP1"));
    QVERIFY(platform::looksProtected(blob));
    // Short content is left out: every array contains the empty one, so the check would fail for
    // the empty row, and a very short run could turn up in the blob by chance.
    if (plain.size() > 8)
        QVERIFY(!blob.contains(plain.left(8)));

    QByteArray again;
    QVERIFY(platform::protectData(plain, &again));
    QVERIFY2(again != blob, "every protection uses a fresh nonce");

    QByteArray back;
    const platform::Status s = platform::unprotectData(blob, &back);
    QVERIFY2(s.ok, qPrintable(s.error));
    QCOMPARE(back, plain);
}

void TestPlatform::keyFileCreatedPrivate()
{
    // Without the old file, the next protection has to create the key, so the checks below see the
    // mode and size of a newly made file.
    QFile::remove(keyFilePath());
    ::umask(022); // a usual umask must not make the key readable by others
    QByteArray blob;
    QVERIFY(platform::protectData("x", &blob));
    struct stat st;
    QCOMPARE(::stat(QFile::encodeName(keyFilePath()).constData(), &st), 0);
    QVERIFY(S_ISREG(st.st_mode));
    // A file created with mode 0666 under the mask 022 would end up as 0644. The 0777 cuts the
    // file type bits out of st_mode before the comparison.
    QCOMPARE(st.st_mode & 0777, mode_t(0600));
    QCOMPARE(st.st_size, off_t(32));
    QCOMPARE(st.st_uid, ::geteuid());

    // The key stays: a second protection neither changes it nor fails.
    const QByteArray key = readAll(keyFilePath());
    QVERIFY(platform::protectData("y", &blob));
    QCOMPARE(readAll(keyFilePath()), key);
    QDir keyFolder = QFileInfo(keyFilePath()).dir();
    // Hidden files are listed as well, so a temporary file left by the creation of the key would
    // show up here.
    QCOMPARE(keyFolder.entryList(QDir::Files | QDir::Hidden), QStringList{"protection.key"});
}

void TestPlatform::tamperedBlobRefused_data()
{
    QTest::addColumn<int>("position"); // byte to flip; -1: cut the last byte; -2: header only
    // The offsets follow the blob's layout: 4 bytes of magic, 24 of nonce, 16 of MAC, then the
    // ciphertext. The three rows therefore flip bytes 7, 30 and 49, one in each part after the
    // magic.
    QTest::newRow("nonce") << 4 + 3;
    QTest::newRow("mac") << 4 + 24 + 2;
    QTest::newRow("ciphertext") << 4 + 24 + 16 + 5;
    QTest::newRow("truncated") << -1;
    QTest::newRow("header only") << -2;
}

void TestPlatform::tamperedBlobRefused()
{
    QFETCH(int, position);
    QByteArray blob;
    QVERIFY(platform::protectData(R"({"token":"secret-value"})", &blob));
    // The negative values are markers, not offsets; -2 keeps 28 bytes, magic and nonce without a
    // MAC. In the last branch the XOR with 0x20 flips exactly one bit, so the byte is sure to
    // differ.
    if (position == -1)
        blob.chop(1);
    else if (position == -2)
        blob = blob.left(4 + 24);
    else
        blob[position] = char(blob[position] ^ 0x20);
    // Filled beforehand, so that the last check proves a refused blob clears the output instead of
    // leaving old content for the caller to use.
    QByteArray plain = "left over";
    const platform::Status s = platform::unprotectData(blob, &plain);
    QVERIFY(!s.ok);
    QVERIFY(!s.error.isEmpty());
    QVERIFY(plain.isEmpty());
}

void TestPlatform::foreignBlobRefused()
{
    QByteArray blob;
    QVERIFY(platform::protectData("content", &blob));
    // Another user's (or machine's) key: the blob was made under a key we no longer have.
    QVERIFY(QFile::remove(keyFilePath()));
    QByteArray plain;
    // With the key file gone, the blob cannot be opened at all. The next protection makes a new
    // key, and the old blob must still fail under it while the fresh one opens.
    QVERIFY(!platform::unprotectData(blob, &plain).ok);
    QByteArray fresh;
    QVERIFY(platform::protectData("content", &fresh));
    QVERIFY(!platform::unprotectData(blob, &plain).ok);
    QVERIFY(platform::unprotectData(fresh, &plain).ok);

    // Content without the magic is refused rather than handed back as it is; callers tell the two
    // apart with looksProtected().
    QVERIFY(!platform::unprotectData(R"({"plain":true})", &plain).ok);
}

void TestPlatform::unsuitableKeyFileRefused_data()
{
    // Each row breaks one condition alone: the first three have the right mode and a wrong length,
    // the last two the right 32 bytes and a mode that lets others read them.
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<int>("mode");
    QTest::newRow("short") << QByteArray(31, 'k') << 0600;
    QTest::newRow("long") << QByteArray(33, 'k') << 0600;
    QTest::newRow("empty") << QByteArray() << 0600;
    QTest::newRow("readable by group") << QByteArray(32, 'k') << 0640;
    QTest::newRow("readable by all") << QByteArray(32, 'k') << 0644;
}

void TestPlatform::unsuitableKeyFileRefused()
{
    QFETCH(QByteArray, content);
    QFETCH(int, mode);
    QByteArray blob;
    // Makes sure that the key folder exists, as writeAll() creates none, and gives a blob made
    // under a good key for the check further down.
    QVERIFY(platform::protectData("before", &blob));

    QFile::remove(keyFilePath());
    writeAll(keyFilePath(), content);
    // The mode is set after the file was written because chmod is not subject to the umask, unlike
    // the mode given at creation.
    QCOMPARE(::chmod(QFile::encodeName(keyFilePath()).constData(), mode_t(mode)), 0);

    QByteArray out = "unchanged";
    // A refused protection has to empty the output too, so that a caller cannot store the old
    // bytes as if they were protected.
    const platform::Status protectedStatus = platform::protectData("after", &out);
    QVERIFY(!protectedStatus.ok);
    QVERIFY(out.isEmpty());
    QVERIFY(!platform::unprotectData(blob, &out).ok);
    // Refused, not repaired: the file is left for someone to look at.
    QCOMPARE(readAll(keyFilePath()), content);
    // The next row starts with a protection that must succeed, and it would fail on the unsuitable
    // key left here. With the file gone, a new key is created.
    QFile::remove(keyFilePath());
}

void TestPlatform::looksProtected_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<bool>("expected");
    QTest::newRow("object") << QByteArray("{\"a\":1}") << false;
    QTest::newRow("white space then object") << QByteArray(" \n{}") << false;
    QTest::newRow("empty") << QByteArray() << false;
    // Three bytes of the magic are too few, while the bare four bytes in the last row are enough.
    // The answer rests on the prefix alone and says nothing about whether the blob can be opened.
    QTest::newRow("short magic") << QByteArray("KVP") << false;
    QTest::newRow("other magic") << QByteArray("KVP2xxxx") << false;
    QTest::newRow("magic") << QByteArray("KVP1") << true;
}

void TestPlatform::looksProtected()
{
    QFETCH(QByteArray, data);
    QFETCH(bool, expected);
    QCOMPARE(platform::looksProtected(data), expected);
}

// ---- Files ------------------------------------------------------------------------------------------

void TestPlatform::replaceFileWithBackup()
{
    const QString primary = m_dir.filePath("replace/session.json");
    // The folder has to be there first: a replacement does not create it, as the failure test
    // shows with its missing folder.
    QVERIFY(platform::createDirectories(m_dir.filePath("replace")));

    // First write: no previous version, so no backup.
    QVERIFY(platform::replaceFileWithBackup(primary, "one"));
    QCOMPARE(readAll(primary), QByteArray("one"));
    QVERIFY(!QFile::exists(primary + ".bak"));
    QVERIFY(!QFile::exists(primary + ".tmp"));

    // Second write: the backup holds the previous version.
    QVERIFY(platform::replaceFileWithBackup(primary, "two"));
    QCOMPARE(readAll(primary), QByteArray("two"));
    QCOMPARE(readAll(primary + ".bak"), QByteArray("one"));
    QVERIFY(!QFile::exists(primary + ".tmp"));

    // Left overs of an interrupted write (a stale temporary file and backup) are replaced.
    writeAll(primary + ".tmp", "stale temporary");
    writeAll(primary + ".bak", "stale backup");
    // The backup must come from the current primary, "two", and not from the stale backup that lay
    // there.
    QVERIFY(platform::replaceFileWithBackup(primary, "three"));
    QCOMPARE(readAll(primary), QByteArray("three"));
    QCOMPARE(readAll(primary + ".bak"), QByteArray("two"));
    QVERIFY(!QFile::exists(primary + ".tmp"));

    // No primary, only a backup (left by an older version's interrupted write, which deleted the
    // primary before renaming): the next write starts from there without a primary.
    QVERIFY(QFile::remove(primary));
    // With no primary there is nothing to back up, so the existing backup "two" stays as it is
    // instead of being removed or emptied.
    QVERIFY(platform::replaceFileWithBackup(primary, "four"));
    QCOMPARE(readAll(primary), QByteArray("four"));
    QCOMPARE(readAll(primary + ".bak"), QByteArray("two"));
}

void TestPlatform::replaceFileWithBackupFailures()
{
    const QString folder = m_dir.filePath("replace-failures");
    const QString primary = folder + "/session.json";
    QVERIFY(platform::createDirectories(folder));
    // Leaves the primary "old" without a backup, so a backup found after the failed write must
    // have been made by that write.
    QVERIFY(platform::replaceFileWithBackup(primary, "old"));

    // The temporary file cannot be written (a folder is in the way): the primary keeps the old
    // content and the backup is a complete copy of it.
    QVERIFY(QDir().mkpath(primary + ".tmp/blocker"));
    platform::Status s = platform::replaceFileWithBackup(primary, "new");
    QVERIFY(!s.ok);
    QVERIFY(!s.error.isEmpty());
    QCOMPARE(readAll(primary), QByteArray("old"));
    // The backup is made before the temporary file, so it is already complete when the write fails
    // at the next step.
    QCOMPARE(readAll(primary + ".bak"), QByteArray("old"));
    // Cleared away so that the second case can fail at the backup alone.
    QVERIFY(QDir(primary + ".tmp").removeRecursively());

    // The backup cannot be replaced: nothing else is touched.
    QVERIFY(QFile::remove(primary + ".bak"));
    QVERIFY(QDir().mkpath(primary + ".bak/blocker"));
    s = platform::replaceFileWithBackup(primary, "new");
    QVERIFY(!s.ok);
    QCOMPARE(readAll(primary), QByteArray("old"));
    // No temporary file may exist, which shows that the write stopped at the backup, its first
    // step.
    QVERIFY(!QFile::exists(primary + ".tmp"));
    QVERIFY(QDir(primary + ".bak").removeRecursively());

    // No folder at all.
    QVERIFY(!platform::replaceFileWithBackup(m_dir.filePath("missing/session.json"), "x").ok);
}

// What a reader finds after each step of a write: the primary is never missing and holds the old
// content until the new one takes its place in one step.
void TestPlatform::replaceFileWithBackupKeepsThePrimaryAtEveryStep()
{
    const QString primary = m_dir.filePath("replace-steps/session.json");
    QVERIFY(platform::createDirectories(m_dir.filePath("replace-steps")));
    // Two writes give a start where the primary is "old" and the backup "older". The backup step
    // is then visible, as it must turn "older" into "old".
    QVERIFY(platform::replaceFileWithBackup(primary, "older"));
    QVERIFY(platform::replaceFileWithBackup(primary, "old"));

    // One snapshot of the three files. The defaulted comparison covers the step and all three
    // contents.
    struct Seen {
        platform::ReplaceStep step;
        QByteArray primary, backup, temporary;
        bool operator==(const Seen &) const = default;
    };
    QList<Seen> seen;
    // The hook reads the files while the write is still under way, so it records what another
    // reader would find at that moment.
    platform::setReplaceStepHookForTests([&](platform::ReplaceStep step) {
        seen.append({step, readAll(primary), readAll(primary + ".bak"), readAll(primary + ".tmp")});
    });
    const platform::Status s = platform::replaceFileWithBackup(primary, "new");
    // Removed before the first check, because a failed check returns at once and would leave a
    // hook that refers to locals of this function.
    platform::setReplaceStepHookForTests({});
    QVERIFY2(s.ok, qPrintable(s.error));

    using S = platform::ReplaceStep;
    // After the last step the temporary file is missing, since the rename has moved it to the
    // primary's name; the backup keeps "old".
    const QList<Seen> expected{{S::BackupMade, "old", "old", "<missing>"},
                               {S::TemporaryWritten, "old", "old", "new"},
                               {S::Replaced, "new", "old", "<missing>"}};
    // Comparing the sizes first keeps the index below within the expected list, as a mismatch ends
    // the function.
    QCOMPARE(seen.size(), expected.size());
    for (qsizetype i = 0; i < seen.size(); ++i) {
        QVERIFY2(seen[i] == expected[i], qPrintable(QStringLiteral("step %1: primary %2, backup %3, temporary %4")
                                                        .arg(i)
                                                        .arg(QString::fromUtf8(seen[i].primary),
                                                             QString::fromUtf8(seen[i].backup),
                                                             QString::fromUtf8(seen[i].temporary))));
    }
}

void TestPlatform::fileFunctions()
{
    const QString folder = m_dir.filePath("files/a/b");
    QVERIFY(platform::createDirectories(folder));
    QVERIFY(platform::createDirectories(folder)); // already there is fine
    QVERIFY(platform::fileExists(folder));

    const QString file = folder + "/f.bin";
    // The length is given because the content starts with a zero byte: three control bytes, the
    // six letters and the 0xff make 10.
    const QByteArray content("\0\1\2binary\xff", 10);
    QVERIFY(platform::writeFileFlushed(file, content));
    QByteArray read;
    QVERIFY(platform::readFile(file, &read));
    QCOMPARE(read, content);
    // The mask keeps the two read bits for group and others; neither may be set, so written files
    // stay private to the user.
    QCOMPARE(QFileInfo(file).permissions() & (QFile::ReadOther | QFile::ReadGroup), QFile::Permissions());

    // Five bytes over the earlier ten: if the file were not truncated, the tail of the old content
    // would follow "short".
    QVERIFY(platform::writeFileFlushed(file, "short"));
    QVERIFY(platform::readFile(file, &read));
    QCOMPARE(read, QByteArray("short"));

    QVERIFY(platform::copyFile(file, folder + "/copy"));
    QVERIFY(platform::copyFile(file, folder + "/copy")); // over an existing file
    QCOMPARE(readAll(folder + "/copy"), QByteArray("short"));
    QVERIFY(platform::renameFile(folder + "/copy", folder + "/renamed"));
    QVERIFY(!platform::fileExists(folder + "/copy"));
    QCOMPARE(readAll(folder + "/renamed"), QByteArray("short"));

    QVERIFY(platform::removeFile(folder + "/renamed"));
    QVERIFY(platform::removeFile(folder + "/renamed")); // gone already is fine
    // Filled beforehand to show that a failed read empties the output.
    read = "stale";
    const platform::Status missing = platform::readFile(folder + "/renamed", &read);
    QVERIFY(!missing.ok);
    QVERIFY(read.isEmpty());
    QVERIFY(!platform::readFile(folder, &read).ok); // a folder is no file

    // A file where a folder should be.
    QVERIFY(!platform::createDirectories(file + "/sub").ok);
    // An existing path counts as success if it is a folder, as with the repeated call at the top,
    // but not if it is a file.
    QVERIFY(!platform::createDirectories(file).ok);
    // A folder that is not empty cannot be removed as a file.
    QVERIFY(!platform::removeFile(m_dir.filePath("files/a")).ok);

    // Unicode names reach the file system as UTF-8.
    const QString unicode = folder + QStringLiteral("/K\u00f6ln \u6771\u4eac.txt");
    QVERIFY(platform::writeFileFlushed(unicode, "u"));
    // Checked through Qt as well, because the platform functions would agree with each other even
    // if they all encoded the name wrongly.
    QVERIFY(QFileInfo::exists(unicode));
    QVERIFY(platform::fileExists(unicode));
}

void TestPlatform::joinPath_data()
{
    QTest::addColumn<QString>("a");
    QTest::addColumn<QString>("b");
    QTest::addColumn<QString>("expected");
    QTest::newRow("plain") << "/x" << "y" << "/x/y";
    // A separator already there is not doubled. In the two rows below, an empty side adds none, so
    // "y" stays relative and "/x" gets no trailing slash.
    QTest::newRow("trailing separator") << "/x/" << "y" << "/x/y";
    QTest::newRow("empty first") << "" << "y" << "y";
    QTest::newRow("empty second") << "/x" << "" << "/x";
}

void TestPlatform::joinPath()
{
    QFETCH(QString, a);
    QFETCH(QString, b);
    QFETCH(QString, expected);
    QCOMPARE(platform::joinPath(a, b), expected);
    QCOMPARE(platform::pathSeparator(), QChar('/'));
}

// ---- Digest and ids ---------------------------------------------------------------------------------

void TestPlatform::md5KnownVectors_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QString>("digest");
    // RFC 1321, appendix A.5
    QTest::newRow("empty") << QByteArray("") << "d41d8cd98f00b204e9800998ecf8427e";
    QTest::newRow("a") << QByteArray("a") << "0cc175b9c0f1b6a831c399e269772661";
    QTest::newRow("abc") << QByteArray("abc") << "900150983cd24fb0d6963f7d28e17f72";
    QTest::newRow("message digest") << QByteArray("message digest") << "f96b697d7cb7938d525a2f31aaf161d0";
    QTest::newRow("alphabet") << QByteArray("abcdefghijklmnopqrstuvwxyz") << "c3fcd3d76192e4007dfb496cca67e13b";
    QTest::newRow("alphanumeric")
        << QByteArray("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789")
        << "d174ab98d277d9f5a5611c2c9f419d9f";
    // Runs over one 64-byte block: 80 bytes with the padding byte and the 8-byte length make 89,
    // so two blocks are hashed. The 62 characters of the row above also need two, since 62 + 9 is
    // 71.
    QTest::newRow("80 digits")
        << QByteArray("12345678901234567890123456789012345678901234567890123456789012345678901234567890")
        << "57edf4a22be3c955ac49da2e2107b67a";
}

void TestPlatform::md5KnownVectors()
{
    QFETCH(QByteArray, input);
    QFETCH(QString, digest);
    QCOMPARE(platform::md5Hex(input), digest);
}

void TestPlatform::md5MatchesQt()
{
    // Every length around the 55/56/64-byte padding boundaries, with bytes of every value.
    for (int length = 0; length <= 300; ++length) {
        QByteArray input(length, Qt::Uninitialized);
        // As 37 is odd, 256 successive positions give 256 different byte values, and adding the
        // length shifts the pattern from one round to the next.
        for (int i = 0; i < length; ++i)
            input[i] = char((i * 37 + length) & 0xff);
        const QString expected = QString::fromLatin1(QCryptographicHash::hash(input, QCryptographicHash::Md5).toHex());
        QCOMPARE(platform::md5Hex(input), expected);
    }
}

void TestPlatform::applicationId()
{
    const QString path = QStringLiteral("/opt/Kelvo/\u00c9tage/kelvo-kiosk");
    const QString id = platform::applicationId(path);
    // The id is the MD5 of the lower-cased path in UTF-8, written as 32 hex digits. A change to
    // this rule gives an installation a new id, and with it another session folder.
    QCOMPARE(id, QString::fromLatin1(QCryptographicHash::hash(path.toLower().toUtf8(), QCryptographicHash::Md5).toHex()));
    QCOMPARE(id.size(), 32);
    // Case does not matter (also beyond ASCII); the folder does.
    QCOMPARE(platform::applicationId(QStringLiteral("/OPT/kelvo/\u00e9TAGE/KELVO-KIOSK")), id);
    QVERIFY(platform::applicationId(QStringLiteral("/opt/Kelvo2/\u00c9tage/kelvo-kiosk")) != id);
    // An empty path gives a fixed name and not the MD5 of nothing.
    QCOMPARE(platform::applicationId(QString()), QStringLiteral("default_fallback_kiosk_app"));
    // A relative path is made absolute first.
    QCOMPARE(platform::applicationId(QStringLiteral("bin/kiosk")),
             platform::applicationId(QDir::current().absoluteFilePath("bin/kiosk")));

    // Without an argument, the path of the running program is used.
    QCOMPARE(platform::applicationId(), platform::applicationId(QCoreApplication::applicationFilePath()));
    QCOMPARE(platform::sessionFolder(id), qEnvironmentVariable("PUBLIC") + "/KioskApp/" + id);
}

// ---- Registry output --------------------------------------------------------------------------------

void TestPlatform::parseRegQueryValue_data()
{
    QTest::addColumn<QString>("output");
    QTest::addColumn<QString>("name");
    // A null QString stands for "no value found", which differs from a value that was found and is
    // empty.
    QTest::addColumn<QString>("expected"); // null: nothing
    const QString guid = "8f1d4b2e-1c3a-4d5e-9f60-7a8b9c0d1e2f";
    QTest::newRow("typical")
        << "\r\nHKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Cryptography\r\n    MachineGuid    REG_SZ    " + guid + "\r\n\r\n"
        << "MachineGuid" << guid;
    QTest::newRow("unix line ends") << "HKLM\\X\n    MachineGuid    REG_SZ    " + guid + "\n" << "MachineGuid" << guid;
    QTest::newRow("no final line end") << "    MachineGuid    REG_SZ    " + guid << "MachineGuid" << guid;
    QTest::newRow("tabs") << "\tMachineGuid\tREG_SZ\t" + guid + "\t\r\n" << "MachineGuid" << guid;
    QTest::newRow("name case differs") << "    machineguid    REG_SZ    " + guid << "MachineGuid" << guid;
    QTest::newRow("other values first")
        << "    Other    REG_SZ    nope\r\n    MachineGuid    REG_SZ    " + guid << "MachineGuid" << guid;
    // The name must match as a whole; a longer name that merely starts with it is another value.
    QTest::newRow("longer name only") << "    MachineGuidX    REG_SZ    nope" << "MachineGuid" << QString();
    // Spaces inside the data belong to it, while those at the end of the line are cut off.
    QTest::newRow("value with spaces") << "    Path    REG_EXPAND_SZ    C:\\Program Files\\x  " << "Path"
                                       << "C:\\Program Files\\x";
    // The name may hold a space itself, so a line cannot simply be split at its first white space.
    QTest::newRow("name with spaces") << "    Kelvo Kiosk    REG_SZ    \"C:\\k.exe\"" << "Kelvo Kiosk"
                                      << "\"C:\\k.exe\"";
    // A value without data counts as nothing found, so the caller does not get an empty string to
    // use as an id.
    QTest::newRow("empty data") << "    MachineGuid    REG_SZ    \r\n" << "MachineGuid" << QString();
    // Without a type between name and data the line is not taken as a value, even though both are
    // there.
    QTest::newRow("no type") << "    MachineGuid    " + guid << "MachineGuid" << QString();
    QTest::newRow("error text") << "ERROR: The system was unable to find the specified registry key or value.\r\n"
                                << "MachineGuid" << QString();
    QTest::newRow("empty output") << "" << "MachineGuid" << QString();
    // The key's own line ends with the wanted name but carries no type or data, so it must not
    // match.
    QTest::newRow("key line mentions name")
        << "HKEY_LOCAL_MACHINE\\MachineGuid\r\n" << "MachineGuid" << QString();
}

void TestPlatform::parseRegQueryValue()
{
    QFETCH(QString, output);
    QFETCH(QString, name);
    QFETCH(QString, expected);
    const std::optional<QString> value = platform::parseRegQueryValue(output, name);
    // The message is built with a check because the optional is empty in the passing case. In the
    // other branch a missing value is compared as "<nothing>", which makes the failure readable.
    if (expected.isNull())
        QVERIFY2(!value, value ? qPrintable(*value) : "");
    else
        QCOMPARE(value.value_or("<nothing>"), expected);
}

// ---- Autostart ----------------------------------------------------------------------------------------

void TestPlatform::autostartWrittenAndReadBack_data()
{
    QTest::addColumn<QString>("executable");
    QTest::newRow("plain") << "/opt/kelvo/kelvo-kiosk";
    QTest::newRow("spaces") << "/opt/Kelvo Kiosk/kelvo kiosk";
    // Unless escaped, a shell would expand $HOME and run `id` even within double quotes, and the
    // path read back would differ.
    QTest::newRow("shell characters") << "/opt/k$HOME`id`;|&<>*?#()~'/kiosk";
    // The path itself is /opt/a"b\c\\d/kiosk: a quote, one single backslash and two in a row,
    // which must come back as two.
    QTest::newRow("quotes and backslashes") << "/opt/a\"b\\c\\\\d/kiosk";
    QTest::newRow("unicode") << QStringLiteral("/opt/K\u00f6ln/\u6771\u4eac");
    QTest::newRow("leading space folder") << "/opt/ leading/kiosk";
}

void TestPlatform::autostartWrittenAndReadBack()
{
    QFETCH(QString, executable);
    const platform::ProcessOutput result = platform::registerAutostart("KelvoKioskTest", executable);
    QVERIFY(result.started);
    QCOMPARE(result.exitCode, 0);
    QVERIFY(result.standardError.isEmpty());

    const QString entryPath = qEnvironmentVariable("XDG_CONFIG_HOME") + "/autostart/KelvoKioskTest.desktop";
    const QByteArray entry = readAll(entryPath);
    QVERIFY(entry.startsWith("[Desktop Entry]\n"));
    QVERIFY(entry.contains("\nType=Application\n"));
    QVERIFY(entry.contains("\nName=KelvoKioskTest\n"));
    // The entry must be in place under its final name, with no temporary file left beside it.
    QVERIFY(!QFile::exists(entryPath + ".tmp"));

    // Reading back undoes the escaping of the key file but keeps the Exec quoting, so the result
    // is a command with its quotes and not a bare path.
    const std::optional<QString> command = platform::readAutostart("KelvoKioskTest");
    QVERIFY(command);
    QVERIFY(command->startsWith('"') && command->endsWith('"'));
    // The Exec quoting of desktop entries is the shell's double quoting for ", `, $ and \, so a
    // shell reading the command must get exactly the path back as one argument.
    const platform::ProcessOutput echoed =
        platform::runProcess("/bin/sh", {"-c", "printf '%s|' " + *command});
    QCOMPARE(echoed.exitCode, 0);
    // The bar marks the end of each argument. Unquoted, "/opt/Kelvo Kiosk/kelvo kiosk" would print
    // as "/opt/Kelvo|Kiosk/kelvo|kiosk|", so a split path cannot pass.
    QCOMPARE(echoed.standardOutput, executable + "|");
}

void TestPlatform::autostartRefusesBadNames()
{
    // The name becomes a file name in the autostart folder, so an empty name, ".." and names with
    // a separator are refused, both for writing and for reading.
    for (const QString &name : {QString(), QStringLiteral(".."), QStringLiteral("../escape"), QStringLiteral("a/b")}) {
        const platform::ProcessOutput result = platform::registerAutostart(name, "/opt/k");
        QVERIFY2(result.exitCode != 0, qPrintable(name));
        QVERIFY(!result.standardError.isEmpty());
        QVERIFY(!platform::readAutostart(name));
    }
    // Where "../escape" would have landed: one level above the autostart folder.
    QVERIFY(!QFile::exists(qEnvironmentVariable("XDG_CONFIG_HOME") + "/escape.desktop"));
    QVERIFY(!platform::readAutostart("NeverRegistered"));

    // A percent sign is doubled, as field codes start with it.
    QCOMPARE(platform::registerAutostart("KelvoPercent", "/opt/100%/k").exitCode, 0);
    // The percent sign comes back doubled, as the value read is still in the Exec form; a desktop
    // turns "%%" into "%" when it starts the program.
    QCOMPARE(platform::readAutostart("KelvoPercent").value_or(QString()), QStringLiteral("\"/opt/100%%/k\""));
    // Backslashes are escaped twice: once for the Exec quoting, once for the key file.
    QCOMPARE(platform::registerAutostart("KelvoBackslash", "/opt/a\\b").exitCode, 0);
    // The one backslash of the path becomes two by the Exec quoting and four in the key file. The
    // literal here shows eight because C++ doubles them once more.
    QVERIFY(readAll(qEnvironmentVariable("XDG_CONFIG_HOME") + "/autostart/KelvoBackslash.desktop")
                .contains("Exec=\"/opt/a\\\\\\\\b\"\n"));
}

// ---- Processes ------------------------------------------------------------------------------------------

void TestPlatform::runProcessExitCodeAndOutput()
{
    // The two channels get different texts without line ends, so that a swap or an added character
    // would show in the exact comparison.
    const platform::ProcessOutput r =
        platform::runProcess("sh", {"-c", "printf 'to out'; printf 'to err' >&2; exit 3"});
    QVERIFY(r.started);
    QCOMPARE(r.exitCode, 3);
    QCOMPARE(r.standardOutput, QStringLiteral("to out"));
    QCOMPARE(r.standardError, QStringLiteral("to err"));
    // An exit code other than 0 is a normal result. The error text is kept for programs that could
    // not be started or did not end by themselves.
    QVERIFY(r.error.isEmpty());

    const platform::ProcessOutput ok = platform::runProcess("true", {});
    QVERIFY(ok.started);
    QCOMPARE(ok.exitCode, 0);

    // The child's input is empty, so a program that reads it does not hang.
    const platform::ProcessOutput cat = platform::runProcess("cat", {});
    QCOMPARE(cat.exitCode, 0);
    QVERIFY(cat.standardOutput.isEmpty());
}

void TestPlatform::runProcessPassesArgumentsUnchanged()
{
    // Each argument is one that a shell would change, split or drop, among them an empty one,
    // which has to arrive as an argument of its own.
    const QStringList arguments = {"$HOME", "a b", "x;y", "*", "\"q\"", "'s'", "", QStringLiteral("\u00e9")};
    // printf repeats its format for each further argument, so the eight arguments give eight
    // pieces, each closed by a bar.
    const platform::ProcessOutput r = platform::runProcess("printf", QStringList{"%s|"} + arguments);
    QCOMPARE(r.exitCode, 0);
    QCOMPARE(r.standardOutput, arguments.join('|') + '|');
}

void TestPlatform::runProcessLargeOutputOnBothPipes()
{
    // More than a pipe holds on both channels at once: reading only one of them would dead-lock.
    const platform::ProcessOutput r = platform::runProcess(
        "sh", {"-c", "i=0; while [ $i -lt 3000 ]; do echo 0123456789012345678901234567890123456789; "
                     "echo abcdefghijabcdefghijabcdefghijabcdefghij >&2; i=$((i+1)); done"});
    QCOMPARE(r.exitCode, 0);
    // 3000 lines of 40 characters and a line end make 123000 bytes on each channel, more than the
    // 65536 that a Linux pipe holds by default.
    QCOMPARE(r.standardOutput.size(), 3000 * 41);
    QCOMPARE(r.standardError.size(), 3000 * 41);
}

void TestPlatform::runProcessFailures()
{
    // A bare name is looked up in PATH and a name with a slash is taken as a path. Both failures
    // must be reported as not started, which an exit code alone could not tell.
    const platform::ProcessOutput missing = platform::runProcess("kelvo-no-such-program-xyz", {});
    QVERIFY(!missing.started);
    QVERIFY(!missing.error.isEmpty());

    const platform::ProcessOutput missingPath = platform::runProcess("/nonexistent/program", {});
    QVERIFY(!missingPath.started);

    // The shell kills itself, so it was started but has no exit code of its own. The result must
    // still be other than 0, with an error text, or the caller would take it for success.
    const platform::ProcessOutput killed = platform::runProcess("sh", {"-c", "kill -9 $$"});
    QVERIFY(killed.started);
    QVERIFY(killed.exitCode != 0);
    QVERIFY(!killed.error.isEmpty());
}

void TestPlatform::startDetachedNotTiedToUs()
{
    // The script writes to a ".part" file and renames it, so the file is complete once it exists.
    // In the argument list the second "sh" becomes $0 and the path $1; field 6 of the stat file is
    // the session id.
    const QString out = m_dir.filePath("detached.txt");
    // The program reports its parent and session once it runs; it is neither our child nor in
    // our session, so it outlives us and a terminal hang-up of ours does not reach it.
    const platform::Status s = platform::startDetached(
        "sh", {"-c", "echo \"$PPID $(cut -d' ' -f6 /proc/$$/stat)\" > \"$1.part\" && mv \"$1.part\" \"$1\"", "sh", out});
    QVERIFY2(s.ok, qPrintable(s.error));
    // The start returns without waiting for the program to finish, so its output has to be
    // awaited.
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(out), 20000);
    const QList<QByteArray> fields = readAll(out).trimmed().split(' ');
    QCOMPARE(fields.size(), 2);
    QVERIFY(fields[0].toLongLong() != QCoreApplication::applicationPid());
    QVERIFY(fields[1].toLongLong() != ::getsid(0));
}

void TestPlatform::startDetachedFailures()
{
    const platform::Status missing = platform::startDetached("kelvo-no-such-program-xyz", {});
    QVERIFY(!missing.ok);
    QVERIFY(!missing.error.isEmpty());

    // Found but not executable: the failure of exec in the detached child is reported back.
    const QString script = m_dir.filePath("not-executable.sh");
    // Given by its full path, the script is found without a search in PATH, so the missing execute
    // bit is the one reason left for the start to fail.
    writeAll(script, "#!/bin/sh\nexit 0\n");
    QVERIFY(QFile::setPermissions(script, QFile::ReadOwner | QFile::WriteOwner));
    const platform::Status notExecutable = platform::startDetached(script, {});
    // (Even root cannot execute a file without any execute bit.)
    QVERIFY(!notExecutable.ok);
    QVERIFY(!notExecutable.error.isEmpty());
}

void TestPlatform::openSettings()
{
    // A stand-in for the desktop's settings program records how it was called.
    QTemporaryDir bin;
    QVERIFY(bin.isValid());
    const QString record = bin.filePath("called.txt");
    const QString program = bin.filePath("gnome-control-center");
    // The script must work with a PATH that holds nothing but its own folder: printf is built into
    // the shell, and mv is called by its full path. The final rename makes the record appear
    // complete.
    writeAll(program, QByteArray("#!/bin/sh\nprintf '%s;' \"$@\" > \"") + QFile::encodeName(record)
                          + ".part\"\n/bin/mv \"" + QFile::encodeName(record) + ".part\" \"" + QFile::encodeName(record) + "\"\n");
    QVERIFY(QFile::setPermissions(program, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));

    {
        // PATH is cut down to this one folder, so the search can find the recording script but no
        // real settings program of the machine.
        EnvironmentOverride path("PATH", QFile::encodeName(bin.path()));
        EnvironmentOverride desktop("XDG_CURRENT_DESKTOP", "ubuntu:GNOME");
        platform::Status s = platform::openSettings("network-wifi");
        QVERIFY2(s.ok, qPrintable(s.error));
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(record), 20000);
        // The desktop's program names its panel "wifi", so the page name "network-wifi" has to be
        // translated on the way.
        QCOMPARE(readAll(record), QByteArray("wifi;"));

        // Without this the next wait would end at once on the record of the first call.
        QVERIFY(QFile::remove(record));
        s = platform::openSettings("");
        QVERIFY2(s.ok, qPrintable(s.error));
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(record), 20000);
        QCOMPARE(readAll(record), QByteArray(";")); // no arguments: printf still prints once
    }
    {
        // No settings program at all: an honest failure, not a pretended success.
        QTemporaryDir empty;
        // The first block's overrides have ended with its scope, so this one starts from the real
        // environment and hides the programs behind an empty folder.
        EnvironmentOverride path("PATH", QFile::encodeName(empty.path()));
        const platform::Status s = platform::openSettings("network-wifi");
        QVERIFY(!s.ok);
        QVERIFY(!s.error.isEmpty());
    }
}

// ---- Folders and facts ------------------------------------------------------------------------------

void TestPlatform::folders()
{
    QCOMPARE(platform::publicDirectory(), qEnvironmentVariable("PUBLIC"));
    {
        // A variable set to an empty value has to count as not set, so the fallback is used
        // instead of an empty path.
        EnvironmentOverride publicDir("PUBLIC", "");
        QCOMPARE(platform::publicDirectory(), qEnvironmentVariable("XDG_DATA_HOME") + "/kelvo-kiosk/public");
        // Taken while PUBLIC is still empty, so both fallbacks apply in turn. The overrides end in
        // reverse order, which puts the real values back.
        EnvironmentOverride dataHome("XDG_DATA_HOME", "");
        QCOMPARE(platform::publicDirectory(), qEnvironmentVariable("HOME") + "/.local/share/kelvo-kiosk/public");
    }

    const QString home = qEnvironmentVariable("HOME");
    const QString userDirs = qEnvironmentVariable("XDG_CONFIG_HOME") + "/user-dirs.dirs";
    QVERIFY(QDir().mkpath(qEnvironmentVariable("XDG_CONFIG_HOME")));
    // The first check needs the case without a file, where the folder is "Documents" below the
    // home folder.
    QFile::remove(userDirs);
    QCOMPARE(platform::documentsDirectory(), home + "/Documents");
    // The comment line and the desktop entry must be passed over, and $HOME in the value must be
    // replaced by the real home folder.
    writeAll(userDirs, "# written by xdg-user-dirs-update\nXDG_DESKTOP_DIR=\"$HOME/Desktop\"\n"
                       "XDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\n");
    QCOMPARE(platform::documentsDirectory(), home + "/Dokumente");
    writeAll(userDirs, "XDG_DOCUMENTS_DIR=\"/srv/docs\"\n");
    QCOMPARE(platform::documentsDirectory(), QStringLiteral("/srv/docs"));
    // The home folder itself as value marks the entry as switched off, so the default applies and
    // documents do not land directly in the home folder.
    writeAll(userDirs, "XDG_DOCUMENTS_DIR=\"$HOME/\"\n"); // disabled
    QCOMPARE(platform::documentsDirectory(), home + "/Documents");
    QFile::remove(userDirs);

    {
        EnvironmentOverride tmp("TMPDIR", "/var/tmp/kelvo");
        QCOMPARE(platform::temporaryDirectory(), QStringLiteral("/var/tmp/kelvo"));
    }
    {
        // As with PUBLIC, an empty value counts as not set and leads to the default.
        EnvironmentOverride tmp("TMPDIR", "");
        QCOMPARE(platform::temporaryDirectory(), QStringLiteral("/tmp"));
    }

    // The test run must have set KELVO_TEST_MODE to 1, so this check fails when the program is
    // started without that environment.
    QCOMPARE(platform::environmentVariable("KELVO_TEST_MODE").value_or(QString()), QStringLiteral("1"));
    QVERIFY(!platform::environmentVariable("KELVO_SURELY_NOT_SET_ANYWHERE"));
}

void TestPlatform::machineFacts()
{
    // The path is compared in canonical form, with symbolic links resolved, as the program may
    // have been started through one.
    QCOMPARE(platform::executablePath(), QFileInfo(QCoreApplication::applicationFilePath()).canonicalFilePath());
    QVERIFY(platform::osVersion().startsWith("Linux "));
    QCOMPARE(platform::computerName(), QSysInfo::machineHostName());

    // The version of the running program is expected to be the one set on the application, so it
    // is set before the query.
    QCoreApplication::setApplicationVersion("9.8.7");
    QCOMPARE(platform::executableVersion(platform::executablePath()), QStringLiteral("9.8.7"));

    // The first of the two files with content decides, in this order, and the loop then ends the
    // test. A missing or empty file is passed over.
    for (const char *path : {"/etc/machine-id", "/var/lib/dbus/machine-id"}) {
        const QByteArray id = readAll(path).trimmed();
        if (id.isEmpty() || id == "<missing>")
            continue;
        QCOMPARE(platform::machineGuid().value_or(QString()), QString::fromLatin1(id));
        return;
    }
    // Reached when neither file gave an id; then there must be no value rather than an empty one.
    QVERIFY(!platform::machineGuid());
}

// Creates a QCoreApplication, so the tests run without a display yet have the event loop and the
// application path they use.
QTEST_GUILESS_MAIN(TestPlatform)
#include "tst_platform.moc"
