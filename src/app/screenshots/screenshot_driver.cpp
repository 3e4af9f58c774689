/*
 * Walks the running kiosk through a list of steps and saves a PNG of each named one. For a step,
 * run() performs its act, polls until its condition holds, lets the window come to rest, takes the
 * picture and tests the condition again. The walk is a coroutine, so the driver or the window can
 * go while it sleeps, and a QPointer to the driver is tested before its members are used again. A
 * refusal raised by an act is kept in m_refusal, which ends the polling early. The first failure
 * ends the walk, with its text in m_error and on stderr.
 */
#include "app/screenshots/screenshot_driver.h"

#include "core/inactivity_service.h"
#include "core/time_scale.h"

#include <QDir>
#include <QFile>
#include <QHostAddress>
#include <QImage>
#include <QQuickItem>
#include <QQuickWindow>
#include <QUrl>

#include <QCoroTimer>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstdio>
#include <exception>

namespace kelvo {

namespace {

// Loader.Loading and Image.Loading.
constexpr int kStatusLoading = 2;

// Searches depth first. An invisible item ends its branch, so a picture loading on a hidden page
// does not hold up the walk.
bool loadingBelow(const QQuickItem *item)
{
    if (!item->isVisible())
        return false;
    // Matched by class name because these are private Qt Quick classes. Subclasses count too.
    if ((item->inherits("QQuickImageBase") || item->inherits("QQuickLoader"))
        && item->property("status").toInt() == kStatusLoading)
        return true;
    const QList<QQuickItem *> children = item->childItems();
    for (const QQuickItem *child : children) {
        if (loadingBelow(child))
            return true;
    }
    return false;
}

void say(const QString &line)
{
    fputs(qPrintable(QLatin1String(ScreenshotDriver::kLogPrefix) + line + QLatin1Char('\n')), stderr);
    fflush(stderr);
}

} // namespace

// An empty result has two meanings, told apart by ok: true when the option is absent, false when
// it has no usable value. With the option followed by "--windowed", the next word starts with
// "--", so ok becomes false.
QString ScreenshotDriver::outputFolderFromArguments(const QStringList &arguments, bool *ok)
{
    if (ok)
        *ok = true;
    const qsizetype at = arguments.indexOf(QLatin1String(kOption));
    if (at < 0)
        return {};
    const QString folder = arguments.value(at + 1);
    if (folder.isEmpty() || folder.startsWith(QLatin1String("--"))) {
        if (ok)
            *ok = false;
        return {};
    }
    return folder;
}

// An absent option, a missing value and a value that is itself an option all give an empty string,
// without telling the caller which it was.
QString ScreenshotDriver::optionValue(const QStringList &arguments, const char *option)
{
    const qsizetype at = arguments.indexOf(QLatin1String(option));
    const QString value = at < 0 ? QString() : arguments.value(at + 1);
    return value.startsWith(QLatin1String("--")) ? QString() : value;
}

bool ScreenshotDriver::looksTheSame(const QImage &a, const QImage &b)
{
    // A null image never matches, so a previous picture that is missing or unreadable counts as
    // different.
    if (a.isNull() || b.isNull() || a.size() != b.size())
        return false;
    const QImage x = a.convertToFormat(QImage::Format_RGB888);
    const QImage y = b.convertToFormat(QImage::Format_RGB888);
    // Only the pixel bytes are compared. QImage pads rows to four bytes: a row 5 pixels wide uses
    // 15 bytes of 16, and the last one may differ between equal pictures.
    const qsizetype rowBytes = qsizetype(x.width()) * 3;
    for (int row = 0; row < x.height(); ++row) {
        const uchar *p = x.constScanLine(row);
        const uchar *q = y.constScanLine(row);
        for (qsizetype i = 0; i < rowBytes; ++i) {
            if (std::abs(int(p[i]) - int(q[i])) > kSameColourTolerance)
                return false;
        }
    }
    return true;
}

bool ScreenshotDriver::isLoopbackAddress(const QString &address)
{
    const QString host = QUrl(address).host();
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    const QHostAddress ip(host);
    return !ip.isNull() && ip.isLoopback();
}

ScreenshotDriver::ScreenshotDriver(QQuickWindow *window, const QString &outputFolder, QList<Step> steps,
                                   QObject *parent)
    : QObject(parent)
    , m_window(window)
    , m_outputFolder(outputFolder)
    , m_steps(std::move(steps))
{
    m_sinceFrame.start();
    // frameSwapped may come from the render thread: counted here, on the UI thread.
    connect(window, &QQuickWindow::frameSwapped, this, [this] {
        ++m_frames;
        m_sinceFrame.restart();
    }, Qt::QueuedConnection);
}

ScreenshotDriver::~ScreenshotDriver() = default;

int ScreenshotDriver::requestWithTag(const QString &tag)
{
    Presenter *presenter = Presenter::instance();
    const QList<int> ids = presenter->openIds();
    // Searched from the end of the list, so of two requests with the same tag the later entry is
    // found. Zero stands for none, which closeRequests uses to end its loop.
    for (auto it = ids.crbegin(); it != ids.crend(); ++it) {
        const PresenterRequest *r = presenter->request(*it);
        if (r && r->tag == tag)
            return *it;
    }
    return 0;
}

void ScreenshotDriver::closeRequests(const QString &tag)
{
    // This relies on close() taking the request out of openIds() at once; otherwise the same id
    // would be found again and again.
    while (const int id = requestWithTag(tag))
        Presenter::instance()->close(id);
}

bool ScreenshotDriver::picturesLoaded() const
{
    return m_window && !loadingBelow(m_window->contentItem());
}

QCoro::Task<bool> ScreenshotDriver::waitFor(std::function<bool()> condition, int timeoutMs)
{
    QPointer<ScreenshotDriver> self(this);
    QElapsedTimer waited;
    waited.start();
    // The condition is tested before the time limit, so a timeout of 0 still gives it one try.
    while (!condition()) {
        if (waited.elapsed() >= timeoutMs || !m_refusal.isEmpty())
            co_return false;
        co_await QCoro::sleepFor(std::chrono::milliseconds(kPollMs));
        // self comes first: if the driver was deleted during the sleep, reading m_window would
        // touch freed memory.
        if (!self || !m_window)
            co_return false;
    }
    co_return true;
}

QCoro::Task<bool> ScreenshotDriver::settle(int movingMs)
{
    QPointer<ScreenshotDriver> self(this);
    // At least one frame drawn after the screen was reached, so that an entrance that has just
    // begun (a fade from nothing) is not mistaken for a window at rest.
    const quint64 framesBefore = m_frames;
    // A window with nothing to animate may draw no frame by itself, and drawnSince would then stay
    // false.
    m_window->update();
    QElapsedTimer since;
    since.start();
    // Not scaled for tests: what is waited for here are the views' own animations and picture
    // loads, which run in real time.
    const int quietMs = kQuietMs;
    const int loadMs = kPictureLoadTimeoutMs;
    for (;;) {
        const bool drawnSince = m_frames > framesBefore;
        m_stillMoving = !(drawnSince && m_sinceFrame.elapsed() >= quietMs);
        // Endless motion is accepted after movingMs. With movingMs at 3000 and a spinner that
        // never stops, the wait passes at 3 s with m_stillMoving still true, and save() notes it
        // in its log line.
        const bool atRest = !m_stillMoving || since.elapsed() >= movingMs;
        if (atRest && picturesLoaded())
            co_return true;
        // This limit covers the whole wait, so it also applies while the window is still moving.
        if (since.elapsed() >= loadMs)
            co_return false;
        co_await QCoro::sleepFor(std::chrono::milliseconds(kPollMs));
        if (!self || !m_window)
            co_return false;
    }
}

bool ScreenshotDriver::save(const Step &step)
{
    QImage image = m_window->grabWindow();
    if (image.isNull())
        return false;
    // The grab can be larger than the window's logical size on a scaled display. The height
    // follows the width, so a grab twice as wide is halved both ways.
    if (image.width() != kPictureWidth)
        image = image.scaledToWidth(kPictureWidth, Qt::SmoothTransformation);
    // No alpha channel: the window is opaque, and the files are smaller without one.
    image = image.convertToFormat(QImage::Format_RGB888);
    const QString file = step.name + QStringLiteral(".png");
    const QString target = QDir(m_outputFolder).filePath(file);
    const QString previous = m_previousFolder.isEmpty() ? QString() : QDir(m_previousFolder).filePath(file);
    // A picture within the tolerance is replaced by a copy of the previous file, so small
    // rendering differences do not change its bytes.
    if (!previous.isEmpty() && looksTheSame(image, QImage(previous))) {
        // QFile::copy does not overwrite, so a file from an earlier run has to go first. There may
        // be none, hence the unchecked result.
        QFile::remove(target);
        if (!QFile::copy(previous, target))
            return false;
    } else if (!image.save(target, "PNG", 0)) {
        // Quality 0: the strongest PNG compression (the pictures live in the repository).
        return false;
    }
    m_written << file;
    say(QStringLiteral("%1 (%2 s%3)")
            .arg(file)
            .arg(m_walk.elapsed() / 1000.0, 0, 'f', 1)
            .arg(m_stillMoving ? QStringLiteral(", still moving") : QString()));
    return true;
}

void ScreenshotDriver::fail(const Step &step, int index, const QString &what)
{
    // index counts from 0, so it is also the number of the step before when counting from 1. An
    // unnamed step at index 2 reads: Step 3 "(on the way, after step 2)".
    const QString name = step.name.isEmpty() ? QStringLiteral("(on the way, after step %1)").arg(index) : step.name;
    Navigator *nav = navigator();
    const QString onTop = nav ? nav->currentScreenName() : QStringLiteral("no navigator");
    // What is open over it tells most about what got in the way.
    QStringList open;
    for (int id : Presenter::instance()->openIds()) {
        if (const PresenterRequest *r = Presenter::instance()->request(id))
            open << (r->tag.isEmpty() ? r->title : r->tag);
    }
    // The three texts go in with one arg() call, so a percent sign and digit inside one of them is
    // not taken for a placeholder.
    m_error = QStringLiteral("Step %1 \"%2\": %3 (screen on top: %4").arg(index + 1).arg(name, what, onTop);
    if (!open.isEmpty())
        m_error += QStringLiteral("; open over it: ") + open.join(QStringLiteral(", "));
    m_error += QLatin1Char(')');
    say(m_error);
}

QCoro::Task<bool> ScreenshotDriver::run()
{
    QPointer<ScreenshotDriver> self(this);
    m_walk.start();
    if (!QDir().mkpath(m_outputFolder)) {
        m_error = QStringLiteral("Cannot create the folder %1").arg(m_outputFolder);
        say(m_error);
        co_return false;
    }
    for (int i = 0; i < m_steps.size(); ++i) {
        const Step step = m_steps.at(i);
        const QSize size = step.windowSize.isEmpty() ? QSize(kKioskWidth, kKioskHeight) : step.windowSize;
        if (m_window->size() != size)
            m_window->resize(size);
        // Every step stands for a customer's touch: the ordering screens' idle timer starts again.
        InactivityService::current()->reset();
        // A refusal left over from the step before would end this step's wait at once.
        m_refusal.clear();
        auto act = [this, &step] {
            if (!step.act)
                return;
            try {
                step.act(*this);
            } catch (const std::exception &e) {
                // An exception becomes a refusal, so both end the step the same way, also when the
                // act is repeated from inside waitFor.
                refuse(QString::fromUtf8(e.what()));
            }
        };
        act();
        if (!m_refusal.isEmpty()) {
            fail(step, i, m_refusal);
            co_return false;
        }
        // A step that repeats its act goes on waiting when something came over its screen while
        // it was coming to rest (a second warning after the first); any other step fails then.
        QElapsedTimer stepTime;
        stepTime.start();
        const int reachMs = TimeScale::scaled(step.reachTimeoutMs > 0 ? step.reachTimeoutMs : kReachTimeoutMs);
        bool shown = false;
        while (!shown) {
            const bool reached = co_await waitFor(
                [this, &step, &act, size] {
                    // A resize may take effect later than the call, so the step does not count as
                    // reached until the window has its size.
                    if (!m_window || m_window->size() != size)
                        return false;
                    if (step.reached(*this))
                        return true;
                    if (step.repeat == Repeat::UntilReached)
                        act();
                    // After a repeated act the condition waits for the next poll, which gives the
                    // screen time to react.
                    return false;
                },
                std::max<int>(0, reachMs - int(stepTime.elapsed())));
            if (!self)
                co_return false;
            if (!reached) {
                fail(step, i,
                     m_refusal.isEmpty() ? QStringLiteral("not reached within %1 s").arg(reachMs / 1000.0) : m_refusal);
                co_return false;
            }
            if (step.name.isEmpty())
                break;
            if (!co_await settle(step.movingScreenMs > 0 ? step.movingScreenMs : kMovingScreenMs)) {
                // settle() also returns false when the driver is gone, and then there is nothing
                // left to report on.
                if (self)
                    fail(step, i, QStringLiteral("pictures still loading after %1 s").arg(kPictureLoadTimeoutMs / 1000));
                co_return false;
            }
            // The picture must show the step's screen: one that has gone meanwhile is no picture of it.
            shown = step.reached(*this);
            if (!shown && (step.repeat != Repeat::UntilReached || stepTime.elapsed() >= reachMs)) {
                fail(step, i, QStringLiteral("the screen went away before its picture was taken"));
                co_return false;
            }
        }
        if (step.name.isEmpty())
            continue;
        if (!save(step)) {
            fail(step, i, QStringLiteral("the picture could not be taken or written to %1").arg(m_outputFolder));
            co_return false;
        }
        // By now the picture is on disk and listed in m_written. A failure here ends the walk but
        // leaves the file.
        if (!step.reached(*this)) {
            fail(step, i, QStringLiteral("the screen went away while its picture was taken"));
            co_return false;
        }
    }
    say(QStringLiteral("%1 pictures in %2 (%3 s)")
            .arg(m_written.size())
            .arg(QDir(m_outputFolder).absolutePath())
            .arg(m_walk.elapsed() / 1000.0, 0, 'f', 1));
    co_return true;
}

} // namespace kelvo
