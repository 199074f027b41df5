/*
 * Wraps one non-blocking pipe used as the kernel-side buffer for splice. Open makes it, and Move
 * fills it from the socket and empties it into the file in the same call. TakeBack reads out
 * whatever a failed file write left behind. The destructor closes whichever end was opened.
 */
#include "splice_pipe.h"

#include "net/socket_transport.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

CSplicePipe::~CSplicePipe() {
    if (m_nRead >= 0)
        ::close(m_nRead);
    if (m_nWrite >= 0)
        ::close(m_nWrite);
}

bool CSplicePipe::Open(std::size_t capacity) {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0)
        return false;
    m_nRead = ends[0];
    m_nWrite = ends[1];
    // A larger pipe moves more per call; the default size still works where this is refused.
    (void)::fcntl(m_nWrite, F_SETPIPE_SZ, static_cast<int>(capacity));
    return true;
}

CSplicePipe::Outcome CSplicePipe::Move(int socketFd, int fileFd, std::size_t length,
                                       std::size_t& count) {
    count = 0;
    // With SPLICE_F_NONBLOCK this half returns EAGAIN instead of waiting when the socket has
    // nothing.
    const ssize_t taken =
        ::splice(socketFd, nullptr, m_nWrite, nullptr, length, SPLICE_F_MOVE | SPLICE_F_NONBLOCK);
    if (taken == 0)
        return Outcome::End;
    if (taken < 0)
        return WouldBlock(errno) ? Outcome::WouldBlock : Outcome::SocketFailed;
    // The pipe is emptied before the next read, so nothing taken from the socket waits in it.
    auto left = static_cast<std::size_t>(taken);
    while (left > 0) {
        const ssize_t written = ::splice(m_nRead, nullptr, fileFd, nullptr, left, SPLICE_F_MOVE);
        if (written <= 0) {
            if (written < 0 && errno == EINTR)
                continue;
            // A write of zero bytes would loop forever; it is reported as a file failure with EIO,
            // so the caller still has an errno to show.
            if (written == 0)
                errno = EIO;
            return Outcome::FileFailed;
        }
        left -= static_cast<std::size_t>(written);
        count += static_cast<std::size_t>(written);
    }
    return Outcome::Moved;
}

ssize_t CSplicePipe::TakeBack(char* buffer, std::size_t length) {
    for (;;) {
        const ssize_t count = ::read(m_nRead, buffer, length);
        // EINTR is retried; once the non-blocking pipe is empty, read returns -1, which ends the
        // caller's loop.
        if (count >= 0 || errno != EINTR)
            return count;
    }
}
