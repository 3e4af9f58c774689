#pragma once

#include <QObject>
#include <QSize>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <atomic>
#include <memory>
#include <mutex>

struct mpv_handle;

namespace kelvo {

class MpvPlayer;

// The libmpv core of one player. It is shared between the player (UI thread) and the video item's
// renderer (render thread): the renderer must free its render context before the core goes, so
// whichever of the two lets go last destroys the core.
struct MpvCore
{
    mpv_handle *handle = nullptr;
    // The player to post to; cleared under the mutex when the player goes, so a callback from one
    // of mpv's threads never reaches a deleted object.
    std::mutex mutex;
    MpvPlayer *player = nullptr;
    std::atomic<bool> drainQueued{false};
    // Which core a queued call came from: a player that has made a new core since ignores its
    // predecessor's news.
    const quint64 serial;

    MpvCore();
    MpvCore(const MpvCore &) = delete;
    MpvCore &operator=(const MpvCore &) = delete;
    // Ends the core off the calling thread: mpv's threads are joined and its playback state freed
    // there, then the heap gives the freed pages back. Whichever thread lets go last (the UI
    // thread, or the render thread after it freed its render context) does not wait for it.
    ~MpvCore();

    // Cores not yet ended (made, or ending); the teardown tests wait for none to be left.
    static int liveCount();

    // Any thread (mpv's wakeup callback): the player drains mpv's events on the UI thread.
    void postDrain();
    // Any thread: tells the player (on the UI thread) that a render context was made or freed.
    void postRenderContext(bool attached);
};

// A looping, muted libmpv player for the screensaver. Commands and events run on the UI thread;
// mpv's wakeup callback only posts a queued call back here.
//
// What it opens is treated as one plain media file: HTTPS certificates are verified (libmpv
// does not unless told), only libavformat demuxes (no playlist, EDL or cue file of mpv's own),
// and a file may not pull in other files or URLs (references, subtitles, audio or cover art
// beside it, ordered chapters).
//
// With the render output (the app) the video is drawn by an MpvVideoItem through the render API,
// and a file is loaded only once that item has made its render context: loaded earlier, mpv
// would find no video output and play the file without its picture. The item frees the context
// when the player stops, so each open() after a stop waits for a new one. With the null output (tests)
// nothing is drawn and files load at once.
//
// The core lives only while there is media: stop() lets it go (it ends once the video item has
// freed its render context), and the next open() makes a new one. Between screensavers the kiosk
// carries none of mpv's threads, decoders, buffers or heap arenas.
class MpvPlayer : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Created by the screen that plays a video")
    Q_PROPERTY(QString media READ media NOTIFY mediaChanged)
    Q_PROPERTY(bool playing READ isPlaying NOTIFY playingChanged)
    Q_PROPERTY(QSize videoSize READ videoSize NOTIFY videoSizeChanged)

public:
    enum class Output { Render, Null };

    // Network streams give up after this long without data.
    static constexpr int kNetworkTimeoutSeconds = 30;

    // Certificate authorities for HTTPS besides none: empty (the default) uses the system's
    // store. Tests point it at their own test authority. Players created from now on use it.
    static void setTlsCaFileForTests(const QString &path);

    // The output of players created from now on; Render unless a test says otherwise.
    static void setDefaultOutput(Output output);
    static Output defaultOutput();

    explicit MpvPlayer(QObject *parent = nullptr);
    ~MpvPlayer() override;

    // The last core made could be created and initialised (a stopped player keeps no core, and
    // the next open() makes one).
    bool isValid() const { return m_valid; }
    QString errorString() const { return m_error; }
    Output output() const { return m_output; }

    // Plays media (a local file's path or an http(s) URL) from its start, looped and muted.
    // Anything else is refused (false) and nothing plays.
    bool open(const QString &media);
    // Stops playback; the next open() loads its media again.
    void stop();

    // What open() asked for; empty after stop().
    QString media() const { return m_media; }
    // A file is loaded and playing.
    bool isPlaying() const { return m_playing; }
    // The picture's size as it is shown (pixel aspect applied), once mpv has decoded its first
    // frame; empty before. The video item renders at this resolution, not the screen's.
    QSize videoSize() const { return m_videoSize; }
    // Whether media is waiting for the render context before it is loaded.
    bool isWaitingForRenderContext() const { return m_loadPending; }
    bool hasRenderContext() const { return m_renderContext; }
    // How many times a file was handed to mpv (tests).
    int loadCount() const { return m_loadCount; }

    // Null between a stop() and the next open().
    std::shared_ptr<MpvCore> core() const { return m_core; }

    // The options of every mpv core the kiosk makes, the start-up check's included: mpv as a
    // library inside the kiosk, without any of its desktop player's behaviour.
    static void applyEmbeddedOptions(mpv_handle *handle);

    // Only local files and http(s) URLs are handed to mpv: anything else could name one of its
    // own protocols (lavfi://, edl://, av://, ...) or an option.
    static bool isPlayableMedia(const QString &media);

signals:
    void mediaChanged();
    void playingChanged();
    void videoSizeChanged();
    void fileLoaded();
    void playbackFailed(const QString &error);

private:
    friend struct MpvCore;
    bool createCore();
    void releaseCore();
    void drainEvents();
    void setRenderContext(quint64 coreSerial, bool attached);
    void load();
    void setPlaying(bool playing);
    void readVideoSize();

    std::shared_ptr<MpvCore> m_core;
    Output m_output = Output::Render;
    QString m_error;
    QString m_media;
    bool m_valid = false;
    bool m_playing = false;
    QSize m_videoSize;
    bool m_loadPending = false;
    bool m_renderContext = false;
    int m_loadCount = 0;
};

} // namespace kelvo
