// tools/update-sign as people run it: a key pair whose secret key is private and never
// overwritten, and signatures that the kiosk's check accepts; and the demo key built in.
#include "staff/updater/update_package.h"
#include "staff/updater/update_public_key.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

using namespace kelvo;

namespace {

// Names the program that signer() starts; the macro is fixed when the test is built.
const QString kSigner = QStringLiteral(KELVO_UPDATE_SIGN);

// A file that can't be opened gives the same empty array as an empty file, so callers tell the two
// apart only by first checking that the file exists.
QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

struct Run
{
    int exitCode = -1;
    QByteArray out;
};

// Runs the tool to its end, waiting at most 30 s, and returns its exit code with what it printed
// on standard output. A crash becomes -1, so it can never pass a comparison with 0.
Run signer(const QStringList &arguments)
{
    QProcess p;
    p.start(kSigner, arguments);
    p.waitForFinished(30000);
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, p.readAllStandardOutput()};
}

} // namespace

class TestUpdateSign : public QObject
{
    Q_OBJECT

private slots:
    void keygenMakesAPrivateSecretAndNeverOverwritesIt()
    {
        QTemporaryDir dir;
        const QString secret = dir.filePath(QStringLiteral("release.secret"));
        const QString pub = dir.filePath(QStringLiteral("release.public"));
        QCOMPARE(signer({QStringLiteral("keygen"), secret, pub}).exitCode, 0);
        // The mask 0777 drops the file type bits from st_mode and leaves the permissions: 0600
        // means that the owner may read and write and nobody else may do anything.
        struct stat info {};
        QCOMPARE(::stat(QFile::encodeName(secret).constData(), &info), 0);
        QCOMPARE(info.st_mode & 0777, 0600u);
        QVERIFY(UpdatePackage::keyFromHex(readFile(secret), UpdatePackage::kSecretKeyBytes));
        QVERIFY(UpdatePackage::keyFromHex(readFile(pub), UpdatePackage::kPublicKeyBytes));

        // The second keygen names the existing secret but a new public file. It must fail, leave
        // the secret byte for byte as it was, and not leave a public key that has no matching
        // secret.
        const QByteArray before = readFile(secret);
        QVERIFY(signer({QStringLiteral("keygen"), secret, dir.filePath(QStringLiteral("other.public"))}).exitCode != 0);
        QCOMPARE(readFile(secret), before);
        QVERIFY(!QFileInfo::exists(dir.filePath(QStringLiteral("other.public"))));
    }

    void signaturesAreAcceptedForExactlyWhatWasSigned()
    {
        QTemporaryDir dir;
        const QString secret = dir.filePath(QStringLiteral("k.secret"));
        const QString pub = dir.filePath(QStringLiteral("k.public"));
        QCOMPARE(signer({QStringLiteral("keygen"), secret, pub}).exitCode, 0);
        const QString package = dir.filePath(QStringLiteral("p.zip"));
        QFile f(package);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(4096, 'p'));
        // Closing writes out the buffered bytes, which the signer then reads from another process.
        f.close();

        const Run run = signer({QStringLiteral("sign"), secret, package, QStringLiteral("1.10.0"), QStringLiteral("linux")});
        QCOMPARE(run.exitCode, 0);
        const QString signature = QString::fromLatin1(run.out.trimmed());
        const QByteArray key = *UpdatePackage::keyFromHex(readFile(pub), UpdatePackage::kPublicKeyBytes);
        const QString digest = *UpdatePackage::sha256File(package);
        // The statement binds platform, version and digest together. With the same package and
        // signature, changing linux to windows or 1.10.0 to 1.10.1 must make the check fail.
        QVERIFY(UpdatePackage::verifySignature(UpdatePackage::statement("linux", "1.10.0", digest), signature, key));
        QVERIFY(!UpdatePackage::verifySignature(UpdatePackage::statement("windows", "1.10.0", digest), signature, key));
        QVERIFY(!UpdatePackage::verifySignature(UpdatePackage::statement("linux", "1.10.1", digest), signature, key));

        // Each call has one thing wrong: a version part that is no number, a platform outside the
        // supported names, the public key in place of the secret one, and an unknown command.
        QVERIFY(signer({QStringLiteral("sign"), secret, package, QStringLiteral("1.x"), QStringLiteral("linux")}).exitCode != 0);
        QVERIFY(signer({QStringLiteral("sign"), secret, package, QStringLiteral("1.0"), QStringLiteral("mac")}).exitCode != 0);
        QVERIFY(signer({QStringLiteral("sign"), pub, package, QStringLiteral("1.0"), QStringLiteral("linux")}).exitCode != 0);
        QVERIFY(signer({QStringLiteral("unknown")}).exitCode != 0);
    }

    // The build's demo key pair: its public key is the one built in (no release key was named).
    void theDemoPublicKeyIsBuiltIn()
    {
        const QString demoDir = QStringLiteral(KELVO_UPDATE_DEMO_KEY_DIR);
        // With an empty folder name the path would become /demo.public at the root of the file
        // system, so that case is treated as having no demo key and the test is skipped.
        const QByteArray demo = demoDir.isEmpty() ? QByteArray() : readFile(demoDir + QStringLiteral("/demo.public"));
        if (demo.isEmpty())
            QSKIP("this build names its own update public key");
        QCOMPARE(UpdatePackage::builtInPublicKey(), *UpdatePackage::keyFromHex(demo, UpdatePackage::kPublicKeyBytes));
    }
};

QTEST_GUILESS_MAIN(TestUpdateSign)
#include "tst_update_sign.moc"
