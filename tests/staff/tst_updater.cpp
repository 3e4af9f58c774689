// The updater of the control panel against a fake backend (the check) and a fake https server
// with the test CA (the package): the answers of the check, the download's failures, the package
// checks, Cancel, and the launch of the helper with its argument vector.
#include "support/log_capture.h"
#include "support/process_state.h"
#include "update_fixtures.h"

#include "core/kiosk_api.h"
#include "core/kiosk_storage.h"
#include "core/navigator.h"
#include "core/presenter.h"
#include "core/time_scale.h"
#include "fakes/fake_backend.h"
#include "staff/control_panel_screen_state.h"
#include "staff/staff_permissions.h"
#include "staff/system_actions.h"
#include "staff/updater/update_package.h"
#include "staff/updater/updater.h"
#include "demo_updates.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QJsonObject>
#include <QSslCertificate>
#include <QTemporaryDir>
#include <QtTest>

#include <QCoroTask>

using namespace kelvo;
using namespace kelvo::test;

namespace {

// Holds the test CA that the updater is told to accept and the certificates that the fake https
// server presents.
const QString kTlsDir = QStringLiteral(KELVO_TEST_DATA_DIR "/tls");
const QString kAppVersion = QStringLiteral(KELVO_VERSION);
// Has to stay above the version being built, since an offer that isn't newer is answered with "Up
// to Date".
const QString kNewer = QStringLiteral("99.1.0");
// A distinctive text placed in download URLs, so that a search of the log shows whether a URL's
// query was written there.
const QString kQueryToken = QStringLiteral("sEcReT-QuErY-ToKeN");

// Reads the history instead of the open requests, because a snack bar may already have closed when
// the test looks. The messages keep the order of the history.
QStringList snacks()
{
    QStringList out;
    for (const PresenterRequest &r : Presenter::instance()->history()) {
        if (r.kind == PresenterRequest::Kind::SnackBar)
            out.append(r.message);
    }
    return out;
}

// Sheets and dialogs still open (snack bars close on their own).
int openDialogs()
{
    int n = 0;
    for (int id : Presenter::instance()->openIds()) {
        if (Presenter::instance()->request(id)->kind != PresenterRequest::Kind::SnackBar)
            ++n;
    }
    return n;
}

// Counts open requests only. A dialog that was shown and then closed gives 0 here but is still
// found by lastWithTag().
int openWithTag(const QString &tag)
{
    int n = 0;
    for (int id : Presenter::instance()->openIds()) {
        if (Presenter::instance()->request(id)->tag == tag)
            ++n;
    }
    return n;
}

// Returns the names instead of a count, so a failed comparison with the empty string prints what
// was left behind.
QString leftovers(const QString &dir)
{
    return QDir(dir).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).join(QStringLiteral(", "));
}

// Searches from the end, so the newest request with the tag is found whether it is still open or
// not. Returns nullptr if none was ever shown, which tests also use to prove that a dialog did not
// appear.
const PresenterRequest *lastWithTag(const QString &tag)
{
    const auto &history = Presenter::instance()->history();
    for (qsizetype i = history.size() - 1; i >= 0; --i) {
        if (history[i].tag == tag)
            return &history[i];
    }
    return nullptr;
}

} // namespace

