// The files kept apart from the session: the card payment records and the admin PIN's hash, on the
// real file system under the test's own PUBLIC folder. What no session housekeeping may touch,
// the move of records out of an older session, the session's read-modify-write, and a writer
// killed mid-write (a child process of this program writing in a loop).

#include "core/kiosk_storage.h"
#include "platform/platform.h"

#include <QCoreApplication>
#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRandomGenerator>
#include <QTest>

#include <signal.h>
#include <sys/types.h>
#include <cstdio>

using namespace kelvo;

namespace {

QVariantMap record(const QString &id, int generation = 0)
{
    return QVariantMap{{"id", id}, {"kind", "capture"}, {"provider", "Dojo"}, {"reference", id},
                       {"amount_minor", 1250}, {"generation", generation}};
}

QStringList idsOf(const QVariantList &records)
{
    QStringList ids;
    for (const QVariant &r : records)
        ids.append(r.toMap().value("id").toString());
    return ids;
}

// A session file as versions before the records file wrote it: records inside.
void writeOlderSession(const QVariantMap &session)
{
    QByteArray blob;
    QVERIFY(platform::protectData(QJsonDocument(QJsonObject::fromVariantMap(session)).toJson(), &blob));
    QVERIFY(platform::createSessionFolder(KioskStorage::folderPath()));
    QVERIFY(platform::writeFileFlushed(KioskStorage::filePath(), blob));
}

// The child: writes without end until it is killed.
int runWriter(const QString &what)
{
    for (int n = 1;; ++n) {
        if (what == QLatin1String("records")) {
            QVariantList list;
            for (int i = 0; i <= n % 20; ++i)
                list.append(record(QStringLiteral("r%1").arg(i), n));
            KioskStorage::saveCapturedPayments(list);
        } else {
            KioskStorage::saveAdminPin(QString::number(1000 + n % 9000));
        }
        if (n == 1) {
            std::puts("ready");
            std::fflush(stdout);
        }
    }
}

} // namespace

