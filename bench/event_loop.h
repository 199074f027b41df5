#pragma once

#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <algorithm>
#include <functional>

// Measures the longest time the event loop left a 5 ms timer waiting: the pause a user would
// feel when scrolling a list or pressing Close during the work.
class EventLoopGaps {
public:
    EventLoopGaps() {
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            m_nLongestMs = std::max(m_nLongestMs, m_clock.restart());
            ++m_nTicks;
        });
        m_clock.start();
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.start(5);
    }
    qint64 LongestMs() const { return std::max(m_nLongestMs, m_clock.elapsed()); }
    // How often the timer has come so far.
    int Ticks() const { return m_nTicks; }

private:
    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_nLongestMs = 0;
    int m_nTicks = 0;
};

// Runs the event loop until the condition holds, checking it every millisecond, so that the
// bench adds no sleep of its own to Pelko's time; false if the time ran out first.
inline bool WaitFor(const std::function<bool()>& condition, int timeoutMs) {
    QEventLoop loop;
    QTimer check;
    QObject::connect(&check, &QTimer::timeout, [&] {
        if (condition())
            loop.quit();
    });
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    check.start(1);
    loop.exec();
    return condition();
}

// What the window does once a call has returned, such as laying out and painting a list, counts
// too: the timer must come twice more.
inline void SettleAfter(const EventLoopGaps& gaps, int timeoutMs) {
    const int ticks = gaps.Ticks();
    WaitFor([&] { return gaps.Ticks() >= ticks + 2; }, timeoutMs);
}
