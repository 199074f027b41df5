/*
 * Keeps a thinned, oldest-first deque of time and count samples. It works out a rate from the
 * sample at the window's start to a count the caller passes, with every time given by the caller.
 */
#include "rate_window.h"

void CRateWindow::Add(Clock::time_point time, std::uint64_t count) {
    // A sample within STEP of the newest is dropped rather than merged. Rate takes the current
    // count directly, so the dropped sample's count is not needed.
    if (!m_samples.empty() && time - m_samples.back().m_time < STEP)
        return;
    m_samples.push_back({time, count});
    // Drops the oldest sample while the second is also at or before the window's start, keeping
    // exactly one base sample there.
    while (m_samples.size() >= 2 && m_samples[1].m_time <= time - WINDOW)
        m_samples.pop_front();
}

void CRateWindow::Clear() {
    m_samples.clear();
}

bool CRateWindow::IsStale(Clock::time_point now) const {
    return m_samples.empty() || m_samples.back().m_time < now - WINDOW;
}

std::uint64_t CRateWindow::Rate(Clock::time_point now, std::uint64_t count) const {
    if (m_samples.empty())
        return 0;
    // The newest sample at or before the window's start, else the oldest.
    auto base = m_samples.begin();
    // The base moves forward only over samples at or before now minus WINDOW.
    for (auto next = base + 1; next != m_samples.end() && next->m_time <= now - WINDOW; ++next)
        base = next;
    const std::chrono::duration<double> elapsed = now - base->m_time;
    if (elapsed.count() <= 0 || count < base->m_nCount)
        return 0;
    // For example, a base of 1,000 at 5 s before now and a count of 6,000,000 give 5,999,000 / 5 =
    // 1,199,800 per second.
    return std::uint64_t(double(count - base->m_nCount) / elapsed.count());
}
