#pragma once

#include "staff/control_panel_actions.h"

#include <QColor>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSslCertificate>
#include <QString>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

#include <QCoroTask>

#include <functional>
#include <optional>

namespace kelvo {

class ControlPanelScreenState;

// The progress dialog of one update run (view UpdateProgressDialog.qml): the share received, the
// stage, and Cancel while the download runs.
class UpdateProgressState : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Created by the updater")
    Q_PROPERTY(double progress READ progress NOTIFY progressChanged)
    Q_PROPERTY(QString status READ status NOTIFY statusChanged)
    // "P%  –  status" while a share is known, else the status alone.
    Q_PROPERTY(QString statusLine READ statusLine NOTIFY statusLineChanged)
    Q_PROPERTY(QColor accentColor READ accentColor CONSTANT)
    Q_PROPERTY(bool cancellable READ cancellable NOTIFY cancellableChanged)

public:
    explicit UpdateProgressState(const QColor &accent, QObject *parent = nullptr);

    double progress() const { return m_progress; }
    void setProgress(double progress);
    QString status() const { return m_status; }
    void setStatus(const QString &status);
    QString statusLine() const;
    QColor accentColor() const { return m_accent; }
    bool cancellable() const { return m_cancellable; }
    void setCancellable(bool on);
    bool cancelRequested() const { return m_cancelRequested; }

    Q_INVOKABLE void cancel();

signals:
    void progressChanged();
    void statusChanged();
    void statusLineChanged();
    void cancellableChanged();
    void cancelled();

private:
    double m_progress = 0;
    QString m_status = QStringLiteral("Connecting...");
    QColor m_accent;
    bool m_cancellable = true;
    bool m_cancelRequested = false;
};

// What the backend offers, read from the check answer.
struct UpdateOffer
{
    bool hasUpdate = false;
    QString latestVersion;
    std::optional<QString> downloadUrl;
    QString signature;
};

// The updater of the control panel's "Check for\nupdates" card: asks the backend, shows the
// answer, and on "Update" downloads the package over https, checks its signature and version,
// unpacks it into a staging folder after checking every entry, starts kelvo-update-helper (a copy
// outside the install) with an argument vector, and ends the app so the helper can swap the build.
namespace Updater {

inline constexpr const char *kCheckPath = "control-panel/check-updates";
inline constexpr int kStallLimitMs = 60'000;   // no byte for this long fails the download
inline constexpr int kPrepareDelayMs = 300;    // "Preparing to install..." stays this long
inline constexpr int kExitDelayMs = 4'000;     // from the launch of the helper to the app's exit
inline constexpr int kReadySnackMs = 4'000;
inline constexpr QRgb kReadySnackColor = 0xFF16A34A;
inline constexpr int kMaxRedirects = 5;
// The largest package downloaded: a bigger one (announced or received) ends the download.
inline constexpr qint64 kMaxPackageBytes = qint64(1024) * 1024 * 1024;
inline constexpr const char *kHelperName = "kelvo-update-helper";
inline constexpr const char *kCaFileOption = "--update-ca-file";
inline constexpr const char *kCaFileEnvironment = "KELVO_UPDATE_CA_FILE";
inline constexpr const char *kSettingsCaFileKey = "updates/ca_file";

inline const QString kCheckingTag = QStringLiteral("update-checking");
inline const QString kResultTag = QStringLiteral("update-result");
inline const QString kProgressTag = QStringLiteral("update-progress");
inline const QString kHttpsOnlyText = QStringLiteral("the download address must use https.");

// Receives the helper's start instead of the system; returns whether it started.
using Launcher = std::function<bool(const QString &program, const QStringList &arguments)>;

// Where and how a run installs an update. An empty field is the running program's own: the
// built-in signing key, the installation's certificate authority setting, the running executable
// and its folder, the helper beside it, this process, the system's start of a program. The app's
// composition holds the run's (tests set theirs there); a check or an install works on a copy
// taken when it starts, so that it never reaches back into a run that has ended.
struct Settings
{
    std::optional<QByteArray> publicKey;
    // Trusted for the download beside the system's, instead of the installation's setting.
    std::optional<QList<QSslCertificate>> extraCas;
    // The install to swap (folder and executable file name).
    QString installDir;
    QString executableName;
    QString helperProgram;
    // The process the helper waits for.
    qint64 processId = 0;
    // The largest package downloaded.
    qint64 maxPackageBytes = kMaxPackageBytes;
    Launcher launcher;
};

// The "Check for updates" card's action, for the app to register with the control panel: checks
// with the settings as they are when staff tap it. settings: the composition's, which outlive the
// action table they are registered in.
ControlPanelActionDescriptor panelAction(const Settings *settings);

// Reads the check answer's "data" ("has_update" only as the JSON value true).
UpdateOffer readOffer(const QJsonValue &data, const QString &appVersion);

QCoro::Task<void> checkForUpdates(QPointer<ControlPanelScreenState> panel, Settings settings);
QCoro::Task<void> downloadAndInstall(QPointer<ControlPanelScreenState> panel, UpdateOffer offer, Settings settings);

// The URL for the log: no query, fragment or user information.
QString loggableUrl(const QUrl &url);

// Extra certificate authorities trusted for the download: the settings', else the installation's
// (--update-ca-file, KELVO_UPDATE_CA_FILE, or ca_file under [updates] in kelvo-kiosk.ini).
QList<QSslCertificate> extraCaCertificates(const Settings &settings);

} // namespace Updater

} // namespace kelvo
