// The entry road's costs, each beside the toolkit's floor and measured in one run:
//
//   start-up     process start to the splash's first frame, beside a bare Qt Quick window;
//                process start to the first frame of Home (demo backend on 127.0.0.1), beside
//                the splash's 2800 ms floor;
//   memory       resident and peak memory at idle Home, after the first screensaver and after
//                ten Home <-> screensaver cycles, beside a bare QML window showing one text;
//   screensaver  CPU time per second of video and frames dropped, beside the floor: libmpv
//                drawing the same file through its OpenGL render API straight into the plainest
//                Qt Quick window of the same size (no item, no other scene), either at the
//                window's size or at the picture's, blitted; the cheaper is the floor. Plain libmpv in its
//                own window (outputs x11, sdl, gpu) is shown beside it.
//
//   xvfb-run -a -s "-screen 0 1080x1920x24" build/bench/bench_entry [--runs N] [--seconds S]
//       [--repeats R] [--cycles C] [--only startup|memory|screensaver]
//
// --runs: starts per start-up figure (median; 5); --seconds: video counted per screensaver run
// (10); --repeats: screensaver runs (median; 3); --cycles: Home <-> screensaver cycles (10).
// KELVO_BENCH_CHILD_LOG=<file> keeps the children's own logs. The memory figures are also split
// into the heap and other private memory, mapped files (libraries' code) and shared memory;
// KELVO_BENCH_SMAPS=<folder> keeps each figure's /proc/self/smaps there, to see which mappings a
// difference lies in.
//
// Every figure comes from a child process (this program started again), so that each includes
// loading its process and libraries and none shares a heap with another. The kiosk children run
// the real kiosk (runKiosk) with a fresh home folder, against the demo backend started here; the
// first child enrols the kiosk with the demo's activation code and chooses its Dojo terminal, as a
// member of staff would, so that later starts go straight to Home.

#include "quick_items.h"
#include "app/kiosk_app.h"
#include "components/mpv_player.h"
#include "core/kiosk_config.h"
#include "core/navigator.h"
#include "core/presenter.h"
#include "entry/activation_screen_state.h"
#include "entry/home_screen_state.h"
#include "payments/dojo/dojo_terminal_page_state.h"
#include "staff/control_panel_screen_state.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QOpenGLContext>
#include <QOpenGLExtraFunctions>
#include <QOpenGLFramebufferObject>
#include <QProcess>
#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QQuickItem>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QTextStream>
#include <QTimer>

#include <mpv/client.h>
#include <mpv/render_gl.h>

#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <clocale>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <thread>
#include <tuple>

namespace {

using namespace kelvo;

// The kiosk PC's portrait screen: every window measured has its size.
constexpr int kWidth = 1080;
constexpr int kHeight = 1920;
// The splash's minimum time on screen: no start reaches Home sooner.
constexpr double kSplashFloorMs = 2800;
// The demo backend's activation code (tools/demo-backend).
constexpr char kActivationCode[] = "DEMO-1234";
// A window is at rest after this long without a new frame.
constexpr int kQuietMs = 700;
// Each step of a kiosk child's script, and each child, is bounded.
constexpr int kStepTimeoutMs = 60'000;
constexpr int kChildTimeoutMs = 180'000;
// The memory cycles whose figures are left out of the growth trend.
constexpr int kWarmCycles = 3;
// How long each screensaver of the memory cycles plays.
constexpr int kCyclePlayMs = 3000;
// Video playing this long before its CPU time is counted (the first frames and caches settle).
constexpr int kSettleMs = 2000;

constexpr char kModeVariable[] = "KELVO_BENCH_CHILD";
constexpr char kSecondsVariable[] = "KELVO_BENCH_SECONDS";
constexpr char kCyclesVariable[] = "KELVO_BENCH_CYCLES";
constexpr char kMediaVariable[] = "KELVO_BENCH_MEDIA";
constexpr char kVoVariable[] = "KELVO_BENCH_VO";
// "video": the render API floor renders at the picture's resolution and blits it onto the window.
constexpr char kScaleVariable[] = "KELVO_BENCH_SCALE";
// The window outputs of mpv the floor is taken from: the cheapest of them.
const char *const kFloorOutputs[] = {"x11", "sdl", "gpu"};

QTextStream &out()
{
    static QTextStream stream(stdout);
    return stream;
}

// What a child reports to the parent: one line, flushed at once.
void report(const QString &line)
{
    out() << line << Qt::endl;
}

// Resident and peak resident memory of this process, in kB (Linux).
std::pair<long, long> memoryKb()
{
    QFile status(QStringLiteral("/proc/self/status"));
    long rss = -1, hwm = -1;
    if (!status.open(QIODevice::ReadOnly))
        return {rss, hwm};
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            rss = line.mid(6).trimmed().split(' ').value(0).toLong();
        else if (line.startsWith("VmHWM:"))
            hwm = line.mid(6).trimmed().split(' ').value(0).toLong();
    }
    return {rss, hwm};
}

// The resident memory's kinds, in kB (Linux): the heap and other private memory (anonymous), the
// pages of loaded libraries and mapped files, and shared memory (the X server's images).
struct MemoryKinds
{
    long anon = -1, file = -1, shmem = -1;
};

MemoryKinds memoryKindsKb()
{
    QFile status(QStringLiteral("/proc/self/status"));
    MemoryKinds kinds;
    if (!status.open(QIODevice::ReadOnly))
        return kinds;
    const auto value = [](const QByteArray &line) { return line.mid(line.indexOf(':') + 1).trimmed().split(' ').value(0).toLong(); };
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("RssAnon:"))
            kinds.anon = value(line);
        else if (line.startsWith("RssFile:"))
            kinds.file = value(line);
        else if (line.startsWith("RssShmem:"))
            kinds.shmem = value(line);
    }
    return kinds;
}

void reportMemory(const QString &what)
{
    const auto [rss, hwm] = memoryKb();
    report(QStringLiteral("MEM %1 %2 %3").arg(what).arg(rss).arg(hwm));
    const MemoryKinds kinds = memoryKindsKb();
    report(QStringLiteral("MEMKIND %1 %2 %3 %4").arg(what).arg(kinds.anon).arg(kinds.file).arg(kinds.shmem));
    // KELVO_BENCH_SMAPS=<folder>: each figure's memory map kept, mapping by mapping, to see where
    // a difference lies.
    if (const QString folder = qEnvironmentVariable("KELVO_BENCH_SMAPS"); !folder.isEmpty()) {
        // A file of /proc tells no size: read to its end, not by its size.
        std::ifstream smaps("/proc/self/smaps");
        std::ofstream copy(QStringLiteral("%1/%2-%3.smaps").arg(folder).arg(QCoreApplication::applicationPid()).arg(what).toStdString());
        copy << smaps.rdbuf();
    }
}