// Each test gets a new backend for the check, an https server for the package, an install folder
// and a panel, all wired together in init(). The app's outward effects are replaced by recorders:
// the launcher fills m_launches, the exit handler fills m_exitCodes, and the presenter's responder
// presses the buttons of the result sheet. Tests call Updater directly or go through the panel's
// card; both read the same settings. Afterwards they compare the recorded effects, the presenter's
// history, the log and what remains in the runs folder.
class TestUpdater : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        LogCapture::install();
        // Shortens the app's own waits, so cases such as the 60 s stall limit or the delay before
        // the exit do not take their real time.
        TimeScale::setFactorForTests(0.01);
        QVERIFY(m_tmp.isValid());
        // The runs' folders go here, and nothing else does.
        m_runs = m_tmp.path() + QStringLiteral("/runs");
        QVERIFY(QDir().mkpath(m_runs));
        // On Unix, Qt takes its temporary folder from TMPDIR. The variable is set after m_tmp was
        // created, so m_tmp itself lies outside the runs folder, and leftovers(m_runs) sees what
        // an update run created.
        qputenv("TMPDIR", m_runs.toLocal8Bit());
        // One key pair serves the whole class: init() puts its public half into the settings, and
        // the tests sign packages with the other half.
        m_keys = TestKeys::make();
    }

    void init()
    {
        // Comes first, because everything below builds on the state it resets: the storage, the
        // app's settings and the test hooks are filled in again afterwards.
        resetProcessState();
        KioskStorage::clear();
        // This stored token is the one that checkAnswers() expects back as the bearer token of the
        // check request.
        KioskStorage::save({{"data", QVariantMap{{"token", "t"}}}});
        // The replacement ends at once, so creating or using a panel does not depend on a
        // configuration refresh.
        ControlPanelScreenState::setConfigRefresherForTests([]() -> QCoro::Task<void> { co_return; });
        m_exitCodes.clear();
        // The first handler ignores its text and the second records the exit code. A real exit
        // would end the test process before the results could be compared.
        SystemActions::current()->setForTests([](const QString &) {}, [this](int code) { m_exitCodes.append(code); });
        m_nav = std::make_unique<Navigator>();
        m_backend = std::make_unique<FakeBackend>();
        QVERIFY(m_backend->start());
        // The address is known only once the server listens, so the API root is set after start().
        KioskApi::setApiRootForTests(m_backend->apiRoot().toString());
        m_files = std::make_unique<FakeHttpServer>();
        m_files->useTls(kTlsDir);
        QVERIFY(m_files->start());

        // Each test gets a new folder, with the X's replaced by a unique ending. It lies beside
        // the runs folder, so files placed here do not count as leftovers of a run.
        m_install.emplace(m_tmp.path() + QStringLiteral("/install-XXXXXX"));
        QVERIFY(m_install->isValid());
        m_helper = m_install->filePath(QStringLiteral("helper-program"));
        // The file is created without the executable bit. That lets fromTheCardToTheHelper() prove
        // that the updater makes its copy of the helper executable.
        QFile helper(m_helper);
        QVERIFY(helper.open(QIODevice::WriteOnly));
        helper.write("#!/bin/sh\n");
        helper.close();
        // Where this run installs: the panel's card and the direct calls below use the same.
        Updater::Settings &settings = composedApp().updateSettings();
        settings.installDir = m_install->path();
        settings.executableName = QStringLiteral("kelvo-kiosk");
        settings.helperProgram = m_helper;
        settings.publicKey = m_keys.publicKey;
        // Adds the test CA to the accepted ones; without it every download from the fake https
        // server would fail at the TLS handshake.
        settings.extraCas = QSslCertificate::fromPath(kTlsDir + QStringLiteral("/test-ca.pem"));
        m_launches.clear();
        m_launchResult = true;
        // Stands in for starting the helper: it records the call and returns m_launchResult as the
        // outcome. The program is put in front, so positions shift by one: the staging folder is
        // arguments[2] here and launch[3] in the tests.
        settings.launcher = [this](const QString &program, const QStringList &arguments) {
            m_launches.append(QStringList{program} + arguments);
            // What the helper will find: the staged build as the app left it.
            m_stagedAtLaunch = QFileInfo(arguments.value(2) + QStringLiteral("/kelvo-kiosk")).isFile();
            return m_launchResult;
        };
        m_answerUpdate = true;
        // Plays the person at the kiosk. It presses the second button only if m_answerUpdate is
        // set and the sheet has two buttons, as in Later and Update; a sheet with OK alone gets
        // answer 0.
        Presenter::instance()->setResponder([this](int id, const PresenterRequest &request) {
            if (request.tag == Updater::kResultTag) {
                const int answer = m_answerUpdate && request.buttons.size() == 2 ? 1 : 0;
                // The answer is posted to the event loop instead of given here, so open() has
                // returned and its caller can be waiting before the answer arrives.
                QTimer::singleShot(0, Presenter::instance(), [id, answer] { Presenter::instance()->answer(id, answer); });
            }
            // Keeps hold of the running download's state, through which tests watch progress and
            // press Cancel.
            if (request.tag == Updater::kProgressTag)
                m_progress = qobject_cast<UpdateProgressState *>(request.state.data());
        });
        m_panel = new ControlPanelScreenState;
        // Comes last, so that log searches see the lines of the test and not those of the setup.
        LogCapture::clear();
    }

    void cleanup()
    {
        // The guarded pointer is null if the test already deleted the panel, and deleting null
        // does nothing. The panel goes before the presenter, the servers and the navigator, which
        // it may still use.
        delete m_panel;
        Presenter::resetForTests();
        m_files.reset();
        m_backend.reset();
        m_nav.reset();
        m_install.reset();
        // Objects released with deleteLater() would otherwise wait for a later event loop and live
        // on into the next test.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    void checkAnswers_data()
    {
        QTest::addColumn<QByteArray>("answer"); // the "data" object, or "500" / "refused"
        QTest::addColumn<QString>("title");
        QTest::addColumn<QStringList>("buttons");

        const QStringList offer{"Later", "Update"};
        const QStringList ok{"OK"};
        QTest::newRow("update offered")
            << QByteArray("{\"has_update\": true, \"latest_version\": \"99.1.0\", \"download_url\": \"https://x.test/p.zip\"}")
            << "Update Available" << offer;
        // Only the JSON value true announces an update. The text "true" in this row and the number
        // 1 in the next must both count as no update, even with a newer version and a URL present.
        QTest::newRow("has_update as text")
            << QByteArray("{\"has_update\": \"true\", \"latest_version\": \"99.1.0\", \"download_url\": \"https://x.test/p.zip\"}")
            << "Up to Date" << ok;
        QTest::newRow("has_update as 1")
            << QByteArray("{\"has_update\": 1, \"latest_version\": \"99.1.0\", \"download_url\": \"https://x.test/p.zip\"}")
            << "Up to Date" << ok;
        // The new version is still announced, but with nothing to download the sheet offers OK
        // alone.
        QTest::newRow("no URL") << QByteArray("{\"has_update\": true, \"latest_version\": \"99.1.0\"}")
                                << "Update Available" << ok;
        // The server's has_update is not enough by itself: 0.0.1 is below the running version, so
        // no downgrade is offered.
        QTest::newRow("older version")
            << QByteArray("{\"has_update\": true, \"latest_version\": \"0.0.1\", \"download_url\": \"https://x.test/p.zip\"}")
            << "Up to Date" << ok;
        // The answer leaves out latest_version, and an update without a newer version must not be
        // offered.
        QTest::newRow("same version")
            << (QByteArray("{\"has_update\": true, \"download_url\": \"https://x.test/p.zip\"}")) << "Up to Date" << ok;
        QTest::newRow("no update") << QByteArray("{\"has_update\": false}") << "Up to Date" << ok;
        // The surrounding answer reports success, yet a list in place of the data object has to
        // count as a failed check, not as "Up to Date".
        QTest::newRow("data not an object") << QByteArray("[]") << "Could not check for updates" << ok;
        QTest::newRow("HTTP 500") << QByteArray("500") << "Could not check for updates" << ok;
        QTest::newRow("no network") << QByteArray("refused") << "Could not check for updates" << ok;
    }

    void checkAnswers()
    {
        QFETCH(QByteArray, answer);
        QFETCH(QString, title);
        QFETCH(QStringList, buttons);
        // Makes the responder choose Later, so a row that offers an update ends without a
        // download.
        m_answerUpdate = false;
        if (answer == "500")
            m_backend->on("GET", Updater::kCheckPath, FakeAnswer::failure(QStringLiteral("Server exploded"), 500));
        else if (answer == "refused")
            KioskApi::setApiRootForTests(FakeHttpServer::refusedUrl().toString() + QString::fromLatin1(FakeBackend::kApiRoot));
        else
            m_backend->on("GET", Updater::kCheckPath,
                          FakeAnswer::jsonText("{\"success\": true, \"data\": " + answer + "}"));

        // Runs the event loop until the check has ended, which also lets the responder's posted
        // answer be delivered.
        QCoro::waitFor(Updater::checkForUpdates(m_panel, settings()));

        // The dialog must have been shown and closed again: the history still holds it while no
        // open request carries its tag.
        const PresenterRequest *checking = lastWithTag(Updater::kCheckingTag);
        QVERIFY(checking);
        QCOMPARE(openWithTag(Updater::kCheckingTag), 0);
        QVERIFY(!checking->dismissible);
        const PresenterRequest *result = lastWithTag(Updater::kResultTag);
        QVERIFY(result);
        QCOMPARE(result->title, title);
        QCOMPARE(result->buttons, buttons);
        if (title == QLatin1String("Up to Date"))
            QCOMPARE(result->message, QStringLiteral("You are running the latest version (%1).").arg(kAppVersion));
        if (title == QLatin1String("Update Available"))
            QCOMPARE(result->message, QStringLiteral("A new version (99.1.0) is available.\nCurrent: %1").arg(kAppVersion));
        if (title == QLatin1String("Could not check for updates"))
            QVERIFY(!result->message.isEmpty());
        // Nothing is downloaded without "Update".
        QCOMPARE(m_files->requests().size(), 0);

        if (answer != "refused") {
            const FakeRequest request = m_backend->lastRequest(Updater::kCheckPath);
            QVERIFY(request.isValid());
            QCOMPARE(request.bearerToken(), QStringLiteral("t"));
            const auto items = request.query.queryItems();
            // Exactly these three items are sent, in this order. The value of the last one changes
            // between calls, so only its name is compared.
            QCOMPARE(items.size(), 3);
            QCOMPARE(items[0], qMakePair(QStringLiteral("current_version"), kAppVersion));
            QCOMPARE(items[1], qMakePair(QStringLiteral("platform"), UpdatePackage::platformName()));
            QCOMPARE(items[2].first, QStringLiteral("t"));
        }
    }

    // The "Checking..." dialog closes also when the panel went away meanwhile; then nothing else
    // is shown.
    void panelGoneDuringTheCheck()
    {
        // The answer is held back for 100 ms, so the panel is deleted while the check is still
        // waiting for it.
        m_backend->on("GET", Updater::kCheckPath, FakeAnswer::ok(QJsonObject{{"has_update", false}}).delayed(100));
        auto task = Updater::checkForUpdates(m_panel, settings());
        delete m_panel;
        m_panel = nullptr;
        QCoro::waitFor(task);
        QCOMPARE(openDialogs(), 0);
        QVERIFY(!lastWithTag(Updater::kResultTag));
    }

    // The request count shows how far a run got. It is 0 when the address is refused before
    // connecting or the TLS handshake fails, and 1 when the package or an error answer was
    // fetched.
    void downloadFailures_data()
    {
        QTest::addColumn<QString>("scenario");
        QTest::addColumn<QString>("snack");
        QTest::addColumn<int>("requests"); // to the https server

        const QString httpsOnly = QStringLiteral("Update failed: the download address must use https.");
        QTest::newRow("http URL") << "http" << httpsOnly << 0;
        QTest::newRow("not a URL") << "empty" << httpsOnly << 0;
        QTest::newRow("redirect to http") << "redirect-http" << httpsOnly << 1;
        QTest::newRow("404") << "404" << "Download failed: HTTP 404" << 1;
        QTest::newRow("empty body") << "empty-body" << "Download failed: file is empty" << 1;
        QTest::newRow("stalled body") << "stall" << "Update failed: the download stalled (no data for 60 s)." << 1;
        // This row and the one for the untrusted certificate check just the start of the message,
        // as the rest is the network layer's own wording.
        QTest::newRow("cut short") << "truncated" << "Update failed:" << 1;
        QTest::newRow("untrusted certificate") << "untrusted" << "Update failed:" << 0;
        QTest::newRow("one byte changed") << "tampered" << "Update failed: the package's signature" << 1;
        QTest::newRow("another key") << "other-key" << "Update failed: the package's signature" << 1;
        QTest::newRow("relabelled version") << "relabelled" << "Update failed: the package's signature" << 1;
        QTest::newRow("other platform") << "platform" << "Update failed: the package's signature" << 1;
        QTest::newRow("../x entry") << "entry:../x" << "Update failed: the package holds a path" << 1;
        QTest::newRow("/x entry") << "entry:/x" << "Update failed: the package holds an absolute path" << 1;
        QTest::newRow("C:x entry") << "entry:C:x" << "Update failed: the package holds a drive" << 1;
        QTest::newRow("link entry") << "link" << "Update failed: the package holds a link" << 1;
        QTest::newRow("larger than allowed") << "too-big" << "Update failed: the package is larger than 1 MB." << 1;
        QTest::newRow("program missing") << "no-program" << "Update failed: the package does not hold kelvo-kiosk." << 1;
    }

    void downloadFailures()
    {
        QFETCH(QString, scenario);
        QFETCH(QString, snack);
        QFETCH(int, requests);

        // Starts from a package that would be accepted, and each scenario then changes one thing,
        // so a failure can be traced to that change.
        QList<ZipEntry> entries{zipFile(QStringLiteral("kelvo-kiosk"), QByteArray(20000, 'k'), 0755)};
        if (scenario.startsWith(QLatin1String("entry:")))
            entries.append(zipFile(scenario.mid(6), "evil"));
        if (scenario == QLatin1String("link"))
            entries.append(ZipEntry{"lib", {}, ZipEntry::Type::Symlink, "/etc"});
        if (scenario == QLatin1String("no-program"))
            entries = {zipFile(QStringLiteral("other"), "x")};
        const QString package = m_install->filePath(QStringLiteral("p.zip"));
        QVERIFY(writeZip(package, entries));
        QFile f(package);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QByteArray bytes = f.readAll();
        f.close();

        UpdateOffer offer;
        offer.hasUpdate = true;
        offer.latestVersion = kNewer;
        offer.downloadUrl = m_files->url(QStringLiteral("updates/p.zip")).toString() + QStringLiteral("?token=") + kQueryToken;
        const QString platform = UpdatePackage::platformName();
        // The valid signature, made over the finished package, the offered version and this
        // platform. The scenarios below replace it with one that differs in a single part.
        offer.signature = m_keys.sign(package, kNewer, platform);
        if (scenario == QLatin1String("other-key"))
            offer.signature = TestKeys::make().sign(package, kNewer, platform);
        if (scenario == QLatin1String("relabelled"))
            offer.signature = m_keys.sign(package, QStringLiteral("99.0.0"), platform);
        if (scenario == QLatin1String("platform"))
            offer.signature = m_keys.sign(package, kNewer, platform == QLatin1String("linux") ? "windows" : "linux");
        if (scenario == QLatin1String("tampered"))
            bytes[bytes.size() / 2] = char(bytes[bytes.size() / 2] ^ 0x20);

        FakeAnswer answer = FakeAnswer::raw(200, bytes, "application/zip");
        std::unique_ptr<FakeHttpServer> plain;
        if (scenario == QLatin1String("http")) {
            offer.downloadUrl = QStringLiteral("http://127.0.0.1:%1/updates/p.zip").arg(m_files->port());
        } else if (scenario == QLatin1String("empty")) {
            offer.downloadUrl = QString();
        } else if (scenario == QLatin1String("redirect-http")) {
            // The plain server would deliver the good package. That it receives no request shows
            // that the redirect is refused before it is followed, not after the download.
            plain = std::make_unique<FakeHttpServer>();
            QVERIFY(plain->start());
            plain->on("GET", "*", answer);
            answer = FakeAnswer::raw(302, {}).withHeader("Location", plain->url(QStringLiteral("p.zip")).toEncoded());
        } else if (scenario == QLatin1String("404")) {
            answer = FakeAnswer::raw(404, "not here");
        } else if (scenario == QLatin1String("empty-body")) {
            answer = FakeAnswer::raw(200, {}, "application/zip");
        } else if (scenario == QLatin1String("stall")) {
            answer = FakeAnswer::stalled(answer);
        } else if (scenario == QLatin1String("truncated")) {
            answer = FakeAnswer::truncated(answer);
        } else if (scenario.startsWith(QLatin1String("too-big"))) {
            settings().maxPackageBytes = 1024 * 1024;
            // The body is 1048577 bytes, one more than the limit of 1048576, and so tests the
            // exact border.
            answer = FakeAnswer::raw(200, QByteArray(1024 * 1024 + 1, 'b'), "application/zip");
        } else if (scenario == QLatin1String("untrusted")) {
            m_files->stop();
            m_files->useTls(kTlsDir, QStringLiteral("untrusted"));
            // The offer's URL was built earlier, so the server has to come back on the same port
            // with its other certificate.
            QVERIFY(m_files->start(m_files->port()));
        }
        m_files->on("GET", "updates/p.zip", answer);

        QCoro::waitFor(Updater::downloadAndInstall(m_panel, offer, settings()));

        QCOMPARE(m_files->requests().size(), requests);
        if (plain)
            QCOMPARE(plain->requests().size(), 0);
        const QStringList shown = snacks();
        // A failed run shows exactly one message, starts no helper, does not exit and closes its
        // progress dialog, so the kiosk stays usable.
        QCOMPARE(shown.size(), 1);
        QVERIFY2(shown[0].startsWith(snack), qPrintable(shown[0]));
        QVERIFY(m_launches.isEmpty());
        QVERIFY(m_exitCodes.isEmpty());
        QCOMPARE(openDialogs(), 0);
        // Nothing of the run is left: no package, no staging folder.
        QCOMPARE(leftovers(m_runs), QString());
        QVERIFY(!LogCapture::lineContainingAny({kQueryToken}).size());
    }

    void cancelStopsTheDownload()
    {
        m_files->on("GET", "updates/p.zip", FakeAnswer::stalled(FakeAnswer::raw(200, QByteArray(100000, 'z'))));
        // The signature is no real one, which does not matter here: the download never completes,
        // so the run does not get as far as checking it.
        UpdateOffer offer{true, kNewer, m_files->url(QStringLiteral("updates/p.zip")).toString(), QStringLiteral("sig")};
        // Clears the pointer, so the wait below can't be satisfied by the state of an earlier run.
        m_progress = nullptr;
        auto task = Updater::downloadAndInstall(m_panel, offer, settings());
        QVERIFY(m_files->waitForRequests(QStringLiteral("updates/p.zip")));
        // Waits until part of the body has arrived, so Cancel strikes in the middle of the
        // transfer and not before it has begun.
        QTRY_VERIFY(m_progress && m_progress->progress() > 0);
        QVERIFY(m_progress->cancellable());
        m_progress->cancel();
        QCoro::waitFor(task);
        // Cancelling is the person's own choice, so unlike a failure it shows no message.
        QVERIFY(snacks().isEmpty());
        QVERIFY(m_launches.isEmpty());
        QVERIFY(m_exitCodes.isEmpty());
        QCOMPARE(openDialogs(), 0);
        QCOMPARE(leftovers(m_runs), QString());
    }

    // From the card to the helper: check, "Update", download with progress, checks, staging,
    // the helper's copy started with its argument vector, the green notice, the exit 4 s later.
    void fromTheCardToTheHelper()
    {
        const QString package = m_install->filePath(QStringLiteral("p.zip"));
        QVERIFY(writeZip(package, {zipFile(QStringLiteral("kelvo-kiosk"), QByteArray(30000, 'k'), 0755),
                                   zipFile(QStringLiteral("data/menu.json"), "{}")}));
        QFile f(package);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray bytes = f.readAll();
        m_files->on("GET", "updates/p.zip", FakeAnswer::raw(200, bytes, "application/zip"));
        // The URL arrives with its own query; "nocache" is added and a given one replaced.
        const QString url = m_files->url(QStringLiteral("updates/p.zip")).toString()
            + QStringLiteral("?token=") + kQueryToken + QStringLiteral("&nocache=1");
        m_backend->on("GET", Updater::kCheckPath,
                      FakeAnswer::ok(QJsonObject{{"has_update", true}, {"latest_version", kNewer}, {"download_url", url},
                                                 {"signature", m_keys.sign(package, kNewer, UpdatePackage::platformName())}}));
        QList<double> progress;
        // Starts from the panel's card, so the check, the responder's press on Update and the
        // download follow each other without a direct call to Updater.
        m_panel->activate(StaffPermissions::kUpdates);
        QTRY_VERIFY(m_progress);
        connect(m_progress, &UpdateProgressState::progressChanged, this, [&] { progress.append(m_progress->progress()); });
        // The exit is the run's last step, so once the code is recorded everything below has
        // happened. The list must hold exactly one 0; a second exit would fail the comparison.
        QTRY_COMPARE(m_exitCodes, QList<int>{0});

        const FakeRequest download = m_files->lastRequest(QStringLiteral("updates/p.zip"));
        // The kiosk's token is meant for the backend and must not be sent to the server that holds
        // the package.
        QVERIFY(!download.hasHeader("Authorization"));
        QCOMPARE(download.query.queryItemValue(QStringLiteral("token")), kQueryToken);
        // The URL came with nocache=1. One value must remain, and it must be a different one: the
        // old value is replaced, not joined by a second.
        QCOMPARE(download.query.allQueryItemValues(QStringLiteral("nocache")).size(), 1);
        QVERIFY(download.query.queryItemValue(QStringLiteral("nocache")) != QLatin1String("1"));
        QVERIFY(!progress.isEmpty());
        QCOMPARE(progress.last(), 1.0);

        QCOMPARE(m_launches.size(), 1);
        const QStringList launch = m_launches.first();
        // The program and its five arguments: the process id to wait for, the install folder, the
        // staging folder, the executable's name and the log file.
        QCOMPARE(launch.size(), 6);
        const QString runDir = QFileInfo(launch[0]).absolutePath();
        QVERIFY(runDir.startsWith(m_runs));
        QCOMPARE(QFileInfo(launch[0]).fileName(), QString::fromLatin1(Updater::kHelperName));
        QVERIFY(QFileInfo(launch[0]).isExecutable());
        // Neither the group nor others may read the run folder, which holds the helper's copy and
        // the staged build.
        QCOMPARE(QFile::permissions(runDir) & (QFileDevice::ReadOther | QFileDevice::ReadGroup), QFileDevice::Permissions());
        QCOMPARE(launch[1], QString::number(QCoreApplication::applicationPid()));
        QCOMPARE(launch[2], m_install->path());
        QCOMPARE(launch[3], runDir + QStringLiteral("/staging"));
        QCOMPARE(launch[4], QStringLiteral("kelvo-kiosk"));
        QCOMPARE(launch[5], runDir + QStringLiteral("/kiosk_update.log"));
        QVERIFY(m_stagedAtLaunch);
        // The two bytes are the "{}" packed above, which shows that an entry in a subfolder is
        // unpacked to its place.
        QCOMPARE(QFile(launch[3] + QStringLiteral("/data/menu.json")).size(), 2);
        // The package itself is not kept once unpacked.
        QCOMPARE(QDir(runDir).entryList(QStringList{QStringLiteral("*.zip")}, QDir::Files).size(), 0);
        QVERIFY(snacks().contains(QStringLiteral("Update ready. App will close and restart automatically...")));
        QCOMPARE(openDialogs(), 0);
        // The URL is logged without its query, and the check answer is never logged whole.
        QVERIFY(!LogCapture::linesStartingWith(QStringLiteral("[UPDATE] Download URL: ")).isEmpty());
        QCOMPARE(LogCapture::lineContainingAny({kQueryToken}), QString());
        QCOMPARE(LogCapture::lineContainingAny({QStringLiteral("\"signature\""), QStringLiteral("signature\":")}), QString());
        // After a successful launch the updater leaves the folder for the helper. No helper runs
        // here, so the test removes it; otherwise later tests would count it as a leftover.
        QDir(runDir).removeRecursively();
    }

    // The demo backend's offer is one the kiosk accepts: check, download over https from the
    // demo's server, signature, staging, launch.
    void theDemoUpdateIsAccepted()
    {
        const QString package = m_install->filePath(QStringLiteral("demo.zip"));
        QVERIFY(writeZip(package, {zipFile(QStringLiteral("kelvo-kiosk"), QByteArray(10000, 'd'), 0755)}));
        demo::DemoUpdates::Options options;
        options.packagePath = package;
        options.version = kNewer;
        options.signature = m_keys.sign(package, kNewer, UpdatePackage::platformName());
        options.platform = UpdatePackage::platformName();
        options.tlsDir = kTlsDir;
        // Serves with the certificates from kTlsDir, so the CA already in the settings accepts it,
        // and start() is given the same backend that the panel asks.
        demo::DemoUpdates updates(options);
        QVERIFY2(updates.start(*m_backend), qPrintable(updates.errorString()));
        m_panel->activate(StaffPermissions::kUpdates);
        QTRY_COMPARE(m_exitCodes, QList<int>{0});
        QCOMPARE(m_launches.size(), 1);
        QVERIFY(m_stagedAtLaunch);
        QCOMPARE(LogCapture::lineContainingAny({QStringLiteral("token=")}), QString());
        QDir(QFileInfo(m_launches.first().first()).absolutePath()).removeRecursively();
        // A kiosk already on that version is told it is up to date.
        QCOMPARE(updates.checkAnswer(kNewer, UpdatePackage::platformName()).value("has_update").toBool(), false);
        // A platform other than the package's gets no offer either, even though the version asked
        // about is older.
        QCOMPARE(updates.checkAnswer(kAppVersion, QStringLiteral("other")).value("has_update").toBool(), false);
    }

    // The whole chain with real processes: the app's run starts the real helper's copy, which
    // waits for the "app" (a process of the test) to end, swaps the staged build into the install
    // and starts it there.
    void theRealHelperSwapsAndRestarts()
    {
        const QString install = m_install->path();
        // Writes a script that puts its build's name into a file in the folder it is started from.
        // The marker's text tells which build ran, and its place tells where it was started.
        const auto writeApp = [](const QString &path, const QByteArray &build) {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("#!/bin/sh\necho " + build + " > started-by-helper\n");
            f.close();
            f.setPermissions(f.permissions() | QFileDevice::ExeOwner);
        };
        writeApp(install + QStringLiteral("/kelvo-kiosk"), "old");
        const QString package = m_tmp.path() + QStringLiteral("/chain.zip");
        QVERIFY(writeZip(package, {zipFile(QStringLiteral("kelvo-kiosk"), "#!/bin/sh\necho new > started-by-helper\n", 0755)}));
        QFile f(package);
        QVERIFY(f.open(QIODevice::ReadOnly));
        m_files->on("GET", "updates/p.zip", FakeAnswer::raw(200, f.readAll(), "application/zip"));
        QProcess app;
        // Lives for about one second, long enough for the helper to be started while the process
        // it must wait for is still running.
        app.start(QStringLiteral("sleep"), {QStringLiteral("1")});
        QVERIFY(app.waitForStarted());
        // Has the helper wait for the sleeping process; the default is this test's own process,
        // which does not end here.
        settings().processId = app.processId();
        settings().helperProgram = QStringLiteral(KELVO_UPDATE_HELPER);
        // Without a launcher the updater starts the helper as a real process, and m_launches stays
        // empty.
        settings().launcher = {};
        UpdateOffer offer{true, kNewer, m_files->url(QStringLiteral("updates/p.zip")).toString(),
            m_keys.sign(package, kNewer, UpdatePackage::platformName())};
        QCoro::waitFor(Updater::downloadAndInstall(m_panel, offer, settings()));
        QCOMPARE(m_exitCodes, QList<int>{0});
        QVERIFY(app.waitForFinished(5000));
        QTRY_COMPARE_WITH_TIMEOUT(QFile::exists(install + QStringLiteral("/started-by-helper")), true, 15000);
        QFile marker(install + QStringLiteral("/started-by-helper"));
        // The shell creates the file before echo writes into it, so its existence alone does not
        // mean that the text is there.
        QTRY_VERIFY(marker.size() > 0);
        QVERIFY(marker.open(QIODevice::ReadOnly));
        QCOMPARE(marker.readAll(), QByteArray("new\n"));
        // The helper cleaned up its staging folder; its copy and its log stay in the run folder.
        QTRY_COMPARE(QDir(m_runs).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size(), 1);
        const QString runDir = m_runs + QLatin1Char('/') + QDir(m_runs).entryList(QDir::Dirs | QDir::NoDotAndDotDot).first();
        QTRY_VERIFY(!QFileInfo::exists(runDir + QStringLiteral("/staging")));
        QDir(runDir).removeRecursively();
    }

    void helperThatCannotStart()
    {
        // Everything up to the launch succeeds and only the start of the helper fails. The run
        // must then remove its folder and not exit, since nothing would start the app again.
        m_launchResult = false;
        const QString package = m_install->filePath(QStringLiteral("p.zip"));
        QVERIFY(writeZip(package, {zipFile(QStringLiteral("kelvo-kiosk"), "k", 0755)}));
        QFile f(package);
        QVERIFY(f.open(QIODevice::ReadOnly));
        m_files->on("GET", "updates/p.zip", FakeAnswer::raw(200, f.readAll(), "application/zip"));
        UpdateOffer offer{true, kNewer, m_files->url(QStringLiteral("updates/p.zip")).toString(),
            m_keys.sign(package, kNewer, UpdatePackage::platformName())};
        QCoro::waitFor(Updater::downloadAndInstall(m_panel, offer, settings()));
        QCOMPARE(m_launches.size(), 1);
        QCOMPARE(snacks(), QStringList{QStringLiteral("Could not launch updater. Please update manually.")});
        QVERIFY(m_exitCodes.isEmpty());
        QCOMPARE(leftovers(m_runs), QString());
    }

    void progressLine()
    {
        UpdateProgressState state(Qt::red);
        QCOMPARE(state.statusLine(), QStringLiteral("Connecting..."));
        state.setStatus(QStringLiteral("5 KB downloaded"));
        state.setProgress(0.5);
        QCOMPARE(state.statusLine(), QStringLiteral("50%  \u2013  5 KB downloaded"));
        // Created after the first change to 0.5, so it would count only a signal for setting the
        // same value again, and there must be none.
        QSignalSpy changes(&state, &UpdateProgressState::progressChanged);
        state.setProgress(0.5);
        QCOMPARE(changes.count(), 0);
    }

private:
    // The test run's update settings, which the panel's card reads too.
    static Updater::Settings &settings() { return composedApp().updateSettings(); }

    // Declared first and so destroyed last, after the members whose folders and files lie inside
    // it.
    QTemporaryDir m_tmp;
    QString m_runs;
    TestKeys m_keys;
    std::unique_ptr<Navigator> m_nav;
    std::unique_ptr<FakeBackend> m_backend;
    std::unique_ptr<FakeHttpServer> m_files;
    // Optional, so that init() can make a new folder for each test and cleanup() can delete it by
    // resetting the value.
    std::optional<QTemporaryDir> m_install;
    QString m_helper;
    QList<QStringList> m_launches;
    bool m_launchResult = true;
    bool m_stagedAtLaunch = false;
    bool m_answerUpdate = true;
    // The updater owns this state, so the guarded pointer turns null once the state is destroyed.
    QPointer<UpdateProgressState> m_progress;
    QPointer<ControlPanelScreenState> m_panel;
    QList<int> m_exitCodes;
};

QTEST_MAIN(TestUpdater)
#include "tst_updater.moc"
