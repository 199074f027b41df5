/*
 * Merges paint requests: Soon arms one timer for whatever is left of the interval, and Now, or
 * that timer, stops it, restarts the clock and paints.
 */
#include "paint_pace.h"

#include <QTimerEvent>
#include <algorithm>

CPaintPace::CPaintPace(std::function<void()> paint, int intervalMs)
    : m_paint(std::move(paint)), m_nIntervalMs(intervalMs) {}

void CPaintPace::Soon() {
    if (m_timer.isActive())
        return;
    const qint64 waited = m_sincePaint.isValid() ? m_sincePaint.elapsed() : m_nIntervalMs;
    // With 40 ms, a request 15 ms after a paint waits 25 ms; one after 60 ms, or before any paint,
    // waits 0.
    m_timer.start(static_cast<int>(std::max<qint64>(0, m_nIntervalMs - waited)), this);
}

void CPaintPace::Now() {
    m_timer.stop();
    m_sincePaint.start();
    m_paint();
}

void CPaintPace::timerEvent(QTimerEvent* event) {
    if (event->timerId() != m_timer.timerId())
        return QObject::timerEvent(event);
    Now();
}
