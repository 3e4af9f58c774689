/*
 * Asks the backend for a newer build, downloads it over https, verifies and unpacks it, then
 * leaves the swap to a helper process and ends the kiosk. checkForUpdates makes the offer, and the
 * "Update" answer starts downloadAndInstall, whose steps must keep their order: nothing is
 * unpacked before its signature matches, and nothing is launched before it is unpacked. The steps
 * report failure as a text, empty on success, which InstallRun turns into a closed dialog, a
 * deleted folder and a notice. Both coroutines can outlive the control panel, so it is held in a
 * QPointer and tested before use after a wait.
 */
#include "staff/updater/updater.h"

#include "core/app_state.h"
#include "core/detached_task.h"
#include "core/kiosk_api.h"
#include "core/kiosk_config.h"
#include "core/network_access.h"
#include "core/network_errors.h"
#include "core/presenter.h"
#include "core/time_scale.h"
#include "payments/payment_journal.h"
#include "platform/platform.h"
#include "staff/control_panel_screen_state.h"
#include "staff/staff_permissions.h"
#include "staff/system_actions.h"
#include "staff/updater/update_package.h"
#include "staff/updater/update_public_key.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSettings>
#include <QSslConfiguration>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrlQuery>

#include <QCoroNetworkReply>
#include <QCoroTimer>

#include <cmath>
#include <memory>