// CPU time (user and system, every thread) of this process so far, in seconds.
double cpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_utime.tv_sec + usage.ru_utime.tv_usec / 1e6 + usage.ru_stime.tv_sec + usage.ru_stime.tv_usec / 1e6;
}

// mpv's drop counters start again whenever the looped file starts again: sampled often, the
// increases add up.
struct DropCount
{
    int64_t last = -1;
    int64_t total = 0;
    void sample(int64_t value)
    {
        if (last >= 0)
            total += value >= last ? value - last : value;
        last = value;
    }
};

int64_t mpvCount(mpv_handle *mpv, const char *name)
{
    int64_t value = 0;
    if (mpv)
        mpv_get_property(mpv, name, MPV_FORMAT_INT64, &value);
    return value;
}

int envInt(const char *name, int fallback)
{
    bool ok = false;
    const int value = qEnvironmentVariableIntValue(name, &ok);
    return ok && value > 0 ? value : fallback;
}

using kelvo::test::findItem;

// ---- the floors -------------------------------------------------------------------------------

int runBareFrame(int argc, char *argv[])
{
    QQuickWindow::setGraphicsApi(QSGRendererInterface::OpenGL);
    QGuiApplication app(argc, argv);
    QQuickWindow window;
    window.resize(kWidth, kHeight);
    QObject::connect(&window, &QQuickWindow::frameSwapped, &app, [&] {
        report(QStringLiteral("FIRST_FRAME"));
        app.quit();
    }, Qt::SingleShotConnection);
    window.show();
    return app.exec();
}

// Counts frames and says when a window has been at rest for a while.
class FrameWatch : public QObject
{
public:
    explicit FrameWatch(QQuickWindow *window)
    {
        m_sinceFrame.start();
        connect(window, &QQuickWindow::frameSwapped, this, [this] {
            ++m_frames;
            m_sinceFrame.restart();
        });
    }
    bool quiet() const { return m_sinceFrame.elapsed() >= kQuietMs; }
    quint64 frames() const { return m_frames; }

private:
    QElapsedTimer m_sinceFrame;
    quint64 m_frames = 0;
};

int runBareMemory(int argc, char *argv[])
{
    QQuickWindow::setGraphicsApi(QSGRendererInterface::OpenGL);
    QGuiApplication app(argc, argv);
    QQmlApplicationEngine engine;
    engine.loadData(QStringLiteral("import QtQuick\nWindow { visible: true; width: %1; height: %2; color: \"black\"\n"
                                   "  Text { anchors.centerIn: parent; text: \"Kelvo\"; color: \"white\"; font.pixelSize: 48 } }")
                        .arg(kWidth)
                        .arg(kHeight)
                        .toUtf8());
    auto *window = qobject_cast<QQuickWindow *>(engine.rootObjects().value(0));
    if (!window)
        return 1;
    FrameWatch watch(window);
    QTimer poll;
    QElapsedTimer shown;
    shown.start();
    QObject::connect(&poll, &QTimer::timeout, &app, [&] {
        if (watch.frames() > 0 && watch.quiet() && shown.elapsed() > 2000) {
            reportMemory(QStringLiteral("bare"));
            app.quit();
        }
    });
    poll.start(50);
    return app.exec();
}

// Plain libmpv: the kiosk's playback options, its own window, the same file, through one of mpv's
// window outputs (kVoVariable): "x11" (scaled in software), "sdl", or "gpu" (the OpenGL renderer
// the kiosk's render context uses, which mpv refuses on a software renderer unless allowed).
int runMpvFloor()
{
    const QByteArray videoOutput = qgetenv(kVoVariable);
    const QByteArray media = qgetenv(kMediaVariable);
    const int seconds = envInt(kSecondsVariable, 10);
    std::setlocale(LC_NUMERIC, "C");
    mpv_handle *mpv = mpv_create();
    if (!mpv)
        return 1;
    const QByteArray geometry = QByteArray::number(kWidth) + 'x' + QByteArray::number(kHeight) + "+0+0";
    // The kiosk's own options for an embedded mpv, then those of the screensaver's playback.
    MpvPlayer::applyEmbeddedOptions(mpv);
    const std::pair<const char *, const char *> options[] = {
        {"force-window", "yes"}, {"geometry", geometry.constData()}, {"border", "no"},
        {"loop-file", "inf"}, {"volume", "0"}, {"mute", "yes"}, {"demuxer", "lavf"},
    };
    for (const auto &[name, value] : options)
        mpv_set_option_string(mpv, name, value);
    mpv_set_option_string(mpv, "vo", videoOutput.constData());
    if (videoOutput == "gpu")
        mpv_set_option_string(mpv, "gpu-sw", "yes");
    if (mpv_initialize(mpv) < 0)
        return 1;
    // mpv's warnings and errors say why a floor run failed.
    mpv_request_log_messages(mpv, "error");
    const char *load[] = {"loadfile", media.constData(), nullptr};
    mpv_command(mpv, load);
    // Until the first frame plays.
    for (;;) {
        mpv_event *event = mpv_wait_event(mpv, 30);
        if (event->event_id == MPV_EVENT_LOG_MESSAGE) {
            const auto *message = static_cast<mpv_event_log_message *>(event->data);
            fprintf(stderr, "[mpv] %s: %s", message->prefix, message->text);
        }
        if (event->event_id == MPV_EVENT_PLAYBACK_RESTART)
            break;
        if (event->event_id == MPV_EVENT_NONE || event->event_id == MPV_EVENT_END_FILE || event->event_id == MPV_EVENT_SHUTDOWN) {
            mpv_terminate_destroy(mpv);
            return 1;
        }
    }
    DropCount output, decoder;
    const auto play = [&](int ms) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (std::chrono::steady_clock::now() < end) {
            mpv_wait_event(mpv, 0.1);
            output.sample(mpvCount(mpv, "frame-drop-count"));
            decoder.sample(mpvCount(mpv, "decoder-frame-drop-count"));
        }
    };
    play(kSettleMs);
    output.total = decoder.total = 0;
    const double cpu0 = cpuSeconds();
    QElapsedTimer wall;
    wall.start();
    play(seconds * 1000);
    const double cpu = cpuSeconds() - cpu0, elapsed = wall.nsecsElapsed() / 1e9;
    report(QStringLiteral("SAVER %1 %2 %3 %4 0").arg(cpu).arg(elapsed).arg(output.total).arg(decoder.total));
    mpv_terminate_destroy(mpv);
    return 0;
}

