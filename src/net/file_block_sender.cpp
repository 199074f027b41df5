/*
 * Sends a file range one step at a time. A block is read with pread into the caller's buffer only
 * once the previous block has been fully sent, and then a single Send call offers what is left of
 * it. m_nStart and m_nEnd carry the unsent part from one call to the next, so the caller must pass
 * the same buffer every time.
 */
#include "file_block_sender.h"

#include "net/socket_transport.h"

#include <algorithm>
#include <cerrno>
#include <unistd.h>

CFileBlockSender::Outcome CFileBlockSender::SendNext(CSocketTransport& transport, int socketFd,
                                                     int fileFd, std::uint64_t next,
                                                     std::uint64_t end, std::span<char> buffer) {
    if (m_nStart == m_nEnd) {
        // Reads at most the buffer's size and never past end. For example, next 100, end 150 and a
        // 64-byte buffer give 50.
        const std::size_t wanted = std::min<std::uint64_t>(end - next, buffer.size());
        ssize_t count = -1;
        do {
            count = ::pread(fileFd, buffer.data(), wanted, static_cast<off_t>(next));
        } while (count < 0 && errno == EINTR);
        if (count == 0)
            return {Step::FileEnded};
        if (count < 0)
            return {Step::FileFailed, 0, errno};
        m_nStart = 0;
        m_nEnd = static_cast<std::size_t>(count);
    }
    const std::size_t offered = m_nEnd - m_nStart;
    const ssize_t sent = transport.Send(socketFd, buffer.data() + m_nStart, offered);
    if (sent > 0) {
        m_nStart += static_cast<std::size_t>(sent);
        // A short count means a full socket: waiting now saves the call that would say so.
        const std::size_t taken = static_cast<std::size_t>(sent);
        // m_nSent carries the partial count on Wait too, so the caller can advance next by what
        // actually went out.
        return {taken == offered ? Step::Sent : Step::Wait, taken};
    }
    if (sent == 0) // a stream socket takes nothing only once it is shut
        return {Step::SocketFailed, 0, EPIPE};
    const int error = errno;
    return {WouldBlock(error) ? Step::Wait : Step::SocketFailed, 0, error};
}