namespace kelvo {

// ---- Progress state ---------------------------------------------------------------------------

UpdateProgressState::UpdateProgressState(const QColor &accent, QObject *parent)
    : QObject(parent)
    , m_accent(accent)
{
}

void UpdateProgressState::setProgress(double progress)
{
    // qFuzzyCompare measures relative to the smaller value, so 0 would differ from even the
    // tiniest progress. Shifting both sides by 1 keeps the comparison meaningful at the start of
    // the bar.
    if (qFuzzyCompare(progress + 1, m_progress + 1))
        return;
    m_progress = progress;
    emit progressChanged();
    // The status line is put together from progress and status, so both setters announce it as
    // well as their own property.
    emit statusLineChanged();
}

void UpdateProgressState::setStatus(const QString &status)
{
    if (status == m_status)
        return;
    m_status = status;
    emit statusChanged();
    emit statusLineChanged();
}

QString UpdateProgressState::statusLine() const
{
    // 0.456 with "1200 KB downloaded" gives "46%  –  1200 KB downloaded". Progress 0 also stands
    // for a download of unknown length, so no percentage is shown then.
    if (m_progress > 0)
        return QString::number(std::lround(m_progress * 100)) + QStringLiteral("%  \u2013  ") + m_status;
    return m_status;
}

// Switched off once the package is being verified; from then on cancel() does nothing.
void UpdateProgressState::setCancellable(bool on)
{
    if (on == m_cancellable)
        return;
    m_cancellable = on;
    emit cancellableChanged();
}

void UpdateProgressState::cancel()
{
    // One request per run: a second press emits nothing, so the download is aborted once.
    if (!m_cancellable || m_cancelRequested)
        return;
    m_cancelRequested = true;
    emit cancelled();
}

// ---- Updater ----------------------------------------------------------------------------------

namespace Updater {

namespace {

const QString kCheckLog = QStringLiteral("[CHECK-UPDATE] ");
const QString kLog = QStringLiteral("[UPDATE] ");
// What a live card payment refuses (see PaymentJournal::refuseWhileLive).
const QString kInstallAction = QStringLiteral("Installing the update");

void log(const QString &prefix, const QString &text)
{
    // Without noquote() a QString would be written in quotation marks, with its special characters
    // escaped.
    qInfo().noquote() << prefix + text;
}

// A key given in the settings replaces the built-in one; the two are not tried in turn.
QByteArray publicKey(const Settings &settings)
{
    return settings.publicKey ? *settings.publicKey : UpdatePackage::builtInPublicKey();
}

QString millisNow()
{
    return QString::number(QDateTime::currentMSecsSinceEpoch());
}

// The folder the helper is told to replace. Without a setting it is the one the running executable
// lies in.
QString installDir(const Settings &settings)
{
    if (!settings.installDir.isEmpty())
        return settings.installDir;
    return QFileInfo(platform::executablePath()).absolutePath();
}

QString executableName(const Settings &settings)
{
    if (!settings.executableName.isEmpty())
        return settings.executableName;
    return QFileInfo(platform::executablePath()).fileName();
}

// Without a setting the helper is expected beside the running executable, under the platform's own
// file name for programs.
QString helperProgram(const Settings &settings)
{
    if (!settings.helperProgram.isEmpty())
        return settings.helperProgram;
    return QDir(QFileInfo(platform::executablePath()).absolutePath())
        .filePath(platform::executableFileName(QString::fromLatin1(kHelperName)));
}

// A launcher from the settings answers by its return value alone; error is written just when the
// platform's own start fails.
bool launch(const Settings &settings, const QString &program, const QStringList &arguments, QString *error)
{
    if (settings.launcher)
        return settings.launcher(program, arguments);
    const platform::Status status = platform::startDetached(program, arguments);
    if (!status)
        *error = status.error;
    return status.ok;
}

// The first source that answers wins: command line, then environment, then the settings file
// beside the executable. Without an application object only the environment is read. An empty
// result means no extra authorities.
QString caFileSetting()
{
    const QString option = QString::fromLatin1(kCaFileOption);
    const QStringList arguments = QCoreApplication::instance() ? QCoreApplication::arguments() : QStringList();
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString &arg = arguments.at(i);
        // The value may follow as the next argument or after "=". The option as the very last
        // argument has no value and is passed over, so the environment is asked next; "=" with
        // nothing behind it ends the search with an empty path.
        if (arg == option && i + 1 < arguments.size())
            return arguments.at(i + 1);
        if (arg.startsWith(option + QLatin1Char('=')))
            return arg.mid(option.size() + 1);
    }
    const QString fromEnvironment = QString::fromUtf8(qgetenv(kCaFileEnvironment));
    if (!fromEnvironment.isEmpty())
        return fromEnvironment;
    if (QCoreApplication::instance()) {
        const QString path = QDir(QCoreApplication::applicationDirPath())
                                 .filePath(QString::fromLatin1(KioskConfig::kSettingsFileName));
        if (QFileInfo::exists(path))
            return QSettings(path, QSettings::IniFormat).value(QString::fromLatin1(kSettingsCaFileKey)).toString();
    }
    return {};
}

// Lets the backend send a text field as a string, number or boolean. Null, arrays and objects
// become an empty text.
QString textOf(const QJsonValue &value)
{
    if (value.isString())
        return value.toString();
    if (value.isDouble()) {
        const double d = value.toDouble();
        // Whole numbers go through qint64, since QString::number(double) keeps six significant
        // digits: 1234567 would become "1.23457e+06". The 1e15 limit keeps the conversion within
        // what both types hold exactly; 1.5 takes the other branch and stays "1.5".
        return d == std::floor(d) && std::abs(d) < 1e15 ? QString::number(qint64(d)) : QString::number(d);
    }
    if (value.isBool())
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    return {};
}

// The panel must still exist, as its brand colour is read here; callers test it after their last
// wait. onAnswer receives the answer as a number, compared with a button's place in the list.
void openResultSheet(QPointer<ControlPanelScreenState> panel, const QString &title, const QString &message,
                     const QStringList &buttons, std::function<void(int)> onAnswer = {})
{
    PresenterRequest sheet;
    sheet.kind = PresenterRequest::Kind::Sheet;
    sheet.view = QStringLiteral("UpdateResultSheet");
    sheet.title = title;
    sheet.message = message;
    sheet.buttons = buttons;
    sheet.tag = kResultTag;
    sheet.properties = {{QStringLiteral("title"), title}, {QStringLiteral("message"), message},
        {QStringLiteral("buttons"), buttons}, {QStringLiteral("accent"), panel->brandColor()}};
    Presenter::instance()->open(sheet, std::move(onAnswer));
}

} // namespace

ControlPanelActionDescriptor panelAction(const Settings *settings)
{
    // The pointer itself is captured, so the settings must outlive the descriptor. They are read
    // at each press and copied into the coroutine, which then no longer depends on them.
    return {PanelAction::CheckForUpdates, [settings](ControlPanelScreenState *panel) {
                runDetached(checkForUpdates(QPointer<ControlPanelScreenState>(panel), *settings), "updater: check");
            }};
}

// Leaves scheme, host and path. User names, passwords and query values such as access tokens stay
// out of the log.
QString loggableUrl(const QUrl &url)
{
    return url.toString(QUrl::RemoveQuery | QUrl::RemoveFragment | QUrl::RemoveUserInfo);
}

UpdateOffer readOffer(const QJsonValue &data, const QString &appVersion)
{
    UpdateOffer offer;
    const QJsonObject object = data.toObject();
    // Just the JSON value true counts; 1 or "true" means no update.
    offer.hasUpdate = object.value(QStringLiteral("has_update")) == QJsonValue(true);
    const QJsonValue latest = object.value(QStringLiteral("latest_version"));
    // Without a version the running one is assumed. That is not newer than itself, so
    // checkForUpdates drops such an offer even when has_update is true.
    offer.latestVersion = latest.isUndefined() || latest.isNull() ? appVersion : textOf(latest);
    const QJsonValue url = object.value(QStringLiteral("download_url"));
    // Absent or null leaves downloadUrl unset, and the update is announced without an "Update"
    // button. A value of an unusable type becomes an empty address, which downloadAndInstall
    // refuses.
    if (!url.isUndefined() && !url.isNull())
        offer.downloadUrl = textOf(url);
    offer.signature = object.value(QStringLiteral("signature")).toString();
    return offer;
}

// A list in the settings wins over the file, even an empty one. A file without certificates is
// logged and gives an empty list, so the download goes on with the system's authorities alone.
QList<QSslCertificate> extraCaCertificates(const Settings &settings)
{
    if (settings.extraCas)
        return *settings.extraCas;
    const QString path = caFileSetting();
    if (path.isEmpty())
        return {};
    const QList<QSslCertificate> certificates = QSslCertificate::fromPath(path, QSsl::Pem);
    if (certificates.isEmpty())
        log(kLog, QStringLiteral("The update certificate authority file holds no certificate: ") + path);
    return certificates;
}

// The parameters are taken by value because the coroutine goes on after its caller has returned.
QCoro::Task<void> checkForUpdates(QPointer<ControlPanelScreenState> panel, Settings settings)
{
    if (!panel)
        co_return;
    const QString appVersion = AppState::appVersion();
    const QString platformName = UpdatePackage::platformName();

    PresenterRequest checking;
    checking.kind = PresenterRequest::Kind::Dialog;
    checking.view = QStringLiteral("UpdateCheckingDialog");
    checking.message = QStringLiteral("Checking...");
    // Staff cannot close this dialog, so the code below has to, by the id that open() returns.
    checking.dismissible = false;
    checking.tag = kCheckingTag;
    checking.properties = {{QStringLiteral("accent"), panel->brandColor()}};
    const int checkingId = Presenter::instance()->open(checking);

    log(kCheckLog, QStringLiteral("Platform: %1, Current version: %2").arg(platformName, appVersion));
    // The time in milliseconds makes each query different, so a cache has no stored answer to
    // give.
    const KioskApi::Query params{{QStringLiteral("current_version"), appVersion},
        {QStringLiteral("platform"), platformName}, {QStringLiteral("t"), millisNow()}};
    std::optional<QJsonValue> data;
    QString failure;
    // Both kinds of exception end as a text in failure, so the dialog is closed on one path
    // whether the request worked or not.
    try {
        data = co_await KioskApi::getData(QString::fromLatin1(kCheckPath), params);
    } catch (const KioskApiError &error) {
        failure = NetworkErrors::getFriendlyError(error);
    } catch (const std::exception &error) {
        failure = NetworkErrors::getFriendlyError(failureKindOf(error), QString::fromUtf8(error.what()));
    }
    // The "Checking..." dialog never outlives the check, whatever became of the panel.
    Presenter::instance()->close(checkingId);
    if (!panel)
        co_return;

    if (data && !data->isObject())
        failure = QStringLiteral("The server's answer holds no update information.");
    if (!failure.isEmpty()) {
        log(kCheckLog, QStringLiteral("Check failed: ") + failure);
        openResultSheet(panel, QStringLiteral("Could not check for updates"), failure, {QStringLiteral("OK")});
        co_return;
    }

    UpdateOffer offer = readOffer(*data, appVersion);
    log(kCheckLog, QStringLiteral("has_update=%1, latest=%2, download_url=%3")
                       .arg(offer.hasUpdate ? QStringLiteral("true") : QStringLiteral("false"), offer.latestVersion,
                            offer.downloadUrl ? loggableUrl(QUrl(*offer.downloadUrl)) : QStringLiteral("null")));
    if (offer.hasUpdate && !UpdatePackage::isNewerVersion(offer.latestVersion, appVersion)) {
        // Never a downgrade, nor a version that cannot be compared.
        log(kCheckLog, QStringLiteral("The offered version %1 is not newer than %2: not offered")
                           .arg(offer.latestVersion, appVersion));
        // Clearing the flag leads into the "Up to Date" answer below, so staff are not shown the
        // refused version.
        offer.hasUpdate = false;
    }

    if (!offer.hasUpdate) {
        openResultSheet(panel, QStringLiteral("Up to Date"),
                        QStringLiteral("You are running the latest version (%1).").arg(appVersion),
                        {QStringLiteral("OK")});
        co_return;
    }
    const QString message =
        QStringLiteral("A new version (%1) is available.\nCurrent: %2").arg(offer.latestVersion, appVersion);
    // Without an address there is nothing to download, so the sheet only tells staff about the
    // version.
    if (!offer.downloadUrl) {
        openResultSheet(panel, QStringLiteral("Update Available"), message, {QStringLiteral("OK")});
        co_return;
    }
    // Answer 0 is "Later" and 1 is "Update", by their order in the list. Panel, offer and settings
    // are captured as copies, because this coroutine has ended by the time staff answer.
    openResultSheet(panel, QStringLiteral("Update Available"), message,
                    {QStringLiteral("Later"), QStringLiteral("Update")}, [panel, offer, settings](int answer) {
                        if (answer == 1 && panel)
                            runDetached(downloadAndInstall(panel, offer, settings), "updater: download");
                    });
}

namespace {

// One run of "Update": its progress dialog and its own folder, and how a failure ends it.
class InstallRun
{
public:
    // The panel must exist, as its brand colour is read. The dialog is given the state this run
    // owns, so every way out of downloadAndInstall closes the dialog before the run is destroyed.
    explicit InstallRun(QPointer<ControlPanelScreenState> panel)
        : m_panel(panel)
        , m_progress(std::make_unique<UpdateProgressState>(panel->brandColor()))
        , m_state(m_progress.get())
    {
        PresenterRequest dialog;
        dialog.kind = PresenterRequest::Kind::Dialog;
        dialog.view = QStringLiteral("UpdateProgressDialog");
        dialog.dismissible = false;
        dialog.state = m_progress.get();
        dialog.tag = kProgressTag;
        m_dialogId = Presenter::instance()->open(dialog);
    }

