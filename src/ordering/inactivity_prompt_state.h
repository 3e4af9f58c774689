#pragma once

#include <QObject>
#include <QString>
#include <QTimer>
#include <QtQml/qqmlregistration.h>

namespace kelvo {

// The state of the idle prompt "Are you still Ordering?" (view InactivityPrompt.qml): a countdown
// from 30 s, shown as "00:30" ... "00:01" and as a ring whose arc shrinks towards 12 o'clock.
// "Yes" continues the order; "No", and the countdown's end at its 30th tick, end it. Touches on
// the prompt do not restart the countdown. 00:00 is never shown.
class InactivityPromptState : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Created by the menu screen")
    Q_PROPERTY(int secondsLeft READ secondsLeft NOTIFY secondsLeftChanged)
    Q_PROPERTY(QString timeText READ timeText NOTIFY secondsLeftChanged)
    // The part of the 30 s that is left, 1 down to 1/30.
    Q_PROPERTY(double progress READ progress NOTIFY secondsLeftChanged)

public:
    static inline const QString kTitle = QStringLiteral("Are you still Ordering?");
    static inline const QString kYes = QStringLiteral("Yes");
    static inline const QString kNo = QStringLiteral("No");
    static constexpr int kCountdownSeconds = 30;
    static constexpr int kTickMs = 1000;

    explicit InactivityPromptState(QObject *parent = nullptr);

    int secondsLeft() const { return m_secondsLeft; }
    QString timeText() const { return timeTextFor(m_secondsLeft); }
    double progress() const { return double(m_secondsLeft) / kCountdownSeconds; }
    bool isCounting() const { return m_countdown.isActive(); }

    // "MM:SS", each padded with "0" to two digits.
    static QString timeTextFor(int seconds);

    // Starts the 1 s countdown (the view calls it once it shows; the menu screen when it opens
    // the prompt).
    void start();
    // One tick of the countdown (public so tests can drive it).
    void tick();

    Q_INVOKABLE void continueOrder();
    Q_INVOKABLE void endSession();
    // The prompt was answered elsewhere: stop counting, emit nothing.
    void finish();
    bool isDone() const { return m_done; }

signals:
    void secondsLeftChanged();
    // "Yes".
    void continued();
    // "No" or the countdown's end; emitted once.
    void sessionEnded();

private:
    int m_secondsLeft = kCountdownSeconds;
    bool m_done = false;
    QTimer m_countdown;
};

} // namespace kelvo
