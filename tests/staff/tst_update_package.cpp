// The package checks of the updater: version order, signatures, and archives whose entries must
// stay inside the staging folder.
#include "staff/updater/update_package.h"
#include "update_fixtures.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

using namespace kelvo;
using namespace kelvo::test;

namespace {

// Exercises the package functions without a window or a network, on small archives that each test
// writes into its own temporary folder. Tables of rows drive the version comparison, the signature
// check and the rules for entry names. Extraction is judged by what is on disk afterwards: nothing
// after a refusal, exact contents and file modes after a success. The name rules are tested twice,
// directly through entryProblem() and again through extract(), where one bad entry must stop the
// whole archive. The helper returns a marker text for a file it cannot open, so that a missing
// file is not mistaken for an empty one.
QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

} // namespace

class TestUpdatePackage : public QObject
{
    Q_OBJECT

private slots:
    void versionOrder_data()
    {
        QTest::addColumn<QString>("a");
        QTest::addColumn<QString>("b");
        QTest::addColumn<int>("order"); // -2: not comparable
        // The second parts are compared as the numbers 10 and 9. As text, "10" would sort before
        // "9" and the newer version would look older.
        QTest::newRow("numeric, not text") << "1.10.0" << "1.9.3" << 1;
        QTest::newRow("equal") << "1.2.3" << "1.2.3" << 0;
        QTest::newRow("missing parts are 0") << "1.2" << "1.2.0" << 0;
        QTest::newRow("longer is newer") << "1.2.0.1" << "1.2" << 1;
        QTest::newRow("older") << "0.9.9" << "1.0.0" << -1;
        QTest::newRow("leading zeros") << "1.02" << "1.2" << 0;
        // Refused as a whole, although the numbers before the suffix would already be higher.
        QTest::newRow("suffix") << "1.2.3-beta" << "1.2.2" << -2;
        QTest::newRow("empty part") << "1..2" << "1.1" << -2;
        QTest::newRow("empty") << "" << "1.0" << -2;
        QTest::newRow("sign") << "-1.0" << "1.0" << -2;
        // 9999999999 does not fit a 32-bit integer, whose largest value is 2147483647. Such a part
        // makes the version incomparable instead of wrapping round to some other number.
        QTest::newRow("huge part") << "1.9999999999" << "1.0" << -2;
    }

    void versionOrder()
    {
        QFETCH(QString, a);
        QFETCH(QString, b);
        QFETCH(int, order);
        const auto result = UpdatePackage::compareVersions(a, b);
        if (order == -2) {
            QVERIFY(!result);
            // A version that cannot be compared must not count as newer, or an unreadable version
            // string could be taken for an update.
            QVERIFY(!UpdatePackage::isNewerVersion(a, b));
        } else {
            QVERIFY(result);
            QCOMPARE(*result, order);
            // An order of 0 is not newer, so the installed version is not offered again.
            QCOMPARE(UpdatePackage::isNewerVersion(a, b), order > 0);
        }
    }

    void signature_data()
    {
        QTest::addColumn<QString>("tamper");
        QTest::addColumn<bool>("valid");
        // The one row that must pass. Without it, a check that refused everything would satisfy
        // the rest of the table.
        QTest::newRow("as signed") << "none" << true;
        QTest::newRow("one byte of the package changed") << "byte" << false;
        QTest::newRow("signed with another key") << "key" << false;
        QTest::newRow("relabelled version") << "version" << false;
        QTest::newRow("other platform") << "platform" << false;
        QTest::newRow("signature cut short") << "short" << false;
        QTest::newRow("not base64") << "garbage" << false;
    }

    void signature()
    {
        QFETCH(QString, tamper);
        QFETCH(bool, valid);
        QTemporaryDir dir;
        const QString package = dir.filePath(QStringLiteral("p.zip"));
        QVERIFY(writeZip(package, {zipFile(QStringLiteral("kelvo-kiosk"), QByteArray(5000, 'x'))}));
        const TestKeys keys = TestKeys::make();
        const QString platform = UpdatePackage::platformName();
        // The signature covers platform, version and file digest, and the check below expects
        // 2.0.0 on the running platform. Each variant signs one thing differently: with a second
        // key pair, for 1.0.0, or for another platform, which is "windows" on Linux and "linux"
        // elsewhere.
        QString signature = tamper == QLatin1String("key") ? TestKeys::make().sign(package, "2.0.0", platform)
            : tamper == QLatin1String("version")            ? keys.sign(package, "1.0.0", platform)
            : tamper == QLatin1String("platform")
            ? keys.sign(package, "2.0.0", platform == QLatin1String("linux") ? "windows" : "linux")
            : keys.sign(package, "2.0.0", platform);
        // The change is made after signing. Reading the byte moves the position on by one, so a
        // second seek is needed to overwrite it, and flipping its lowest bit always gives a
        // different value. The file closes at the end of this block, so the digest below is taken
        // from the changed contents.
        if (tamper == QLatin1String("byte")) {
            QFile f(package);
            QVERIFY(f.open(QIODevice::ReadWrite));
            f.seek(100);
            char c;
            f.getChar(&c);
            f.seek(100);
            f.putChar(char(c ^ 1));
        }
        // Eight characters are two whole base64 groups, so the rest is still well-formed and it is
        // the length that is wrong.
        if (tamper == QLatin1String("short"))
            signature.chop(8);
        if (tamper == QLatin1String("garbage"))
            signature = QStringLiteral("not a signature!");
        const QString digest = UpdatePackage::sha256File(package).value();
        QCOMPARE(UpdatePackage::verifySignature(UpdatePackage::statement(platform, "2.0.0", digest), signature,
                                                keys.publicKey),
                 valid);
    }

