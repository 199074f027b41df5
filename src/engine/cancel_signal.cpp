/*
 * Keeps a flag and an eventfd in step under one mutex. Raising sets the flag and makes the eventfd
 * readable; clearing unsets the flag and drains the counter.
 */
#include "cancel_signal.h"

#include <cstdint>
#include <sys/eventfd.h>
#include <unistd.h>

CCancelSignal::CCancelSignal() : m_nFd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

CCancelSignal::~CCancelSignal() {
    if (m_nFd >= 0)
        ::close(m_nFd);
}

void CCancelSignal::Raise() {
    const std::lock_guard lock(m_mutex);
    // A second Raise writes nothing, so the counter holds at most 1, and the single read in Clear
    // empties it.
    if (m_bRaised)
        return;
    m_bRaised = true;
    const std::uint64_t one = 1;
    (void)!::write(m_nFd, &one, sizeof(one)); // a counter that is set already wakes as well
}

void CCancelSignal::Clear() {
    const std::lock_guard lock(m_mutex);
    m_bRaised = false;
    std::uint64_t count = 0;
    (void)!::read(m_nFd, &count, sizeof(count)); // empty already: nothing to take
}

bool CCancelSignal::IsRaised() const {
    const std::lock_guard lock(m_mutex);
    return m_bRaised;
}