// libmpv through its OpenGL render API into the plainest Qt Quick window: no item and no scene,
// mpv drawing each frame straight into the window's own framebuffer as the scene graph records
// its (empty) pass. Same file, same options as the kiosk's player, the window of the same size.
class QuickMpvFloor : public QObject
{
public:
    explicit QuickMpvFloor(QQuickWindow *window, mpv_handle *mpv)
        : m_window(window)
        , m_mpv(mpv)
    {
        connect(window, &QQuickWindow::beforeRenderPassRecording, this, &QuickMpvFloor::render, Qt::DirectConnection);
        connect(window, &QQuickWindow::sceneGraphInvalidated, this, &QuickMpvFloor::free, Qt::DirectConnection);
        connect(window, &QQuickWindow::frameSwapped, this, [this] { ++frames; });
    }
    quint64 frames = 0;
    // Set on the render thread once mpv's render context exists: the file is loaded after that
    // (the libmpv output has nothing to draw on before it).
    std::atomic<bool> contextReady = false;

private:
    static void *procAddress(void *, const char *name)
    {
        QOpenGLContext *context = QOpenGLContext::currentContext();
        return context ? reinterpret_cast<void *>(context->getProcAddress(QByteArray(name))) : nullptr;
    }
    static void onUpdate(void *self)
    {
        QMetaObject::invokeMethod(static_cast<QuickMpvFloor *>(self)->m_window, "update", Qt::QueuedConnection);
    }

    void render()
    {
        m_window->beginExternalCommands();
        if (!m_context) {
            mpv_opengl_init_params glInit{&procAddress, nullptr};
            char apiType[] = MPV_RENDER_API_TYPE_OPENGL;
            mpv_render_param params[] = {{MPV_RENDER_PARAM_API_TYPE, apiType},
                                         {MPV_RENDER_PARAM_OPENGL_INIT_PARAMS, &glInit},
                                         {MPV_RENDER_PARAM_INVALID, nullptr}};
            if (mpv_render_context_create(&m_context, m_mpv, params) < 0)
                m_context = nullptr;
            else
                mpv_render_context_set_update_callback(m_context, &onUpdate, this);
            contextReady = m_context != nullptr;
        }
        if (m_context) {
            QOpenGLContext *gl = QOpenGLContext::currentContext();
            const QSize size = m_window->size() * m_window->effectiveDevicePixelRatio();
            const int window = int(gl->defaultFramebufferObject());
            int64_t videoWidth = 0, videoHeight = 0;
            if (m_atVideoSize) {
                mpv_get_property(m_mpv, "dwidth", MPV_FORMAT_INT64, &videoWidth);
                mpv_get_property(m_mpv, "dheight", MPV_FORMAT_INT64, &videoHeight);
            }
            if (videoWidth > 0 && videoHeight > 0) {
                // At the picture's resolution, then scaled onto the window by one blit.
                const QSize videoSize{int(videoWidth), int(videoHeight)};
                if (!m_fbo || m_fbo->size() != videoSize)
                    m_fbo = std::make_unique<QOpenGLFramebufferObject>(videoSize);
                mpv_opengl_fbo target{int(m_fbo->handle()), videoSize.width(), videoSize.height(), 0};
                int flipY = 0;
                mpv_render_param params[] = {{MPV_RENDER_PARAM_OPENGL_FBO, &target},
                                             {MPV_RENDER_PARAM_FLIP_Y, &flipY},
                                             {MPV_RENDER_PARAM_INVALID, nullptr}};
                mpv_render_context_render(m_context, params);
                auto *f = gl->extraFunctions();
                f->glBindFramebuffer(GL_READ_FRAMEBUFFER, m_fbo->handle());
                f->glBindFramebuffer(GL_DRAW_FRAMEBUFFER, window);
                f->glBlitFramebuffer(0, 0, videoSize.width(), videoSize.height(), 0, size.height(), size.width(), 0,
                                     GL_COLOR_BUFFER_BIT, GL_LINEAR);
                f->glBindFramebuffer(GL_FRAMEBUFFER, window);
            } else {
                mpv_opengl_fbo target{window, size.width(), size.height(), 0};
                int flipY = 1;
                mpv_render_param params[] = {{MPV_RENDER_PARAM_OPENGL_FBO, &target},
                                             {MPV_RENDER_PARAM_FLIP_Y, &flipY},
                                             {MPV_RENDER_PARAM_INVALID, nullptr}};
                mpv_render_context_render(m_context, params);
            }
        }
        m_window->endExternalCommands();
    }

    void free()
    {
        m_fbo.reset();
        if (m_context) {
            mpv_render_context_free(m_context);
            m_context = nullptr;
        }
    }

    QQuickWindow *m_window;
    mpv_handle *m_mpv;
    mpv_render_context *m_context = nullptr;
    std::unique_ptr<QOpenGLFramebufferObject> m_fbo;
    const bool m_atVideoSize = qgetenv(kScaleVariable) == "video";
};

int runQuickMpvFloor(int argc, char *argv[])
{
    QQuickWindow::setGraphicsApi(QSGRendererInterface::OpenGL);
    QGuiApplication app(argc, argv);
    const QByteArray media = qgetenv(kMediaVariable);
    const int seconds = envInt(kSecondsVariable, 10);
    std::setlocale(LC_NUMERIC, "C");
    mpv_handle *mpv = mpv_create();
    if (!mpv)
        return 1;
    MpvPlayer::applyEmbeddedOptions(mpv);
    const std::pair<const char *, const char *> options[] = {
        {"vo", "libmpv"}, {"ao", "null"}, {"loop-file", "inf"}, {"volume", "0"}, {"mute", "yes"}, {"demuxer", "lavf"},
    };
    for (const auto &[name, value] : options)
        mpv_set_option_string(mpv, name, value);
    if (mpv_initialize(mpv) < 0)
        return 1;
    // mpv's errors say why a floor run failed.
    mpv_request_log_messages(mpv, "error");
    int exitCode = 1;
    {
        // The window goes first: its scene graph frees the render context on the render thread,
        // before mpv's core goes.
        std::unique_ptr<QuickMpvFloor> floor;
        QQuickWindow window;
        window.setColor(Qt::black);
        window.setGeometry(0, 0, kWidth, kHeight);
        floor = std::make_unique<QuickMpvFloor>(&window, mpv);
        window.show();
        bool loaded = false;
        DropCount output, decoder;
        double cpu0 = 0;
        quint64 frames0 = 0;
        QElapsedTimer wall;
        bool restarted = false;
        QTimer poll;
        QElapsedTimer sinceStart;
        QObject::connect(&poll, &QTimer::timeout, &app, [&] {
            if (!loaded && floor->contextReady) {
                loaded = true;
                const char *load[] = {"loadfile", media.constData(), nullptr};
                mpv_command(mpv, load);
            }
            while (mpv_event *event = mpv_wait_event(mpv, 0)) {
                if (event->event_id == MPV_EVENT_NONE)
                    break;
                if (event->event_id == MPV_EVENT_LOG_MESSAGE) {
                    const auto *message = static_cast<mpv_event_log_message *>(event->data);
                    fprintf(stderr, "[mpv] %s: %s", message->prefix, message->text);
                }
                if (event->event_id == MPV_EVENT_PLAYBACK_RESTART && !restarted) {
                    restarted = true;
                    sinceStart.start();
                }
                if (event->event_id == MPV_EVENT_END_FILE || event->event_id == MPV_EVENT_SHUTDOWN) {
                    if (!restarted)
                        app.exit(1);
                }
            }
            if (!restarted)
                return;
            output.sample(mpvCount(mpv, "frame-drop-count"));
            decoder.sample(mpvCount(mpv, "decoder-frame-drop-count"));
            if (!wall.isValid() && sinceStart.elapsed() >= kSettleMs) {
                output.total = decoder.total = 0;
                cpu0 = cpuSeconds();
                frames0 = floor->frames;
                wall.start();
            } else if (wall.isValid() && wall.elapsed() >= seconds * 1000) {
                report(QStringLiteral("SAVER %1 %2 %3 %4 %5")
                           .arg(cpuSeconds() - cpu0)
                           .arg(wall.nsecsElapsed() / 1e9)
                           .arg(output.total)
                           .arg(decoder.total)
                           .arg(floor->frames - frames0));
                exitCode = 0;
                app.quit();
            }
        });
        poll.start(100);
        app.exec();
    }
    mpv_terminate_destroy(mpv);
    return exitCode;
}