    void badEntriesRefuseTheWholePackage_data()
    {
        QTest::addColumn<QList<ZipEntry>>("entries");
        // A valid entry accompanies the bad one in each row, to show that it is not unpacked
        // either.
        const ZipEntry good = zipFile(QStringLiteral("kelvo-kiosk"), "program");
        QTest::newRow("parent step") << QList<ZipEntry>{good, zipFile("../x", "evil")};
        // From the staging folder this goes down one step and up two, ending beside the folder
        // although the path starts inside it.
        QTest::newRow("parent step inside") << QList<ZipEntry>{good, zipFile("a/../../x", "evil")};
        QTest::newRow("backslash parent step") << QList<ZipEntry>{good, zipFile("a\\..\\..\\x", "evil")};
        QTest::newRow("absolute") << QList<ZipEntry>{good, zipFile("/x", "evil")};
        QTest::newRow("absolute backslash") << QList<ZipEntry>{good, zipFile("\\x", "evil")};
        QTest::newRow("drive letter") << QList<ZipEntry>{good, zipFile("C:x", "evil")};
        QTest::newRow("stream name") << QList<ZipEntry>{good, zipFile("a.txt:stream", "evil")};
        QTest::newRow("control character") << QList<ZipEntry>{good, zipFile("a\nb", "evil")};
        // On Windows these open a device (or drop the file) instead of writing into the staging
        // folder, so the staged build would silently lack a file.
        QTest::newRow("device name") << QList<ZipEntry>{good, zipFile("lib/aux.dll", "evil")};
        QTest::newRow("name Windows trims") << QList<ZipEntry>{good, zipFile("kelvo-kiosk.", "evil")};
        // The name is harmless; the entry is refused for its type.
        QTest::newRow("symbolic link")
            << QList<ZipEntry>{good, ZipEntry{"link", {}, ZipEntry::Type::Symlink, "/etc/passwd"}};
        // The other rows put the bad entry last, where unpacking entry by entry would already have
        // written the good one. Here the order is reversed.
        QTest::newRow("bad entry first") << QList<ZipEntry>{zipFile("../x", "evil"), good};
    }

    void badEntriesRefuseTheWholePackage()
    {
        QFETCH(QList<ZipEntry>, entries);
        QTemporaryDir dir;
        const QString package = dir.filePath(QStringLiteral("p.zip"));
        QVERIFY(writeZip(package, entries));
        // Nested one level down, so that "../x" would land at run/x, still inside the temporary
        // folder, where the checks below look for it.
        const QString staging = dir.filePath(QStringLiteral("run/staging"));
        const UpdatePackage::Result result = UpdatePackage::extract(package, staging);
        QVERIFY(!result.ok);
        QVERIFY(!result.error.isEmpty());
        // Nothing written anywhere: no staging folder, nothing next to it or above it.
        QVERIFY(!QFileInfo::exists(staging));
        QVERIFY(!QFileInfo::exists(dir.filePath(QStringLiteral("x"))));
        QVERIFY(!QFileInfo::exists(dir.filePath(QStringLiteral("run/x"))));
        QVERIFY(!QFileInfo::exists(QStringLiteral("/x")));
    }

