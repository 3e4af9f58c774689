#pragma once

#include "core/navigator.h"
#include "core/presenter.h"

#include <QElapsedTimer>
#include <QImage>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QQuickWindow>
#include <QSize>
#include <QString>
#include <QStringList>

#include <QCoroTask>

#include <functional>



namespace kelvo {

// Walks the running kiosk through its screens and saves a picture of each: the gallery of the
// README and a check in CI that every screen can still be reached (scripts/screenshots.sh).
//
// It runs only in its own program, kelvo-screenshots (main.cpp beside it), started with
// "--screenshots <folder>" against a backend on this machine; the shipped kiosk does not carry it. Each step does what a customer or a member of staff
// would do, through the screens' own state classes, the navigator and the presenter (the way the
// flow tests drive them), then waits for the step's own condition, never for a fixed time. Once
// the condition holds it waits for the window to come to rest (no frame drawn for a moment and
// no picture still loading; screens that never stop moving are taken after a bound) and saves
// the window as "<step>.png", scaled to kPictureWidth.
//
// A step that is not reached in time ends the walk: the error names the step and the screen on
// top, and the kiosk exits with a non-zero status.
class ScreenshotDriver : public QObject
{
    Q_OBJECT

public:
    static constexpr const char *kOption = "--screenshots";
    // The pictures of an earlier walk (docs/screenshots): a new picture that differs from its
    // earlier one only by rendering noise keeps the earlier file, so that a new walk changes
    // only the files of screens that changed.
    static constexpr const char *kPreviousOption = "--screenshots-previous";
    // Rendering noise: no colour channel differs by more than this.
    static constexpr int kSameColourTolerance = 8;
    // The activation code the walk types on the activation screen (the backend's own code; the
    // program has none built in).
    static constexpr const char *kActivationCodeEnvironment = "KELVO_SCREENSHOT_ACTIVATION_CODE";
    static constexpr const char *kLogPrefix = "[Screenshots] ";

    // The kiosk PC's portrait screen; pictures are saved at half its width.
    static constexpr int kKioskWidth = 1080;
    static constexpr int kKioskHeight = 1920;
    static constexpr int kPictureWidth = 540;

    // How long a step may take to reach its screen (loads from the backend included).
    static constexpr int kReachTimeoutMs = 20'000;
    // The window is at rest after this long without a new frame...
    static constexpr int kQuietMs = 400;
    // ...or, for screens that never stop moving (pulses, a video, a countdown), this long after
    // the screen was reached.
    static constexpr int kMovingScreenMs = 2'500;
    // Pictures still loading after this long fail the step.
    static constexpr int kPictureLoadTimeoutMs = 15'000;
    static constexpr int kPollMs = 20;

    // Whether a step's act runs once, or again at every check until the screen is reached (for
    // what keeps coming, such as warnings that open one after another).
    enum class Repeat { Once, UntilReached };

    // One stop of the walk.
    struct Step
    {
        // The picture's file name without ".png"; empty for a step on the way that takes none.
        QString name;
        // What leads there (may be empty): taps, answers, a window size, ...
        std::function<void(ScreenshotDriver &)> act;
        // True once the screen is there.
        std::function<bool(ScreenshotDriver &)> reached;
        // The window's size for this step; empty: the kiosk's portrait screen.
        QSize windowSize;
        Repeat repeat = Repeat::Once;
        // How long the step may take to reach its screen; 0: kReachTimeoutMs. For screens that
        // wait on an outside service's own pace (a device approval polled every few seconds).
        int reachTimeoutMs = 0;
        // How long a screen that never stops moving is given before its picture; 0:
        // kMovingScreenMs. Shorter for a screen that an outside service moves on by itself soon.
        int movingScreenMs = 0;
    };

    // The folder given with "--screenshots", empty when the option is absent. A missing folder
    // after the option is reported through ok.
    static QString outputFolderFromArguments(const QStringList &arguments, bool *ok = nullptr);
    // The value after an option, empty when the option is absent or has none.
    static QString optionValue(const QStringList &arguments, const char *option);
    // Same size, and no colour channel differs by more than kSameColourTolerance.
    static bool looksTheSame(const QImage &a, const QImage &b);
    // The backend address is on this machine (a loopback address or "localhost").
    static bool isLoopbackAddress(const QString &address);

    // The walk through every screen of the kiosk, in order (screenshot_steps.cpp).
    static QList<Step> kioskSteps();

    ScreenshotDriver(QQuickWindow *window, const QString &outputFolder, QList<Step> steps,
                     QObject *parent = nullptr);
    ~ScreenshotDriver() override;

    void setPreviousFolder(const QString &folder) { m_previousFolder = folder; }

    // Runs every step; true when every picture was written. error() says why not.
    QCoro::Task<bool> run();
    QString error() const { return m_error; }
    // The pictures written so far (file names).
    QStringList written() const { return m_written; }

    // ---- for the steps ------------------------------------------------------------------------
    QQuickWindow *window() const { return m_window; }
    Navigator *navigator() const { return Navigator::instance(); }
    // The state of the top route when it is a T (nullptr while a sheet or another screen is on top).
    template <typename T>
    T *top() const
    {
        Navigator *nav = navigator();
        return nav ? qobject_cast<T *>(nav->topState()) : nullptr;
    }
    // The state of the topmost route of the stack that is a T, wherever it lies.
    template <typename T>
    T *page() const
    {
        Navigator *nav = navigator();
        if (!nav)
            return nullptr;
        const QVector<Route> &stack = nav->stack();
        for (auto it = stack.crbegin(); it != stack.crend(); ++it) {
            if (T *state = qobject_cast<T *>(it->state.data()))
                return state;
        }
        return nullptr;
    }
    // The state of the open presenter request with that tag when it is a T.
    template <typename T>
    T *sheet(const QString &tag) const
    {
        const PresenterRequest *r = Presenter::instance()->request(requestWithTag(tag));
        return r ? qobject_cast<T *>(r->state.data()) : nullptr;
    }
    // The newest open presenter request with that tag; 0 when none is open.
    static int requestWithTag(const QString &tag);
    static bool isOpen(const QString &tag) { return requestWithTag(tag) != 0; }
    // Closes every open presenter request with that tag.
    static void closeRequests(const QString &tag);
    // Stops the walk at this step with a reason (an act that cannot do its part).
    void refuse(const QString &reason) { m_refusal = reason; }
    // No visible picture in the window is still loading.
    bool picturesLoaded() const;

private:
    QCoro::Task<bool> waitFor(std::function<bool()> condition, int timeoutMs);
    QCoro::Task<bool> settle(int movingMs);
    bool save(const Step &step);
    void fail(const Step &step, int index, const QString &what);

    QPointer<QQuickWindow> m_window;
    QString m_outputFolder;
    QString m_previousFolder;
    QList<Step> m_steps;
    QString m_error;
    QString m_refusal;
    QStringList m_written;
    QElapsedTimer m_sinceFrame;
    QElapsedTimer m_walk;
    quint64 m_frames = 0;
    bool m_stillMoving = false; // the last picture was taken after the bound, not at rest
};

} // namespace kelvo