// ---- the kiosk children -----------------------------------------------------------------------

// A kiosk child's script: steps run in order, each waiting (polled) for its condition, then
// acting. A step that is not reached in time ends the child with a failure.
class Script : public QObject
{
public:
    struct Step
    {
        QString name;
        std::function<bool()> reached;
        std::function<void()> act;
        // The act runs again at every poll until the condition holds (a tap that a screen may
        // not take yet).
        bool repeat = false;
    };

    Script(QList<Step> steps, QObject *parent)
        : QObject(parent)
        , m_steps(std::move(steps))
    {
        connect(&m_poll, &QTimer::timeout, this, &Script::poll);
        m_poll.start(20);
        m_stepTime.start();
    }

private:
    void poll()
    {
        if (m_index >= m_steps.size()) {
            m_poll.stop();
            QCoreApplication::quit();
            return;
        }
        Step &step = m_steps[m_index];
        if (step.reached()) {
            ++m_index;
            m_stepTime.restart();
            m_acted = false;
            return;
        }
        if (step.act && (!m_acted || step.repeat)) {
            m_acted = true;
            step.act();
        }
        if (m_stepTime.elapsed() > kStepTimeoutMs) {
            report(QStringLiteral("FAIL %1").arg(step.name));
            QCoreApplication::exit(3);
        }
    }

    QList<Step> m_steps;
    QTimer m_poll;
    QElapsedTimer m_stepTime;
    int m_index = 0;
    bool m_acted = false;
};

template <typename T>
T *top()
{
    Navigator *nav = Navigator::instance();
    return nav ? qobject_cast<T *>(nav->topState()) : nullptr;
}

HomeScreenState *homeAlone()
{
    Navigator *nav = Navigator::instance();
    return nav && nav->depth() == 1 ? top<HomeScreenState>() : nullptr;
}

// 30 s without a touch, on Home's own idle clock.
void startScreensaver()
{
    HomeScreenState *home = homeAlone();
    if (!home)
        return;
    HomeScreenState::setClockForTests([] { return qint64(0); });
    home->resetInactivityTimer();
    HomeScreenState::setClockForTests([] { return qint64(HomeScreenState::kScreensaverIdleMs); });
    home->runIdleCheck();
    HomeScreenState::setClockForTests({});
}

bool videoPlaying()
{
    HomeScreenState *home = homeAlone();
    return home && home->screensaverActive() && home->player() && home->player()->isPlaying();
}

mpv_handle *playerHandle()
{
    HomeScreenState *home = homeAlone();
    return home && home->player() && home->player()->core() ? home->player()->core()->handle : nullptr;
}

// Waits: true once ms have passed since the first call (the step's own clock).
std::function<bool()> after(int ms)
{
    auto clock = std::make_shared<QElapsedTimer>();
    return [clock, ms] {
        if (!clock->isValid())
            clock->start();
        return clock->elapsed() >= ms;
    };
}

QList<Script::Step> setupSteps()
{
    return {
        {QStringLiteral("activation screen"), [] { return top<ActivationScreenState>() != nullptr; }, {}},
        {QStringLiteral("enrolled"),
         [] { return top<ControlPanelScreenState>() != nullptr; },
         [] {
             if (auto *activation = top<ActivationScreenState>()) {
                 activation->codeController()->setText(QString::fromLatin1(kActivationCode));
                 activation->activate();
             }
         }},
        {QStringLiteral("Dojo terminals"),
         [] {
             auto *page = top<DojoTerminalPageState>();
             return page && !page->isLoading() && !page->terminals().isEmpty();
         },
         [] {
             if (auto *panel = top<ControlPanelScreenState>())
                 panel->openIntegration(ControlPanelScreenState::kDojo);
         },
         true},
        {QStringLiteral("terminal chosen"),
         [] { return !KioskConfig::readyCardProvider().isEmpty(); },
         [] {
             if (auto *page = top<DojoTerminalPageState>())
                 page->selectCard(0);
         }},
        {QStringLiteral("control panel"),
         [] { return top<ControlPanelScreenState>() != nullptr; },
         [] {
             if (auto *page = top<DojoTerminalPageState>())
                 Navigator::instance()->close(Navigator::instance()->routeOf(page)->id);
         }},
        {QStringLiteral("home"),
         [] { return homeAlone() != nullptr; },
         [] {
             if (auto *panel = top<ControlPanelScreenState>())
                 panel->handleBack();
         },
         true},
    };
}

// Home reached and at rest (its entry animation over).
Script::Step homeAtRest(const FrameWatch *watch)
{
    auto settled = after(2000);
    return {QStringLiteral("home at rest"), [watch, settled] {
                return homeAlone() && watch->quiet() && settled();
            }, {}};
}

