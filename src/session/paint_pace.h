#pragma once

#include <QBasicTimer>
#include <QElapsedTimer>
#include <QObject>
#include <functional>

// Paints changed texts at the pace of time, not of news: a request right after a paint waits
// for the rest of the interval, so that however many messages ask for one, a few dozen paints
// a second are made at most.
class CPaintPace : public QObject {
public:
    explicit CPaintPace(std::function<void()> paint, int intervalMs = 40);

    // Paints at the next pass of the event loop, or once the interval since the last paint
    // is over; requests meanwhile are one.
    void Soon();
    // Paints at once; a paint requested before is then done.
    void Now();

protected:
    void timerEvent(QTimerEvent* event) override;

private:
    const std::function<void()> m_paint;
    const int m_nIntervalMs;
    QElapsedTimer m_sincePaint; // invalid until the first paint
    QBasicTimer m_timer;
};
