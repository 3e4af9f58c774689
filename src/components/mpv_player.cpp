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

MpvCore::~MpvCore()
{
    if (handle) {
        mpv_set_wakeup_callback(handle, nullptr, nullptr);
        mpv_terminate_destroy(handle);
    }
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
        QMetaObject::invokeMethod(player, [p = player, attached] { p->setRenderContext(attached); }, Qt::QueuedConnection);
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
    // libmpv refuses to work unless numbers are formatted the C way.
    std::setlocale(LC_NUMERIC, "C");
    mpv_handle *handle = mpv_create();
    if (!handle) {
        m_error = QStringLiteral("mpv_create failed");
        qWarning().noquote() << kLog << m_error;
        return;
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
        return;
    }
    mpv_request_log_messages(handle, "warn");

    m_core = std::make_shared<MpvCore>();
    m_core->handle = handle;
    m_core->player = this;
    mpv_set_wakeup_callback(handle, &onWakeup, m_core.get());
}

MpvPlayer::~MpvPlayer()
{
    if (!m_core)
        return;
    {
        std::lock_guard lock(m_core->mutex);
        m_core->player = nullptr;
    }
    if (m_core->handle) {
        const char *cmd[] = {"stop", nullptr};
        mpv_command(m_core->handle, cmd);
    }
    // The renderer may still hold the core; it destroys it after freeing its render context.
    m_core.reset();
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
    if (!isValid())
        return false;
    if (!isPlayableMedia(media)) {
        qWarning().noquote() << kLog << "Not played: neither a local file nor an http(s) URL";
        return false;
    }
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
    if (isValid()) {
        const char *cmd[] = {"stop", nullptr};
        mpv_command(m_core->handle, cmd);
        m_releaseMemoryWhenEnded = m_releaseMemoryWhenEnded || m_playing;
    }
    setPlaying(false);
}

void MpvPlayer::setRenderContext(bool attached)
{
    m_renderContext = attached;
    if (!attached) {
        // mpv drops the picture with the context: a new context must load the file again.
        if (!m_media.isEmpty()) {
            m_loadPending = true;
            return;
        }
        // Stopped: the video item freed the context, and mpv's video output with it. As with the
        // file's own memory when it ended, the heap is told to give the freed pages back.
        QThreadPool::globalInstance()->start([] { platform::releaseFreedMemory(); });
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
    if (!isValid())
        return;
    m_core->drainQueued = false;
    for (;;) {
        mpv_event *event = mpv_wait_event(m_core->handle, 0);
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
            // The file's demuxer, decoder and pictures are freed by now; the heap keeps the pages
            // (most of them in the arenas of mpv's threads) until told to give them back, and the
            // kiosk would carry them until the next screensaver.
            // Off the UI thread: walking every arena of a large heap may take longer than a frame,
            // and this runs right after the touch that ended the screensaver.
            if (end && end->reason == MPV_END_FILE_REASON_STOP && m_releaseMemoryWhenEnded) {
                m_releaseMemoryWhenEnded = false;
                QThreadPool::globalInstance()->start([] { platform::releaseFreedMemory(); });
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
