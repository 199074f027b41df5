#pragma once

#include <cstddef>
#include <poll.h>

class CCancelSignal;

// How long a wait may see nothing, and whether the cancel signal ends it.
struct WaitLimit {
    int m_nMilliseconds = -1; // -1: no limit
    bool m_bCancellable = true;
};

enum class WaitEnd { Ready, Cancelled, TimedOut, Failed };

// Waits until one of fds shows one of its events (revents tell which), the cancel signal is
// raised (where the limit lets it end the wait) or the limit passes. Failed: errno says why.
WaitEnd WaitForAny(pollfd* fds, std::size_t count, const CCancelSignal& cancel,
                   const WaitLimit& limit);
