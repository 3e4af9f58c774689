#include "components/mpv_player.h"

#include "platform/platform.h"

#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QMetaObject>
#include <QThreadPool>
#include <QUrl>

#include <clocale>
#include <utility>

#include <mpv/client.h>

namespace kelvo {

namespace {

const char *const kLog = "[Screensaver]";
MpvPlayer::Output g_defaultOutput = MpvPlayer::Output::Render;
QString g_tlsCaFile;

void setOption(mpv_handle *handle, const char *name, const char *value)
{
    const int rc = mpv_set_option_string(handle, name, value);
    if (rc < 0)
        qWarning().noquote() << kLog << "mpv option" << name << "not set:" << mpv_error_string(rc);
}

void onWakeup(void *context)
{
    // One of mpv's threads: only post back to the UI thread, once per batch of events.
    static_cast<MpvCore *>(context)->postDrain();
}

} // namespace

void MpvPlayer::applyEmbeddedOptions(mpv_handle *handle)
{
    // Nothing of mpv's own desktop behaviour: no config files, no scripts (the built-in ones
    // included: each runs its own Lua interpreter and thread, which the core waits for when it
    // ends), no key bindings, no on-screen controls, and no youtube-dl helper run on a URL that
    // came from the backend.
    setOption(handle, "config", "no");
    setOption(handle, "load-scripts", "no");
    setOption(handle, "ytdl", "no");
    setOption(handle, "osc", "no");
    setOption(handle, "load-stats-overlay", "no");
    setOption(handle, "load-osd-console", "no");
    setOption(handle, "load-auto-profiles", "no");
    setOption(handle, "input-default-bindings", "no");
    setOption(handle, "input-vo-keyboard", "no");
    setOption(handle, "terminal", "no");
}

namespace {
std::atomic<int> g_liveCores{0};
std::atomic<quint64> g_coreSerial{0};
} // namespace

MpvCore::MpvCore()
    : serial(++g_coreSerial)
{
    ++g_liveCores;
}

MpvCore::~MpvCore()
{
    mpv_handle *ending = std::exchange(handle, nullptr);
    if (!ending) {
        --g_liveCores;
        return;
    }
    mpv_set_wakeup_callback(ending, nullptr, nullptr);
    const auto end = [ending] {
        // Joins mpv's threads (the demuxer's, the decoder's, the playback loop) and frees what
        // they held; much of it sits in the heap arenas of those threads, which only a trim
        // gives back.
        mpv_terminate_destroy(ending);
        platform::releaseFreedMemory();
        --g_liveCores;
    };
    // Ending waits for mpv's playback thread, which may be in the middle of a frame: neither the
    // UI thread (the touch that ended the screensaver) nor the render thread waits for that.
    if (QThreadPool *pool = QThreadPool::globalInstance())
        pool->start(end);
    else
        end();
}

int MpvCore::liveCount()
{
    return g_liveCores;
}

void MpvCore::postDrain()
{
    if (drainQueued.exchange(true))
        return;
    std::lock_guard lock(mutex);
    if (player)
        QMetaObject::invokeMethod(player, [p = player] { p->drainEvents(); }, Qt::QueuedConnection);
}

void MpvCore::postRenderContext(bool attached)
{
    std::lock_guard lock(mutex);
    if (player)
        QMetaObject::invokeMethod(player, [p = player, s = serial, attached] { p->setRenderContext(s, attached); }, Qt::QueuedConnection);
}

void MpvPlayer::setDefaultOutput(Output output)
{
    g_defaultOutput = output;
}

MpvPlayer::Output MpvPlayer::defaultOutput()
{
    return g_defaultOutput;
}

void MpvPlayer::setTlsCaFileForTests(const QString &path)
{
    g_tlsCaFile = path;
}

MpvPlayer::MpvPlayer(QObject *parent)
    : QObject(parent)
    , m_output(g_defaultOutput)
{
    // Made now, so that a player that cannot play says so at once.
    createCore();
}

bool MpvPlayer::createCore()
{
    // mpv's threads (a decoder thread per core among them) each allocate in a heap arena of
    // their own; with glibc's growing thresholds, each arena would keep megabytes of frames
    // resident after its thread ended, more with every screensaver.
    static std::once_flag heapSettled;
    std::call_once(heapSettled, [] { platform::keepFreedMemoryTrimmable(); });
    // libmpv refuses to start unless numbers are formatted the C way; set for every core, since a
    // screensaver makes a new one each time and something may have changed it in between.
    std::setlocale(LC_NUMERIC, "C");
    mpv_handle *handle = mpv_create();
    if (!handle) {
        m_error = QStringLiteral("mpv_create failed");
        qWarning().noquote() << kLog << m_error;
        m_valid = false;
        return false;
    }
    setOption(handle, "vo", m_output == Output::Render ? "libmpv" : "null");
    if (m_output == Output::Null)
        setOption(handle, "ao", "null");
    // The screensaver loops silently.
    setOption(handle, "loop-file", "inf");
    setOption(handle, "volume", "0");
    setOption(handle, "mute", "yes");
    applyEmbeddedOptions(handle);
    setOption(handle, "idle", "yes");
    setOption(handle, "network-timeout", QByteArray::number(kNetworkTimeoutSeconds).constData());
    // A stream is played only from a server whose certificate checks out: without this anyone
    // on the kiosk's network could put their own video on the public screen.
    setOption(handle, "tls-verify", "yes");
    if (!g_tlsCaFile.isEmpty())
        setOption(handle, "tls-ca-file", QFile::encodeName(g_tlsCaFile).constData());
    // One plain media file: libavformat's demuxers only (a playlist or EDL file would have mpv
    // open whatever it names, with a local file's trust), and nothing it refers to is opened.
    setOption(handle, "demuxer", "lavf");
    setOption(handle, "access-references", "no");
    setOption(handle, "load-unsafe-playlists", "no");
    setOption(handle, "ordered-chapters", "no");
    setOption(handle, "sub-auto", "no");
    setOption(handle, "audio-file-auto", "no");
    setOption(handle, "cover-art-auto", "no");

    const int rc = mpv_initialize(handle);
    if (rc < 0) {
        m_error = QStringLiteral("mpv_initialize failed: %1").arg(QString::fromUtf8(mpv_error_string(rc)));
        qWarning().noquote() << kLog << m_error;
        mpv_terminate_destroy(handle);
        m_valid = false;
        return false;
    }
    mpv_request_log_messages(handle, "warn");

    m_core = std::make_shared<MpvCore>();
    m_core->handle = handle;
    m_core->player = this;
    mpv_set_wakeup_callback(handle, &onWakeup, m_core.get());
    m_error.clear();
    m_valid = true;
    return true;
}

void MpvPlayer::releaseCore()
{
    m_renderContext = false;
    if (!m_core)
        return;
    {
        std::lock_guard lock(m_core->mutex);
        m_core->player = nullptr;
    }
    // Nothing more is decoded while the renderer, which may still hold the core for a frame,
    // frees its render context.
    const char *cmd[] = {"stop", nullptr};
    mpv_command_async(m_core->handle, 0, cmd);
    // The renderer may still hold the core; it lets go after freeing its render context, and
    // the last one to let go ends it.
    m_core.reset();
}

MpvPlayer::~MpvPlayer()
{
    releaseCore();
}

bool MpvPlayer::isPlayableMedia(const QString &media)
{
    if (media.isEmpty())
        return false;
    const QUrl url(media);
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("http") || scheme == QLatin1String("https"))
        return url.isValid() && !url.host().isEmpty();
    // A local file: an absolute path (a drive letter's "C:" is not a URL scheme here).
    return QFileInfo(media).isAbsolute() && QFileInfo::exists(media);
}

