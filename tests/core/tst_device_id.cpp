// The device id: the older installation's session file, the registry tool (a stand-in script
// that prints, fails or hangs), the generated id and its saving, and the cache.
#include "core/kiosk_storage.h"
#include "core/time_scale.h"
#include "platform/platform.h"
#include "core/device_id.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <QCoroTask>

using namespace kelvo;

namespace {

// Anchored at both ends, so a longer id cannot pass by a matching part. Only lowercase hex is
// accepted, in four groups of four: 6 characters of prefix, 16 digits and 3 dashes make 25, the
// size generatedIdIsSavedInTheSession() checks.
const QRegularExpression kGenerated(QStringLiteral("^KIOSK-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}$"));

// What "reg query HKLM\SOFTWARE\Microsoft\Cryptography /v MachineGuid" prints.
const QString kRegOutput = QStringLiteral(
    "\r\nHKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Cryptography\r\n"
    "    MachineGuid    REG_SZ    3f2504e0-4F89-11d3-9a0c-0305e82c3301\r\n\r\n");

// False when the file cannot be opened or takes fewer bytes than given. The folder must exist
// already. The file closes as f goes out of scope, so the content is on disk when the caller reads
// on.
bool writeFile(const QString &path, const QByteArray &content)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(content) == content.size();
}

QString shellQuote(const QString &text)
{
    QString quoted = text;
    // Nothing can be escaped inside single quotes in sh, so each quote closes the string, adds an
    // escaped quote and opens the string again: it's becomes 'it'\''s'. Backslashes pass
    // unchanged.
    quoted.replace(QLatin1Char('\''), QStringLiteral("'\\''"));
    return QLatin1Char('\'') + quoted + QLatin1Char('\'');
}

} // namespace

