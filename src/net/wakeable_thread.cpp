/*
 * Starts a worker thread with a non-blocking eventfd beside it, so the owner can cut short a poll
 * blocked on a socket. WaitFor, run on that thread, polls the socket and the eventfd together;
 * WakeAndJoin writes to the eventfd, joins, then closes it.
 */
#include "wakeable_thread.h"

#include <cerrno>
#include <cstdint>
#include <poll.h>
#include <sys/eventfd.h>
#include <system_error>
#include <unistd.h>

bool CWakeableThread::Start(std::function<void()> run) {
    m_nWakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (m_nWakeFd < 0)
        return false;
    try {
        m_thread = std::thread(std::move(run));
    } catch (const std::system_error& error) {
        ::close(m_nWakeFd);
        m_nWakeFd = -1;
        // The error code of the thread that could not be made becomes errno, as Start promises its
        // caller.
        errno = error.code().value();
        return false;
    }
    return true;
}

void CWakeableThread::WakeAndJoin() {
    if (!m_thread.joinable())
        return;
    const std::uint64_t one = 1;
    (void)!::write(m_nWakeFd, &one, sizeof(one)); // a full counter wakes the thread just as well
    // The join comes before the close, so the thread never polls a closed descriptor.
    m_thread.join();
    ::close(m_nWakeFd);
    m_nWakeFd = -1;
}

CWakeableThread::Wait CWakeableThread::WaitFor(int fd, short events,
                                               std::chrono::milliseconds interval,
                                               const std::function<bool()>& untold,
                                               const std::function<void()>& tell) {
    pollfd watched[2] = {{fd, events, 0}, {m_nWakeFd, POLLIN, 0}};
    for (;;) {
        // With untold false the wait has no timeout. With interval 20 ms, each 20 ms of quiet
        // calls tell, and the poll repeats.
        const int ready = ::poll(watched, 2, untold() ? int(interval.count()) : -1);
        if (ready > 0)
            return (watched[1].revents & POLLIN) != 0 ? Wait::Woken : Wait::Ready;
        if (ready == 0)
            tell();
        else if (errno != EINTR)
            return Wait::Failed;
    }
}
