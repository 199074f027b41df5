/*
 * Waits with poll on a private copy of the caller's descriptors, with the cancel signal's
 * descriptor added at the end when the limit lets it end the wait. The caller's revents are
 * written back only on Ready. Every retry after EINTR reckons its timeout from the one start time,
 * so interruptions never stretch the limit.
 */
#include "poll_wait.h"

#include "engine/cancel_signal.h"

#include <cerrno>
#include <chrono>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// What is left of the limit; -1 for none.
int Remaining(const WaitLimit& limit, Clock::time_point start) {
    if (limit.m_nMilliseconds < 0)
        return -1;
    const auto spent =
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
    // With a 5000 ms limit and 1200 ms spent this gives 3800; once 5000 ms have passed poll gets 0
    // and returns at once.
    return spent >= limit.m_nMilliseconds ? 0 : limit.m_nMilliseconds - static_cast<int>(spent);
}

} // namespace

WaitEnd WaitForAny(pollfd* fds, std::size_t count, const CCancelSignal& cancel,
                   const WaitLimit& limit) {
    std::vector<pollfd> watched(fds, fds + count);
    if (limit.m_bCancellable)
        watched.push_back({cancel.Fd(), POLLIN, 0});
    const Clock::time_point start = Clock::now();
    for (;;) {
        const int ready = ::poll(watched.data(), watched.size(), Remaining(limit, start));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready < 0)
            return WaitEnd::Failed;
        if (ready == 0)
            return WaitEnd::TimedOut;
        // Cancel is checked before the copy back, so it wins even when a watched descriptor is
        // ready in the same round.
        if (limit.m_bCancellable && (watched.back().revents & POLLIN) != 0)
            return WaitEnd::Cancelled;
        for (std::size_t i = 0; i < count; ++i)
            fds[i].revents = watched[i].revents;
        return WaitEnd::Ready;
    }
}