QList<Script::Step> memorySteps(const FrameWatch *watch)
{
    QList<Script::Step> steps{homeAtRest(watch), {QStringLiteral("report home"), [] { return true; }, [] {}}};
    steps.last().reached = [watch] {
        reportMemory(QStringLiteral("home"));
        const auto *window = qobject_cast<const QQuickWindow *>(watch->parent());
        report(QStringLiteral("SIZE %1x%2").arg(window ? window->width() : 0).arg(window ? window->height() : 0));
        return true;
    };
    const int cycles = envInt(kCyclesVariable, 10);
    for (int cycle = 1; cycle <= cycles; ++cycle) {
        steps.append({QStringLiteral("screensaver %1").arg(cycle), &videoPlaying, &startScreensaver});
        steps.append({QStringLiteral("playing %1").arg(cycle), after(kCyclePlayMs), {}});
        steps.append({QStringLiteral("home again %1").arg(cycle),
                      [] { return homeAlone() && !homeAlone()->screensaverActive(); },
                      [] {
                          if (HomeScreenState *home = homeAlone())
                              home->resetInactivityTimer();
                      }});
        auto settled = after(1500);
        steps.append({QStringLiteral("at rest %1").arg(cycle), [watch, settled, cycle, cycles] {
                          if (!watch->quiet() || !settled())
                              return false;
                          reportMemory(QStringLiteral("cycle%1").arg(cycle));
                          if (cycle == 1)
                              reportMemory(QStringLiteral("first"));
                          if (cycle == cycles)
                              reportMemory(QStringLiteral("cycles"));
                          return true;
                      }, {}});
    }
    return steps;
}

QList<Script::Step> screensaverSteps(QQuickWindow *window, const FrameWatch *watch)
{
    struct Count
    {
        double cpu = 0;
        DropCount output, decoder;
        quint64 frames = 0;
        QElapsedTimer wall;
    };
    auto count = std::make_shared<Count>();
    // The drop counters, sampled while the video plays.
    auto *sampler = new QTimer(window);
    QObject::connect(sampler, &QTimer::timeout, window, [count] {
        count->output.sample(mpvCount(playerHandle(), "frame-drop-count"));
        count->decoder.sample(mpvCount(playerHandle(), "decoder-frame-drop-count"));
    });
    const int seconds = envInt(kSecondsVariable, 10);
    auto settled = after(kSettleMs);
    auto measured = after(seconds * 1000);
    return {
        homeAtRest(watch),
        {QStringLiteral("screensaver"), &videoPlaying, &startScreensaver},
        {QStringLiteral("settled"), [settled, count, watch, sampler] {
             if (!settled())
                 return false;
             sampler->start(100);
             count->output.total = count->decoder.total = 0;
             count->cpu = cpuSeconds();
             count->frames = watch->frames();
             count->wall.start();
             return true;
         }, {}},
        {QStringLiteral("measured"), [measured, count, watch] {
             if (!measured())
                 return false;
             if (!videoPlaying()) {
                 report(QStringLiteral("FAIL the video stopped while it was measured"));
                 QCoreApplication::exit(3);
                 return false;
             }
             report(QStringLiteral("SAVER %1 %2 %3 %4 %5")
                        .arg(cpuSeconds() - count->cpu)
                        .arg(count->wall.nsecsElapsed() / 1e9)
                        .arg(count->output.total)
                        .arg(count->decoder.total)
                        .arg(watch->frames() - count->frames));
             report(QStringLiteral("MEDIA %1").arg(homeAlone()->player()->media()));
             reportMemory(QStringLiteral("playing"));
             return true;
         }, {}},
    };
}

int runKioskChild(int argc, char *argv[], const QByteArray &mode)
{
    return runKiosk(argc, argv, KELVO_VERSION, [mode](QQuickWindow *window) {
        // The kiosk PC's screen, whether or not a window manager makes the window full screen (a
        // bare virtual display has none).
        window->setGeometry(0, 0, kWidth, kHeight);
        auto *watch = new FrameWatch(window);
        watch->setParent(window);
        if (mode == "kiosk-splash-frame") {
            QObject::connect(window, &QQuickWindow::frameSwapped, window, [] {
                report(QStringLiteral("FIRST_FRAME"));
                QCoreApplication::quit();
            }, Qt::SingleShotConnection);
            return;
        }
        if (mode == "kiosk-home-frame") {
            // The stages on the way to Home, each reported once as it is reached: the event loop
            // runs (the splash's minimum stay starts), the splash's first frame, Home's state made
            // (the splash's configuration read and applied: the route replaced), Home's view
            // made, Home's first frame, and Home's pictures (background and logo) drawn.
            auto reached = std::make_shared<QSet<QString>>();
            const auto stage = [reached](const QString &name) {
                if (!reached->contains(name)) {
                    reached->insert(name);
                    report(QStringLiteral("STAGE ") + name);
                }
            };
            QTimer::singleShot(0, window, [stage] { stage(QStringLiteral("loop")); });
            QObject::connect(window, &QQuickWindow::frameSwapped, window, [stage] { stage(QStringLiteral("splash-frame")); },
                             Qt::SingleShotConnection);
            if (Navigator *nav = Navigator::instance()) {
                QObject::connect(nav, &Navigator::replacedAll, window, [stage] {
                    if (top<HomeScreenState>())
                        stage(QStringLiteral("home-state"));
                });
                // After the page host has made the page's view (connected before this).
                QObject::connect(nav, &Navigator::stackChanged, window, [stage] {
                    if (homeAlone())
                        stage(QStringLiteral("home-view"));
                });
            }
            // The frame after the one in which Home became the only route holds Home.
            auto armed = std::make_shared<bool>(false);
            QObject::connect(window, &QQuickWindow::afterAnimating, window, [armed] {
                if (homeAlone())
                    *armed = true;
            });
            const auto picturesReady = [window] {
                for (const char *name : {"homeBackground", "homeLogo"}) {
                    QQuickItem *picture = findItem(window->contentItem(), QString::fromLatin1(name));
                    if (picture && picture->property("url").toString().size() > 0 && !picture->property("ready").toBool()
                        && !picture->property("failed").toBool())
                        return false;
                }
                return true;
            };
            QObject::connect(window, &QQuickWindow::frameSwapped, window, [armed, stage, reached, picturesReady] {
                if (!*armed)
                    return;
                stage(QStringLiteral("home-frame"));
                if (picturesReady()) {
                    stage(QStringLiteral("home-pictures"));
                    report(QStringLiteral("FIRST_FRAME"));
                    QCoreApplication::quit();
                }
            });
            return;
        }
        QList<Script::Step> steps;
        if (mode == "kiosk-setup")
            steps = setupSteps();
        else if (mode == "kiosk-memory")
            steps = memorySteps(watch);
        else if (mode == "kiosk-screensaver")
            steps = screensaverSteps(window, watch);
        new Script(steps, window);
    });
}

// ---- the parent -------------------------------------------------------------------------------