bool MpvPlayer::open(const QString &media)
{
    if (!isPlayableMedia(media)) {
        qWarning().noquote() << kLog << "Not played: neither a local file nor an http(s) URL";
        return false;
    }
    if (!m_core && !createCore())
        return false;
    if (m_media != media) {
        m_media = media;
        emit mediaChanged();
    }
    if (m_output == Output::Render && !m_renderContext) {
        m_loadPending = true;
        return true;
    }
    load();
    return true;
}

void MpvPlayer::load()
{
    m_loadPending = false;
    const QByteArray path = m_media.toUtf8();
    const char *cmd[] = {"loadfile", path.constData(), "replace", nullptr};
    const int rc = mpv_command(m_core->handle, cmd);
    ++m_loadCount;
    if (rc < 0)
        qWarning().noquote() << kLog << "loadfile failed:" << mpv_error_string(rc);
}

void MpvPlayer::stop()
{
    m_loadPending = false;
    if (!m_media.isEmpty()) {
        m_media.clear();
        emit mediaChanged();
    }
    // The video item frees its render context as it sees no media (its next frame), and the core
    // ends after that.
    releaseCore();
    setPlaying(false);
}

void MpvPlayer::setRenderContext(quint64 coreSerial, bool attached)
{
    if (!m_core || m_core->serial != coreSerial)
        return;
    m_renderContext = attached;
    if (!attached) {
        // mpv drops the picture with the context (the window let go of its graphics while the
        // video played): a new context must load the file again.
        if (!m_media.isEmpty())
            m_loadPending = true;
        return;
    }
    if (m_loadPending && !m_media.isEmpty())
        load();
}