class TestPaymentRecordStore : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        KioskStorage::resetForTests();
        KioskStorage::clear();
        KioskStorage::removeKeptFilesForTests();
        KioskStorage::resetForTests();
    }

    // Whatever happens to the session, the records stay as they were written.
    void sessionHousekeepingLeavesTheRecords_data()
    {
        QTest::addColumn<QString>("step");
        QTest::newRow("a session save") << "save";
        QTest::newRow("activation: the answer becomes the whole session") << "activation";
        QTest::newRow("deactivation: the session files deleted") << "clear";
        QTest::newRow("session expiry") << "expiry";
        QTest::newRow("a read-modify-write") << "update";
        QTest::newRow("every record settled") << "settled";
    }

    void sessionHousekeepingLeavesTheRecords()
    {
        QFETCH(QString, step);
        KioskStorage::save({{"data", QVariantMap{{"token", "t-1"}}}, {"admin_pin", "1234"}});
        KioskStorage::saveCapturedPayments({record("dojo:a"), record("unknown:b")});
        // Order log entries the backend has not taken yet live beside the records.
        KioskStorage::updatePayments([](QVariantList &, QVariantList &log) {
            log.append(QVariantMap{{"id", "e-1"}, {"record_id", "dojo:a"}, {"body", "{}"}});
        });
        if (step == "save")
            KioskStorage::save({{"data", QVariantMap{{"token", "t-1"}}}, {"captured_payments", QVariantList{}}});
        else if (step == "activation")
            KioskStorage::save({{"data", QVariantMap{{"token", "t-2"}}}, {"activation_code", "X"}});
        else if (step == "clear")
            QVERIFY(KioskStorage::clear());
        else if (step == "expiry")
            KioskStorage::clearSessionOnly();
        else if (step == "settled")
            KioskStorage::saveCapturedPayments({});
        else
            KioskStorage::update([](QVariantMap &s) { s.insert("guest_ref", "G-1"); });
        const QStringList records = step == "settled" ? QStringList() : QStringList{"dojo:a", "unknown:b"};
        QCOMPARE(idsOf(KioskStorage::loadCapturedPayments()), records);
        QCOMPARE(idsOf(KioskStorage::loadPaymentLogEntries()), QStringList{"e-1"});
        // Also as the next start reads them, and never inside the session file.
        KioskStorage::resetForTests();
        QCOMPARE(idsOf(KioskStorage::loadCapturedPayments()), records);
        QCOMPARE(idsOf(KioskStorage::loadPaymentLogEntries()), QStringList{"e-1"});
        QVERIFY(!KioskStorage::load().value_or(QVariantMap()).contains("captured_payments"));
    }

    // Records an older session holds move to their own file once, none lost, none doubled, and
    // neither the session nor its backup brings them back after they were settled.
    void olderSessionRecordsMoveOnce()
    {
        KioskStorage::saveCapturedPayments({record("dojo:kept")});
        KioskStorage::resetForTests();
        writeOlderSession({{"data", QVariantMap{{"token", "t-1"}}},
                           {"captured_payments", QVariantList{record("dojo:old-1"), record("dojo:kept"), record("unknown:old-2")}}});
        QCOMPARE(idsOf(KioskStorage::loadCapturedPayments()), (QStringList{"dojo:kept", "dojo:old-1", "unknown:old-2"}));
        QVERIFY(!KioskStorage::load()->contains("captured_payments"));
        QCOMPARE(KioskStorage::load()->value("data").toMap().value("token").toString(), QStringLiteral("t-1"));

        // Settled since: a restart, even from the session's backup, brings nothing back.
        KioskStorage::saveCapturedPayments({});
        KioskStorage::resetForTests();
        QVERIFY(KioskStorage::loadCapturedPayments().isEmpty());
        QVERIFY(platform::removeFile(KioskStorage::filePath()));
        KioskStorage::resetForTests();
        QCOMPARE(KioskStorage::load().value_or(QVariantMap()).value("data").toMap().value("token").toString(),
                 QStringLiteral("t-1"));
        QVERIFY(KioskStorage::loadCapturedPayments().isEmpty());
    }

    // The records file is never trusted in the clear (a planted file could bring orders to place),
    // and never written in the clear.
    void recordsFileIsProtected()
    {
        KioskStorage::saveCapturedPayments({record("dojo:secret-ref")});
        QByteArray content;
        QVERIFY(platform::readFile(KioskStorage::paymentRecordsPath(), &content));
        QVERIFY(platform::looksProtected(content));
        QVERIFY(!content.contains("secret-ref"));

        KioskStorage::resetForTests();
        QVERIFY(platform::removeFile(KioskStorage::paymentRecordsPath() + ".bak"));
        QVERIFY(platform::writeFileFlushed(KioskStorage::paymentRecordsPath(),
                                           R"({"records":[{"id":"planted","order_body":"{}"}]})"));
        QVERIFY(KioskStorage::loadCapturedPayments().isEmpty());
        QVERIFY(platform::fileExists(KioskStorage::paymentRecordsPath() + ".rejected"));
    }

    // A damaged primary file: the backup holds the records of the write before.
    void damagedRecordsFileFallsBackToItsBackup()
    {
        KioskStorage::saveCapturedPayments({record("dojo:1")});
        KioskStorage::saveCapturedPayments({record("dojo:1"), record("dojo:2")});
        QVERIFY(platform::writeFileFlushed(KioskStorage::paymentRecordsPath(), "garbage"));
        KioskStorage::resetForTests();
        QCOMPARE(idsOf(KioskStorage::loadCapturedPayments()), (QStringList{"dojo:1"}));
    }

    // update() changes the session as it is when it writes: what was saved after a caller read
    // its copy stays.
    void updateAppliesToTheSessionAsItIsNow()
    {
        KioskStorage::save({{"data", QVariantMap{{"token", "t-1"}}}});
        const QVariantMap staleCopy = *KioskStorage::load();
        KioskStorage::saveStaffPin("5555"); // written while the caller awaited
        const QVariantMap result = KioskStorage::update([&](QVariantMap &now) {
            QCOMPARE(now.value("staff_pin").toString(), QStringLiteral("5555"));
            now.insert("config", staleCopy.value("data"));
        });
        QCOMPARE(result.value("staff_pin").toString(), QStringLiteral("5555"));
        KioskStorage::resetForTests();
        QCOMPARE(KioskStorage::loadStaffPin().value_or(QString()), QStringLiteral("5555"));
        QVERIFY(KioskStorage::load()->contains("config"));

        // A change that changes nothing writes nothing, and makes no session from nothing.
        QVERIFY(KioskStorage::clear());
        KioskStorage::update([](QVariantMap &) {});
        QVERIFY(!platform::fileExists(KioskStorage::filePath()));
    }

    // The admin PIN's hash: salted, protected, kept through deactivation, following the last PIN.
    void adminPinHashOutlivesTheSession()
    {
        QVERIFY(!KioskStorage::hasAdminPinHash());
        KioskStorage::save({{"data", QVariantMap{{"token", "t"}}}, {"staff_pin", "2222"}});
        QVERIFY(!KioskStorage::hasAdminPinHash());
        KioskStorage::saveAdminPin("4821");
        QVERIFY(KioskStorage::hasAdminPinHash());
        QByteArray content;
        QVERIFY(platform::readFile(KioskStorage::adminPinHashPath(), &content));
        QVERIFY(platform::looksProtected(content));
        QVERIFY(!content.contains("4821"));

        QVERIFY(KioskStorage::clear());
        KioskStorage::resetForTests();
        QVERIFY(!KioskStorage::load());
        QVERIFY(KioskStorage::hasAdminPinHash());
        QVERIFY(KioskStorage::adminPinHashMatches("4821"));
        QVERIFY(!KioskStorage::adminPinHashMatches("4822"));
        QVERIFY(!KioskStorage::adminPinHashMatches(""));

        // A new PIN from the backend replaces it.
        KioskStorage::save({{"admin_pin", 9173}});
        KioskStorage::resetForTests();
        QVERIFY(KioskStorage::adminPinHashMatches("9173"));
        QVERIFY(!KioskStorage::adminPinHashMatches("4821"));
    }

    // A writer killed at any moment of a write leaves a complete list: one the writer wrote.
    void killedWriterLeavesReadableFiles_data()
    {
        QTest::addColumn<QString>("what");
        QTest::newRow("payment records") << "records";
        QTest::newRow("admin PIN hash") << "pin";
    }

    void killedWriterLeavesReadableFiles()
    {
        QFETCH(QString, what);
        const int rounds = what == QLatin1String("records") ? 25 : 8;
        for (int round = 0; round < rounds; ++round) {
            QProcess writer;
            writer.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--writer"), what});
            QVERIFY(writer.waitForStarted());
            QVERIFY(writer.waitForReadyRead(20000));
            QTest::qWait(int(QRandomGenerator::global()->bounded(1, 60)));
            ::kill(pid_t(writer.processId()), SIGKILL);
            QVERIFY(writer.waitForFinished(5000));

            KioskStorage::resetForTests();
            if (what == QLatin1String("records")) {
                const QVariantList records = KioskStorage::loadCapturedPayments();
                QVERIFY2(!records.isEmpty(), qPrintable(QStringLiteral("round %1").arg(round)));
                const int generation = records.first().toMap().value("generation").toInt();
                QCOMPARE(records.size(), generation % 20 + 1);
                for (int i = 0; i < records.size(); ++i) {
                    QCOMPARE(records.at(i).toMap().value("id").toString(), QStringLiteral("r%1").arg(i));
                    QCOMPARE(records.at(i).toMap().value("generation").toInt(), generation);
                }
            } else {
                QVERIFY2(KioskStorage::hasAdminPinHash(), qPrintable(QStringLiteral("round %1").arg(round)));
                const QString pin = KioskStorage::loadAdminPin().value_or(QString());
                QVERIFY(!pin.isEmpty());
            }
        }
    }
};

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc > 2 && qstrcmp(argv[1], "--writer") == 0)
        return runWriter(QString::fromLocal8Bit(argv[2]));
    TestPaymentRecordStore test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_payment_record_store.moc"