// The id, its cache and the session are process-wide, so every test and every data row starts from
// init() with empty state and a new folder. A test then places session files, a registry script or
// both, and reads the result through DeviceId::get(). The marker file tells whether the script
// ran.
class TestDeviceId : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        TimeScale::setFactorForTests(1.0);
        DeviceId::resetForTests();
        KioskStorage::resetForTests();
        KioskStorage::clear();
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
        m_documents = m_dir->filePath("Documents");
        QVERIFY(QDir().mkpath(m_documents));
        // Points the lookup of the documents folder into the temporary one. The check that follows
        // ends the test here if the lookup does not obey, before any session file of the real user
        // could be read.
        qputenv("XDG_DOCUMENTS_DIR", m_documents.toUtf8());
        QCOMPARE(platform::documentsDirectory(), m_documents);
        // Must be set before useRegistryTool(), which writes this path into the script.
        m_marker = m_dir->filePath("registry-ran");
        // By default the registry tool prints nothing useful.
        useRegistryTool(QString(), 1);
    }

    void cleanup()
    {
        // Runs after a failed check too, so the short time factor of registryToolHangs() does not
        // reach other tests.
        DeviceId::resetForTests();
        TimeScale::setFactorForTests(1.0);
    }

    // ---- the older installation's session file ---------------------------------------------

    void fromSessionFile_data()
    {
        QTest::addColumn<QByteArray>("primary"); // null: no file
        QTest::addColumn<QByteArray>("backup");
        QTest::addColumn<QString>("expected");   // "" : nothing

        // Most rows with a backup pair it with a primary that is absent, unreadable or without a
        // usable id. "primary wins" is the only one where both hold an id.
        QTest::newRow("blanks trimmed") << QByteArray(R"({"device_id":"  WINDOWS-AB12  "})") << QByteArray()
                                        << "WINDOWS-AB12";
        QTest::newRow("number as text") << QByteArray(R"({"device_id":123456})") << QByteArray() << "123456";
        QTest::newRow("broken primary, backup") << QByteArray("{not json") << QByteArray(R"({"device_id":"KIOSK-b"})")
                                                << "KIOSK-b";
        QTest::newRow("blank primary, backup") << QByteArray(" \n\t ") << QByteArray(R"({"device_id":"KIOSK-b"})")
                                               << "KIOSK-b";
        QTest::newRow("no primary, backup") << QByteArray() << QByteArray(R"({"device_id":"KIOSK-b"})") << "KIOSK-b";
        QTest::newRow("primary wins") << QByteArray(R"({"device_id":"KIOSK-a"})")
                                      << QByteArray(R"({"device_id":"KIOSK-b"})") << "KIOSK-a";
        // A primary that parses well but has an empty id does not settle the matter: the backup is
        // still asked.
        QTest::newRow("empty id, backup") << QByteArray(R"({"device_id":""})") << QByteArray(R"({"device_id":"KIOSK-b"})")
                                          << "KIOSK-b";
        QTest::newRow("empty id only") << QByteArray(R"({"device_id":"   "})") << QByteArray() << "";
        QTest::newRow("null id") << QByteArray(R"({"device_id":null})") << QByteArray() << "";
        QTest::newRow("list") << QByteArray(R"(["device_id"])") << QByteArray() << "";
        QTest::newRow("no files") << QByteArray() << QByteArray() << "";
    }
    void fromSessionFile()
    {
        QFETCH(QByteArray, primary);
        QFETCH(QByteArray, backup);
        QFETCH(QString, expected);
        const QString path = m_documents + "/kiosk_session.json";
        // Null and empty differ here: a default QByteArray() means no file at all, while a blank
        // one such as " \n\t " is written as a file.
        if (!primary.isNull())
            QVERIFY(writeFile(path, primary));
        if (!backup.isNull())
            QVERIFY(writeFile(path + ".bak", backup));

        // Asked directly first, so a fault in reading the files shows apart from the order of
        // sources in get(). value_or() turns "nothing found" into an empty text, which equals the
        // "" of the table.
        const std::optional<QString> id = DeviceId::fromSessionFile(m_documents);
        QCOMPARE(id.value_or(QString()), expected);

        // Through get(): the file's id, or (nothing from the registry) a generated one.
        const QString got = QCoro::waitFor(DeviceId::get());
        if (expected.isEmpty())
            QVERIFY2(kGenerated.match(got).hasMatch(), qPrintable(got));
        else
            QCOMPARE(got, expected);
        // The older file is only read.
        if (!primary.isNull()) {
            QFile f(path);
            QVERIFY(f.open(QIODevice::ReadOnly));
            QCOMPARE(f.readAll(), primary);
        }
    }

    void sessionFileSkipsTheRegistry()
    {
        QVERIFY(writeFile(m_documents + "/kiosk_session.json", R"({"device_id":"OLD-1"})"));
        // The tool would give a valid WINDOWS- id, so a wrong order of sources shows in the id,
        // and a needless start of the tool shows in the marker.
        useRegistryTool(kRegOutput, 0);
        QCOMPARE(QCoro::waitFor(DeviceId::get()), QStringLiteral("OLD-1"));
        QVERIFY(!QFile::exists(m_marker));
    }

    // ---- the registry tool ---------------------------------------------------------------------

    void registryOutput_data()
    {
        QTest::addColumn<QString>("output");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("expected"); // "": generated

        QTest::newRow("GUID as printed") << kRegOutput << 0 << "WINDOWS-3f2504e0-4F89-11d3-9a0c-0305e82c3301";
        QTest::newRow("tabs and spaces") << "MachineGuid\t \tREG_SZ  \t ABCDEF01-2345" << 0 << "WINDOWS-ABCDEF01-2345";
        // The text is good but the tool reports failure, so get() must discard it.
        // parseRegistryOutput() never learns the exit code, which is why the direct check below is
        // limited to code 0.
        QTest::newRow("exit code 1") << kRegOutput << 1 << "";
        QTest::newRow("other type") << "    MachineGuid    REG_EXPAND_SZ    abcd" << 0 << "";
        QTest::newRow("name in other case") << "    machineguid    REG_SZ    abcd" << 0 << "";
        QTest::newRow("no hex digits") << "    MachineGuid    REG_SZ    zzzz" << 0 << "";
        QTest::newRow("error text") << "ERROR: The system was unable to find the specified registry key or value."
                                    << 0 << "";
    }
    void registryOutput()
    {
        QFETCH(QString, output);
        QFETCH(int, exitCode);
        QFETCH(QString, expected);
        useRegistryTool(output, exitCode);

        const QString id = QCoro::waitFor(DeviceId::get());
        // Proves that the tool was started. Without this, the rows that expect a generated id
        // would also pass if get() never asked the registry.
        QVERIFY(QFile::exists(m_marker));
        if (expected.isEmpty())
            QVERIFY2(kGenerated.match(id).hasMatch(), qPrintable(id));
        else
            QCOMPARE(id, expected);
        if (exitCode == 0)
            QCOMPARE(DeviceId::parseRegistryOutput(output).value_or(QString()), expected);
    }

    void registryToolMissing()
    {
        DeviceId::setRegistryCommandForTests(m_dir->filePath("no-such-tool"), {});
        // A program that cannot be started must end in an empty result, not in an error that
        // reaches the caller; get() then goes on to generate an id.
        QVERIFY(!QCoro::waitFor(DeviceId::fromRegistry()));
        QVERIFY(kGenerated.match(QCoro::waitFor(DeviceId::get())).hasMatch());
    }

    // The tool never ends: after its 10 s (scaled) the id is generated and the tool is stopped.
    void registryToolHangs()
    {
        // 10 s times 0.02 is 200 ms, far below the 60 s the script sleeps.
        TimeScale::setFactorForTests(0.02);
        const QString script = m_dir->filePath("hang.sh");
        // The marker is made first, so it exists although the script never finishes. exec puts
        // sleep in the place of the shell, so stopping the started process stops the sleep itself
        // and leaves no child behind.
        QVERIFY(writeFile(script, "touch " + shellQuote(m_marker).toUtf8() + "\nexec sleep 60\n"));
        DeviceId::setRegistryCommandForTests("/bin/sh", {script});
        const QString id = QCoro::waitFor(DeviceId::get());
        QVERIFY(QFile::exists(m_marker));
        QVERIFY2(kGenerated.match(id).hasMatch(), qPrintable(id));
    }

    // ---- the generated id ----------------------------------------------------------------------

    void generatedIdIsSavedInTheSession()
    {
        // Unrelated keys, one of them nested, that must still be there after the id is added to
        // the same session.
        KioskStorage::save(QVariantMap{{"data", QVariantMap{{"token", "t"}}}, {"admin_pin", "1234"}});
        const QString id = QCoro::waitFor(DeviceId::get());
        QVERIFY2(kGenerated.match(id).hasMatch(), qPrintable(id));
        QCOMPARE(id.size(), 25);

        const std::optional<QVariantMap> session = KioskStorage::load();
        QVERIFY(session);
        QCOMPARE(session->value("device_id").toString(), id);
        QCOMPARE(session->value("admin_pin").toString(), QStringLiteral("1234"));
        QCOMPARE(session->value("data").toMap().value("token").toString(), QStringLiteral("t"));

        // Without a session, one holding only the id is written.
        DeviceId::resetForTests();
        // Set again after the reset, so the second id is also a generated one. The reset itself is
        // needed because get() would otherwise return the first id from the cache.
        useRegistryTool(QString(), 1);
        KioskStorage::clear();
        const QString second = QCoro::waitFor(DeviceId::get());
        // Compares the whole map, so one extra key would fail the test.
        QCOMPARE(KioskStorage::load().value_or(QVariantMap{}), (QVariantMap{{"device_id", second}}));
    }

    void generatedFormat()
    {
        // Four draws from 0 to 65535 each: small numbers keep their leading zeros.
        for (int i = 0; i < 500; ++i) {
            // A group is below 0x1000 in one draw of 16. The 2000 groups drawn here hold about 125
            // such cases, so missing zeros would hardly go unnoticed.
            const QString id = DeviceId::generate();
            QVERIFY2(kGenerated.match(id).hasMatch(), qPrintable(id));
        }
    }

    // ---- the cache -----------------------------------------------------------------------------

    void secondCallUsesTheCache()
    {
        useRegistryTool(kRegOutput, 0);
        const QString first = QCoro::waitFor(DeviceId::get());
        QCOMPARE(first, QStringLiteral("WINDOWS-3f2504e0-4F89-11d3-9a0c-0305e82c3301"));

        // With the marker gone and a session file in place, any new lookup would betray itself: it
        // would return LATER or bring the marker back.
        QFile::remove(m_marker);
        QVERIFY(writeFile(m_documents + "/kiosk_session.json", R"({"device_id":"LATER"})"));
        QCOMPARE(QCoro::waitFor(DeviceId::get()), first);
        QVERIFY(!QFile::exists(m_marker));
    }

private:
    // The registry tool is a script that leaves a marker, prints output and exits with the code.
    void useRegistryTool(const QString &output, int exitCode)
    {
        const QString script = m_dir->filePath("reg.sh");
        // printf '%s' prints the text as it is: the backslashes of the registry path are not read
        // as escapes, and no line end is added.
        const QByteArray text = "touch " + shellQuote(m_marker).toUtf8() + "\nprintf '%s' "
            + shellQuote(output).toUtf8() + "\nexit " + QByteArray::number(exitCode) + "\n";
        QVERIFY(writeFile(script, text));
        // Forgets runs of an earlier tool, so the marker speaks only of what happens after this
        // call.
        QFile::remove(m_marker);
        // The script is an argument of the shell, so it needs no execute permission.
        DeviceId::setRegistryCommandForTests("/bin/sh", {script});
    }

    // Replaced in each init(), which deletes the folder of the test before together with its
    // files.
    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_documents;
    QString m_marker;
};

// Needs no display, but still gives QCoro::waitFor() the application object and event loop it runs
// on.
QTEST_GUILESS_MAIN(TestDeviceId)
#include "tst_device_id.moc"