struct Child
{
    QStringList lines;
    QMap<QString, double> at; // when each line first arrived, from the child's start
    double firstLineMs = -1; // when a line with the marker arrived, from the child's start
    bool ok = false;
};

class Bench
{
public:
    bool start()
    {
        if (!m_home.isValid())
            return fail(QStringLiteral("no temporary folder"));
        for (const char *folder : {".local/share", ".config", ".cache", "Documents", "Public"})
            QDir(m_home.path()).mkpath(QString::fromLatin1(folder));
        const QString backend = QDir(QCoreApplication::applicationDirPath())
                                    .filePath(QStringLiteral("../tools/demo-backend/kelvo-demo-backend"));
        m_backend.setProcessChannelMode(QProcess::SeparateChannels);
        m_backend.start(backend, {QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--quiet"),
                                  QStringLiteral("--kitchen-printer-port"), QStringLiteral("0"),
                                  QStringLiteral("--activation-code"), QString::fromLatin1(kActivationCode)});
        static const QRegularExpression listening(QStringLiteral("listening on (http://127\\.0\\.0\\.1:\\d+)"));
        QByteArray seen;
        while (m_site.isEmpty() && m_backend.waitForReadyRead(10000)) {
            seen += m_backend.readAllStandardOutput() + m_backend.readAllStandardError();
            const QRegularExpressionMatch match = listening.match(QString::fromUtf8(seen));
            if (match.hasMatch())
                m_site = match.captured(1);
        }
        if (m_site.isEmpty())
            return fail(QStringLiteral("the demo backend (%1) did not start").arg(backend));
        const Child setup = run("kiosk-setup", {}, QString());
        if (!setup.ok)
            return fail(QStringLiteral("enrolling the kiosk failed: %1").arg(setup.lines.join(QLatin1Char(' '))));
        return true;
    }

    ~Bench()
    {
        m_backend.kill();
        m_backend.waitForFinished();
    }

    // Starts this program as the child of that mode; collects its report lines. marker: a line
    // whose arrival time is kept (the child is stopped then).
    Child run(const QByteArray &mode, const QMap<QByteArray, QByteArray> &variables, const QString &marker)
    {
        QProcess child;
        child.setProcessChannelMode(QProcess::SeparateChannels);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        const QString home = m_home.path();
        env.insert(QStringLiteral("HOME"), home);
        env.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/.local/share"));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/.config"));
        env.insert(QStringLiteral("XDG_CACHE_HOME"), home + QStringLiteral("/.cache"));
        env.insert(QStringLiteral("PUBLIC"), home + QStringLiteral("/Public"));
        for (const char *name : {"CUPS_SERVER", "KELVO_BACKEND_URL", "KELVO_DOJO_URL", "KELVO_TEST_MODE"})
            env.remove(QString::fromLatin1(name));
        env.insert(QString::fromLatin1(kModeVariable), QString::fromLatin1(mode));
        for (auto it = variables.cbegin(); it != variables.cend(); ++it)
            env.insert(QString::fromLatin1(it.key()), QString::fromLatin1(it.value()));
        child.setProcessEnvironment(env);
        // The children's own logs, when asked for (they are dropped otherwise).
        if (const QString log = qEnvironmentVariable("KELVO_BENCH_CHILD_LOG"); !log.isEmpty())
            child.setStandardErrorFile(log, QIODevice::Append);
        QStringList arguments;
        if (mode.startsWith("kiosk"))
            arguments = {QStringLiteral("--backend-url"), m_site, QStringLiteral("--dojo-url"), m_site + QStringLiteral("/dojo")};
        QElapsedTimer timer;
        timer.start();
        child.start(QCoreApplication::applicationFilePath(), arguments);
        Child result;
        QByteArray pending;
        while (timer.elapsed() < kChildTimeoutMs) {
            if (!child.waitForReadyRead(1000)) {
                if (child.state() == QProcess::NotRunning)
                    break;
                continue;
            }
            pending += child.readAllStandardOutput();
            const double at = timer.nsecsElapsed() / 1e6;
            child.readAllStandardError(); // the kiosk's own log
            int newline;
            while ((newline = int(pending.indexOf('\n'))) >= 0) {
                const QString line = QString::fromUtf8(pending.left(newline)).trimmed();
                pending.remove(0, newline + 1);
                if (line.isEmpty() || !QStringLiteral("FIRST_FRAME STAGE MEM MEMKIND SAVER MEDIA SIZE FAIL").split(QLatin1Char(' ')).contains(line.section(QLatin1Char(' '), 0, 0)))
                    continue;
                result.lines << line;
                if (!result.at.contains(line))
                    result.at.insert(line, at);
                if (!marker.isEmpty() && line == marker && result.firstLineMs < 0)
                    result.firstLineMs = at;
            }
            if (result.firstLineMs >= 0)
                break;
        }
        if (child.state() != QProcess::NotRunning && result.firstLineMs >= 0) {
            child.kill();
        }
        child.waitForFinished(kChildTimeoutMs);
        result.ok = result.firstLineMs >= 0
            || (child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0 && marker.isEmpty());
        if (child.state() != QProcess::NotRunning) {
            child.kill();
            child.waitForFinished();
            result.ok = false;
        }
        return result;
    }

    bool fail(const QString &why)
    {
        out() << "bench_entry: " << why << Qt::endl;
        return false;
    }

private:
    QTemporaryDir m_home;
    QProcess m_backend;
    QString m_site;
};

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? -1 : values[values.size() / 2];
}

QString fixed(double value, int decimals = 0)
{
    return QString::number(value, 'f', decimals);
}

QString row(const QString &label, const QString &value, const QString &remark = QString())
{
    return QStringLiteral("  %1%2%3").arg(label, -44).arg(value, 16).arg(remark.isEmpty() ? QString() : QStringLiteral("   ") + remark);
}