    void entryRules_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("allowed");
        QTest::newRow("plain") << "kelvo-kiosk" << true;
        QTest::newRow("nested") << "lib/qml/a.qml" << true;
        // A step of a single dot changes nothing and is accepted, but a name made up of such steps
        // alone, two rows down, names no file.
        QTest::newRow("dot step") << "./a" << true;
        // A parent step is a whole path part equal to "..", so dots inside a longer name are fine.
        QTest::newRow("dots in a name") << "a..b/c...d" << true;
        QTest::newRow("non-ASCII") << "données/日本.txt" << true;
        QTest::newRow("only dots") << "./." << false;
        QTest::newRow("parent") << ".." << false;
        QTest::newRow("UNC") << "\\\\server\\share\\x" << false;
        QTest::newRow("colon anywhere") << "a/b:c" << false;
        QTest::newRow("device") << "CON" << false;
        QTest::newRow("device, any case, with extension") << "lib/nul.txt" << false;
        // Case, the extension and the blanks before it are all disregarded, which leaves the
        // device name AUX.
        QTest::newRow("device with blanks before the extension") << "Aux .log" << false;
        QTest::newRow("numbered device") << "plugins/com1" << false;
        QTest::newRow("printer port") << "LPT9.dll" << false;
        QTest::newRow("console input") << "conin$" << false;
        QTest::newRow("trailing dot") << "kelvo-kiosk.exe." << false;
        QTest::newRow("trailing blank in a folder") << "lib /a" << false;
        QTest::newRow("wildcard") << "a?b" << false;
        QTest::newRow("star") << "a*b" << false;
        QTest::newRow("angle bracket") << "a<b" << false;
        QTest::newRow("pipe") << "a|b" << false;
        QTest::newRow("double quote") << "a\"b" << false;
        // This row and the next two are near misses that must stay allowed: the device rule
        // compares the whole name before the extension, so "console", "com10" and "libnul" do not
        // match.
        QTest::newRow("device-like but longer") << "console.txt" << true;
        QTest::newRow("two-digit port") << "com10.dll" << true;
        QTest::newRow("device as a suffix") << "libnul.so" << true;
    }

    void entryRules()
    {
        QFETCH(QString, name);
        QFETCH(bool, allowed);
        // The three flags say regular file, folder and link, so each name is tried as a regular
        // file. A returned value describes the problem, and no value means the entry is allowed.
        QCOMPARE(!UpdatePackage::entryProblem(name, true, false, false).has_value(), allowed);
    }

    void linksAndDevicesAreRefusedWhateverTheirName()
    {
        // A hard link counts as a regular file as well, so the link flag has to be enough to
        // refuse it.
        QVERIFY(UpdatePackage::entryProblem("a", true, false, true));   // a hard link
        QVERIFY(UpdatePackage::entryProblem("a", false, false, false)); // a device or pipe
        QVERIFY(!UpdatePackage::entryProblem("a", false, true, false)); // a folder
    }

    void extractsAGoodPackage()
    {
        QTemporaryDir dir;
        const QString package = dir.filePath(QStringLiteral("p.zip"));
        // The modes are octal: 0755 makes the program executable, and 04755 adds the set-user-id
        // bit to a file that also has a leading dot step in its name.
        QVERIFY(writeZip(package, {zipFile("kelvo-kiosk", "program", 0755), ZipEntry{"data/", {}, ZipEntry::Type::Folder},
                                   zipFile("data/menu.json", QByteArray(100000, 'm')), zipFile("./notes.txt", "n", 04755)}));
        const QString staging = dir.filePath(QStringLiteral("staging"));
        const UpdatePackage::Result result = UpdatePackage::extract(package, staging);
        QVERIFY2(result.ok, qPrintable(result.error));
        QCOMPARE(readFile(staging + QStringLiteral("/kelvo-kiosk")), QByteArray("program"));
        QCOMPARE(readFile(staging + QStringLiteral("/data/menu.json")), QByteArray(100000, 'm'));
        QVERIFY(QFileInfo(staging + QStringLiteral("/kelvo-kiosk")).isExecutable());
        QVERIFY(!QFileInfo(staging + QStringLiteral("/data/menu.json")).isExecutable());
        // No set-user-id bit survives.
        struct stat info {};
        QCOMPARE(::stat(QFile::encodeName(staging + QStringLiteral("/notes.txt")).constData(), &info), 0);
        // The mask 07000 picks out the set-user-id, set-group-id and sticky bits. The archive's
        // 04755 would leave 04000 here if its mode were copied unchanged.
        QCOMPARE(info.st_mode & 07000, 0u);
        // The same package is refused the second time because the folder now has files in it;
        // unpacking over them could mix two builds.
        QVERIFY(UpdatePackage::extract(package, staging).error.contains(QStringLiteral("not empty")));
    }

    void refusesWhatIsNoArchive()
    {
        QTemporaryDir dir;
        const QString package = dir.filePath(QStringLiteral("p.zip"));
        QFile f(package);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // The kind of page a web server returns for a missing file, saved under the package's
        // name.
        f.write("<html>not found</html>");
        // Closing writes out the buffered text, so extract() reads the full contents.
        f.close();
        QVERIFY(!UpdatePackage::extract(package, dir.filePath(QStringLiteral("s"))).ok);
        QVERIFY(!QFileInfo::exists(dir.filePath(QStringLiteral("s"))));
        // A well-formed archive with no entries is refused too, since it would stage an empty
        // build.
        QVERIFY(writeZip(package, {}));
        QVERIFY(!UpdatePackage::extract(package, dir.filePath(QStringLiteral("s"))).ok);
    }
};

// Runs with a core application alone, so no display is needed.
QTEST_GUILESS_MAIN(TestUpdatePackage)
#include "tst_update_package.moc"