    QPointer<UpdateProgressState> progress() const { return m_state; }
    QPointer<ControlPanelScreenState> panel() const { return m_panel; }

    // May be called repeatedly: the id is zeroed after the first call, and a dialog already closed
    // elsewhere is left alone.
    void closeDialog()
    {
        if (m_dialogId && Presenter::instance()->isOpen(m_dialogId))
            Presenter::instance()->close(m_dialogId);
        m_dialogId = 0;
    }

    // A folder of this run's own (0700 on Linux, in the user's temporary folder); empty when none
    // could be made.
    QString makeFolder()
    {
        m_folder.emplace(QDir(platform::temporaryDirectory()).filePath(QStringLiteral("kelvo-update-XXXXXX")));
        if (!m_folder->isValid()) {
            m_folder.reset();
            return {};
        }
        // The staged build and the running copy of the helper lie in this folder and are needed
        // after the kiosk has ended. The destructor must not delete it, so runs that stop early
        // call removeFolder() themselves.
        m_folder->setAutoRemove(false);
        return m_folder->path();
    }

    // Deletes the folder with its contents despite the switched-off automatic removal, and does
    // nothing when no folder was made.
    void removeFolder()
    {
        if (m_folder)
            m_folder->remove();
    }

    // Usable at any point of the run, also before a folder exists. The log gets the text even when
    // the panel is gone and no notice can be shown.
    void fail(const QString &text)
    {
        log(kLog, QStringLiteral("Failed: ") + text);
        closeDialog();
        removeFolder();
        if (m_panel)
            m_panel->showSnack(text);
    }