bool benchStartup(Bench &bench, int runs)
{
    const QStringList stages{QStringLiteral("loop"), QStringLiteral("splash-frame"), QStringLiteral("home-state"),
                             QStringLiteral("home-view"), QStringLiteral("home-frame"), QStringLiteral("home-pictures")};
    std::vector<double> bare, splash;
    std::map<QString, std::vector<double>> stageTimes;
    for (int i = 0; i < runs; ++i) {
        bare.push_back(bench.run("bare-frame", {}, QStringLiteral("FIRST_FRAME")).firstLineMs);
        splash.push_back(bench.run("kiosk-splash-frame", {}, QStringLiteral("FIRST_FRAME")).firstLineMs);
        const Child home = bench.run("kiosk-home-frame", {}, QStringLiteral("FIRST_FRAME"));
        for (const QString &stage : stages)
            stageTimes[stage].push_back(home.at.value(QStringLiteral("STAGE ") + stage, -1));
    }
    const double b = median(bare), s = median(splash), h = median(stageTimes[QStringLiteral("home-frame")]);
    out() << "start-up (median of " << runs << " runs, ms from process start)" << Qt::endl;
    out() << row(QStringLiteral("bare Qt Quick window, first frame"), fixed(b)) << Qt::endl;
    out() << row(QStringLiteral("kiosk splash, first frame"), fixed(s),
                 QStringLiteral("%1 x bare (goal <= 1.15)").arg(fixed(s / b, 2))) << Qt::endl;
    out() << row(QStringLiteral("kiosk Home, first frame"), fixed(h),
                 QStringLiteral("%1 x the splash's %2 ms floor (+%3 ms; goal +150)").arg(fixed(h / kSplashFloorMs, 2), fixed(kSplashFloorMs), fixed(h - kSplashFloorMs)))
          << Qt::endl;
    // The stay is counted from the event loop's start, not the process's: what comes after it
    // is Home's own cost.
    const double loop = median(stageTimes[QStringLiteral("loop")]);
    out() << row(QStringLiteral("kiosk Home, first frame after the stay ends"), fixed(h - loop - kSplashFloorMs),
                 QStringLiteral("ms after the event loop's start + %1 ms (goal 150)").arg(fixed(kSplashFloorMs)))
          << Qt::endl;
    // Where the time to Home goes: each stage's median, and what it adds to the one before.
    const QMap<QString, QString> labels{
        {QStringLiteral("loop"), QStringLiteral("event loop runs (the splash's stay starts)")},
        {QStringLiteral("splash-frame"), QStringLiteral("splash's first frame")},
        {QStringLiteral("home-state"), QStringLiteral("Home's state made (stay over, config read)")},
        {QStringLiteral("home-view"), QStringLiteral("Home's view made")},
        {QStringLiteral("home-frame"), QStringLiteral("Home's first frame")},
        {QStringLiteral("home-pictures"), QStringLiteral("Home's pictures drawn")}};
    out() << "  stages to Home (median ms from process start, + from the stage before):" << Qt::endl;
    double before = 0;
    for (const QString &stage : stages) {
        const double at = median(stageTimes[stage]);
        out() << row(QStringLiteral("  ") + labels.value(stage), fixed(at), QStringLiteral("+%1").arg(fixed(at - before)))
              << Qt::endl;
        before = at;
    }
    return b > 0 && s > 0 && h > 0;
}

std::pair<double, double> memoryOf(const QStringList &lines, const QString &what)
{
    for (const QString &line : lines) {
        const QStringList parts = line.split(QLatin1Char(' '));
        if (parts.size() == 4 && parts[0] == QLatin1String("MEM") && parts[1] == what)
            return {parts[2].toDouble() / 1024, parts[3].toDouble() / 1024};
    }
    return {-1, -1};
}

// "anon / files / shared MB" of a MEMKIND line.
QString memoryKindsOf(const QStringList &lines, const QString &what)
{
    for (const QString &line : lines) {
        const QStringList parts = line.split(QLatin1Char(' '));
        if (parts.size() == 5 && parts[0] == QLatin1String("MEMKIND") && parts[1] == what)
            return QStringLiteral("heap and private %1, files %2, shared %3")
                .arg(fixed(parts[2].toDouble() / 1024, 1), fixed(parts[3].toDouble() / 1024, 1), fixed(parts[4].toDouble() / 1024, 1));
    }
    return QString();
}

bool benchMemory(Bench &bench, int cycles)
{
    const Child bare = bench.run("bare-memory", {}, QString());
    const Child kiosk = bench.run("kiosk-memory", {{kCyclesVariable, QByteArray::number(cycles)}}, QString());
    const auto [bareRss, bareHwm] = memoryOf(bare.lines, QStringLiteral("bare"));
    QString size;
    for (const QString &line : kiosk.lines) {
        if (line.startsWith(QLatin1String("SIZE ")))
            size = line.mid(5);
    }
    out() << "memory (MB resident / peak; windows of " << kWidth << "x" << kHeight << ", the kiosk's " << size << ")" << Qt::endl;
    const auto line = [&](const QString &label, std::pair<double, double> m, const QString &remark) {
        out() << row(label, QStringLiteral("%1 / %2").arg(fixed(m.first, 1), fixed(m.second, 1)), remark) << Qt::endl;
    };
    line(QStringLiteral("bare QML window, one text"), {bareRss, bareHwm}, QString());
    const auto home = memoryOf(kiosk.lines, QStringLiteral("home"));
    const auto first = memoryOf(kiosk.lines, QStringLiteral("first"));
    const auto last = memoryOf(kiosk.lines, QStringLiteral("cycles"));
    line(QStringLiteral("kiosk at idle Home"), home, QStringLiteral("%1 x bare (goal <= 1.3)").arg(fixed(home.first / bareRss, 2)));
    line(QStringLiteral("after the first screensaver"), first, QStringLiteral("%1 x bare").arg(fixed(first.first / bareRss, 2)));
    // Growth: the trend over the cycles after the first few (a least-squares line through them;
    // the first cycles warm caches up and the heap moves by some MB from cycle to cycle).
    std::vector<double> rss;
    QStringList perCycle;
    for (int cycle = 1; cycle <= cycles; ++cycle) {
        rss.push_back(memoryOf(kiosk.lines, QStringLiteral("cycle%1").arg(cycle)).first);
        perCycle << fixed(rss.back(), 0);
    }
    const int from = std::min(kWarmCycles, cycles - 2);
    double sx = 0, sy = 0, sxx = 0, sxy = 0;
    const int n = cycles - from;
    for (int i = from; i < cycles; ++i) {
        sx += i;
        sy += rss[i];
        sxx += double(i) * i;
        sxy += i * rss[i];
    }
    const double slope = n > 1 ? (n * sxy - sx * sy) / (n * sxx - sx * sx) : 0;
    for (const auto &[label, lines, what] : {std::tuple{"bare", &bare.lines, "bare"}, std::tuple{"idle Home", &kiosk.lines, "home"},
                                             std::tuple{"after the first", &kiosk.lines, "first"}})
        out() << "  " << label << ": " << memoryKindsOf(*lines, QString::fromLatin1(what)) << Qt::endl;
    out() << "  resident after each cycle: " << perCycle.join(QLatin1Char(' ')) << Qt::endl;
    line(QStringLiteral("after %1 Home <-> screensaver cycles").arg(cycles), last,
         QStringLiteral("trend over cycles %1-%2: %3 MB per cycle (no growth: about 0)")
             .arg(from + 1)
             .arg(cycles)
             .arg(QString::asprintf("%+.2f", slope)));
    if (!kiosk.ok || home.first < 0 || last.first < 0)
        return bench.fail(QStringLiteral("the kiosk's memory run failed: %1").arg(kiosk.lines.join(QLatin1Char(' '))));
    return bareRss > 0;
}