void MpvPlayer::setPlaying(bool playing)
{
    if (m_playing == playing)
        return;
    m_playing = playing;
    emit playingChanged();
}

void MpvPlayer::readVideoSize()
{
    int64_t width = 0, height = 0;
    if (mpv_get_property(m_core->handle, "dwidth", MPV_FORMAT_INT64, &width) < 0
        || mpv_get_property(m_core->handle, "dheight", MPV_FORMAT_INT64, &height) < 0 || width <= 0 || height <= 0)
        return;
    // A picture turned by a quarter (a phone's portrait video) is turned by the render output
    // itself, after these sizes: as shown, it is the other way round.
    int64_t rotation = 0;
    if (mpv_get_property(m_core->handle, "video-out-params/rotate", MPV_FORMAT_INT64, &rotation) >= 0 && rotation % 180 == 90)
        std::swap(width, height);
    const QSize size{int(width), int(height)};
    if (size == m_videoSize)
        return;
    m_videoSize = size;
    emit videoSizeChanged();
}

void MpvPlayer::drainEvents()
{
    // A handler of what is emitted here may stop the player, which lets go of its core: the core
    // (and the event being read) stays until this returns, and its further events are not read.
    const std::shared_ptr<MpvCore> core = m_core;
    if (!core)
        return;
    core->drainQueued = false;
    while (m_core == core) {
        mpv_event *event = mpv_wait_event(core->handle, 0);
        if (event->event_id == MPV_EVENT_NONE)
            break;
        switch (event->event_id) {
        case MPV_EVENT_FILE_LOADED:
            setPlaying(true);
            emit fileLoaded();
            break;
        case MPV_EVENT_END_FILE: {
            const auto *end = static_cast<mpv_event_end_file *>(event->data);
            if (end && end->reason == MPV_END_FILE_REASON_ERROR) {
                const QString error = QString::fromUtf8(mpv_error_string(end->error));
                qWarning().noquote() << kLog << "Playback failed:" << error;
                setPlaying(false);
                emit playbackFailed(error);
            } else if (end && end->reason != MPV_END_FILE_REASON_REDIRECT) {
                setPlaying(false);
            }
            break;
        }
        case MPV_EVENT_VIDEO_RECONFIG:
            readVideoSize();
            break;
        case MPV_EVENT_LOG_MESSAGE: {
            const auto *msg = static_cast<mpv_event_log_message *>(event->data);
            if (msg)
                qWarning().noquote() << "[mpv]" << msg->prefix << QString::fromUtf8(msg->text).trimmed();
            break;
        }
        default:
            break;
        }
    }
}

} // namespace kelvo