    // A share or cancellable left out keeps its present value, so a new status need not move the
    // bar.
    void show(const QString &status, std::optional<double> share = {}, std::optional<bool> cancellable = {})
    {
        if (!m_state)
            return;
        if (cancellable)
            m_state->setCancellable(*cancellable);
        m_state->setStatus(status);
        if (share)
            m_state->setProgress(*share);
    }

private:
    QPointer<ControlPanelScreenState> m_panel;
    // Declared before m_state, which is initialised from it; members are initialised in the order
    // of declaration.
    std::unique_ptr<UpdateProgressState> m_progress;
    QPointer<UpdateProgressState> m_state;
    int m_dialogId = 0;
    std::optional<QTemporaryDir> m_folder;
};

void logRunStart(const QUrl &url, const QString &appVersion, const QString &latestVersion)
{
    log(kLog, QString(33, QChar(0x2500)));
    log(kLog, QStringLiteral("Platform   : ") + UpdatePackage::platformName());
    log(kLog, QStringLiteral("Download URL: ") + loggableUrl(url));
    log(kLog, QStringLiteral("App version : ") + appVersion);
    log(kLog, QStringLiteral("Latest ver  : ") + latestVersion);
}

// https only: nothing is requested from any other address.
bool isHttpsAddress(const QUrl &url)
{
    // QUrl lower-cases the scheme, so "HTTPS" passes too. An offer without an address gives an
    // empty QUrl, which is not valid and is refused here.
    return url.isValid() && url.scheme() == QLatin1String("https") && !url.host().isEmpty();
}

// The package's request: past every cache, redirects checked by the download, the installation's
// extra certificate authorities trusted beside the system's.
QNetworkRequest packageRequest(const QUrl &url, const Settings &settings)
{
    QUrl requestUrl = url;
    QUrlQuery query(url);
    // An older "nocache" is removed first so that exactly one is sent; the address's other query
    // items are kept.
    query.removeAllQueryItems(QStringLiteral("nocache"));
    query.addQueryItem(QStringLiteral("nocache"), millisNow());
    requestUrl.setQuery(query);

    QNetworkRequest request(requestUrl);
    // No credentials go with the package request: it may be served from another host, over https.
    NetworkAccess::markPublic(request);
    // Under this policy each redirect waits for redirectAllowed(), which downloadPackage emits for
    // https targets. Without that signal no redirect is followed.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::UserVerifiedRedirectPolicy);
    request.setMaximumRedirectsAllowed(kMaxRedirects);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    const QList<QSslCertificate> extra = extraCaCertificates(settings);
    if (!extra.isEmpty()) {
        QSslConfiguration ssl = QSslConfiguration::defaultConfiguration();
        // setCaCertificates replaces the whole list, so the system's authorities must be put in
        // again; with the extra ones alone, ordinary servers would be refused. The configuration
        // belongs to this request and leaves the default unchanged.
        ssl.setCaCertificates(QSslConfiguration::systemCaCertificates() + extra);
        request.setSslConfiguration(ssl);
    }
    return request;
}

// Both members at their defaults mean a complete answer with status 200. At most one is set, since
// a cancel clears the failure and blocks later ones.
struct DownloadOutcome
{
    QString failure;
    bool cancelled = false;
};

QString tooLargeText(qint64 maxBytes)
{
    // Whole megabytes, rounded down: a limit of 2147483648 bytes is shown as 2048 MB.
    return QStringLiteral("Update failed: the package is larger than %1 MB.").arg(maxBytes / (1024 * 1024));
}

// The package into packagePath, the progress shown as it comes; ends on a stall, a redirect away
// from https, a status other than 200, a package over the limit, or staff's Cancel.
QCoro::Task<DownloadOutcome> downloadPackage(QNetworkRequest request, QString packagePath,
                                             QPointer<UpdateProgressState> run, qint64 maxBytes)
{
    std::unique_ptr<QNetworkAccessManager> managerOwner(NetworkAccess::create());
    QNetworkAccessManager &manager = *managerOwner;
    QFile file(packagePath);
    qint64 received = 0;
    qint64 total = 0;
    int status = 0;
    DownloadOutcome outcome;
    QString &failure = outcome.failure;
    bool &cancelled = outcome.cancelled;
    QTimer stall;
    stall.setSingleShot(true);
    stall.setInterval(TimeScale::scaled(kStallLimitMs));
    QNetworkReply *reply = manager.get(request);
    std::unique_ptr<QNetworkReply> replyOwner(reply);
    // The first reason wins. abort() itself finishes the reply with an error, and that error must
    // not replace the text that explains it. Finishing also ends the wait below.
    const auto stop = [&](const QString &why) {
        if (failure.isEmpty() && !cancelled)
            failure = why;
        reply->abort();
    };
    QObject::connect(&stall, &QTimer::timeout, reply, [&] {
        stop(QStringLiteral("Update failed: the download stalled (no data for %1 s).").arg(kStallLimitMs / 1000));
    });
    QObject::connect(reply, &QNetworkReply::redirected, reply, [&](const QUrl &next) {
        if (next.scheme() == QLatin1String("https"))
            emit reply->redirectAllowed();
        else
            stop(QStringLiteral("Update failed: ") + kHttpsOnlyText);
    });
    // A cancel outranks a failure noted just before, so staff who cancelled see no error.
    QObject::connect(run, &UpdateProgressState::cancelled, reply, [&] {
        cancelled = true;
        failure.clear();
        reply->abort();
    });
    QObject::connect(reply, &QNetworkReply::readyRead, reply, [&] {
        // Each arrival of data restarts the timer, so it limits the silence between pieces and not
        // the length of the whole download.
        stall.start();
        if (!failure.isEmpty() || cancelled)
            return;
        status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        if (status != 200) {
            stop(QStringLiteral("Download failed: HTTP %1").arg(status));
            return;
        }
        // The file is opened at the first data of a 200 answer, so an error page is not written as
        // a package.
        if (!file.isOpen()) {
            // A missing or unusable length becomes 0, meaning unknown. A known one over the limit
            // is refused before anything is written.
            total = qMax<qint64>(0, reply->header(QNetworkRequest::ContentLengthHeader).toLongLong());
            log(kLog, QStringLiteral("HTTP %1, Content-Length: %2 bytes").arg(status).arg(total));
            if (total > maxBytes) {
                stop(tooLargeText(maxBytes));
                return;
            }
            if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
                stop(QStringLiteral("Update failed: cannot write the package file."));
                return;
            }
            if (run)
                run->setStatus(QStringLiteral("Downloading..."));
        }
        const QByteArray chunk = reply->readAll();
        // A short write, as on a full disk, would leave a damaged package, so it ends the download
        // at once.
        if (file.write(chunk) != chunk.size()) {
            stop(QStringLiteral("Update failed: cannot write the package file."));
            return;
        }
        received += chunk.size();
        // Counts what really arrives, which covers answers that give no length or too small a one.
        // The piece that crosses the limit is already in the file; the caller deletes the folder.
        if (received > maxBytes) {
            stop(tooLargeText(maxBytes));
            return;
        }
        if (run) {
            // 3 MB of 12 MB gives 0.25. An unknown total stays at 0, leaving just the KB count on
            // the status line, and more data than announced is held at 1.0.
            run->setProgress(total >= 1 ? qMin(1.0, double(received) / double(total)) : 0.0);
            run->setStatus(QStringLiteral("%1 KB downloaded").arg(std::lround(double(received) / 1024.0)));
        }
    });
    // Started before the first data, so a connection that gets no answer is ended as well.
    stall.start();
    co_await qCoro(reply).waitForFinished();
    stall.stop();
    // The answer's status when no body came (a 404 without content, an empty 200).
    if (!status)
        status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (failure.isEmpty() && !cancelled && reply->error() == QNetworkReply::NoError && status != 200)
        failure = QStringLiteral("Download failed: HTTP %1").arg(status);
    if (failure.isEmpty() && !cancelled && reply->error() != QNetworkReply::NoError) {
        // An HTTP error is reported by its number. With status 200 the connection broke during the
        // body, and with 0 no answer came; both get the network error's own text.
        if (status && status != 200)
            failure = QStringLiteral("Download failed: HTTP %1").arg(status);
        else
            failure = QStringLiteral("Update failed: ")
                + NetworkErrors::getFriendlyError(NetworkErrors::networkErrorKind(reply->error()),
                                                  NetworkErrors::replyErrorText(reply));
    }
    // The address that finally answered is checked once more, whatever the redirects on the way.
    if (failure.isEmpty() && !cancelled && reply->url().scheme() != QLatin1String("https"))
        failure = QStringLiteral("Update failed: ") + kHttpsOnlyText;
    // Closing writes out buffered data; the caller next measures and reads the file by its path.
    file.close();
    // Deleting the reply drops the connections whose lambdas refer to this coroutine's locals,
    // while the manager and the file still exist.
    replyOwner.reset();
    co_return outcome;
}

// A newer version, for this platform, signed with the built-in key; the failure's text, or empty.
QString verifyPackage(const QString &packagePath, const UpdateOffer &offer, const QString &appVersion,
                      const Settings &settings)
{
    // Checked again here because downloadAndInstall works on whatever offer it is handed.
    if (!UpdatePackage::isNewerVersion(offer.latestVersion, appVersion))
        return QStringLiteral("Update failed: version %1 is not newer than %2.").arg(offer.latestVersion, appVersion);
    const auto digest = UpdatePackage::sha256File(packagePath);
    if (!digest)
        return QStringLiteral("Update failed: cannot read the package file.");
    // Built from this device's platform, the offered version and the digest of the file on disk. A
    // signature made for another platform, another version or other content therefore does not
    // match.
    const QByteArray signedText = UpdatePackage::statement(UpdatePackage::platformName(), offer.latestVersion, *digest);
    if (!UpdatePackage::verifySignature(signedText, offer.signature, publicKey(settings)))
        return QStringLiteral("Update failed: the package's signature does not match this version and platform.");
    log(kLog, QStringLiteral("Signature verified (SHA-256 %1)").arg(*digest));
    return {};
}

// The package unpacked into staging (and removed); the failure's text, or empty.
QString unpackPackage(const QString &packagePath, const QString &staging, const Settings &settings)
{
    const UpdatePackage::Result unpacked = UpdatePackage::extract(packagePath, staging);
    // Removed before the result is looked at, so the archive is gone whether or not unpacking
    // worked.
    QFile::remove(packagePath);
    if (!unpacked.ok)
        return QStringLiteral("Update failed: ") + unpacked.error + QLatin1Char('.');
    const QString exeName = executableName(settings);
    // The executable must lie directly in staging; a package that wraps everything in a folder of
    // its own is refused.
    if (!QFileInfo(QDir(staging).filePath(exeName)).isFile())
        return QStringLiteral("Update failed: the package does not hold %1.").arg(exeName);
    return {};
}

// Starts the helper that swaps the staged build in once this process has ended. The helper runs
// from a copy of its own in the run's folder, so that the swap may replace the installed one.
bool launchHelper(const QDir &folder, const QString &staging, const Settings &settings, QString *error)
{
    const QString helperCopy = folder.filePath(platform::executableFileName(QString::fromLatin1(kHelperName)));
    const QString logFile = folder.filePath(QStringLiteral("kiosk_update.log"));
    const qint64 processId = settings.processId ? settings.processId : QCoreApplication::applicationPid();
    // In order: the process to wait for, the install folder, the staged build, the executable's
    // name and the log file.
    const QStringList arguments{QString::number(processId),
        QDir::toNativeSeparators(installDir(settings)), QDir::toNativeSeparators(staging), executableName(settings),
        QDir::toNativeSeparators(logFile)};
    log(kLog, QStringLiteral("Install folder: ") + installDir(settings));
    log(kLog, QStringLiteral("Staged build  : ") + staging);
    log(kLog, QStringLiteral("Log     \u2192 ") + logFile);
    if (!QFile::copy(helperProgram(settings), helperCopy)) {
        *error = QStringLiteral("cannot copy the update helper");
        return false;
    }
    // The copy must be executable to be started; just its owner gets rights to it.
    QFile::setPermissions(helperCopy, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    return launch(settings, helperCopy, arguments, error);
}

} // namespace

QCoro::Task<void> downloadAndInstall(QPointer<ControlPanelScreenState> panel, UpdateOffer offer, Settings settings)
{
    if (!panel)
        co_return;
    const QString appVersion = AppState::appVersion();
    // StrictMode makes a malformed address invalid where the tolerant mode would correct it, and
    // isHttpsAddress then refuses it.
    const QUrl parsed(offer.downloadUrl.value_or(QString()), QUrl::StrictMode);
    logRunStart(parsed, appVersion, offer.latestVersion);

    // Installing ends the kiosk: never while a card payment is live at a terminal.
    if (PaymentJournal::refuseWhileLive(kInstallAction))
        co_return;
    // Created after the payment question, so a refused start opens no dialog. It lives in the
    // coroutine and keeps the progress state alive across the waits.
    InstallRun run(panel);
    if (!isHttpsAddress(parsed)) {
        run.fail(QStringLiteral("Update failed: ") + kHttpsOnlyText);
        co_return;
    }
    const QString folderPath = run.makeFolder();
    if (folderPath.isEmpty()) {
        run.fail(QStringLiteral("Update failed: cannot create a temporary folder."));
        co_return;
    }
    const QDir folder(folderPath);
    const QString packagePath = folder.filePath(QStringLiteral("kiosk_update_") + millisNow() + QStringLiteral(".zip"));
    log(kLog, QStringLiteral("Starting download..."));
    log(kLog, QStringLiteral("Writing to: ") + packagePath);

    const DownloadOutcome download = co_await downloadPackage(packageRequest(parsed, settings), packagePath, run.progress(),
                                                              settings.maxPackageBytes);
    // A cancel is staff's own choice, so the run is cleared away without fail() and its notice.
    if (download.cancelled) {
        log(kLog, QStringLiteral("Cancelled by staff"));
        run.closeDialog();
        run.removeFolder();
        co_return;
    }
    if (!download.failure.isEmpty()) {
        run.fail(download.failure);
        co_return;
    }
    // An empty 200 answer brings no data, so the file was not even created; QFileInfo gives size 0
    // for that too.
    const qint64 size = QFileInfo(packagePath).size();
    log(kLog, QStringLiteral("Downloaded: %1 bytes \u2192 %2").arg(size).arg(packagePath));
    if (size <= 0) {
        run.fail(QStringLiteral("Download failed: file is empty"));
        co_return;
    }

    // The empty share leaves the bar where the download ended, and false ends the time in which
    // staff can cancel.
    run.show(QStringLiteral("Verifying..."), {}, false);
    if (const QString failure = verifyPackage(packagePath, offer, appVersion, settings); !failure.isEmpty()) {
        run.fail(failure);
        co_return;
    }
    const QString staging = folder.filePath(QStringLiteral("staging"));
    if (const QString failure = unpackPackage(packagePath, staging, settings); !failure.isEmpty()) {
        run.fail(failure);
        co_return;
    }

    run.show(QStringLiteral("Preparing to install..."), 1.0);
    co_await QCoro::sleepFor(std::chrono::milliseconds(TimeScale::scaled(kPrepareDelayMs)));
    run.closeDialog();

    // Asked again after the download: the helper, once launched, ends the kiosk.
    if (PaymentJournal::refuseWhileLive(kInstallAction)) {
        run.removeFolder();
        co_return;
    }
    QString launchError;
    // The exact reason goes to the log, while staff get a general text. The dialog is already
    // closed here, so fail() is not used.
    if (!launchHelper(folder, staging, settings, &launchError)) {
        log(kLog, QStringLiteral("Could not launch the update helper: ") + launchError);
        run.removeFolder();
        if (panel)
            panel->showSnack(QStringLiteral("Could not launch updater. Please update manually."));
        co_return;
    }
    log(kLog, QStringLiteral("Update helper launched"));
    if (panel) {
        Presenter::instance()->showSnackBar(QStringLiteral("Update ready. App will close and restart automatically..."),
                                            kReadySnackMs, QColor::fromRgba(kReadySnackColor),
                                            QStringLiteral("staffNotice"));
    }
    log(kLog, QStringLiteral("Waiting 4 s then closing app so the update helper can replace files..."));
    co_await QCoro::sleepFor(std::chrono::milliseconds(TimeScale::scaled(kExitDelayMs)));
    // The run's, asked for after the wait: a run that ended meanwhile has nothing left to end.
    if (PaymentJournal::refuseWhileLive(kInstallAction))
        co_return;
    if (const SystemActions *system = SystemActions::current())
        system->exitKiosk(0);
}

} // namespace Updater

} // namespace kelvo