struct Saver
{
    double cpuPerSecond = -1;
    double seconds = 0;
    long voDrops = 0, decoderDrops = 0, frames = 0;
};

Saver saverOf(const QStringList &lines)
{
    for (const QString &line : lines) {
        const QStringList p = line.split(QLatin1Char(' '));
        if (p.size() == 6 && p[0] == QLatin1String("SAVER"))
            return {p[1].toDouble() / p[2].toDouble(), p[2].toDouble(), p[3].toLong(), p[4].toLong(), p[5].toLong()};
    }
    return {};
}

bool benchScreensaver(Bench &bench, int seconds, int repeats)
{
    const QByteArray secondsValue = QByteArray::number(seconds);
    // Each figure is the median of its runs, the kiosk's and the floors' taken in turn.
    std::vector<Saver> kiosk;
    std::map<QByteArray, std::vector<Saver>> floors;
    QString media;
    for (int i = 0; i < repeats; ++i) {
        const Child run = bench.run("kiosk-screensaver", {{kSecondsVariable, secondsValue}}, QString());
        for (const QString &line : run.lines) {
            if (line.startsWith(QLatin1String("MEDIA ")))
                media = line.mid(6);
        }
        if (media.isEmpty())
            return bench.fail(QStringLiteral("the kiosk's screensaver did not play: %1").arg(run.lines.join(QLatin1Char(' '))));
        kiosk.push_back(saverOf(run.lines));
        const Child quick = bench.run("quick-mpv", {{kSecondsVariable, secondsValue}, {kMediaVariable, media.toLocal8Bit()}}, QString());
        floors["quick"].push_back(saverOf(quick.lines));
        const Child blit = bench.run("quick-mpv", {{kSecondsVariable, secondsValue}, {kMediaVariable, media.toLocal8Bit()}, {kScaleVariable, "video"}}, QString());
        floors["blit"].push_back(saverOf(blit.lines));
        for (const char *output : kFloorOutputs) {
            const Child floor = bench.run("mpv", {{kSecondsVariable, secondsValue}, {kMediaVariable, media.toLocal8Bit()}, {kVoVariable, output}}, QString());
            floors[output].push_back(saverOf(floor.lines));
        }
        if (i == 0) {
            const auto playing = memoryOf(run.lines, QStringLiteral("playing"));
            out() << "screensaver (" << seconds << " s of the same cached video at " << kWidth << "x" << kHeight
                  << ", median of " << repeats << " runs; kiosk resident while it plays: " << fixed(playing.first, 1) << " MB)" << Qt::endl;
        }
    }
    const auto medianOf = [](std::vector<Saver> runs) {
        std::sort(runs.begin(), runs.end(), [](const Saver &a, const Saver &b) { return a.cpuPerSecond < b.cpuPerSecond; });
        return runs[runs.size() / 2];
    };
    const auto line = [&](const QString &label, const Saver &s, const QString &remark) {
        out() << row(label, QStringLiteral("%1 s CPU/s").arg(fixed(s.cpuPerSecond, 2)),
                     QStringLiteral("dropped %1 (output) + %2 (decoder)%3").arg(s.voDrops).arg(s.decoderDrops).arg(remark))
              << Qt::endl;
    };
    // mpv's own window outputs, for comparison: x11 scales in software and never touches OpenGL,
    // so on a software renderer it is cheaper than anything drawn through a Qt Quick window.
    for (const char *output : kFloorOutputs)
        line(QStringLiteral("plain libmpv, its own window, vo %1").arg(QLatin1String(output)), medianOf(floors[output]), QString());
    // The render API floors: mpv drawing straight into the window at the window's size, and mpv
    // drawing at the picture's resolution into a framebuffer blitted (scaled, opaque, no blend)
    // onto the window. The floor is the cheaper of the two.
    const Saver direct = medianOf(floors["quick"]);
    const Saver blit = medianOf(floors["blit"]);
    line(QStringLiteral("render API, plain window, window size"), direct, QStringLiteral("; %1 window frames").arg(direct.frames));
    line(QStringLiteral("render API, plain window, video size"), blit, QStringLiteral("; %1 window frames").arg(blit.frames));
    const Saver floor = blit.cpuPerSecond > 0 && (direct.cpuPerSecond <= 0 || blit.cpuPerSecond < direct.cpuPerSecond) ? blit : direct;
    const Saver k = medianOf(kiosk);
    line(QStringLiteral("kiosk Home screensaver"), k,
         QStringLiteral("; %1 x the floor (goal <= 1.15, nothing dropped); %2 window frames")
             .arg(fixed(k.cpuPerSecond / floor.cpuPerSecond, 2))
             .arg(k.frames));
    return k.cpuPerSecond > 0 && floor.cpuPerSecond > 0;
}

QString option(const QStringList &args, const QString &name, const QString &fallback)
{
    const int i = int(args.indexOf(name));
    return i >= 0 && i + 1 < args.size() ? args[i + 1] : fallback;
}

} // namespace

int main(int argc, char *argv[])
{
    const QByteArray mode = qgetenv(kModeVariable);
    if (mode == "bare-frame")
        return runBareFrame(argc, argv);
    if (mode == "bare-memory")
        return runBareMemory(argc, argv);
    if (mode == "mpv")
        return runMpvFloor();
    if (mode == "quick-mpv")
        return runQuickMpvFloor(argc, argv);
    if (mode.startsWith("kiosk-"))
        return runKioskChild(argc, argv, mode);

    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const int runs = std::max(1, option(args, QStringLiteral("--runs"), QStringLiteral("5")).toInt());
    const int seconds = std::max(1, option(args, QStringLiteral("--seconds"), QStringLiteral("10")).toInt());
    const int cycles = std::max(2, option(args, QStringLiteral("--cycles"), QStringLiteral("10")).toInt());
    const int repeats = std::max(1, option(args, QStringLiteral("--repeats"), QStringLiteral("3")).toInt());
    const QString only = option(args, QStringLiteral("--only"), QString());

    Bench bench;
    if (!bench.start())
        return 1;
    bool ok = true;
    if (only.isEmpty() || only == QLatin1String("startup"))
        ok = benchStartup(bench, runs) && ok;
    if (only.isEmpty() || only == QLatin1String("memory"))
        ok = benchMemory(bench, cycles) && ok;
    if (only.isEmpty() || only == QLatin1String("screensaver"))
        ok = benchScreensaver(bench, seconds, repeats) && ok;
    return ok ? 0 : 1;
}
