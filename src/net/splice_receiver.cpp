#include "splice_receiver.h"

#include <cerrno>

CSpliceReceiver::Outcome CSpliceReceiver::MoveBlock(CSplicePipe& pipe, int socketFd, int fileFd,
                                                    std::size_t length) {
    std::size_t count = 0;
    const CSplicePipe::Outcome moved = pipe.Move(socketFd, fileFd, length, count);
    const int error = errno;
    switch (moved) {
    case CSplicePipe::Outcome::Moved:
        m_bMoved = true;
        m_bWaited = false;
        return {Step::Moved, count};
    case CSplicePipe::Outcome::End:
        return {Step::End, count};
    case CSplicePipe::Outcome::WouldBlock:
        // Readable, yet nothing to move: splice stops at TCP's urgent mark, which a plain read
        // passes. Without this the receive would spin.
        if (m_bWaited)
            return {Step::ReadInstead, count};
        m_bWaited = true;
        return {Step::Wait, count};
    case CSplicePipe::Outcome::FileFailed:
        // A file that cannot be spliced into says so at once.
        return {error == EINVAL && !m_bMoved ? Step::TakeBack : Step::FileFailed, count, error};
    case CSplicePipe::Outcome::SocketFailed:
        break;
    }
    // A socket that cannot be spliced says so at once.
    return {error == EINVAL && !m_bMoved ? Step::ReadInstead : Step::SocketFailed, count, error};
}

bool TakeBackFromPipe(CSplicePipe& pipe, char* buffer, std::size_t length, const BlockSink& take) {
    for (;;) {
        const ssize_t count = pipe.TakeBack(buffer, length);
        if (count <= 0)
            return true;
        if (!take(buffer, static_cast<std::size_t>(count)))
            return false;
    }
}
